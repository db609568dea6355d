#include "LibraryTrackListModel.h"

#include "LibraryListRules.h"
#include "LinkOpener.h"
#include "TrackRowRules.h"

LibraryTrackListModel::LibraryTrackListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void LibraryTrackListModel::setLibrary(LibraryModel *library)
{
    if (m_library)
        disconnect(m_library, nullptr, this, nullptr);
    m_library = library;
    if (m_library)
        connect(m_library, &LibraryModel::tracksChanged, this, &LibraryTrackListModel::refresh);
    refresh();
}

void LibraryTrackListModel::refresh()
{
    const QList<SiteAPI::LibraryTrack> next = m_library ? m_library->tracks() : QList<SiteAPI::LibraryTrack>();
    bool sameRows = next.size() == m_tracks.size();
    for (qsizetype i = 0; sameRows && i < next.size(); ++i)
        sameRows = next.at(i).id == m_tracks.at(i).id;
    if (!sameRows) {
        beginResetModel();
        m_tracks = next;
        endResetModel();
        emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (next.at(i) == m_tracks.at(i))
            continue;
        m_tracks[i] = next.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int LibraryTrackListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tracks.size());
}

QVariant LibraryTrackListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tracks.size())
        return {};
    const SiteAPI::LibraryTrack &track = m_tracks.at(index.row());
    switch (role) {
    case TrackIdRole:
        return track.id;
    case TitleRole:
        return track.title;
    case ArtistRole:
        return track.artist;
    case AlbumRole:
        return track.album.value_or(QString());
    case ArtworkSourceRole:
        return LinkOpener::imageSource(track.artworkUrl.value_or(QString()));
    case StatusRole:
        return track.status;
    case IsOwnedRole:
        return TrackRowRules::isOwned(track.status);
    case ChipTextRole:
        return TrackRowRules::chipText(track.status);
    case SongKeyRole:
        return TrackRowRules::songKey(track.title, track.artist);
    case SwipeTitleRole:
        return LibraryListRules::swipeTitle(track.status);
    case SwipeTintRole:
        return LibraryListRules::swipeTint(track.status);
    default:
        return {};
    }
}

QHash<int, QByteArray> LibraryTrackListModel::roleNames() const
{
    return {
        { TrackIdRole, "trackId" },
        { TitleRole, "title" },
        { ArtistRole, "artist" },
        { AlbumRole, "album" },
        { ArtworkSourceRole, "artworkSource" },
        { StatusRole, "status" },
        { IsOwnedRole, "isOwned" },
        { ChipTextRole, "chipText" },
        { SongKeyRole, "songKey" },
        { SwipeTitleRole, "swipeTitle" },
        { SwipeTintRole, "swipeTint" },
    };
}
