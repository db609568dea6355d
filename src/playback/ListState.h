#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// Whether one song is in the user's Spotify list, as every view of that song shows it. A plain
// value: two states are equal when their case and its payload are equal.
struct ListState {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QStringList playlists MEMBER playlists)
    // Empty when not known.
    Q_PROPERTY(QString libraryTrackID READ libraryTrackIDText)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(Operation failedOperation MEMBER failedOperation)

public:
    // In declaration order of the cases.
    enum class Kind { inList, failed, unknown, notInList, working };
    Q_ENUM(Kind)

    // The user's operation whose failure a `failed` state records, so that a retry repeats it.
    enum class Operation { add, remove };
    Q_ENUM(Operation)

    Kind kind = Kind::unknown;
    // inList: the names of the playlists that hold the song.
    QStringList playlists;
    // inList: the library track's identifier, when known.
    std::optional<QString> libraryTrackID;
    // failed: the line shown to the user.
    QString message;
    // failed: which operation failed.
    Operation failedOperation = Operation::add;

    static ListState inList(QStringList playlists, std::optional<QString> libraryTrackID)
    {
        ListState state;
        state.kind = Kind::inList;
        state.playlists = std::move(playlists);
        state.libraryTrackID = std::move(libraryTrackID);
        return state;
    }
    static ListState failed(QString message, Operation operation)
    {
        ListState state;
        state.kind = Kind::failed;
        state.message = std::move(message);
        state.failedOperation = operation;
        return state;
    }
    static ListState unknown() { return ListState(); }
    static ListState notInList()
    {
        ListState state;
        state.kind = Kind::notInList;
        return state;
    }
    static ListState working()
    {
        ListState state;
        state.kind = Kind::working;
        return state;
    }

    QString libraryTrackIDText() const { return libraryTrackID.value_or(QString()); }

    friend bool operator==(const ListState &, const ListState &) = default;
};

Q_DECLARE_METATYPE(ListState)
