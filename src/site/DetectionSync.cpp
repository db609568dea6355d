#include "DetectionSync.h"

#include "DetectionPayload.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

DetectionSync::DetectionSync(SiteAPI api, std::shared_ptr<DetectionLedger> ledger, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_ledger(std::move(ledger))
{
}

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

QCoro::Task<> DetectionSync::walk(SiteAPI api, std::shared_ptr<DetectionLedger> ledger, QList<Attempt> attempts)
{
    for (const Attempt &attempt : attempts) {
        if (attempt.result.isListening())
            continue;
        const std::optional<QByteArray> payload = DetectionPayload::encode(attempt);
        if (!payload)
            continue;
        const QString id = DetectionPayload::identifier(attempt);
        const qint64 hash = DetectionPayload::contentHash(*payload);
        const std::optional<qint64> stored = ledger->storedHash(id);
        if (stored && *stored == hash)
            continue;
        try {
            co_await api.putDetection(id, attempt.startedAt, *payload);
        } catch (...) {
            continue;
        }
        // The ledger file is written on a pool thread, never on the GUI thread; waiting for it
        // keeps the next check of this push in step with what was recorded.
        // (A named future: GCC 12 destroys a capturing lambda twice when it is a temporary inside
        // a co_await expression.)
        QFuture<void> written = QtConcurrent::run([ledger, hash, id] { ledger->record(hash, id); });
        co_await written;
    }
}
