#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QString>

// Showing a notification through the desktop's notification server (org.freedesktop.Notifications
// on the session bus). The call is asynchronous and never blocks; without a server nothing is shown
// and nothing is reported, so callers may ignore the returned call.
class DesktopNotifications
{
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QString service = QString::fromLatin1(kService));

    // Shows `summary` with `body` as from "Murvane"; the server picks how long it stays.
    QDBusPendingCall show(const QString &summary, const QString &body) const;

private:
    QDBusConnection m_bus;
    QString m_service;
};
