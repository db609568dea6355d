#pragma once

// ContentView is the one object of the main window: it owns the window's models and carries out
// its routing (links, files, notices, the window becoming active, the end of listening). QML gets
// it as the root property `view` of Main.qml, which hands its models down to the tabs
// (qml/ListenTab.qml, LibraryView.qml, HistoryTab.qml, CompanionView.qml) as properties.
//
// makeModels() (ContentView.cpp) makes the models of the application's window; wireModels()
// connects them: the preview player's remote takes `spotifyDevice` as its local device, and that
// device starts once the library reports Spotify connected. The update model and the companion
// controller are made once per process by the program and handed in through setUpdates() and
// setCompanion(). The source player removes the temporary copy of an identified file and its
// folder on close; a video surface hands it its sink (`view.source.videoSink = ...`).
//
// Symbols: qml/Icons.qml maps the design's symbol names to files in qml/icons/; draw one with
// `Symbol { name: "play.fill"; color: Theme.accent; size: 18 }`. Style: Theme (text styles,
// colours), Motion (durations, easing), AmbientBackground, AmbientTab,
// ScreenLayout.readableWidth(available, maximum).

#include "AppTab.h"
#include "AppUpdateModel.h"
#include "CatalogueContents.h"
#include "CatalogueIndexer.h"
#include "CompanionController.h"
#include "MatchInfo.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace FileIntake {
class Hold;
}

class AppNotifier;
class AuthModel;
class DetectionSync;
class ExternalMatches;
class HistoryListModel;
class HistoryModel;
class LibraryModel;
class Matcher;
class PreviewPlayer;
class QNetworkAccessManager;
class SiteSpotifyRemote;
class SourcePlayer;
class SpotifyListModel;
class SystemBrowserSession;

Q_MOC_INCLUDE("AppNotifier.h")
Q_MOC_INCLUDE("AppUpdateModel.h")
Q_MOC_INCLUDE("AuthModel.h")
Q_MOC_INCLUDE("ExternalMatches.h")
Q_MOC_INCLUDE("HistoryListModel.h")
Q_MOC_INCLUDE("HistoryModel.h")
Q_MOC_INCLUDE("LibraryModel.h")
Q_MOC_INCLUDE("Matcher.h")
Q_MOC_INCLUDE("PreviewPlayer.h")
Q_MOC_INCLUDE("SourcePlayer.h")
Q_MOC_INCLUDE("SpotifyListModel.h")

