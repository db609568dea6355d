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
#include <QUuid>

// Songs identified outside the application arrive as delivered notifications: JSON files in a
// per-user inbox folder, each an object {"identifier": text, "userInfo": {...}} whose user info
// carries a match ("murvane.match" true, "title", "artist", ...). The import turns each into a
// MatchInfo and queues every new match once; for each match queued it posts
// AppNotifier::externalMatchArrived. A file is the match's only copy until the history file on
// disk holds it, so it is removed only then (the receiver of the pending list says so with
// removeDelivered()). Files of any other shape are left where they are.
//
// The pending list and the ledger of imported identifiers live on the GUI thread, in memory only:
// a notification still delivered after a restart is imported again. Its match then carries the
// same attempt id as before, so a history that holds it already does not get it twice.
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

    // A match handed over, with the id its attempt takes: made from the notification (identifier
    // and user info), so every delivery of one notification gives the same id.
    struct Taken {
        MatchInfo match;
        QUuid attemptID;
    };

    const QList<MatchInfo> &pending() const { return m_pending; }
    // Hands the whole pending list over and leaves it empty; the files stay until removeDelivered().
    QList<Taken> takePending();
    // Says that the history file on disk holds the matches of `taken`: their files are removed
    // (off the GUI thread), and a copy delivered again later is removed at its import.
    void removeDelivered(const QList<Taken> &taken);
    const QSet<QString> &ledger() const { return m_ledger; }

    QString inbox() const { return m_inbox; }

private:
    QPointer<AppNotifier> m_notifier;
    QString m_inbox;
    QList<MatchInfo> m_pending;
    QList<QUuid> m_pendingAttemptIDs; // beside m_pending
    QSet<QUuid> m_saved;              // attempt ids of the matches in the history file
    QHash<QUuid, QStringList> m_files; // the delivered files of each attempt id not yet removed
    QSet<QString> m_ledger;
};
