#pragma once

#include "Candidate.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The track cards of a list of candidates: the live suggestions while listening (the first 20)
// and the cards of a matched attempt's row. Rows keep their place by song key, so cards that
// enter, leave or move are inserted, removed and moved rather than rebuilt; a change of counts or
// certainty only updates the rows. `keys` changes only when the songs or their order change, which
// is when the playlist states are resolved again.
class CandidateListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QStringList keys READ keys NOTIFY keysChanged)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(QString chanceLabel READ chanceLabel WRITE setChanceLabel NOTIFY chanceLabelChanged)
    // The window's Spotify list model; when set, the shown songs' list states are resolved each
    // time the key list changes and each time the list forgets its account.
    Q_PROPERTY(QObject *spotifyList READ spotifyList WRITE setSpotifyList NOTIFY spotifyListChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        ArtistRole,
        ArtworkRole,
        ChanceRole,
        ChanceTextRole,
        BarValueRole,
        DetailRole,
        AppleMusicRole,
        SpotifyRole,
    };

    explicit CandidateListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setCandidates(const QList<Candidate> &candidates);
    const QList<Candidate> &candidates() const { return m_candidates; }
    QList<MatchInfo> infos() const;
    // The song of a row; nothing outside the list.
    const MatchInfo *info(int row) const;

    int count() const { return int(m_candidates.size()); }
    QStringList keys() const;
    int limit() const { return m_limit; }
    void setLimit(int limit);
    QString chanceLabel() const { return m_chanceLabel; }
    void setChanceLabel(const QString &label);
    QObject *spotifyList() const { return m_spotifyList; }
    void setSpotifyList(QObject *list);

    // Opens the song in Apple Music or Spotify, when it has such a link of an allowed scheme.
    Q_INVOKABLE void openAppleMusic(int row) const;
    Q_INVOKABLE void openSpotify(int row) const;
    // Plays the song's preview in `player` (the window's preview player), or pauses or resumes it
    // when it is the song already loaded; returns at once.
    Q_INVOKABLE void play(int row, QObject *player) const;

signals:
    void countChanged();
    void keysChanged();
    void limitChanged();
    void chanceLabelChanged();
    void spotifyListChanged();

private:
    QList<Candidate> m_candidates;
    int m_limit = -1; // no limit
    QString m_chanceLabel = QStringLiteral("Confidence");
    QList<Candidate> m_all;
    QPointer<QObject> m_spotifyList;

    void resolve();
};
