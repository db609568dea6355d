#pragma once

#include "CandidateListModel.h"
#include "SpotifyListRow.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AuthModel;
class SpotifyListModel;

// The Spotify list row of one card: what it shows for the song's list state, and the add, remove
// and retry flows over the window's Spotify list model. A failed removal is retried as a removal.
class SpotifyListButtonModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window's Spotify list model and sign-in model (QObject so views can pass what they have).
    Q_PROPERTY(QObject *list READ list WRITE setList NOTIFY changed)
    Q_PROPERTY(QObject *auth READ auth WRITE setAuth NOTIFY changed)
    Q_PROPERTY(CandidateListModel *cards READ cards WRITE setCards NOTIFY changed)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY changed)
    // "add", "working", "inList" or "failed".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)
    // "startAdd", "confirmRemoval", "retryAdd", "retryRemove" or "none".
    Q_PROPERTY(QString action READ action NOTIFY changed)
    // The playlists a song can be added to: [{ id, name }] of those with a Spotify identifier.
    Q_PROPERTY(QVariantList playlists READ playlists NOTIFY changed)

public:
    explicit SpotifyListButtonModel(QObject *parent = nullptr);

    QObject *list() const;
    void setList(QObject *list);
    QObject *auth() const;
    void setAuth(QObject *auth);
    CandidateListModel *cards() const { return m_cards; }
    void setCards(CandidateListModel *cards);
    int row() const { return m_row; }
    void setRow(int row);

    QString kind() const;
    QString label() const { return current().label; }
    QString symbol() const { return current().symbol; }
    QString accessibilityLabel() const { return current().accessibilityLabel; }
    QString action() const;
    QVariantList playlists() const;

    // "Add to list": the sign-in sheet when signed out; else a fresh load, then the playlist
    // dialog when Spotify is connected or the connect dialog when not.
    Q_INVOKABLE void addTapped();
    Q_INVOKABLE void addTo(const QString &playlistID);
    Q_INVOKABLE void remove();
    // The failed row's action: the failed operation once more (an add to the default playlist).
    Q_INVOKABLE void retry();
    // "Connect Spotify": the account's connection flow; once connected, the add flow again.
    Q_INVOKABLE void connectSpotify();

signals:
    void changed();
    void signInRequested();
    void playlistPickRequested();
    void connectOffered();

private:
    SpotifyListRow::Row current() const;
    const MatchInfo *song() const;
    static QCoro::Task<> runAdd(QPointer<SpotifyListButtonModel> self);
    static QCoro::Task<> runConnect(QPointer<SpotifyListButtonModel> self);

    QPointer<SpotifyListModel> m_list;
    QPointer<AuthModel> m_auth;
    QPointer<CandidateListModel> m_cards;
    int m_row = -1;
};
