#pragma once

#include "BrowserSession.h"

#include <QByteArray>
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
// The scheme handler takes links from anyone: any process of the user, or a web page, can send a
// "murvane://auth?handoff=…" link. So each flow is bound to the start address it opened, as
// native applications bind their browser sign-ins: a fresh random value travels on the start
// address (query item "appState"), the site hands it back unchanged on the callback (query item
// "state"), and a link is taken only when it carries exactly that value (compared in constant
// time). A link without it or with another one is refused and the flow keeps waiting; once taken,
// the value is spent.
//
// One flow waits at a time: a newer flow ends the older one with no link, and so does the time-out
// (10 minutes). A browser that cannot be started ends the flow at once, as not opened.
class SystemBrowserSession : public QObject, public BrowserSession
{
    Q_OBJECT

public:
    // Shows an address in the browser and tells `done` whether the desktop took it (possibly
    // later, from the event loop).
    using Opener = std::function<void(const QUrl &, std::function<void(bool opened)> done)>;

    enum class Delivery {
        taken,       // the waiting flow ended with the link
        refused,     // a link for the waiting flow without its value: refused, the flow waits on
        notExpected, // no flow waits for a link of this scheme and host
    };

    static constexpr std::chrono::milliseconds kTimeout = std::chrono::minutes(10);
    static constexpr const char *kStartStateItem = "appState";
    static constexpr const char *kCallbackStateItem = "state";

    // `open` shows an address in the browser (by default the desktop's handler).
    explicit SystemBrowserSession(Opener open = defaultOpener(), std::chrono::milliseconds timeout = kTimeout,
                                  QObject *parent = nullptr);
    ~SystemBrowserSession() override;

    static Opener defaultOpener();

    QCoro::Task<Outcome> authenticate(QUrl start, QString callbackScheme, QString callbackHost) override;

    // Offers a link that reached the application.
    Delivery deliver(const QUrl &url);

    bool isWaiting() const { return m_promise != nullptr; }

Q_SIGNALS:
    // The desktop could not show a flow's start address.
    void browserNotOpened();

private:
    void endFlow(const Outcome &outcome);

    Opener m_open;
    QTimer m_timer;
    QString m_scheme;
    QString m_host;
    QByteArray m_state;
    quint64 m_flow = 0;
    std::shared_ptr<QPromise<Outcome>> m_promise;
};
