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
    QUuid attemptID;
    QString path;
};

// The namespace of the attempt ids of delivered matches.
const QUuid kDeliveredNamespace { 0x5c1e0b2a, 0x7d3f, 0x4a61, 0x9e, 0x58, 0x2b, 0x64, 0xd1, 0x0f, 0x83, 0xa7 };

// The same for every delivery of one notification. The user info takes part, so that an
// identifier the sender uses again for another song does not pass for the first one.
QUuid attemptIDOf(const QString &identifier, const QJsonObject &userInfo)
{
    return QUuid::createUuidV5(kDeliveredNamespace,
        identifier.toUtf8() + '\n' + QJsonDocument(userInfo).toJson(QJsonDocument::Compact));
}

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
    const QUuid attemptID = attemptIDOf(identifier.toString(), userInfo.toObject());
    return Delivered { identifier.toString(), std::move(*match), attemptID, path };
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
        if (m_saved.contains(delivered.attemptID)) {
            alreadyInHistory.append(delivered.path);
            continue;
        }
        QStringList &files = m_files[delivered.attemptID];
        if (!files.contains(delivered.path))
            files.append(delivered.path);
        if (m_ledger.contains(delivered.identifier))
            continue;
        m_ledger.insert(delivered.identifier);
        m_pending.append(delivered.match);
        m_pendingAttemptIDs.append(delivered.attemptID);
        if (m_notifier)
            emit m_notifier->externalMatchArrived();
    }
    removeFiles(alreadyInHistory);
}

QList<ExternalMatches::Taken> ExternalMatches::takePending()
{
    QList<Taken> taken;
    taken.reserve(m_pending.size());
    const QList<QUuid> attemptIDs = std::exchange(m_pendingAttemptIDs, {});
    const QList<MatchInfo> matches = std::exchange(m_pending, {});
    for (qsizetype i = 0; i < matches.size(); ++i)
        taken.append(Taken { matches[i], attemptIDs[i] });
    return taken;
}

void ExternalMatches::removeDelivered(const QList<Taken> &taken)
{
    QStringList paths;
    for (const Taken &each : taken) {
        m_saved.insert(each.attemptID);
        paths += m_files.take(each.attemptID);
    }
    removeFiles(paths);
}
