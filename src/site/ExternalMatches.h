#pragma once

#include "AppNotifier.h"
#include "MatchInfo.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

// Songs identified outside the application arrive as delivered notifications: JSON files in a
// per-user inbox folder, each an object {"identifier": text, "userInfo": {...}} whose user info
// carries a match ("murvane.match" true, "title", "artist", ...). The import turns each into a
// MatchInfo and queues every new match once; for each match queued it posts
// AppNotifier::externalMatchArrived. A file is removed only once its match is in the history (the
// receiver of the pending list says so with removeDelivered()), so a match is never lost on the
// way. Files of any other shape are left where they are.
//
// The pending list and the ledger of imported identifiers live on the GUI thread, in memory only:
// a notification still delivered after a restart is imported again.
class ExternalMatches : public QObject {
    Q_OBJECT
public:
    // `inbox` defaults to $XDG_DATA_HOME/murvane/delivered.
    explicit ExternalMatches(
        AppNotifier *notifier, QString inbox = defaultInbox(), QObject *parent = nullptr);

    static QString defaultInbox();

    // Desktop notifications need no permission on Linux; kept so that callers read as elsewhere.
    static void requestPermission() { }

    // Reads the inbox off the GUI thread, then queues the new matches. The files of matches already
    // handed over and in the history are removed. Never throws; two imports may overlap, and each
    // delivered notification still yields at most one queued match.
    QCoro::Task<> importDelivered();

    const QList<MatchInfo> &pending() const { return m_pending; }
    // Hands the whole pending list over and leaves it empty; the files stay until removeDelivered().
    QList<MatchInfo> takePending();
    // Says that every match taken so far is in the history now: their files are removed (off the
    // GUI thread), and a copy delivered again later is removed at its import.
    void removeDelivered();
    const QSet<QString> &ledger() const { return m_ledger; }

    QString inbox() const { return m_inbox; }

private:
    QPointer<AppNotifier> m_notifier;
    QString m_inbox;
    QList<MatchInfo> m_pending;
    QStringList m_pendingIdentifiers; // beside m_pending
    QStringList m_taken;              // handed over, files not yet removed
    QSet<QString> m_handedOver;       // in the history
    QHash<QString, QStringList> m_files; // the delivered files of each identifier not yet removed
    QSet<QString> m_ledger;
};
