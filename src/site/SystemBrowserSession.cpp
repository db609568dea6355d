/*
 * Runs one browser sign-in at a time. authenticate() adds a fresh random value to the start
 * address, passes it to the opener and waits on a future, which deliver() fulfils when a callback
 * brings the same value back. A time-out, a failed opening, a new flow and destruction also end
 * the flow, all through endFlow(). m_promise is set exactly while a flow is pending.
 */
#include "SystemBrowserSession.h"

#include "AppLog.h"
#include "DesktopLinks.h"

#include <QCoroFuture>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <array>

namespace {

// 256 bits from the system's secure generator, as URL-safe text.
QByteArray freshState()
{
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // The 32 bytes become 43 characters without padding, none of which needs escaping in a query.
    return QByteArray(reinterpret_cast<const char *>(words.data()), int(sizeof(words)))
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Equal texts, in a time that does not depend on where they differ.
bool sameInConstantTime(const QByteArray &a, const QByteArray &b)
{
    const qsizetype longest = std::max(a.size(), b.size());
    // Missing bytes are read as 0 below, so a difference in length must count by itself; otherwise
    // a text would equal itself plus a trailing zero byte.
    unsigned accumulator = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < longest; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b.at(i)) : 0;
        accumulator |= unsigned(x ^ y);
    }
    return accumulator == 0;
}

} // namespace

SystemBrowserSession::SystemBrowserSession(Opener open, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_open(std::move(open))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeout);
    connect(&m_timer, &QTimer::timeout, this, [this] { endFlow(Outcome()); });
}

SystemBrowserSession::~SystemBrowserSession()
{
    // Gives a caller that is still waiting its result. The coroutine touches no member after its
    // wait, so it may resume once this object is gone.
    endFlow(Outcome());
}

SystemBrowserSession::Opener SystemBrowserSession::defaultOpener()
{
    return [](const QUrl &url, std::function<void(bool)> done) { DesktopLinks::handOff(url, std::move(done)); };
}

QCoro::Task<BrowserSession::Outcome> SystemBrowserSession::authenticate(QUrl start, QString callbackScheme,
                                                                        QString callbackHost)
{
    // Answers the caller of an earlier flow before its promise and state are overwritten.
    endFlow(Outcome());

    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> result = promise->future();
    m_promise = promise;
    m_scheme = callbackScheme.toLower();
    m_host = callbackHost.toLower();
    m_state = freshState();
    const quint64 flow = ++m_flow;
    m_timer.start();

    // The value goes on as the last query item; the address's own query stays as the site wrote it.
    QString query = start.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    // A query of a=1 is extended after an "&"; an empty one starts directly with this item.
    query += QLatin1String(kStartStateItem) + QLatin1Char('=') + QString::fromLatin1(m_state);
    start.setQuery(query);

    const QPointer<SystemBrowserSession> self(this);
    auto opened = [self, flow](bool taken) {
        // The opener may answer late. If flow 1 reports failure after flow 2 has begun, the
        // numbers differ and flow 2 goes on.
        if (taken || !self || self->m_flow != flow || !self->m_promise)
            return;
        Q_EMIT self->browserNotOpened();
        self->endFlow(Outcome::browserNotOpened());
    };
    if (m_open)
        m_open(start, opened);
    else
        opened(false);

    // The wait resumes from the event loop, never inside deliver(), so the flow goes on after the
    // channel's handler has returned.
    co_return co_await result;
}

SystemBrowserSession::Delivery SystemBrowserSession::deliver(const QUrl &url)
{
    if (!m_promise)
        return Delivery::notExpected;
    if (url.scheme().toLower() != m_scheme || url.host().toLower() != m_host)
        return Delivery::notExpected;
    const QStringList values = QUrlQuery(url).allQueryItemValues(QLatin1String(kCallbackStateItem), QUrl::FullyDecoded);
    // The item must occur exactly once, so two copies are refused even if one matches. A refusal
    // leaves the flow pending, and the right callback can still arrive before the time-out.
    if (values.size() != 1 || !sameInConstantTime(values.first().toUtf8(), m_state)) {
        appLog(QStringLiteral("BROWSER refused callback host=%1 reason=%2")
                   .arg(m_host, values.isEmpty() ? QStringLiteral("no_state") : QStringLiteral("other_state")));
        return Delivery::refused;
    }
    endFlow(Outcome(url));
    return Delivery::taken;
}

void SystemBrowserSession::endFlow(const Outcome &outcome)
{
    if (!m_promise)
        return;
    m_timer.stop();
    // The value is spent with its flow.
    m_state.clear();
    // The member is emptied before the promise finishes, so code that reacts to the result finds
    // no pending flow and can start a new one.
    const std::shared_ptr<QPromise<Outcome>> promise = std::move(m_promise);
    m_promise.reset();
    promise->addResult(outcome);
    promise->finish();
}
