#include "DetectionSync.h"

#include "DetectionPayload.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

DetectionSync::DetectionSync(SiteAPI api, std::shared_ptr<DetectionLedger> ledger, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_ledger(std::move(ledger))
{ }

void DetectionSync::push(QList<Attempt> attempts)
{
    // The task runs on by itself once its first wait begins; dropping the handle does not stop it.
    [](QPointer<DetectionSync> self, SiteAPI api, std::shared_ptr<DetectionLedger> ledger,
        QList<Attempt> list) -> QCoro::Task<> {
        co_await walk(std::move(api), std::move(ledger), std::move(list));
        if (self)
            emit self->pushFinished();
    }(QPointer<DetectionSync>(this), m_api, m_ledger, std::move(attempts));
}

QCoro::Task<> DetectionSync::pushNow(QList<Attempt> attempts)
{
    co_await walk(m_api, m_ledger, std::move(attempts));
}

namespace {

struct Upload {
    QString id;
    QDateTime startedAt;
    QByteArray payload;
    qint64 hash = 0;
};

// Steps that need no server: skip attempts in progress and those that cannot be encoded, and make
// the payload and its hash of the others, in the order of the list.
QList<Upload> prepare(const QList<Attempt> &attempts)
{
    QList<Upload> uploads;
    for (const Attempt &attempt : attempts) {
        if (attempt.result.isListening())
            continue;
        std::optional<QByteArray> payload = DetectionPayload::encode(attempt);
        if (!payload)
            continue;
        const qint64 hash = DetectionPayload::contentHash(*payload);
        uploads.append(Upload {
            DetectionPayload::identifier(attempt), attempt.startedAt, std::move(*payload), hash });
    }
    return uploads;
}

} // namespace

QCoro::Task<> DetectionSync::walk(
    SiteAPI api, std::shared_ptr<DetectionLedger> ledger, QList<Attempt> attempts)
{
    if (attempts.isEmpty())
        co_return;
    // Encoding a long history takes a while: it runs on a pool thread, not on the GUI thread.
    QFuture<QList<Upload>> preparing = QtConcurrent::run(prepare, attempts);
    const QList<Upload> uploads = co_await preparing;
    for (const Upload &upload : uploads) {
        // The ledger is read afresh for each attempt: an overlapping push may have recorded it.
        const std::optional<qint64> stored = ledger->storedHash(upload.id);
        if (stored && *stored == upload.hash)
            continue;
        try {
            co_await api.putDetection(upload.id, upload.startedAt, upload.payload);
        } catch (...) {
            continue;
        }
        // The ledger file is written on a pool thread, never on the GUI thread; waiting for it
        // keeps the next check of this push in step with what was recorded.
        // (A named future: GCC 12 destroys a capturing lambda twice when it is a temporary inside
        // a co_await expression.)
        const QString id = upload.id;
        const qint64 hash = upload.hash;
        QFuture<void> written = QtConcurrent::run([ledger, hash, id] { ledger->record(hash, id); });
        co_await written;
    }
}
