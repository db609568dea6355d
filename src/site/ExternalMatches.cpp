#include "ExternalMatches.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

struct Delivered {
    QString identifier;
    MatchInfo match;
    QString path;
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
    return Delivered { identifier.toString(), std::move(*match), path };
}

// The first steps of an import, on a pool thread: the notifications that hold a match, in the
// order of their file names. Their files stay until the matches are in the history.
QList<Delivered> collect(const QString &inbox)
{
    QDir dir(inbox);
    const QStringList names = dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    QList<Delivered> kept;
    for (const QString &name : names) {
        if (auto delivered = readNotification(dir.filePath(name)))
            kept.append(std::move(*delivered));
    }
    return kept;
}

void removeFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QThreadPool::globalInstance()->start([paths] {
        for (const QString &path : paths)
            QFile::remove(path);
    });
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
    QStringList alreadyInHistory;
    for (const Delivered &delivered : kept) {
        if (m_handedOver.contains(delivered.identifier)) {
            alreadyInHistory.append(delivered.path);
            continue;
        }
        QStringList &files = m_files[delivered.identifier];
        if (!files.contains(delivered.path))
            files.append(delivered.path);
        if (m_ledger.contains(delivered.identifier))
            continue;
        m_ledger.insert(delivered.identifier);
        m_pending.append(delivered.match);
        m_pendingIdentifiers.append(delivered.identifier);
        if (m_notifier)
            emit m_notifier->externalMatchArrived();
    }
    removeFiles(alreadyInHistory);
}

QList<MatchInfo> ExternalMatches::takePending()
{
    for (const QString &identifier : std::exchange(m_pendingIdentifiers, {}))
        m_taken.append(identifier);
    return std::exchange(m_pending, {});
}

void ExternalMatches::removeDelivered()
{
    QStringList paths;
    for (const QString &identifier : std::exchange(m_taken, {})) {
        m_handedOver.insert(identifier);
        paths += m_files.take(identifier);
    }
    removeFiles(paths);
}
