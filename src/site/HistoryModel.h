#pragma once

#include "Attempt.h"
#include "SiteAPI.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

// The server's copy of the user's detections: the attempts uploaded from this or any other
// installation of the account. The history list shows Attempt::merged of the matcher's attempts
// and `server`. Lives on the GUI thread; `server` is not kept on disk.
class HistoryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Attempt> server READ server NOTIFY serverChanged)
public:
    // Reads the stored session token; by default from the keyring, off the GUI thread.
    using TokenReader = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit HistoryModel(
        SiteAPI api, TokenReader token = defaultToken(), QObject *parent = nullptr);

    static TokenReader defaultToken();

    const QList<Attempt> &server() const { return m_server; }

    // Refreshes `server` from the site. Without a stored token nothing is sent and `server` stays;
    // any failure keeps the previous list. Two reloads may overlap: the reply that arrives last
    // wins.
    QCoro::Task<> reload();

    // Removes every attempt with that id from `server` at once (one change; none when the id is
    // not there) and deletes the detection on the site in the background, ignoring the outcome.
    void remove(const QUuid &id);

signals:
    void serverChanged();
    // A background delete ended (successfully or not); for observers that wait for it.
    void removeFinished();

private:
    SiteAPI m_api;
    TokenReader m_token;
    QList<Attempt> m_server;
};
