#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

// Remembers, per attempt identifier, the content hash of the detection last uploaded successfully,
// so that an unchanged attempt is not sent again. One instance is shared by reference by the
// uploader; every read and every record holds the lock, and the file is written inside it.
class DetectionLedger {
public:
    // An empty ledger kept at `path`, or in memory only when the path is empty.
    explicit DetectionLedger(QString path = QString());

    // The application's ledger: "detections-uploaded.json" in the Documents folder, read once
    // here. A missing file or one of another shape gives an empty ledger.
    static std::shared_ptr<DetectionLedger> persistent();

    // A ledger kept at `path`, read from that file as `persistent()` reads its own.
    static std::shared_ptr<DetectionLedger> load(const QString &path);

    std::optional<qint64> storedHash(const QString &id) const;

    // Sets the hash and, when the ledger has a file, rewrites it whole and atomically; a failed
    // write is ignored (the entry still counts for this run).
    void record(qint64 hash, const QString &id);

    QString path() const { return m_path; }

    static constexpr const char *kFileName = "detections-uploaded.json";

private:
    mutable QMutex m_lock;
    QHash<QString, qint64> m_hashes;
    QString m_path;
};
