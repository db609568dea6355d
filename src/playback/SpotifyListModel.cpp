#include "SpotifyListModel.h"

#include "AppLog.h"
#include "Candidate.h"
#include "LibraryMatch.h"
#include "SiteAPI.h"

#include <QCoroFuture>
#include <QPointer>
#include <exception>

namespace {

using Api = std::shared_ptr<const SpotifyListAPI>;

// Each request holds the client itself, so that a request left running when the operation that
// started it ends early (or the model goes away) still has it.
QCoro::Task<QList<SiteRecords::LibraryTrack>> fetchLibrary(Api api)
{
    co_return co_await api->libraryTracks(std::nullopt, std::nullopt, QString());
}

QCoro::Task<QList<SiteRecords::LibraryPlaylist>> fetchPlaylists(Api api)
{
    co_return co_await api->playlists();
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &known) {
        return QString::fromUtf8(known.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<ListState> judged(
    SameSongJudge::Judge judge, MatchInfo info, SiteRecords::LibraryTrack track)
{
    const bool same = co_await judge(info, track);
    co_return same ? ListState::inList(track.playlistNames, track.id) : ListState::notInList();
}

} // namespace

SpotifyListModel::SpotifyListModel(std::shared_ptr<const SpotifyListAPI> api,
    std::optional<SameSongJudge::Judge> judge, QObject *parent, Clock clock)
    : QObject(parent)
    , m_api(std::move(api))
    , m_judge(std::move(judge))
    , m_clock(std::move(clock))
{ }

ListState SpotifyListModel::stateFor(const QString &key) const
{
    return m_states.value(key, ListState::unknown());
}

ListState SpotifyListModel::stateOf(const MatchInfo &info) const
{
    return stateFor(Candidate::key(info));
}

std::optional<SiteRecords::LibraryPlaylist> SpotifyListModel::defaultPlaylist() const
{
    if (m_defaultSpotifyID) {
        for (const LibraryPlaylist &playlist : m_playlists) {
            if (playlist.spotifyId && *playlist.spotifyId == *m_defaultSpotifyID)
                return playlist;
        }
    }
    for (const LibraryPlaylist &playlist : m_playlists) {
        if (playlist.spotifyId)
            return playlist;
    }
    return std::nullopt;
}

void SpotifyListModel::setState(const QString &key, const ListState &state)
{
    const auto found = m_states.constFind(key);
    if (found != m_states.cend() && *found == state)
        return;
    m_states.insert(key, state);
    ++m_statesRevision;
    emit statesChanged();
}

void SpotifyListModel::setConnected(bool connected)
{
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    emit isConnectedChanged();
}

quint64 SpotifyListModel::startOperation(const QString &key)
{
    m_generations.insert(key, ++m_lastGeneration);
    return m_lastGeneration;
}

QCoro::Task<bool> SpotifyListModel::load(bool force)
{
    if (!force && m_loadedAt && m_clock() - *m_loadedAt < kCacheWindow)
        co_return m_isConnected;
    if (!force && m_notConnectedAt && m_clock() - *m_notConnectedAt < kNotConnectedWindow)
        co_return false;
    // The cards of a screen that opens all resolve at once: one round of requests answers them.
    if (!force && m_loading) {
        const QFuture<bool> running = m_loading->future();
        co_return co_await running;
    }

    const QPointer<SpotifyListModel> self(this);
    const auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    m_loading = promise;
    // Whatever way this load ends, those waiting for it get an answer.
    struct Answer {
        std::shared_ptr<QPromise<bool>> promise;
        bool value = false;
        ~Answer()
        {
            promise->addResult(value);
            promise->finish();
        }
    } answer { promise };

    answer.value = co_await loadNow(m_account);
    if (self && m_loading == promise)
        m_loading.reset();
    co_return answer.value;
}

QCoro::Task<bool> SpotifyListModel::loadNow(quint64 account)
{
    const QPointer<SpotifyListModel> self(this);
    const Api api = m_api;
    // Still the model, and still the account this load is for.
    auto current = [&] { return self && m_account == account; };
    auto fail = [&](std::exception_ptr error) {
        setConnected(false);
        appLog(QString::fromUtf8(kLoadLogPrefix) + describe(error));
    };

    bool connected = false;
    try {
        connected = co_await api->spotifyConnected();
    } catch (...) {
        if (current())
            fail(std::current_exception());
        co_return false;
    }
    if (!current())
        co_return false;
    if (!connected) {
        m_notConnectedAt = m_clock();
        setConnected(false);
        co_return false;
    }
    m_notConnectedAt.reset();

    // Both fetches run at once; the library is stored as soon as it is there.
    auto tracks = fetchLibrary(api);
    auto playlists = fetchPlaylists(api);
    try {
        QList<LibraryTrack> library = co_await tracks;
        if (!current())
            co_return false;
        m_library = std::move(library);
        QList<LibraryPlaylist> loaded = co_await playlists;
        if (!current())
            co_return false;
        if (m_playlists != loaded) {
            m_playlists = std::move(loaded);
            emit playlistsChanged();
        }
    } catch (...) {
        if (current())
            fail(std::current_exception());
        co_return false;
    }

    std::optional<QString> defaultID;
    try {
        defaultID = co_await api->defaultPlaylistSpotifyID();
    } catch (...) {
        defaultID.reset();
    }
    if (!current())
        co_return false;
    m_defaultSpotifyID = std::move(defaultID);
    m_loadedAt = m_clock();
    setConnected(true);
    co_return true;
}

void SpotifyListModel::forgetAccount()
{
    ++m_account;
    // A load that runs belongs to the earlier account; later loads start their own.
    m_loading.reset();
    // Adds and removes under way see their generation gone and end without writing.
    m_generations.clear();
    m_library.clear();
    m_defaultSpotifyID.reset();
    m_loadedAt.reset();
    m_notConnectedAt.reset();
    if (!m_states.isEmpty()) {
        m_states.clear();
        ++m_statesRevision;
        emit statesChanged();
    }
    if (!m_playlists.isEmpty()) {
        m_playlists.clear();
        emit playlistsChanged();
    }
    setConnected(false);
    emit accountChanged();
}

QCoro::Task<ListState> SpotifyListModel::lookup(MatchInfo info) const
{
    // The list is the user's playlists: the site keeps a track in the library after it was taken
    // out of every playlist (a removal, or a playlist emptied on Spotify), and such a track is not
    // in the list. Another track of the library that is in a playlist may still match the song.
    QList<LibraryTrack> listed;
    listed.reserve(m_library.size());
    for (const LibraryTrack &track : m_library) {
        if (!track.playlistNames.isEmpty())
            listed.append(track);
    }
    const std::optional<LibraryMatch::Hit> hit = LibraryMatch::find(info, listed);
    if (!hit)
        co_return ListState::notInList();
    if (hit->strength != LibraryMatch::Strength::possible)
        co_return ListState::inList(hit->track.playlistNames, hit->track.id);
    if (!m_judge)
        co_return ListState::notInList();
    // Nothing of the model is read after this wait: the model may be gone when the judge answers.
    co_return co_await judged(*m_judge, std::move(info), hit->track);
}

QCoro::Task<> SpotifyListModel::resolve(QList<MatchInfo> infos)
{
    const QPointer<SpotifyListModel> self(this);
    const quint64 account = m_account;
    // The generations as this resolve found them: a library loaded from here on may predate an
    // add or remove that starts while it loads, so such an operation's outcome wins.
    QHash<QString, quint64> started;
    for (const MatchInfo &info : infos) {
        const QString key = Candidate::key(info);
        started.insert(key, generation(key));
    }
    const bool usable = co_await load(false);
    if (!self || !usable || m_account != account)
        co_return;
    for (const MatchInfo &info : infos) {
        const QString key = Candidate::key(info);
        if (stateFor(key).kind == ListState::Kind::working || generation(key) != started.value(key))
            continue;
        const ListState found = co_await lookup(info);
        if (!self || m_account != account)
            co_return;
        if (generation(key) != started.value(key))
            continue;
        setState(key, found);
    }
}

QCoro::Task<> SpotifyListModel::add(MatchInfo info, std::optional<LibraryPlaylist> playlist)
{
    const QString key = Candidate::key(info);
    const std::optional<LibraryPlaylist> target = playlist ? playlist : defaultPlaylist();
    const quint64 generation = startOperation(key);
    if (!target || !target->spotifyId) {
        setState(key,
            ListState::failed(QString::fromUtf8(kChoosePlaylistMessage), ListState::Operation::add));
        co_return;
    }

    const QPointer<SpotifyListModel> self(this);
    const Api api = m_api;
    setState(key, ListState::working());
    try {
        co_await api->addToSpotifyPlaylist(*target->spotifyId, info);
    } catch (...) {
        if (self && this->generation(key) == generation)
            setState(key,
                ListState::failed(
                    SiteAPI::userMessage(std::current_exception()), ListState::Operation::add));
        co_return;
    }
    if (!self || this->generation(key) != generation)
        co_return;
    setState(key, ListState::inList({ target->name }, std::nullopt));

    // Not awaited: the add is done for the caller once the song shows as in the list.
    syncAndRefresh(self, api, info, generation);
}

QCoro::Task<> SpotifyListModel::syncAndRefresh(
    QPointer<SpotifyListModel> model, Api api, MatchInfo info, quint64 generation)
{
    if (!model)
        co_return;
    try {
        co_await api->syncSpotify();
    } catch (...) {
    }
    if (!model)
        co_return;
    co_await model->refreshAfterChange(std::move(info), generation);
}

QCoro::Task<> SpotifyListModel::refreshAfterChange(MatchInfo info, quint64 generation)
{
    const QPointer<SpotifyListModel> self(this);
    const QString key = Candidate::key(info);
    const bool usable = co_await load(true);
    if (!self || !usable)
        co_return;
    auto stillOurs = [&] {
        return this->generation(key) == generation
            && stateFor(key).kind == ListState::Kind::inList;
    };
    if (!stillOurs())
        co_return;
    const ListState found = co_await lookup(info);
    if (!self || !stillOurs())
        co_return;
    // Right after an add the site's library may not hold the new track yet; "not in list" would
    // contradict the add that just succeeded, so the state stays until the next resolve.
    if (found.kind == ListState::Kind::notInList)
        co_return;
    setState(key, found);
}

QCoro::Task<> SpotifyListModel::remove(MatchInfo info)
{
    const QString key = Candidate::key(info);
    const ListState current = stateFor(key);
    std::optional<QString> trackID
        = current.kind == ListState::Kind::inList ? current.libraryTrackID : std::nullopt;

    const QPointer<SpotifyListModel> self(this);
    const Api api = m_api;
    const quint64 account = m_account;
    const quint64 generation = startOperation(key);
    auto superseded = [&] { return !self || this->generation(key) != generation; };
    auto failWith = [&](const QString &message) {
        if (!superseded())
            setState(key, ListState::failed(message, ListState::Operation::remove));
    };
    setState(key, ListState::working());

    if (!trackID) {
        try {
            co_await api->syncSpotify();
        } catch (...) {
            failWith(SiteAPI::userMessage(std::current_exception()));
            co_return;
        }
        if (superseded())
            co_return;
        co_await load(true);
        if (superseded())
            co_return;
        const ListState found = co_await lookup(info);
        if (superseded())
            co_return;
        if (found.kind != ListState::Kind::inList || !found.libraryTrackID) {
            failWith(QString::fromUtf8(kNotFoundMessage));
            co_return;
        }
        trackID = found.libraryTrackID;
    }

    try {
        co_await api->removeFromAllPlaylists(*trackID);
    } catch (...) {
        failWith(SiteAPI::userMessage(std::current_exception()));
        co_return;
    }
    if (!self || m_account != account)
        co_return;
    // The site no longer lists the track, whatever happened to the song's state meanwhile.
    m_library.removeIf([&](const LibraryTrack &track) { return track.id == *trackID; });
    if (!superseded())
        setState(key, ListState::notInList());
}
