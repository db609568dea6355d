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
    virtual ~BrowserSession() = default;

    // Opens `start` and waits for a link of `callbackScheme` and `callbackHost`. Nothing when the
    // flow ended without one: it could not start, a newer flow replaced it, or it timed out.
    virtual QCoro::Task<std::optional<QUrl>> authenticate(QUrl start, QString callbackScheme,
                                                          QString callbackHost) = 0;
};
