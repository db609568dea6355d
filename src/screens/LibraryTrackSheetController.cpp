#include "LibraryTrackSheetController.h"

#include "LibraryTrackSheetRules.h"
#include "LinkOpener.h"

LibraryTrackSheetController::LibraryTrackSheetController(QObject *parent)
    : QObject(parent)
{ }

void LibraryTrackSheetController::setList(LibraryListController *list)
{
    if (m_list == list)
        return;
    if (m_list) {
        disconnect(m_list, nullptr, this, nullptr);
        if (m_list->library())
            disconnect(m_list->library(), nullptr, this, nullptr);
    }
    m_list = list;
    if (m_list) {
        connect(m_list, &LibraryListController::folderChanged, this,
            &LibraryTrackSheetController::currentChanged);
        if (LibraryModel *library = m_list->library()) {
            connect(library, &LibraryModel::tracksChanged, this,
                &LibraryTrackSheetController::currentChanged);
            connect(library, &LibraryModel::spotifyConnectedChanged, this,
                &LibraryTrackSheetController::currentChanged);
        }
    }
    emit listChanged();
    emit currentChanged();
}

void LibraryTrackSheetController::setTrackId(const QString &id)
{
    if (m_list) {
        if (const auto entry = m_list->track(id))
            m_track = *entry;
        else
            m_track = SiteAPI::LibraryTrack { id, {}, {}, {}, {}, {}, {}, {}, {}, 0, {}, {}, {}, {} };
    } else {
        m_track.id = id;
    }
    emit currentChanged();
}

const SiteAPI::LibraryTrack &LibraryTrackSheetController::current() const
{
    if (m_list) {
        if (const auto entry = m_list->track(m_track.id)) {
            m_current = *entry;
            return m_current;
        }
    }
    return m_track;
}

QString LibraryTrackSheetController::artworkSource() const
{
    return LinkOpener::imageSource(current().artworkUrl.value_or(QString()));
}

QString LibraryTrackSheetController::playLabel() const
{
    const SiteAPI::LibraryTrack &track = current();
    const LibraryModel *library = m_list ? m_list->library() : nullptr;
    return LibraryTrackSheetRules::playLabel(track.status, track.audioFileCount,
        m_list && !m_list->folder().isEmpty(),
        library ? library->spotifyConnectedValue() : QVariant(), track.spotifyUri.value_or(QString()));
}

QString LibraryTrackSheetController::fullTrackLink() const
{
    return LibraryTrackSheetRules::fullTrackLink(current().spotifyUri.value_or(QString()));
}

QString LibraryTrackSheetController::statusButtonTitle() const
{
    return LibraryTrackSheetRules::statusButtonTitle(current().status);
}

void LibraryTrackSheetController::setLoading(bool value)
{
    if (m_loading == value)
        return;
    m_loading = value;
    emit loadingChanged();
}

void LibraryTrackSheetController::setResolving(bool value)
{
    if (m_resolving == value)
        return;
    m_resolving = value;
    emit resolvingChanged();
}

void LibraryTrackSheetController::load()
{
    loadLinks();
}

QCoro::Task<> LibraryTrackSheetController::loadLinks()
{
    QPointer<LibraryTrackSheetController> self(this);
    QPointer<LibraryModel> library = m_list ? m_list->library() : nullptr;
    if (!library)
        co_return;
    // The client is copied: the requests may outlive the sheet and the model.
    const SiteAPI api = library->api();
    const QString id = m_track.id;
    const std::optional<QString> artwork = current().artworkUrl;

    QList<SiteAPI::BuyLink> links;
    try {
        links = co_await api.buyLinks(id);
    } catch (...) {
        if (library)
            library->report(std::current_exception(), QString::fromLatin1(kBuyLinksFailure));
    }
    if (!self)
        co_return;
    m_links.setLinks(links, artwork);
    setLoading(false);

    const bool someUnresolved = std::any_of(
        links.cbegin(), links.cend(), [](const SiteAPI::BuyLink &link) { return !link.resolvedUrl; });
    if (!someUnresolved)
        co_return;
    setResolving(true);
    try {
        // The plain links are at hand: only the resolving request is sent.
        const QList<SiteAPI::BuyLink> resolved = co_await api.resolvedBuyLinks(id, links);
        if (!self)
            co_return;
        m_links.setLinks(resolved, artwork);
    } catch (...) {
        if (library)
            library->report(std::current_exception(), QString::fromLatin1(kBuyLinksFailure));
    }
    if (!self)
        co_return;
    setResolving(false);
}

void LibraryTrackSheetController::play()
{
    if (m_list)
        m_list->playTrack(current());
}

void LibraryTrackSheetController::toggleStatus()
{
    if (m_list)
        m_list->toggleTrackStatus(current());
}

bool LibraryTrackSheetController::openFullTrack() const
{
    return LinkOpener().openSpotify(current().spotifyUri.value_or(QString()));
}
