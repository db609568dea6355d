#pragma once

#include "LibraryModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The library model's tracks as a list for the library screen, one row per track in the model's
// order. A change that keeps the same tracks in the same order (a status switched) updates the
// changed rows in place, so the list keeps its scroll position; anything else resets the list.
class LibraryTrackListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LibraryListController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        TrackIdRole = Qt::UserRole + 1,
        TitleRole,
        ArtistRole,
        AlbumRole,
        ArtworkSourceRole, // an http or https address, else empty
        StatusRole,
        IsOwnedRole,
        ChipTextRole,
        SongKeyRole,
        SwipeTitleRole,
        SwipeTintRole,
    };

    explicit LibraryTrackListModel(QObject *parent = nullptr);

    void setLibrary(LibraryModel *library);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void refresh();

    QPointer<LibraryModel> m_library;
    QList<SiteAPI::LibraryTrack> m_tracks;
};
