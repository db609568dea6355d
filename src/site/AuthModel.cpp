/*
 * Runs the account flows as coroutines and publishes their results through setters that emit
 * change signals. Sign-in passes from the browser link through the handoff exchange to the stored
 * token, and only then to the signed-in state and the profile. The model can be destroyed while a
 * flow is suspended, so a flow holds a QPointer to it and tests that before touching members again
 * after a wait.
 */
#include "AuthModel.h"

#include "Analytics.h"
#include "AuthCallback.h"
#include "BrowserSession.h"
#include "SessionStore.h"
#include "SpotifyCallback.h"

#include <QCoroFuture>
#include <QPointer>
#include <QUrlQuery>

namespace {

// AuthCallback::fromURL tests for the same scheme, so the two must change together, or the links
// waited for here would be turned down there.
const QString kCallbackScheme = QStringLiteral("murvane");

} // namespace

AuthModel::AuthModel(AuthService service, BrowserSession *browser, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_browser(browser)
{
}

QString AuthModel::profileName() const
{
    return m_profile ? m_profile->name.value_or(QString()) : QString();
}

QString AuthModel::profileInitials() const
{
    return m_profile ? m_profile->initials() : QString();
}

QString AuthModel::avatarUrl() const
{
    return m_profile ? m_profile->avatarUrl.value_or(QString()) : QString();
}

// Emits even when the value stays the same, as the other setters here do, so a listener must cope
// with repeated signals.
void AuthModel::setSignedIn(bool value)
{
    m_isSignedIn = value;
    Q_EMIT isSignedInChanged();
}

void AuthModel::setBusy(bool value)
{
    m_isBusy = value;
    Q_EMIT isBusyChanged();
}

void AuthModel::setError(const std::optional<QString> &value, Flow flow)
{
    // Both members are set before the one signal, because `error` and `signInError` share it and
    // the second reads the flow as well as the text.
    m_error = value;
    m_errorFlow = flow;
    Q_EMIT errorChanged();
}

void AuthModel::setProfile(const std::optional<SiteAPI::Profile> &value)
{
    m_profile = value;
    Q_EMIT profileChanged();
}

void AuthModel::setAccountDeleted(bool value)
{
    m_accountDeleted = value;
    Q_EMIT accountDeletedChanged();
}

QCoro::Task<> AuthModel::refreshFromStore()
{
    QPointer<AuthModel> self(this);
    const std::optional<QString> token = co_await SessionStore::readToken();
    if (!self)
        co_return;
    // Must come before loadProfile(), which reads this state: without a token it clears the
    // profile and sends no request.
    setSignedIn(token.has_value());
    co_await loadProfile();
}

QCoro::Task<> AuthModel::loadProfile()
{
    if (!m_isSignedIn) {
        setProfile(std::nullopt);
        co_return;
    }
    QPointer<AuthModel> self(this);
    std::optional<SiteAPI::Profile> loaded;
    try {
        const SiteAPI api(m_service.session());
        loaded = co_await api.profile();
    } catch (...) {
        // The profile stays as it was; the screens show what they have.
    }
    if (self && loaded)
        setProfile(loaded);
}

QCoro::Task<> AuthModel::signInWithGoogle()
{
    setError(std::nullopt, Flow::signIn);
    QUrl start = AuthService::address(QStringLiteral("api/auth/google"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), QStringLiteral("1"));
    start.setQuery(query);

    QPointer<AuthModel> self(this);
    const BrowserSession::Outcome outcome = co_await m_browser->authenticate(start, kCallbackScheme, QStringLiteral("auth"));
    if (!self)
        co_return;
    // An outcome that was not opened carries no link either, so testing for the link first would
    // end the flow without this message.
    if (outcome.notOpened) {
        setError(kSignInBrowserMessage, Flow::signIn);
        co_return;
    }
    const std::optional<QUrl> &url = outcome.callback;
    // A flow that was closed, replaced or timed out ends quietly, with the error still cleared
    // from the start.
    if (!url)
        co_return;

    const std::optional<AuthCallback> callback = AuthCallback::fromURL(*url);
    if (!callback) {
        setError(QStringLiteral("Google sign-in returned something unexpected."), Flow::signIn);
        co_return;
    }
    if (callback->kind == AuthCallback::Kind::error) {
        // "access_denied" is the OAuth code for a refused consent, so it shows no message;
        // "server_error" would show "Google sign-in failed (server_error)."
        if (callback->value != QLatin1String("access_denied"))
            setError(QStringLiteral("Google sign-in failed (%1).").arg(callback->value), Flow::signIn);
        co_return;
    }
    co_await exchange(callback->value);
}

QCoro::Task<> AuthModel::exchange(QString code)
{
    // Busy covers only the exchange and what follows it, not the time the browser is open, so each
    // later exit with a living model has to reset it.
    setBusy(true);
    setError(std::nullopt, Flow::signIn);
    QPointer<AuthModel> self(this);

    std::optional<QString> token;
    std::optional<QString> failure;
    try {
        QMap<QString, QString> body;
        body.insert(QStringLiteral("handoff"), code);
        token = co_await m_service.post(QStringLiteral("/api/auth/exchange"), body);
    } catch (const AuthService::Failure &error) {
        // Only a refusal carries text from the site; a network failure has an empty message and
        // gets the connection line instead.
        failure = error.kind() == AuthService::Failure::Kind::refused
            ? error.message()
            : QStringLiteral("Could not reach Murvane. Check your connection.");
    } catch (...) {
        failure = QStringLiteral("Could not reach Murvane. Check your connection.");
    }
    if (!self)
        co_return;
    if (!token) {
        setError(failure, Flow::signIn);
        setBusy(false);
        co_return;
    }

    // The signed-in state waits for this write, so a token that could not be kept never shows as a
    // session.
    const bool stored = co_await SessionStore::writeToken(*token);
    if (!self)
        co_return;
    if (!stored) {
        setError(kNoKeyringMessage, Flow::signIn);
        setBusy(false);
        co_return;
    }
    setSignedIn(true);
    Analytics::logEvent(QStringLiteral("login"));
    co_await loadProfile();
    // loadProfile() catches its own request failures, so busy is reset here even when the profile
    // could not be fetched.
    if (self)
        setBusy(false);
}

QCoro::Task<bool> AuthModel::connectSpotify(SiteAPI api)
{
    setError(std::nullopt, Flow::spotify);
    QPointer<AuthModel> self(this);

    std::optional<QUrl> address;
    bool signedOut = false;
    try {
        address = co_await api.spotifyConnectURL();
    } catch (const SiteAPIFailure &failure) {
        // C++ allows no co_await inside a catch handler, so the reason is noted here and signOut()
        // runs after the try block.
        signedOut = failure.kind() == SiteAPIFailure::Kind::notSignedIn;
    } catch (...) {
    }
    if (!self)
        co_return false;
    if (!address) {
        if (signedOut)
            co_await signOut();
        else
            setError(QStringLiteral("Could not start the Spotify connection. Check your connection."), Flow::spotify);
        co_return false;
    }

    const BrowserSession::Outcome outcome = co_await m_browser->authenticate(*address, kCallbackScheme, QStringLiteral("spotify"));
    if (!self)
        co_return false;
    if (outcome.notOpened) {
        setError(kSpotifyBrowserMessage, Flow::spotify);
        co_return false;
    }
    const std::optional<QUrl> &url = outcome.callback;
    if (!url)
        co_return false;

    const std::optional<SpotifyCallback> callback = SpotifyCallback::fromURL(*url);
    if (!callback) {
        setError(QStringLiteral("Spotify returned something unexpected."), Flow::spotify);
        co_return false;
    }
    if (callback->kind == SpotifyCallback::Kind::error) {
        if (callback->error != QLatin1String("access_denied"))
            setError(QStringLiteral("Spotify did not connect (%1).").arg(callback->error), Flow::spotify);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> AuthModel::signOut()
{
    QPointer<AuthModel> self(this);
    co_await SessionStore::writeToken(std::nullopt);
    if (!self)
        co_return;
    setSignedIn(false);
    setProfile(std::nullopt);
}

QCoro::Task<bool> AuthModel::deleteAccount(SiteAPI api)
{
    setError(std::nullopt, Flow::deletion);
    QPointer<AuthModel> self(this);

    enum class Outcome { deleted, expired, failed };
    // Starts as failed, and becomes deleted only when neither the request nor the status check
    // throws.
    Outcome outcome = Outcome::failed;
    try {
        const SiteAPI::Response response = co_await api.send(QStringLiteral("/api/me"), QStringLiteral("DELETE"));
        SiteAPI::check(response.status);
        outcome = Outcome::deleted;
    } catch (const SiteAPIFailure &failure) {
        outcome = failure.kind() == SiteAPIFailure::Kind::notSignedIn ? Outcome::expired : Outcome::failed;
    } catch (...) {
        outcome = Outcome::failed;
    }
    if (!self)
        co_return false;

    switch (outcome) {
    case Outcome::deleted:
        // The answer is true even if the model is destroyed during the sign-out, since the site
        // has already deleted the account by then.
        co_await signOut();
        if (self)
            setAccountDeleted(true);
        co_return true;
    case Outcome::expired:
        co_await signOut();
        // Tagged as a deletion error, so it shows in `error` while `signInError` stays empty,
        // although the user is now signed out.
        if (self)
            setError(QStringLiteral("Your session has expired. Sign in again to delete your account."), Flow::deletion);
        co_return false;
    case Outcome::failed:
        break;
    }
    setError(QStringLiteral("Could not delete your account. Check your connection and try again."), Flow::deletion);
    co_return false;
}

void AuthModel::startSignIn()
{
    // The task runs to its end on its own; every failure is caught inside and shown in `error`.
    signInWithGoogle();
}
