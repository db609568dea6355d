#include "IdleInhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

std::unique_ptr<IdleInhibitor> IdleInhibitor::acquire(const QString &why, int timeoutMs)
{
    return acquire(why, QDBusConnection::systemBus(), timeoutMs);
}

std::unique_ptr<IdleInhibitor> IdleInhibitor::acquire(
    const QString &why, const QDBusConnection &bus, int timeoutMs)
{
    if (!bus.isConnected())
        return nullptr;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Murvane") << why << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, timeoutMs);
    if (!reply.isValid() || !reply.value().isValid())
        return nullptr;
    // The reply's descriptor is closed with the reply: keep a copy of our own, closed on exec so
    // that a helper process started meanwhile does not hold the lock.
    const int descriptor = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<IdleInhibitor>(new IdleInhibitor(descriptor));
}

IdleInhibitor::IdleInhibitor(int descriptor)
    : m_descriptor(descriptor)
{ }

IdleInhibitor::~IdleInhibitor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}
