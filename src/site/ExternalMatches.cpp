#include "ExternalMatches.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

struct Delivered {
    QString identifier;
    MatchInfo match;
};

// A notification file is read only when it is small: the inbox is anyone's to write into.
constexpr qint64 kMaxNotificationBytes = 1 << 20;

std::optional<Delivered> readNotification(const QString &path)
{
    QFile file(path);
    if (file.size() > kMaxNotificationBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue identifier = object.value(QStringLiteral("identifier"));
    const QJsonValue userInfo = object.value(QStringLiteral("userInfo"));
    if (!identifier.isString() || identifier.toString().isEmpty() || !userInfo.isObject())
        return std::nullopt;
    auto match = MatchInfo::fromUserInfo(userInfo.toObject().toVariantMap());
    if (!match)
        return std::nullopt;
    return Delivered { identifier.toString(), std::move(*match) };
}

// Steps 1 to 4 of an import, on a pool thread: the notifications that hold a match, in the order
// of their file names, and the removal of their files.
QList<Delivered> collect(const QString &inbox)
{
    QDir dir(inbox);
    const QStringList names = dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    QList<Delivered> kept;
    QStringList keptPaths;
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (auto delivered = readNotification(path)) {
            kept.append(std::move(*delivered));
            keptPaths.append(path);
        }
    }
    for (const QString &path : keptPaths)
        QFile::remove(path);
    return kept;
}

} // namespace

ExternalMatches::ExternalMatches(AppNotifier *notifier, QString inbox, QObject *parent)
    : QObject(parent)
    , m_notifier(notifier)
    , m_inbox(std::move(inbox))
{ }

QString ExternalMatches::defaultInbox()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("murvane/delivered"));
}

QCoro::Task<> ExternalMatches::importDelivered()
{
    QPointer<ExternalMatches> self(this);
    QFuture<QList<Delivered>> reading = QtConcurrent::run(collect, m_inbox);
    const QList<Delivered> kept = co_await reading;
    if (!self || kept.isEmpty())
        co_return;
    for (const Delivered &delivered : kept) {
        if (m_ledger.contains(delivered.identifier))
            continue;
        m_ledger.insert(delivered.identifier);
        m_pending.append(delivered.match);
        if (m_notifier)
            emit m_notifier->externalMatchArrived();
    }
}

QList<MatchInfo> ExternalMatches::takePending()
{
    return std::exchange(m_pending, {});
}
