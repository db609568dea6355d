/*
 * Gives tests a preview player and a source player that play nothing: calls add their name to a
 * list and keep their latest arguments, so a test can check order and content. The play coroutines
 * return without waiting for anything. The source player also keeps the loaded track's identifier,
 * which load sets and close clears, because callers can ask for it between calls.
 */
#pragma once

#include "PreviewPlaying.h"
#include "SourcePlaying.h"

#include <QStringList>

// Players that only record what the library model asks of them.
class FakePreviewPlaying : public PreviewPlaying {
    Q_OBJECT
public:
    QStringList calls;
    MatchInfo lastInfo;
    QString lastLibraryTrackID;
    QString lastSpotifyTrackID;

    QCoro::Task<> play(MatchInfo info) override
    {
        calls.append(QStringLiteral("play"));
        lastInfo = std::move(info);
        co_return;
    }
    QCoro::Task<> playFull(MatchInfo info, QString libraryTrackID, QString spotifyTrackID) override
    {
        calls.append(QStringLiteral("playFull"));
        lastInfo = std::move(info);
        lastLibraryTrackID = std::move(libraryTrackID);
        lastSpotifyTrackID = std::move(spotifyTrackID);
        co_return;
    }
    void close() override { calls.append(QStringLiteral("close")); }
};

class FakeSourcePlaying : public SourcePlaying {
    Q_OBJECT
public:
    QStringList calls;
    std::optional<QString> loadedTrackID;
    QUrl loadedFile;
    QString loadedName;
    // Starts as true so that a test expecting false proves that load passed the value on.
    bool loadedOwnsFile = true;
    std::optional<QString> loadedSubtitle;
    std::optional<QUrl> loadedArtwork;

    std::optional<QString> libraryTrackID() const override { return loadedTrackID; }
    void toggle() override { calls.append(QStringLiteral("toggle")); }
    void close() override
    {
        calls.append(QStringLiteral("close"));
        // Cleared before the signal, so a listener that reads libraryTrackID() already finds it
        // empty.
        loadedTrackID.reset();
        emit libraryTrackIDChanged();
    }
    void load(QUrl file, QString name, bool ownsFile, std::optional<QString> subtitle,
        std::optional<QUrl> artworkURL, std::optional<QString> libraryTrackID) override
    {
        calls.append(QStringLiteral("load"));
        loadedFile = std::move(file);
        loadedName = std::move(name);
        loadedOwnsFile = ownsFile;
        loadedSubtitle = std::move(subtitle);
        loadedArtwork = std::move(artworkURL);
        loadedTrackID = std::move(libraryTrackID);
        emit libraryTrackIDChanged();
    }
};
