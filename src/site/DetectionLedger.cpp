#include "DetectionLedger.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

DetectionLedger::DetectionLedger(QString path)
    : m_path(std::move(path))
{ }

std::shared_ptr<DetectionLedger> DetectionLedger::persistent()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without a Documents folder the ledger lives in memory: uploads still work, and may repeat
    // after a restart.
    if (documents.isEmpty())
        return std::make_shared<DetectionLedger>();
    return load(QDir(documents).filePath(QString::fromLatin1(kFileName)));
}

std::shared_ptr<DetectionLedger> DetectionLedger::load(const QString &path)
{
    auto ledger = std::make_shared<DetectionLedger>(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ledger;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return ledger;

    QHash<QString, qint64> hashes;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Every member must be an integer that fits 64 bits, or the whole file is of another shape.
        // (toInteger gives its default for anything else, so two defaults tell them apart).
        const QJsonValue value = it.value();
        const qint64 integer = value.toInteger(0);
        if (!value.isDouble() || integer != value.toInteger(1))
            return ledger;
        hashes.insert(it.key(), integer);
    }
    ledger->m_hashes = std::move(hashes);
    return ledger;
}

std::optional<qint64> DetectionLedger::storedHash(const QString &id) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_hashes.constFind(id);
    if (it == m_hashes.constEnd())
        return std::nullopt;
    return *it;
}

void DetectionLedger::record(qint64 hash, const QString &id)
{
    QMutexLocker locker(&m_lock);
    m_hashes.insert(id, hash);
    if (m_path.isEmpty())
        return;

    QJsonObject object;
    for (auto it = m_hashes.constBegin(); it != m_hashes.constEnd(); ++it)
        object.insert(it.key(), it.value());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    file.commit();
}
