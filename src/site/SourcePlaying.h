#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

// The player of a local recording or file, as the library model uses it. The playback module
// provides the real one.
class SourcePlaying : public QObject {
    Q_OBJECT
    // The library track identifier of the file now loaded; empty for recordings and for files not
    // taken from the library.
    Q_PROPERTY(QString libraryTrackID READ libraryTrackIDText NOTIFY libraryTrackIDChanged)
public:
    using QObject::QObject;
    ~SourcePlaying() override = default;

    virtual std::optional<QString> libraryTrackID() const = 0;

    // Nothing when no file is loaded; pauses when playing; otherwise plays, from the start when the
    // position is within 0.25 s of the end.
    virtual void toggle() = 0;
    // Stops, clears the loaded file and its display fields, and deletes the file only when the
    // player owns it.
    virtual void close() = 0;
    // Closes what was loaded, loads `file`, publishes the display fields and the identifier, and
    // starts playing at once. An owned file is deleted on close.
    virtual void load(QUrl file, QString name, bool ownsFile, std::optional<QString> subtitle,
        std::optional<QUrl> artworkURL, std::optional<QString> libraryTrackID)
        = 0;

    QString libraryTrackIDText() const { return libraryTrackID().value_or(QString()); }

signals:
    void libraryTrackIDChanged();
};
