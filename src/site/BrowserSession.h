#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// A browser-based authentication flow: show a web address to the user and wait for the link with
// which the web site ends the flow. The sign-in model holds this interface, so tests drive it with
// a fake and the application with the system browser.
class BrowserSession
{
public:
    // How a flow ended: with the site's callback link; without one (the flow was closed, replaced
    // by a newer one, or timed out); or at once, because the desktop could not show the start
    // address at all.
    struct Outcome {
        Outcome(std::optional<QUrl> link = std::nullopt)
            : callback(std::move(link))
        {
        }
        static Outcome browserNotOpened()
        {
            Outcome outcome;
            outcome.notOpened = true;
            return outcome;
        }

        std::optional<QUrl> callback;
        bool notOpened = false;
    };

    virtual ~BrowserSession() = default;

    // Opens `start` and waits for a link of `callbackScheme` and `callbackHost` that belongs to
    // this flow.
    virtual QCoro::Task<Outcome> authenticate(QUrl start, QString callbackScheme, QString callbackHost) = 0;
};
