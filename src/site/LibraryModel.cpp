/*
 * Loads the library from the site, changes it there and picks a player for a track, turning each
 * outcome into fields and change signals. The operations are coroutines that give up the GUI
 * thread at each co_await, so the model may be gone or a newer reload begun when they resume; they
 * hold a QPointer to the model and test it before touching members again. Failures are caught as
 * exception pointers and sorted by siteFailure(): not being signed in calls m_onSignedOut, while
 * other failures mostly become the load error or a notice. reload() marks itself as the newest
 * through m_lastQuery and m_lastSearch, and sync() ends a successful run with it.
 */
#include "LibraryModel.h"

#include "FolderPath.h"
#include "JsonFields.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

namespace {

using Api = std::shared_ptr<const SiteAPI>;

// Each request of a reload holds the client itself, so that a request left running when the
// reload ends early still has it.
QCoro::Task<QList<SiteAPI::LibraryTrack>> fetchTracks(
    Api api, std::optional<QString> playlistID, std::optional<QString> status, QString search)
{
    // The parameters are taken by value because they then live in the coroutine's own frame;
    // references could dangle once the caller has ended.
    co_return co_await api->libraryTracks(
        std::move(playlistID), std::move(status), std::move(search));
}

QCoro::Task<QList<SiteAPI::LibraryPlaylist>> fetchPlaylists(Api api)
{
    co_return co_await api->playlists();
}

QCoro::Task<SiteAPI::Stats> fetchStats(Api api, std::optional<QString> playlistID)
{
    co_return co_await api->stats(std::move(playlistID));
}

// Any failure of the status request reads as "not known"; it never fails the reload.
QCoro::Task<std::optional<bool>> fetchSpotifyStatus(Api api)
{
    try {
        co_return co_await api->spotifyConnected();
    } catch (...) {
        co_return std::nullopt;
    }
}

bool isCancellation(std::exception_ptr failure)
{
    // Rethrowing is how the type inside an exception_ptr is reached; nothing leaves this function.
    try {
        std::rethrow_exception(failure);
    } catch (const SiteURLError &error) {
        return error.code() == QNetworkReply::OperationCanceledError;
    } catch (...) {
        return false;
    }
}

std::optional<SiteAPIFailure> siteFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SiteAPIFailure &known) {
        return known;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

LibraryModel::LibraryModel(SiteAPI api, QObject *parent)
    : QObject(parent)
    , m_api(std::make_shared<const SiteAPI>(std::move(api)))
{ }

QString LibraryModel::rawValue(Filter filter)
{
    switch (filter) {
    case Filter::all:
        return QStringLiteral("All");
    case Filter::wishlist:
        return QStringLiteral("Wishlist");
    case Filter::owned:
        return QStringLiteral("Owned");
    }
    return QString();
}

// The label doubles as the site's state, "Owned" giving "OWNED", so rewording a label in
// rawValue() would also change what is sent.
std::optional<QString> LibraryModel::status(Filter filter)
{
    if (filter == Filter::all)
        return std::nullopt;
    return rawValue(filter).toUpper();
}

// Stores and signals only. The new filter takes effect with the next reload(), which reads it at
// its start.
void LibraryModel::setFilter(Filter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    emit filterChanged();
}

void LibraryModel::setPlaylistID(std::optional<QString> playlistID)
{
    if (m_playlistID == playlistID)
        return;
    m_playlistID = std::move(playlistID);
    emit playlistIDChanged();
}

void LibraryModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    m_search = search;
    emit searchChanged();
}

void LibraryModel::setSyncNotice(std::optional<SyncNotice> notice)
{
    m_syncNotice = std::move(notice);
    emit syncNoticeChanged();
}

void LibraryModel::setTracks(QList<SiteAPI::LibraryTrack> tracks)
{
    m_tracks = std::move(tracks);
    emit tracksChanged();
}

void LibraryModel::setIsLoading(bool value)
{
    m_isLoading = value;
    emit isLoadingChanged();
}

void LibraryModel::setIsSyncing(bool value)
{
    m_isSyncing = value;
    emit isSyncingChanged();
}

void LibraryModel::setShowsSkeleton(bool value)
{
    m_showsSkeleton = value;
    emit showsSkeletonChanged();
}

void LibraryModel::setSpotifyConnected(std::optional<bool> value)
{
    m_spotifyConnected = value;
    emit spotifyConnectedChanged();
}

void LibraryModel::setError(std::optional<QString> value)
{
    m_error = std::move(value);
    emit errorChanged();
}

// Being signed out leaves the error text as it was; any other failure shows the same fixed text,
// whatever its cause.
void LibraryModel::handle(std::exception_ptr failure)
{
    const auto known = siteFailure(failure);
    if (known && known->kind() == SiteAPIFailure::Kind::notSignedIn) {
        m_onSignedOut();
        return;
    }
    setError(QString::fromLatin1(kLoadError));
}

