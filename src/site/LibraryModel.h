#pragma once

#include "PreviewPlaying.h"
#include "SiteAPI.h"
#include "SourcePlaying.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The one-line message above the library list: the result of a sync, of an unlink, or of an
// import of files into the music folder.
struct SyncNotice {
    QString text;
    bool isError = false;

    friend bool operator==(const SyncNotice &, const SyncNotice &) = default;
};

// The model behind the Library tab: the user's track library as the web site keeps it, the
// playlists, the statistics and the Spotify link. Lives on the GUI thread; every operation is a
// coroutine that never throws (failures end in the model's fields), and several may overlap. An
// answer is kept only while its filter, playlist and search text are still those of the newest
// reload, so a slow answer for an older search never replaces a newer one.
class LibraryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(bool showsSkeleton READ showsSkeleton NOTIFY showsSkeletonChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(Filter filter READ filter WRITE setFilter NOTIFY filterChanged)
    // Empty for the whole library.
    Q_PROPERTY(
        QString playlistID READ playlistIDText WRITE setPlaylistIDText NOTIFY playlistIDChanged)
    Q_PROPERTY(QList<SiteRecords::LibraryTrack> tracks READ tracks NOTIFY tracksChanged)
    Q_PROPERTY(QList<SiteRecords::LibraryPlaylist> playlists READ playlists NOTIFY playlistsChanged)
    // true, false, or null when not known.
    Q_PROPERTY(QVariant spotifyConnected READ spotifyConnectedValue NOTIFY spotifyConnectedChanged)
    // Empty when there is no notice.
    Q_PROPERTY(QString syncNoticeText READ syncNoticeText NOTIFY syncNoticeChanged)
    Q_PROPERTY(bool syncNoticeIsError READ syncNoticeIsError NOTIFY syncNoticeChanged)
public:
    enum class Filter { all, wishlist, owned };
    Q_ENUM(Filter)

    static QList<Filter> allFilters() { return { Filter::all, Filter::wishlist, Filter::owned }; }
    // "All", "Wishlist", "Owned".
    static QString rawValue(Filter filter);
    // The state sent to the site: the raw value in upper case, none for `all`.
    static std::optional<QString> status(Filter filter);

    // Names the reloads a desktop has: the toolbar's refresh button and F5.
    static constexpr const char *kLoadError
        = "Could not load your library. Press F5 or the refresh button to try again.";

    explicit LibraryModel(SiteAPI api, QObject *parent = nullptr);

    const QList<SiteAPI::LibraryTrack> &tracks() const { return m_tracks; }
    const QList<SiteAPI::LibraryPlaylist> &playlists() const { return m_playlists; }
    const std::optional<SiteAPI::Stats> &stats() const { return m_stats; }
    bool isLoading() const { return m_isLoading; }
    bool isSyncing() const { return m_isSyncing; }
    bool showsSkeleton() const { return m_showsSkeleton; }
    std::optional<bool> spotifyConnected() const { return m_spotifyConnected; }
    // The screen marks Spotify connected as soon as a connection succeeded.
    void setSpotifyConnected(std::optional<bool> value);
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    const std::optional<SyncNotice> &syncNotice() const { return m_syncNotice; }
    void setSyncNotice(std::optional<SyncNotice> notice);

    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    const std::optional<QString> &playlistID() const { return m_playlistID; }
    void setPlaylistID(std::optional<QString> playlistID);
    QString playlistIDText() const { return m_playlistID.value_or(QString()); }
    void setPlaylistIDText(const QString &id)
    {
        setPlaylistID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    }
    QVariant spotifyConnectedValue() const
    {
        return m_spotifyConnected ? QVariant(*m_spotifyConnected) : QVariant();
    }
    QString syncNoticeText() const { return m_syncNotice ? m_syncNotice->text : QString(); }
    bool syncNoticeIsError() const { return m_syncNotice && m_syncNotice->isError; }
    QString search() const { return m_search; }
    void setSearch(const QString &search);

    // Called when the site answers that the user is not signed in.
    void setOnSignedOut(std::function<void()> action) { m_onSignedOut = std::move(action); }

    // The client the model's requests go through (the track sheet loads buy links with it).
    const SiteAPI &api() const { return *m_api; }
    // Reports a failed operation on the library that is not a load: not signed in signs out;
    // anything else becomes an error notice of `operation` (such as "Could not load the buy
    // links.") followed by the client's message, so it shows whether or not tracks are listed.
    void report(std::exception_ptr failure, const QString &operation);

    // Loads tracks, playlists, statistics and the Spotify status for the current filter, playlist
    // and search, with the four requests in flight at once.
    QCoro::Task<> reload();
    // Asks the site to sync the Spotify playlists, reports in syncNotice, then reloads.
    QCoro::Task<> sync();
    // Switches the track between owned and wishlist on the site, then in `tracks`, then refreshes
    // the statistics. A refusal is reported in the notice (see report()).
    QCoro::Task<> toggleStatus(SiteAPI::LibraryTrack track);
    // Plays the track: resumes or pauses it when it is already in the source player; else from the
    // music folder when the site lists a file of it inside the folder; else on Spotify or as a
    // catalogue preview.
    QCoro::Task<> play(SiteAPI::LibraryTrack track, PreviewPlaying *preview, SourcePlaying *source,
        std::optional<QString> folder);
    // Unlinks Spotify from the account.
    QCoro::Task<> disconnectSpotify();

    // The record the players get for a library track: title, artist, artwork and ISRC.
    static MatchInfo matchInfo(const SiteAPI::LibraryTrack &track);
    // The first of `paths` (relative to `folder`) that names an existing file inside the folder,
    // links resolved; blocks on the disk.
    static std::optional<QString> firstUsableFile(const QString &folder, const QStringList &paths);

signals:
    void tracksChanged();
    void playlistsChanged();
    void statsChanged();
    void isLoadingChanged();
    void isSyncingChanged();
    void showsSkeletonChanged();
    void spotifyConnectedChanged();
    void errorChanged();
    void syncNoticeChanged();
    void filterChanged();
    void playlistIDChanged();
    void searchChanged();

private:
    void handle(std::exception_ptr failure);
    void setTracks(QList<SiteAPI::LibraryTrack> tracks);
    void setIsLoading(bool value);
    void setIsSyncing(bool value);
    void setShowsSkeleton(bool value);
    void setError(std::optional<QString> value);

    QList<SiteAPI::LibraryTrack> m_tracks;
    QList<SiteAPI::LibraryPlaylist> m_playlists;
    std::optional<SiteAPI::Stats> m_stats;
    bool m_isLoading = false;
    bool m_isSyncing = false;
    bool m_showsSkeleton = false;
    std::optional<QString> m_lastQuery;
    // The search text of the newest reload.
    QString m_lastSearch;
    std::optional<bool> m_spotifyConnected;
    std::optional<QString> m_error;
    std::optional<SyncNotice> m_syncNotice;
    Filter m_filter = Filter::all;
    std::optional<QString> m_playlistID;
    QString m_search;
    // Shared with the requests in flight, which may outlive a reload that ended early.
    std::shared_ptr<const SiteAPI> m_api;
    std::function<void()> m_onSignedOut = [] {};
};
