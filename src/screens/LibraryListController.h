#pragma once

#include "AppNotifier.h"
#include "AuthModel.h"
#include "LibraryModel.h"
#include "LibraryTrackListModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the library screen does besides drawing: it takes the window's library model, account
// model and players, reloads once when first shown and then after the filters settle, reports
// library changes in the notice row, and starts the playback and Spotify actions of the rows,
// the sheet and the Spotify menu. The views call its operations and return at once.
//
// Changing the filter, the playlist or the search text reloads the list once, kReloadDelayMs after
// the last change: a run of keystrokes costs one reload, not one per superseded key.
class LibraryListController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LibraryModel *library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(AuthModel *auth READ auth WRITE setAuth NOTIFY authChanged)
    Q_PROPERTY(AppNotifier *notifier READ notifier WRITE setNotifier NOTIFY notifierChanged)
    // The window's preview and source players (the playback interfaces the library model plays
    // through); either may be absent, and then the rows do not play.
    Q_PROPERTY(QObject *preview READ preview WRITE setPreview NOTIFY previewChanged)
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    // The local music folder (a path or a file URL); empty when none is chosen.
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(LibraryTrackListModel *tracks READ tracks CONSTANT)
    Q_PROPERTY(QString playlistTitle READ playlistTitle NOTIFY playlistsChanged)
    // {"id": "" for all playlists or the playlist id, "label": the menu text}, in menu order.
    Q_PROPERTY(QVariantList playlistChoices READ playlistChoices NOTIFY playlistsChanged)
    Q_PROPERTY(bool hasStats READ hasStats NOTIFY statsChanged)
    Q_PROPERTY(QString statsText READ statsText NOTIFY statsChanged)
    Q_PROPERTY(int completionPercentage READ completionPercentage NOTIFY statsChanged)
    Q_PROPERTY(QString lastSyncedText READ lastSyncedText NOTIFY statsChanged)
    // The filters as the pickers show them: 0 all, 1 wishlist, 2 owned.
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY filterChanged)
public:
    explicit LibraryListController(QObject *parent = nullptr);

    LibraryModel *library() const { return m_library; }
    void setLibrary(LibraryModel *library);
    AuthModel *auth() const { return m_auth; }
    void setAuth(AuthModel *auth);
    AppNotifier *notifier() const { return m_notifier; }
    void setNotifier(AppNotifier *notifier);
    QObject *preview() const { return m_preview; }
    void setPreview(QObject *preview);
    QObject *source() const { return m_source; }
    void setSource(QObject *source);
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);
    LibraryTrackListModel *tracks() { return &m_tracks; }

    QString playlistTitle() const;
    QVariantList playlistChoices() const;
    bool hasStats() const;
    QString statsText() const;
    int completionPercentage() const;
    QString lastSyncedText() const;
    int filterIndex() const;
    void setFilterIndex(int index);

    // The screen came on screen: signing out follows the site's "not signed in", and the first
    // reload starts.
    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void play(const QString &trackID);
    Q_INVOKABLE void toggleStatus(const QString &trackID);
    Q_INVOKABLE void sync();
    Q_INVOKABLE void connectSpotify();
    Q_INVOKABLE void disconnectSpotify();
    Q_INVOKABLE void clearNotice();
    Q_INVOKABLE void setPlaylist(const QString &id);

    void playTrack(const SiteAPI::LibraryTrack &track);
    void toggleTrackStatus(const SiteAPI::LibraryTrack &track);
    // The track with that identifier as the library lists it now.
    std::optional<SiteAPI::LibraryTrack> track(const QString &trackID) const;
    bool hasReloadPending() const { return m_reloadTimer.isActive(); }

signals:
    void libraryChanged();
    void authChanged();
    void notifierChanged();
    void previewChanged();
    void sourceChanged();
    void folderChanged();
    void playlistsChanged();
    void statsChanged();
    void filterChanged();
    // Spotify became connected: the window starts its Spotify playback device (once is enough;
    // starting a started device does nothing).
    void playbackDeviceWanted();

private:
    QCoro::Task<> connectThenSync();
    void showLibraryChange(const QString &text, bool isError);

    QPointer<LibraryModel> m_library;
    QPointer<AuthModel> m_auth;
    QPointer<AppNotifier> m_notifier;
    QPointer<QObject> m_preview;
    QPointer<QObject> m_source;
    QString m_folder;
    LibraryTrackListModel m_tracks;
    QTimer m_reloadTimer;
    QTimer m_clockTimer;
};
