/*
 * Carries requests to the web site and turns answers and failures into values, exceptions and
 * screen text. send() asks the cookie provider first, resolves the path against baseURL(), builds
 * the request with makeRequest() and awaits the reply, returning the status without judging it.
 * Callers then apply their endpoint's own status rules, leave the rest to check() and decode the
 * body last, since an error answer may have another JSON shape. The base address is shared by the
 * whole process, while an instance holds only its cookie provider and a borrowed access manager.
 */
#include "SiteAPI.h"

#include "LoopbackHost.h"
#include "SessionCookie.h"
#include "SessionStore.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtGlobal>

#include <memory>
#include <stdexcept>

#ifndef MURVANE_SITE_URL
#define MURVANE_SITE_URL "https://murvane.app"
#endif

namespace {

// Qt restarts this count whenever bytes move, so a slow but steady transfer may take longer in
// total.
constexpr int kTimeoutMilliseconds = 60000;

// deleteLater() rather than delete, because send() resumes on the reply's finished signal and may
// let go of the reply while that signal is still being delivered.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Whether a reply's error is the network's rather than one Qt derives from the HTTP status (4xx and
// 5xx come as content, server and some protocol or proxy errors, which the status table handles).
bool isInterruptedTransfer(QNetworkReply::NetworkError error)
{
    // Qt groups its error codes by range: 1-99 network, 101-199 proxy, 201-299 content, 301-399
    // protocol, 401-499 server. A 404 arrives as ContentNotFoundError, 203, which passes both
    // range tests by and gives false.
    const int code = static_cast<int>(error);
    if (code >= 1 && code <= 99)
        return true; // connection refused or closed, time-out, cancelled, TLS, ...
    if (code >= 101 && code <= 199)
        return error != QNetworkReply::ProxyAuthenticationRequiredError; // 407 is a status
    return error == QNetworkReply::ProtocolFailure; // broken framing of the body
}

// Query names and values with everything but unreserved characters and a few harmless delimiters
// percent-encoded; "&", "=", "+" and "#" are always encoded, so the site reads back the same text.
QByteArray encodeQueryPart(const QString &text)
{
    // The text is encoded as UTF-8, so "R&B +1" becomes "R%26B%20%2B1". A bare "+" could be read
    // back as a space.
    return QUrl::toPercentEncoding(text, "!$'()*,;:@/?");
}

} // namespace

SiteAPI::SiteAPI(QNetworkAccessManager *session, CookieProvider cookies)
    : m_session(session)
    , m_cookies(std::move(cookies))
{
}

SiteAPI::CookieProvider SiteAPI::defaultCookies()
{
    // An empty list stands for "no session", and send() turns it into notSignedIn. A token that
    // SessionCookie::make() refuses ends the same way as a missing one. The lambda captures
    // nothing, so the suspended coroutine does not depend on the closure staying alive.
    return []() -> QCoro::Task<QList<QNetworkCookie>> {
        const std::optional<QString> token = co_await SessionStore::readToken();
        if (!token)
            co_return QList<QNetworkCookie>{};
        const std::optional<QNetworkCookie> cookie = SessionCookie::make(*token);
        if (!cookie)
            co_return QList<QNetworkCookie>{};
        co_return QList<QNetworkCookie>{*cookie};
    };
}

bool SiteAPI::isAcceptableBaseURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // makeRequest() writes the cookie into the header by hand, so the cookie's secure flag does
    // not hold it back from plain http. This test limits such addresses to loopback hosts.
    return scheme == QLatin1String("http") && isLoopbackHost(url.host().toStdString());
}

QUrl SiteAPI::baseURLFrom(const QString &runtimeSetting, const QString &buildSetting)
{
    // An unacceptable runtime setting is passed over, not treated as an error: plain http to a
    // host that is not loopback falls through to the build setting.
    if (!runtimeSetting.isEmpty()) {
        const QUrl runtime(runtimeSetting, QUrl::StrictMode);
        if (isAcceptableBaseURL(runtime))
            return runtime;
    }
    const QUrl build(buildSetting, QUrl::StrictMode);
    if (isAcceptableBaseURL(build))
        return build;
    // A default QUrl is invalid, which is how send() recognises that no address is set.
    return QUrl();
}

QUrl SiteAPI::baseURL()
{
    // The initialiser of a local static runs once even when several threads call, so each warning
    // appears at most once and later changes to the environment variable have no effect.
    static const QUrl url = [] {
        const QString runtime = qEnvironmentVariable("MURVANE_SITE_URL");
        const QString build = QStringLiteral(MURVANE_SITE_URL);
        // Tested here as well because baseURLFrom() drops a bad setting silently. An unset or
        // empty variable draws no warning.
        if (!runtime.isEmpty() && !isAcceptableBaseURL(QUrl(runtime, QUrl::StrictMode)))
            qWarning("MURVANE_SITE_URL is ignored: only https, or http to a loopback host, is accepted.");
        const QUrl chosen = baseURLFrom(runtime, build);
        if (!chosen.isValid())
            qWarning("No acceptable address of the web site is set; requests to it will fail.");
        return chosen;
    }();
    return url;
}

QNetworkRequest SiteAPI::makeRequest(const QUrl &url, bool hasBody, const QList<QNetworkCookie> &cookies)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // The session travels only in the header built here, never through the access manager's jar.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect elsewhere would carry the session cookie to another site.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (hasBody)
        request.setRawHeader("Content-Type", "application/json");
    // Cookies a=1 and b=2 give "a=1; b=2". Domain, path and expiry are not looked at, so the
    // provider must yield only cookies meant for this site.
    QByteArray header;
    for (const QNetworkCookie &cookie : cookies) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.name() + '=' + cookie.value();
    }
    if (!header.isEmpty())
        request.setRawHeader("Cookie", header);
    return request;
}

