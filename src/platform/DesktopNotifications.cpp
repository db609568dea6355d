/*
 * Keeps a bus connection and a service name, and sends one Notify call per notification without
 * waiting for the answer.
 */
#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

QDBusPendingCall DesktopNotifications::show(const QString &summary, const QString &body) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // Argument order and types form the call's D-Bus signature, hence the explicit uint. The 0
    // replaces no earlier notification; -1 leaves the duration to the server.
    call << QStringLiteral("Murvane") << uint(0) << QStringLiteral("murvane") << summary << body << QStringList()
         << QVariantMap() << int(-1);
    return m_bus.asyncCall(call);
}