void LibraryModel::report(std::exception_ptr failure, const QString &operation)
{
    const auto known = siteFailure(failure);
    if (known && known->kind() == SiteAPIFailure::Kind::notSignedIn) {
        m_onSignedOut();
        return;
    }
    setSyncNotice(SyncNotice { operation + QLatin1Char(' ') + SiteAPI::userMessage(failure), true });
}

QCoro::Task<> LibraryModel::reload()
{
    // Turns null if the model is destroyed while this coroutine is suspended, so it is tested
    // after each wait before any member is used.
    QPointer<LibraryModel> self(this);
    // "Owned|p1" for a playlist, "All|" for the whole library. The search text is left out, so a
    // new search keeps the old rows on screen until the answer comes, while a new filter or
    // playlist clears them and shows the skeleton.
    const QString key = rawValue(m_filter) + QLatin1Char('|') + m_playlistID.value_or(QString());
    if (m_lastQuery != key) {
        m_lastQuery = key;
        setTracks({});
        setShowsSkeleton(true);
    }
    const QString search = m_search;
    // Must be set before the first wait: from here on an older reload with another search finds
    // itself outdated. Editing the search or filter alone does not outdate a running reload; only
    // the next reload() does.
    m_lastSearch = search;
    // Still the newest reload's question: the same key and the same search text.
    const auto current = [this, key, search] { return m_lastQuery == key && m_lastSearch == search; };
    setIsLoading(true);

    // All four are under way before the first answer is awaited.
    auto tracksRequest = fetchTracks(m_api, m_playlistID, status(m_filter), m_search);
    auto playlistsRequest = fetchPlaylists(m_api);
    auto statsRequest = fetchStats(m_api, m_playlistID);
    auto spotifyRequest = fetchSpotifyStatus(m_api);

    std::exception_ptr failure;
    try {
        // Held in locals until all three answers are in, so the list, playlists and statistics
        // change together. If one request fails, none of them is replaced.
        QList<SiteAPI::LibraryTrack> tracks = co_await tracksRequest;
        QList<SiteAPI::LibraryPlaylist> playlists = co_await playlistsRequest;
        SiteAPI::Stats stats = co_await statsRequest;
        if (!self)
            co_return;
        // An outdated answer is dropped without a word; the newer reload will fill the fields.
        if (current()) {
            setTracks(std::move(tracks));
            m_playlists = std::move(playlists);
            emit playlistsChanged();
            m_stats = std::move(stats);
            emit statsChanged();
            // Awaited only after the list is shown, so a slow Spotify status does not hold the
            // tracks back. isLoading stays set until it has answered.
            const std::optional<bool> connected = co_await spotifyRequest;
            if (!self)
                co_return;
            setSpotifyConnected(connected);
            if (m_error)
                setError(std::nullopt);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A cancelled request is not a fault the user needs to hear about, so the error text is left
    // alone.
    if (failure && !isCancellation(failure))
        handle(failure);
    // An older reload must not clear these flags, or it would hide the loading state of the newer
    // one still running.
    if (current()) {
        setIsLoading(false);
        setShowsSkeleton(false);
    }
}

QCoro::Task<> LibraryModel::sync()
{
    QPointer<LibraryModel> self(this);
    // This copy keeps the client alive for the whole request, even if the model is destroyed
    // meanwhile.
    const Api api = m_api;
    setIsSyncing(true);
    setSyncNotice(std::nullopt);

    std::optional<SiteAPI::SyncResult> result;
    std::exception_ptr failure;
    try {
        result = co_await api->syncSpotify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (result) {
        // Shown before the reload, so the result can be read while the list loads. isSyncing stays
        // set until that reload has ended.
        setSyncNotice(SyncNotice { result->headline(), false });
        co_await reload();
        if (!self)
            co_return;
        setIsSyncing(false);
        co_return;
    }

    // Without a result there is always a stored failure. The site's own message is shown as it is,
    // a missing Spotify link gets advice, and the rest gets a general prefix.
    const auto known = siteFailure(failure);
    if (known && known->kind() == SiteAPIFailure::Kind::message) {
        setSyncNotice(SyncNotice { known->text(), true });
    } else if (known && known->kind() == SiteAPIFailure::Kind::notSignedIn) {
        m_onSignedOut();
    } else if (known && known->kind() == SiteAPIFailure::Kind::spotifyNotConnected) {
        setSyncNotice(SyncNotice {
            QStringLiteral(
                "Spotify is not connected. Choose Connect Spotify from the menu, then sync."),
            true });
    } else {
        setSyncNotice(
            SyncNotice { QStringLiteral("Sync failed. ") + SiteAPI::userMessage(failure), true });
    }
    setIsSyncing(false);
}

QCoro::Task<> LibraryModel::toggleStatus(SiteAPI::LibraryTrack track)
{
    QPointer<LibraryModel> self(this);
    const Api api = m_api;
    // Any status other than "OWNED" switches to "OWNED".
    const QString newStatus = track.status == QLatin1String("OWNED") ? QStringLiteral("WISHLIST")
                                                                     : QStringLiteral("OWNED");
    std::exception_ptr failure;
    try {
        co_await api->setStatus(track.id, newStatus);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        report(failure, QStringLiteral("Could not change the track's status."));
        co_return;
    }

    // The row is looked up by id because a reload may have replaced the list during the wait; if
    // it is no longer there, nothing changes. Under a filter the row stays visible with its new
    // status until the next reload.
    for (SiteAPI::LibraryTrack &entry : m_tracks) {
        if (entry.id == track.id) {
            entry.status = newStatus;
            emit tracksChanged();
            break;
        }
    }

    // If this request fails, the statistics become empty, since the old counts would no longer fit
    // the changed status. The change itself has succeeded, so no error is reported.
    std::optional<SiteAPI::Stats> stats;
    try {
        stats = co_await api->stats(m_playlistID);
    } catch (...) { }
    if (!self)
        co_return;
    m_stats = std::move(stats);
    emit statsChanged();
}

MatchInfo LibraryModel::matchInfo(const SiteAPI::LibraryTrack &track)
{
    MatchInfo info;
    info.title = track.title;
    info.artist = track.artist;
    if (track.artworkUrl)
        info.artworkURL = urlFromText(*track.artworkUrl);
    info.isrc = track.isrc;
    return info;
}

// Static and free of model state, so play() can run it on a worker thread. A path that does not
// resolve, or names a folder, is passed over; an empty list gives none.
std::optional<QString> LibraryModel::firstUsableFile(
    const QString &folder, const QStringList &paths)
{
    for (const QString &path : paths) {
        const auto resolved = FolderPath::resolveInside(folder, path);
        if (resolved && QFileInfo(*resolved).isFile())
            return resolved;
    }
    return std::nullopt;
}

QCoro::Task<> LibraryModel::play(SiteAPI::LibraryTrack track, PreviewPlaying *previewPlayer,
    SourcePlaying *sourcePlayer, std::optional<QString> folder)
{
    QPointer<LibraryModel> self(this);
    QPointer<PreviewPlaying> preview(previewPlayer);
    QPointer<SourcePlaying> source(sourcePlayer);
    const Api api = m_api;
    if (!preview || !source)
        co_return;

    // A track already in the source player is only toggled, without asking the site or the disk
    // again.
    if (source->libraryTrackID() == track.id) {
        source->toggle();
        co_return;
    }

    if (track.status == QLatin1String("OWNED") && track.audioFileCount > 0 && folder) {
        std::optional<QStringList> paths;
        // A failed request is not reported: paths stays empty and the track falls through to
        // Spotify or the preview.
        try {
            paths = co_await api->localFilePaths(track.id);
        } catch (...) { }
        if (paths) {
            // The checks resolve links on the disk: off the GUI thread.
            QFuture<std::optional<QString>> checking
                = QtConcurrent::run(firstUsableFile, *folder, *paths);
            // Up to here only locals were used after the first wait, so one test of all three
            // pointers after this second one is enough.
            const std::optional<QString> file = co_await checking;
            if (!self || !preview || !source)
                co_return;
            if (file) {
                // The other player is closed before one starts, here and in the fallback below.
                preview->close();
                source->load(QUrl::fromLocalFile(*file), track.title, false,
                    track.artist + QStringLiteral(" · from your library"),
                    matchInfo(track).artworkURL, track.id);
                co_return;
            }
        }
        if (!self || !preview || !source)
            co_return;
    }

    source->close();
    const MatchInfo info = matchInfo(track);
    const QString prefix = QStringLiteral("spotify:track:");
    // An unknown connection is not equal to true and so leads to the preview. From
    // "spotify:track:abc" the player gets "abc".
    if (m_spotifyConnected == true && track.spotifyUri && track.spotifyUri->startsWith(prefix)) {
        co_await preview->playFull(info, track.id, track.spotifyUri->mid(prefix.size()));
    } else {
        co_await preview->play(info);
    }
}

QCoro::Task<> LibraryModel::disconnectSpotify()
{
    QPointer<LibraryModel> self(this);
    const Api api = m_api;
    std::exception_ptr failure;
    try {
        const SiteAPI::Response response = co_await api->send(
            QStringLiteral("/api/auth/spotify/logout"), QStringLiteral("POST"), QByteArray("{}"));
        // Inside the try, so an exception from the status check is handled like a request that
        // never got through.
        SiteAPI::check(response.status);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setSyncNotice(SyncNotice {
            QStringLiteral("Could not disconnect Spotify. ") + SiteAPI::userMessage(failure),
            true });
        co_return;
    }
    // Reached only after success; on a failure the connection state stays as it was. play() reads
    // this value and from now on uses the preview instead of full Spotify playback.
    setSpotifyConnected(false);
    setSyncNotice(SyncNotice { QStringLiteral("Spotify disconnected."), false });
}
