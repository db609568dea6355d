#pragma once

#include "AppNotifier.h"
#include "MatchInfo.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

// Songs identified outside the application arrive as delivered notifications: JSON files in a
// per-user inbox folder, each an object {"identifier": text, "userInfo": {...}} whose user info
// carries a match ("murvane.match" true, "title", "artist", ...). The import turns each into a
// MatchInfo, removes the imported files, and queues every new match once; for each match queued
// it posts AppNotifier::externalMatchArrived. Files of any other shape are left where they are.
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

    // Reads the inbox off the GUI thread, removes the files that hold a match (also those imported
    // before), then queues the new ones. Never throws; two imports may overlap, and each delivered
    // notification still yields at most one queued match.
    QCoro::Task<> importDelivered();

    const QList<MatchInfo> &pending() const { return m_pending; }
    // Hands the whole pending list over and leaves it empty.
    QList<MatchInfo> takePending();
    const QSet<QString> &ledger() const { return m_ledger; }

    QString inbox() const { return m_inbox; }

private:
    QPointer<AppNotifier> m_notifier;
    QString m_inbox;
    QList<MatchInfo> m_pending;
    QSet<QString> m_ledger;
};
