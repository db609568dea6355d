#include "SystemBrowserSession.h"

#include "DesktopLinks.h"

#include <QCoroFuture>

SystemBrowserSession::SystemBrowserSession(Opener open, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_open(std::move(open))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeout);
    connect(&m_timer, &QTimer::timeout, this, [this] { endFlow(std::nullopt); });
}

SystemBrowserSession::~SystemBrowserSession()
{
    endFlow(std::nullopt);
}

SystemBrowserSession::Opener SystemBrowserSession::defaultOpener()
{
    return [](const QUrl &url) { return DesktopLinks::open(url); };
}

QCoro::Task<std::optional<QUrl>> SystemBrowserSession::authenticate(QUrl start, QString callbackScheme,
                                                                   QString callbackHost)
{
    endFlow(std::nullopt);

    auto promise = std::make_shared<QPromise<std::optional<QUrl>>>();
    promise->start();
    QFuture<std::optional<QUrl>> result = promise->future();
    m_promise = promise;
    m_scheme = callbackScheme.toLower();
    m_host = callbackHost.toLower();
    m_timer.start();

    if (!m_open || !m_open(start))
        endFlow(std::nullopt);

    // The wait resumes from the event loop, never inside deliver(), so the flow goes on after the
    // channel's handler has returned.
    co_return co_await result;
}

bool SystemBrowserSession::deliver(const QUrl &url)
{
    if (!m_promise)
        return false;
    if (url.scheme().toLower() != m_scheme || url.host().toLower() != m_host)
        return false;
    endFlow(url);
    return true;
}

void SystemBrowserSession::endFlow(const std::optional<QUrl> &url)
{
    if (!m_promise)
        return;
    m_timer.stop();
    const std::shared_ptr<QPromise<std::optional<QUrl>>> promise = std::move(m_promise);
    m_promise.reset();
    promise->addResult(url);
    promise->finish();
}