// The root view of the main window as C++: the models the window owns, the selected tab, and the
// routing of every outside event to a model operation. Lives on the GUI thread.
class ContentView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one ContentView of its window.")

    Q_PROPERTY(Matcher *matcher READ matcher CONSTANT)
    Q_PROPERTY(AuthModel *auth READ auth CONSTANT)
    Q_PROPERTY(HistoryModel *history READ history CONSTANT)
    Q_PROPERTY(LibraryModel *library READ library CONSTANT)
    Q_PROPERTY(ExternalMatches *externalMatches READ externalMatches CONSTANT)
    Q_PROPERTY(AppNotifier *notifier READ notifier CONSTANT)
    Q_PROPERTY(PreviewPlayer *preview READ preview CONSTANT)
    Q_PROPERTY(SourcePlayer *source READ source CONSTANT)
    Q_PROPERTY(SpotifyListModel *spotifyList READ spotifyList CONSTANT)
    Q_PROPERTY(QObject *spotifyDevice READ spotifyDevice CONSTANT)
    Q_PROPERTY(AppUpdateModel *updates READ updates NOTIFY updatesChanged)
    Q_PROPERTY(CompanionController *companion READ companion NOTIFY companionChanged)
    // The background indexing of the user's music (its quiet progress line); null until set.
    Q_PROPERTY(CatalogueIndexer *catalogue READ catalogue NOTIFY catalogueChanged)
    // How many songs the catalogue holds (the indexing line, the reason of a no-match); null until set.
    Q_PROPERTY(CatalogueContents *catalogueContents READ catalogueContents NOTIFY catalogueChanged)
    // The history tab's list: local and server attempts merged.
    Q_PROPERTY(HistoryListModel *historyList READ historyList CONSTANT)

    Q_PROPERTY(AppTabs::AppTab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    // The tab bar shows only while the matcher is not listening.
    Q_PROPERTY(bool showsTabBar READ showsTabBar NOTIFY showsTabBarChanged)
    // The window is dark while listening on the listen tab.
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)
    // The account-deleted alert shows while the account model says so and the user has not
    // closed it.
    Q_PROPERTY(bool showsAccountDeletedAlert READ showsAccountDeletedAlert NOTIFY showsAccountDeletedAlertChanged)
    // One line across the top of the window: a link or a browser the desktop did not open, a
    // sign-in or Spotify link that was refused. Empty when there is none; it goes by itself after
    // kNoticeDuration.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    // The models of one window. ContentView takes ownership of those that have no parent.
    struct Models {
        QNetworkAccessManager *network = nullptr;
        AppNotifier *notifier = nullptr;
        SystemBrowserSession *browser = nullptr;
        DetectionSync *sync = nullptr;
        Matcher *matcher = nullptr;
        AuthModel *auth = nullptr;
        HistoryModel *history = nullptr;
        LibraryModel *library = nullptr;
        ExternalMatches *externalMatches = nullptr;
        PreviewPlayer *preview = nullptr;
        SourcePlayer *source = nullptr;
        SpotifyListModel *spotifyList = nullptr;
        // The program makes the device (its web engine is linked only there); when it is a
        // WebPlaybackControl too, the window starts it once Spotify is connected.
        QObject *spotifyDevice = nullptr;
        // The preview player's remote; its local device is `spotifyDevice` when that is one.
        std::shared_ptr<SiteSpotifyRemote> spotifyRemote;
    };

    // The matcher operations the routing reaches; by default the window's matcher (tests record
    // the calls instead).
    struct MatcherCalls {
        std::function<void()> startFromShortcut;
        std::function<std::optional<QUuid>(const QString &displayName, const QString &status)> beginFileAttempt;
        std::function<void(const QUuid &id, const QString &message)> failFileAttempt;
        std::function<void(const QString &path, const QUuid &id)> keepOriginal;
        std::function<void(const QString &path, const QString &displayName, const QUuid &id)> identifyFile;
        std::function<void(const MatchInfo &info, const QUuid &attemptID)> addExternalMatch;
        // Runs the function once the history file holds the list as it is now; may be empty.
        std::function<void(std::function<void()> then)> whenHistorySaved;
    };
    // What the window asks of the desktop: a file dialog for one media file (`video`: a video
    // from the Videos folder); it answers with fileChosen() or videoChosen(), or not at all when
    // cancelled.
    using FilePicker = std::function<void(bool video)>;
    // The music folder the companion serves, when one is chosen.
    using MusicFolder = std::function<std::optional<QString>()>;

    static constexpr std::chrono::milliseconds kNoticeDuration = std::chrono::seconds(8);

    // The window's models as the application makes them: the history file "history.json" in the
    // Documents folder (the home folder's "Documents" when the desktop names none), one detection
    // sync, the shared network access manager, the notices of `notifier`.
    static Models makeModels(QObject *owner, AppNotifier *notifier);
    // The history file of the window's matcher.
    static QString historyPath();

    // The application's window: the standard models.
    ContentView(AppNotifier *notifier, QObject *parent = nullptr);
    // A window over the given models (tests put their own in).
    explicit ContentView(Models models, QObject *parent = nullptr);
    ~ContentView() override;

    Matcher *matcher() const { return m_models.matcher; }
    AuthModel *auth() const { return m_models.auth; }
    HistoryModel *history() const { return m_models.history; }
    LibraryModel *library() const { return m_models.library; }
    ExternalMatches *externalMatches() const { return m_models.externalMatches; }
    AppNotifier *notifier() const { return m_models.notifier; }
    SystemBrowserSession *browser() const { return m_models.browser; }
    DetectionSync *sync() const { return m_models.sync; }
    QNetworkAccessManager *network() const { return m_models.network; }
    PreviewPlayer *preview() const { return m_models.preview; }
    SourcePlayer *source() const { return m_models.source; }
    SpotifyListModel *spotifyList() const { return m_models.spotifyList; }
    QObject *spotifyDevice() const { return m_models.spotifyDevice; }
    SiteSpotifyRemote *spotifyRemote() const { return m_models.spotifyRemote.get(); }
    AppUpdateModel *updates() const { return m_updates; }
    void setUpdates(AppUpdateModel *updates);
    CompanionController *companion() const { return m_companion; }
    // Also makes the companion's folder the music folder of library imports.
    void setCompanion(CompanionController *companion);
    HistoryListModel *historyList() const { return m_historyList; }
    CatalogueIndexer *catalogue() const { return m_catalogue; }
    void setCatalogue(CatalogueIndexer *catalogue);
    CatalogueContents *catalogueContents() const { return m_catalogueContents; }
    void setCatalogueContents(CatalogueContents *contents);

    void setMatcherCalls(MatcherCalls calls) { m_calls = std::move(calls); }
    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }
    void setMusicFolder(MusicFolder folder) { m_musicFolder = std::move(folder); }
    // Where temporary copies go (the system's temporary folder when empty).
    void setTemporaryRoot(const QString &folder) { m_temporaryRoot = folder; }

    AppTab tab() const { return m_tab; }
    void setTab(AppTab tab);
    QString windowTitle() const;
    bool showsTabBar() const;
    bool prefersDark() const;
    bool showsAccountDeletedAlert() const;
    QString notice() const { return m_notice; }
    // Shows `text` as the window's notice (replacing one that shows) for kNoticeDuration.
    void showNotice(const QString &text);

    // ---- file intake ----
    // Starts identifying one local file: the listen tab, a file attempt, a private copy made off
    // the GUI thread, then play(); a failed copy fails the attempt with the reason.
    void identify(const QUrl &file);
    // Plays the copy in the source player and identifies it as the attempt.
    void play(const QString &copy, const QString &name, const QUuid &attemptID);
    // Imports dropped files into the companion's music folder and the site's library, reporting
    // through the library-changed notice.
    void addToLibrary(const QList<QUrl> &files);

