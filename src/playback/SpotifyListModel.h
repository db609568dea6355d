#pragma once

#include "ListState.h"
#include "MatchInfo.h"
#include "SameSongJudge.h"
#include "SiteRecords.h"
#include "SpotifyListAPI.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Tells for every identified song on screen whether it is already in the user's Spotify list,
// and adds a song to a Spotify playlist or removes it from all of them. The list is the user's
// track library on the web site, which the site keeps in step with Spotify; the model never talks
// to Spotify itself. One state per song key (Candidate::key), so every view of a song agrees.
//
// Lives on the GUI thread. Its operations are coroutines that never throw and may overlap; an add
// or a remove of a song starts a new generation of that song's state, and any lookup or operation
// that started earlier drops its result instead of overwriting the newer one. A coroutine left
// running when the model is destroyed ends without touching it.
//
// Everything the model knows belongs to one account: forgetAccount() (the window calls it when the
// user signs in or out) drops it all, and whatever was under way for the earlier account ends
// without writing.
class SpotifyListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QList<SiteRecords::LibraryPlaylist> playlists READ playlists NOTIFY playlistsChanged)
    // Grows with every change of `states`; lets a view binding re-read stateFor().
    Q_PROPERTY(int statesRevision READ statesRevision NOTIFY statesChanged)
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using LibraryPlaylist = SiteRecords::LibraryPlaylist;
    using LibraryTrack = SiteRecords::LibraryTrack;

    // How long a successful load of the library serves unforced loads.
    static constexpr std::chrono::seconds kCacheWindow { 60 };
    // How long an answer of the site that Spotify is not connected serves unforced loads: the
    // cards of one screen, made one after the other, ask once; a connection made meanwhile is
    // seen a few seconds later (and at once by the forced load after "Connect Spotify").
    static constexpr std::chrono::seconds kNotConnectedWindow { 5 };
    static constexpr const char *kChoosePlaylistMessage
        = "Choose one of your Spotify playlists in the Library tab first.";
    static constexpr const char *kNotFoundMessage
        = "Could not find it in your list. Try again in a moment.";
    static constexpr const char *kLoadLogPrefix = "spotify list: could not load the library: ";

    // Only stores; starts nothing. `judge` confirms weak library matches; without one they count
    // as not in the list.
    explicit SpotifyListModel(std::shared_ptr<const SpotifyListAPI> api,
        std::optional<SameSongJudge::Judge> judge, QObject *parent = nullptr,
        Clock clock = &std::chrono::steady_clock::now);

    const QHash<QString, ListState> &states() const { return m_states; }
    // The state of a song key; `unknown` when the model holds none.
    Q_INVOKABLE ListState stateFor(const QString &key) const;
    ListState stateOf(const MatchInfo &info) const;
    int statesRevision() const { return m_statesRevision; }

    const QList<LibraryPlaylist> &playlists() const { return m_playlists; }
    bool isConnected() const { return m_isConnected; }
    const QList<LibraryTrack> &library() const { return m_library; }
    const std::optional<QString> &defaultSpotifyID() const { return m_defaultSpotifyID; }

    // The playlist whose Spotify identifier is the user's default one; else the first playlist
    // with a Spotify identifier; else none.
    std::optional<LibraryPlaylist> defaultPlaylist() const;

    // Brings the states of the songs up to date from the library, loaded at most once a minute.
    // Songs with an add or remove in flight are left alone.
    QCoro::Task<> resolve(QList<MatchInfo> infos);
    // Adds the song to `playlist`, or to the default playlist when none is given, then syncs the
    // library with Spotify and looks the song up again in the background.
    QCoro::Task<> add(MatchInfo info, std::optional<LibraryPlaylist> playlist = std::nullopt);
    // Removes the song from all the user's playlists.
    QCoro::Task<> remove(MatchInfo info);
    // Loads connection, library, playlists and default playlist; true when the list is usable.
    // Unforced, within kCacheWindow of the last successful load or kNotConnectedWindow of an
    // answer "not connected", it answers at once; unforced while another load runs, it waits for
    // that one and shares its answer.
    QCoro::Task<bool> load(bool force);

    // Drops the states, playlists, library and connection of the account they were loaded for;
    // then tells the views, which resolve their songs again for the account there is now.
    void forgetAccount();

signals:
    void statesChanged();
    void playlistsChanged();
    void isConnectedChanged();
    // forgetAccount() ran: what was shown belonged to another account (or to none).
    void accountChanged();

private:
    using Api = std::shared_ptr<const SpotifyListAPI>;

    QCoro::Task<> refreshAfterChange(MatchInfo info, quint64 generation);
    // The requests of one load; what it stores it stores only while the account is `account`.
    QCoro::Task<bool> loadNow(quint64 account);
    // After a successful add: syncs the library with Spotify (its outcome does not matter), then
    // refreshes the song. Holds the model weakly and ends quietly when it is gone.
    static QCoro::Task<> syncAndRefresh(
        QPointer<SpotifyListModel> model, Api api, MatchInfo info, quint64 generation);

    // The state the loaded library gives the song. Asks the judge for a weak match; what it reads
    // of the model it reads before that wait.
    QCoro::Task<ListState> lookup(MatchInfo info) const;

    void setState(const QString &key, const ListState &state);
    void setConnected(bool connected);
    // A new generation of the song's state, for an add or remove that starts now.
    quint64 startOperation(const QString &key);
    quint64 generation(const QString &key) const { return m_generations.value(key, 0); }

    QHash<QString, ListState> m_states;
    QList<LibraryPlaylist> m_playlists;
    bool m_isConnected = false;
    Api m_api;
    QList<LibraryTrack> m_library;
    std::optional<QString> m_defaultSpotifyID;
    std::optional<std::chrono::steady_clock::time_point> m_loadedAt;
    // When the site last answered that Spotify is not connected.
    std::optional<std::chrono::steady_clock::time_point> m_notConnectedAt;
    std::optional<SameSongJudge::Judge> m_judge;
    Clock m_clock;
    QHash<QString, quint64> m_generations;
    quint64 m_lastGeneration = 0;
    int m_statesRevision = 0;
    // Grows with every forgetAccount(): work started for an earlier account drops its results.
    quint64 m_account = 0;
    // The answer of the load that runs now, for the unforced loads that arrive meanwhile.
    std::shared_ptr<QPromise<bool>> m_loading;
};