QString SiteAPI::requestPath(const QString &path, const QList<QueryItem> &query)
{
    // The early return also preserves a query already written in `path`, as in the "?resolve=true"
    // of resolvedBuyLinks(); setQuery() below would replace it.
    if (query.isEmpty())
        return path;
    QUrl url(path, QUrl::StrictMode);
    if (!url.isValid())
        return path;
    QByteArray encoded;
    for (const QueryItem &item : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += encodeQueryPart(item.name);
        // An empty value still writes "=": {"a", ""} gives "a=", while {"a", nothing} gives "a".
        if (item.value)
            encoded += '=' + encodeQueryPart(*item.value);
    }
    // The text is already percent-encoded, so DecodedMode would be wrong here: it would turn each
    // "%" into "%25".
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    const QString result = url.toString(QUrl::FullyEncoded);
    return result.isEmpty() ? path : result;
}

QString SiteAPI::pathSegment(const QString &identifier)
{
    if (identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        throw std::invalid_argument(
            QStringLiteral("The identifier \"%1\" cannot be part of a web address.").arg(identifier).toStdString());
    // The encoded text is pure ASCII, so the Latin-1 conversion loses nothing. "a/b" becomes
    // "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

QCoro::Task<SiteAPI::Response> SiteAPI::send(QString path, QString method, std::optional<QByteArray> body) const
{
    // This order decides which failure wins: with neither a session nor a base address, the caller
    // gets notSignedIn.
    const QList<QNetworkCookie> cookies = co_await m_cookies();
    if (cookies.isEmpty())
        throw Failure::notSignedIn();

    const QUrl base = baseURL();
    if (!base.isValid())
        throw SiteURLError(QNetworkReply::ProtocolUnknownError,
                           QStringLiteral("No acceptable address of the web site is set."));
    const QUrl relative(path);
    // A path starting with "/" replaces the whole path of the base address, so a base ending in
    // "/app" would lose that part.
    const QUrl url = base.resolved(relative);
    if (!relative.isValid() || !url.isValid())
        throw SiteURLError(QNetworkReply::ProtocolInvalidOperationError,
                           QStringLiteral("\"%1\" does not form a web address.").arg(path));

    const QNetworkRequest request = makeRequest(url, body.has_value(), cookies);
    QNetworkReply *reply = nullptr;
    // A GET with a body and all other methods go through sendCustomRequest(). A missing body is
    // sent as empty bytes, and makeRequest() has then left out the Content-Type.
    if (method == QLatin1String("GET") && !body)
        reply = m_session->get(request);
    else
        reply = m_session->sendCustomRequest(request, method.toLatin1(), body.value_or(QByteArray()));
    // Owned from here on, so the throws below release the reply too.
    const std::unique_ptr<QNetworkReply, LaterDeleter> owner(reply);

    co_await reply;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transfer cut off after the status (a reset, a time-out, a body shorter than announced) is
    // no answer at all: its partial body must not pass for the endpoint's.
    if (status.isValid() && isInterruptedTransfer(reply->error()))
        throw SiteURLError(reply->error(), reply->errorString());
    // A 404 or 500 also sets an error on the reply, but one derived from the status, so it gets
    // past the test above and is returned for the caller to judge.
    if (status.isValid())
        co_return Response{reply->readAll(), status.toInt()};
    if (reply->error() != QNetworkReply::NoError)
        throw SiteURLError(reply->error(), reply->errorString());
    // Neither a status nor an error: the answer was not HTTP. check() turns the 0 into server(0).
    co_return Response{reply->readAll(), 0};
}

// Endpoints that read 401 or 404 in their own way must do so before calling this, as syncSpotify()
// does for 401.
void SiteAPI::check(int status)
{
    if (status >= 200 && status <= 299)
        return;
    if (status == 401)
        throw Failure::notSignedIn();
    if (status == 409)
        throw Failure::spotifyNotConnected();
    throw Failure::server(status);
}

std::optional<QString> SiteAPI::errorText(const QByteArray &body)
{
    // Bytes that are not JSON, such as an HTML error page, give a null document, for which
    // isObject() is false. They count as having no text rather than as a failure.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (!error.isString())
        return std::nullopt;
    return error.toString();
}

QString SiteAPI::userMessage(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&error)) {
        // Each kind returns and there is no default, so a compiler can point out a kind added
        // without its line here.
        switch (failure->kind()) {
        case Failure::Kind::server:
            return QStringLiteral("The server answered with an error (HTTP %1). Try again.").arg(failure->status());
        case Failure::Kind::message:
            return failure->text();
        case Failure::Kind::notSignedIn:
            return QStringLiteral("Sign in first.");
        case Failure::Kind::spotifyNotConnected:
            return QStringLiteral("Connect Spotify first.");
        }
    }
    if (dynamic_cast<const SiteURLError *>(&error))
        return QStringLiteral("No connection to Murvane. Check your internet and try again.");
    if (dynamic_cast<const SiteDecodingError *>(&error))
        return QStringLiteral("The server sent an unexpected answer. Try again.");
    // Reached by types not tested above, such as the std::invalid_argument of pathSegment().
    return QStringLiteral("Something went wrong: ") + QString::fromUtf8(error.what());
}

QString SiteAPI::userMessage(std::exception_ptr error)
{
    // An exception_ptr can be examined only by rethrowing it. Rethrowing a null one is undefined,
    // hence the test; null and exceptions outside std::exception end at the last line.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userMessage(e);
    } catch (...) {
    }
    return QStringLiteral("Something went wrong: an unknown error.");
}