public slots:
    // ---- the routing table ----
    // The arguments a later start handed over (see LaunchArguments::forHandOver).
    void handleArguments(const QStringList &arguments);
    // A link or file the application was asked to open: "murvane://listen" selects the listen tab
    // and starts listening from the shortcut; a file URL is identified; a sign-in or Spotify
    // callback goes to the browser session that waits for it, and one that it refuses is told in
    // the notice; anything else is ignored.
    void openURL(const QUrl &url);
    // The listen-request notice: acts only while a request is pending, and takes it.
    void takeListenRequest();
    // The window came on screen for the first time.
    void windowShown();
    // The window became the active one.
    void windowBecameActive();
    // Hands every waiting delivered match to the matcher, once each.
    void consumeExternalMatches();
    // For the players: a preview started or stopped playing or loading.
    void previewActivityChanged(bool playingOrLoading);
    // For the players: the source player (a file, a recording, a library file) started or stopped
    // playing. What the window plays reaches the microphone and the computer's output alike, so
    // the live analysis is paused while either player sounds, through the same pause.
    void sourceActivityChanged(bool playing);
    // For the players: the preview player got a track (or lost it).
    void previewTrackChanged(bool hasTrack);
    // The user closed the account-deleted alert.
    void dismissAccountDeletedAlert();
    // The "Check for Updates…" command: the update model's manual check, once there is one.
    void checkForUpdates();
    // Ends the live run as the listen button's stop does (the best candidate becomes the result).
    void stopListening();
    // The notice's close button.
    Q_INVOKABLE void dismissNotice();

    // ---- called by the views ----
    // A drop on the selected tab: the first file identified on the listen tab, every URL added to
    // the library on the library tab, refused elsewhere. Answers whether the drop was taken.
    Q_INVOKABLE bool drop(const QList<QUrl> &urls);
    // The listen tab's file menu: a media file, or a video from the Videos folder.
    Q_INVOKABLE void chooseFile();
    Q_INVOKABLE void chooseVideo();
    void fileChosen(const QUrl &file);
    void videoChosen(const QUrl &file);
    // The history tab: reload the server's copy; delete one attempt everywhere.
    Q_INVOKABLE void reloadHistory();
    Q_INVOKABLE void deleteAttempt(const QString &attemptID);

signals:
    void tabChanged();
    void showsTabBarChanged();
    void prefersDarkChanged();
    void updatesChanged();
    void companionChanged();
    void showsAccountDeletedAlertChanged();
    void catalogueChanged();
    void noticeChanged();

private:
    // Connects the models to each other and to the routing slots.
    void wireModels();
    void listeningChanged();
    // Pauses the live analysis while a player of the window sounds, resumes it when none does.
    void applyPlaybackActivity();
    MatcherCalls defaultCalls();
    // The window's first reading of the stored session (the account's signed-in state).
    static QCoro::Task<> readStoredSession(QPointer<ContentView> self);
    // Copies off the GUI thread, then `done(copy)` or `failed(reason)` back on it. A copy that is
    // no audio or video file (FileIntake::mediaCopy) fails: it never reaches the player.
    void copyThen(const QUrl &file, std::function<void(QString copy)> done, std::function<void(QString reason)> failed);

    Models m_models;
    QPointer<AppUpdateModel> m_updates;
    QPointer<CompanionController> m_companion;
    AppTab m_tab = AppTab::listen;
    bool m_wasListening = false;
    bool m_shown = false;
    bool m_accountDeletedDismissed = false;
    HistoryListModel *m_historyList = nullptr;
    QPointer<CatalogueIndexer> m_catalogue;
    QPointer<CatalogueContents> m_catalogueContents;
    MatcherCalls m_calls;
    FilePicker m_filePicker;
    MusicFolder m_musicFolder;
    QString m_temporaryRoot;
    // The handed file being played and identified, held open for its place in the temporary
    // folder (FileIntake).
    std::shared_ptr<FileIntake::Hold> m_intake;
    QString m_notice;
    QTimer *m_noticeTimer = nullptr;
    bool m_readingStoredSession = false;
    // What the players last reported: a preview playing or loading, the source player playing.
    bool m_previewActive = false;
    bool m_sourcePlaying = false;
};
