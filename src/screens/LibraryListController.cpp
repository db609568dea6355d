#include "LibraryListController.h"

#include "LibraryListRules.h"

LibraryListController::LibraryListController(QObject *parent)
    : QObject(parent)
{
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(LibraryListRules::kReloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &LibraryListController::reload);
    // "Last synced 3 minutes ago" moves on while the screen stays open.
    m_clockTimer.setInterval(60 * 1000);
    connect(&m_clockTimer, &QTimer::timeout, this, &LibraryListController::statsChanged);
    m_clockTimer.start();
}

void LibraryListController::setLibrary(LibraryModel *library)
{
    if (m_library == library)
        return;
    if (m_library)
        disconnect(m_library, nullptr, this, nullptr);
    m_library = library;
    m_tracks.setLibrary(library);
    if (m_library) {
        const auto settle = [this] { m_reloadTimer.start(); };
        connect(m_library, &LibraryModel::filterChanged, this, settle);
        connect(m_library, &LibraryModel::playlistIDChanged, this, settle);
        connect(m_library, &LibraryModel::searchChanged, this, settle);
        connect(m_library, &LibraryModel::filterChanged, this, &LibraryListController::filterChanged);
        connect(m_library, &LibraryModel::playlistsChanged, this,
            &LibraryListController::playlistsChanged);
        connect(m_library, &LibraryModel::playlistIDChanged, this,
            &LibraryListController::playlistsChanged);
        connect(m_library, &LibraryModel::statsChanged, this, &LibraryListController::statsChanged);
        connect(m_library, &LibraryModel::spotifyConnectedChanged, this, [this] {
            if (m_library && m_library->spotifyConnected() == true)
                emit playbackDeviceWanted();
        });
    }
    emit libraryChanged();
    emit playlistsChanged();
    emit statsChanged();
    emit filterChanged();
}

void LibraryListController::setAuth(AuthModel *auth)
{
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authChanged();
}

void LibraryListController::setNotifier(AppNotifier *notifier)
{
    if (m_notifier == notifier)
        return;
    if (m_notifier)
        disconnect(m_notifier, nullptr, this, nullptr);
    m_notifier = notifier;
    if (m_notifier)
        connect(m_notifier, &AppNotifier::libraryChanged, this, &LibraryListController::showLibraryChange);
    emit notifierChanged();
}

void LibraryListController::setPreview(QObject *preview)
{
    if (m_preview == preview)
        return;
    m_preview = preview;
    emit previewChanged();
}

void LibraryListController::setSource(QObject *source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
}

void LibraryListController::setFolder(const QString &text)
{
    // The companion gives its folder as a file URL or as a path.
    const QString folder
        = text.startsWith(QLatin1String("file:")) ? QUrl(text).toLocalFile() : text;
    if (m_folder == folder)
        return;
    m_folder = folder;
    emit folderChanged();
}

QString LibraryListController::playlistTitle() const
{
    if (!m_library)
        return LibraryListRules::playlistTitle({}, std::nullopt);
    return LibraryListRules::playlistTitle(m_library->playlists(), m_library->playlistID());
}

QVariantList LibraryListController::playlistChoices() const
{
    QVariantList choices;
    choices.append(QVariantMap { { QStringLiteral("id"), QString() },
        { QStringLiteral("label"), QStringLiteral("All playlists") } });
    if (!m_library)
        return choices;
    for (const auto &playlist : m_library->playlists()) {
        choices.append(QVariantMap { { QStringLiteral("id"), playlist.id },
            { QStringLiteral("label"),
                LibraryListRules::playlistChoice(playlist.name, playlist.trackCount) } });
    }
    return choices;
}

bool LibraryListController::hasStats() const
{
    return m_library && m_library->stats().has_value();
}

QString LibraryListController::statsText() const
{
    return m_library ? LibraryListRules::statsText(m_library->stats()) : QString();
}

int LibraryListController::completionPercentage() const
{
    return hasStats() ? m_library->stats()->completionPercentage : 0;
}

QString LibraryListController::lastSyncedText() const
{
    if (!hasStats())
        return {};
    return LibraryListRules::lastSyncedText(
        m_library->stats()->lastSyncAt, QDateTime::currentDateTimeUtc());
}

int LibraryListController::filterIndex() const
{
    return m_library ? int(LibraryModel::allFilters().indexOf(m_library->filter())) : 0;
}

void LibraryListController::setFilterIndex(int index)
{
    const auto filters = LibraryModel::allFilters();
    if (m_library && index >= 0 && index < filters.size())
        m_library->setFilter(filters.at(index));
}

void LibraryListController::setPlaylist(const QString &id)
{
    if (m_library)
        m_library->setPlaylistIDText(id);
}

void LibraryListController::start()
{
    if (!m_library)
        return;
    QPointer<AuthModel> auth = m_auth;
    m_library->setOnSignedOut([auth] {
        if (auth)
            auth->signOut();
    });
    reload();
}

void LibraryListController::reload()
{
    m_reloadTimer.stop();
    if (m_library)
        m_library->reload();
}

std::optional<SiteAPI::LibraryTrack> LibraryListController::track(const QString &trackID) const
{
    if (!m_library)
        return std::nullopt;
    for (const auto &entry : m_library->tracks()) {
        if (entry.id == trackID)
            return entry;
    }
    return std::nullopt;
}

void LibraryListController::play(const QString &trackID)
{
    if (const auto entry = track(trackID))
        playTrack(*entry);
}

void LibraryListController::playTrack(const SiteAPI::LibraryTrack &entry)
{
    auto *preview = qobject_cast<PreviewPlaying *>(m_preview);
    auto *source = qobject_cast<SourcePlaying *>(m_source);
    if (!m_library || !preview || !source)
        return;
    m_library->play(entry, preview, source,
        m_folder.isEmpty() ? std::nullopt : std::optional<QString>(m_folder));
}

void LibraryListController::toggleStatus(const QString &trackID)
{
    if (const auto entry = track(trackID))
        toggleTrackStatus(*entry);
}

void LibraryListController::toggleTrackStatus(const SiteAPI::LibraryTrack &entry)
{
    if (m_library)
        m_library->toggleStatus(entry);
}

void LibraryListController::sync()
{
    if (m_library && !m_library->isSyncing())
        m_library->sync();
}

void LibraryListController::connectSpotify()
{
    connectThenSync();
}

QCoro::Task<> LibraryListController::connectThenSync()
{
    QPointer<LibraryListController> self(this);
    QPointer<AuthModel> auth = m_auth;
    if (!auth || !m_library)
        co_return;
    const bool connected = co_await auth->connectSpotify(SiteAPI(auth->service().session()));
    if (!self || !connected || !m_library)
        co_return;
    QPointer<LibraryModel> library = m_library;
    library->setSpotifyConnected(true);
    co_await library->sync();
}

void LibraryListController::disconnectSpotify()
{
    if (m_library)
        m_library->disconnectSpotify();
}

void LibraryListController::clearNotice()
{
    if (m_library)
        m_library->setSyncNotice(std::nullopt);
}

void LibraryListController::showLibraryChange(const QString &text, bool isError)
{
    if (!m_library)
        return;
    m_library->setSyncNotice(SyncNotice { text, isError });
    m_library->reload();
}
