#pragma once

#include "Attempt.h"
#include "DetectionLedger.h"
#include "DetectionUploader.h"
#include "SiteAPI.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <memory>

// Copies finished attempts to the user's account on the web site as detections, each one only
// when it is new or changed since its last successful upload (the ledger keeps a content hash of
// what went up). Uploads of one push run strictly one after another; a push never retries, so an
// attempt that failed is tried again at the next push. Nothing is reported: without a session, on
// a network error or a refused status the attempt is simply skipped.
//
// Lives on the GUI thread with the network access manager of its client. Two pushes may overlap
// (a later one starts while an earlier one waits for the server); both may then send the same
// attempt, and the ledger keeps the hash recorded last.
class DetectionSync : public QObject, public DetectionUploader {
    Q_OBJECT
public:
    DetectionSync(SiteAPI api, std::shared_ptr<DetectionLedger> ledger, QObject *parent = nullptr);

    // Starts a push of the whole list and returns at once; pushFinished() follows when the list
    // has been walked.
    void push(QList<Attempt> attempts) override;

    // The push itself, for callers that wait for it. Never throws. The client and the ledger are
    // held by the coroutine, so it may outlive this object.
    QCoro::Task<> pushNow(QList<Attempt> attempts);

signals:
    void pushFinished();

private:
    static QCoro::Task<> walk(
        SiteAPI api, std::shared_ptr<DetectionLedger> ledger, QList<Attempt> attempts);

    SiteAPI m_api;
    std::shared_ptr<DetectionLedger> m_ledger;
};
