#pragma once

#include "BrowserSession.h"

#include <QObject>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// The browser flow on the desktop: the start address opens in the user's browser, and the flow
// waits for the callback link, which reaches the application through the "murvane" URL scheme
// handler and the single-instance channel, and is offered here with deliver().
//
// One flow waits at a time: a newer flow ends the older one with no link, and so does the time-out
// (10 minutes). A link is taken only while a flow waits for its scheme and host; at any other time
// deliver() refuses it, so a page cannot complete a sign-in that the user did not start here.
class SystemBrowserSession : public QObject, public BrowserSession
{
    Q_OBJECT

public:
    using Opener = std::function<bool(const QUrl &)>;

    static constexpr std::chrono::milliseconds kTimeout = std::chrono::minutes(10);

    // `open` shows an address in the browser (by default the desktop's handler); false when it
    // could not be started.
    explicit SystemBrowserSession(Opener open = defaultOpener(), std::chrono::milliseconds timeout = kTimeout,
                                  QObject *parent = nullptr);
    ~SystemBrowserSession() override;

    static Opener defaultOpener();

    QCoro::Task<std::optional<QUrl>> authenticate(QUrl start, QString callbackScheme, QString callbackHost) override;

    // Offers a link that reached the application. True when a waiting flow took it (the flow ends
    // with it); false otherwise, and the caller handles or ignores the link itself.
    bool deliver(const QUrl &url);

    bool isWaiting() const { return m_promise != nullptr; }

private:
    void endFlow(const std::optional<QUrl> &url);

    Opener m_open;
    QTimer m_timer;
    QString m_scheme;
    QString m_host;
    std::shared_ptr<QPromise<std::optional<QUrl>>> m_promise;
};
