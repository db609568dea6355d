#include "ContentView.h"

#include "AppInfo.h"
#include "AppNotifier.h"
#include "AppUpdateModel.h"
#include "AuthModel.h"
#include "AuthService.h"
#include "CatalogueIndexer.h"
#include "CompanionController.h"
#include "DetectionLedger.h"
#include "DetectionSync.h"
#include "ExternalMatches.h"
#include "FileIntake.h"
#include "HandOffNotice.h"
#include "HistoryListModel.h"
#include "HistoryModel.h"
#include "LaunchArguments.h"
#include "LibraryIngest.h"
#include "LibraryModel.h"
#include "LinkOpener.h"
#include "ListenRequest.h"
#include "PickedMedia.h"
#include "StartListeningIntent.h"
#include "Matcher.h"
#include "PreviewLookup.h"
#include "PreviewPlayer.h"
#include "QMediaPlayerEngine.h"
#include "ScreenTitle.h"
#include "SiteAPI.h"
#include "SiteSpotifyRemote.h"
#include "SameSongJudge.h"
#include "SourcePlayer.h"
#include "SpotifyListModel.h"
#include "SystemBrowserSession.h"
#include "WebPlaybackControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

namespace {
// The server's history is reloaded this long after a listening run ends, when the run's upload
// has had time to arrive.
constexpr int kReloadAfterListeningMs = 2000;

// One import of dropped files; the client and the importer live in the coroutine's frame.
QCoro::Task<> ingestFiles(QPointer<AppNotifier> notifier, SiteAPI api, QString folder, QStringList files)
{
    std::optional<QString> failure;
    std::optional<LibraryIngest::Result> result;
    try {
        LibraryIngest ingest(api, folder);
        result = co_await ingest.ingest(files);
    } catch (...) {
        failure = SiteAPI::userMessage(std::current_exception());
    }
    if (!notifier)
        co_return;
    if (result)
        emit notifier->libraryChanged(result->headline(), false);
    else
        emit notifier->libraryChanged(FileIntake::addFailure(failure.value_or(QString())), true);
}
} // namespace

QString ContentView::historyPath()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without a Documents folder the history goes to the home folder's "Documents", as the log
    // and the recordings do; the matcher creates the folder when it first saves.
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return QDir(documents).filePath(QStringLiteral("history.json"));
}

ContentView::Models ContentView::makeModels(QObject *owner, AppNotifier *notifier)
{
    Models models;
    models.notifier = notifier;
    models.network = new QNetworkAccessManager(owner);
    models.browser = new SystemBrowserSession(
        SystemBrowserSession::defaultOpener(), SystemBrowserSession::kTimeout, owner);
    models.sync = new DetectionSync(SiteAPI(models.network), DetectionLedger::persistent(), owner);
    models.matcher = new Matcher(historyPath(), models.sync, owner);
    models.auth = new AuthModel(AuthService(models.network), models.browser, owner);
    models.history = new HistoryModel(SiteAPI(models.network), HistoryModel::defaultToken(), owner);
    models.library = new LibraryModel(SiteAPI(models.network), owner);
    models.externalMatches = new ExternalMatches(notifier, ExternalMatches::defaultInbox(), owner);

    // The players and the Spotify list; the device is the program's (see the header).
    models.spotifyRemote = std::make_shared<SiteSpotifyRemote>(SiteAPI(models.network));
    models.preview = new PreviewPlayer(QMediaPlayerEngine::factory(), PreviewLookup::function(models.network),
        models.spotifyRemote, PreviewPlayer::PollTiming {}, owner);
    models.source = new SourcePlayer(QMediaPlayerEngine::factory(), owner);
    models.spotifyList = new SpotifyListModel(std::make_shared<SiteAPI>(models.network), SameSongJudge::make(), owner);
    return models;
}

ContentView::ContentView(AppNotifier *notifier, QObject *parent)
    : QObject(parent)
{
    m_models = makeModels(this, notifier);
    wireModels();
}

ContentView::ContentView(Models models, QObject *parent)
    : QObject(parent)
    , m_models(models)
{
    for (QObject *model : std::initializer_list<QObject *> { m_models.network, m_models.browser,
             m_models.sync, m_models.matcher, m_models.auth, m_models.history, m_models.library,
             m_models.externalMatches, m_models.preview, m_models.source, m_models.spotifyList,
             m_models.spotifyDevice }) {
        if (model && !model->parent())
            model->setParent(this);
    }
    wireModels();
}

ContentView::~ContentView() = default;

void ContentView::wireModels()
{
    m_calls = defaultCalls();
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(kNoticeDuration);
    connect(m_noticeTimer, &QTimer::timeout, this, &ContentView::dismissNotice);
    // Links the screens could not hand to the desktop are told here; the program has one window.
    LinkOpener::setFailureSink([self = QPointer<ContentView>(this)](const QString &message) {
        if (self)
            self->showNotice(message);
    });
    if (m_models.browser) {
        connect(m_models.browser, &SystemBrowserSession::browserNotOpened, this,
            [this] { showNotice(HandOffNotice::browserNotOpened()); });
    }
    m_historyList = new HistoryListModel(m_models.matcher, m_models.history, this);
    if (m_models.notifier) {
        connect(m_models.notifier, &AppNotifier::listenRequested, this, &ContentView::takeListenRequest);
        connect(m_models.notifier, &AppNotifier::externalMatchArrived, this,
            &ContentView::consumeExternalMatches);
    }
    if (m_models.matcher) {
        m_wasListening = m_models.matcher->isListening();
        connect(m_models.matcher, &Matcher::isListeningChanged, this, &ContentView::listeningChanged);
    }

    if (m_models.auth) {
        connect(m_models.auth, &AuthModel::accountDeletedChanged, this, [this] {
            m_accountDeletedDismissed = false;
            emit showsAccountDeletedAlertChanged();
        });
    }

    if (m_models.auth && m_models.spotifyList) {
        // What the cards show of the Spotify list is the signed-in account's: a sign-out leaves
        // nothing of it on screen, and a sign-in shows the new account's list. The first reading
        // of the stored session is no change of account: what the cards loaded before it, they
        // loaded with that same session.
        connect(m_models.auth, &AuthModel::isSignedInChanged, m_models.spotifyList,
            [this, auth = m_models.auth, list = m_models.spotifyList, signedIn = m_models.auth->isSignedIn()]() mutable {
                const bool changed = auth->isSignedIn() != signedIn;
                signedIn = auth->isSignedIn();
                // The reading sets the state once; every later change is the user's.
                if (std::exchange(m_readingStoredSession, false) || !changed)
                    return;
                list->forgetAccount();
            });
    }

    // The players and the Spotify device.
    if (m_models.spotifyRemote)
        m_models.spotifyRemote->setLocal(qobject_cast<LocalSpotifyPlayer *>(m_models.spotifyDevice));
    if (auto *device = dynamic_cast<WebPlaybackControl *>(m_models.spotifyDevice)) {
        // The device's page is heavy: it is made once the library reports Spotify connected.
        if (LibraryModel *library = m_models.library) {
            connect(library, &LibraryModel::spotifyConnectedChanged, m_models.spotifyDevice, [library, device] {
                if (library->spotifyConnected() == true)
                    device->start();
            });
        }
        if (m_models.auth)
            connect(m_models.auth, &AuthModel::isSignedInChanged, m_models.spotifyDevice, [device] { device->refreshSession(); });
    }
    if (m_models.auth && m_models.preview) {
        // A full track on Spotify is the account's: once signed out the program can no longer
        // control it (its play button would do nothing), so the mini player lets it go. A
        // preview is no one's and stays.
        connect(m_models.auth, &AuthModel::isSignedInChanged, m_models.preview,
            [auth = m_models.auth, preview = m_models.preview] {
                if (!auth->isSignedIn() && preview->isRemote())
                    preview->close();
            });
    }
    if (PreviewPlayer *preview = m_models.preview) {
        preview->setMicrophoneOpenHook([matcher = QPointer<Matcher>(m_models.matcher)] {
            return matcher && matcher->isListening() && matcher->activeSource() == AudioSourceKind::microphone;
        });
        auto activity = [this, preview] { previewActivityChanged(preview->isPlaying() || preview->isLoading()); };
        connect(preview, &PreviewPlayer::isPlayingChanged, this, activity);
        connect(preview, &PreviewPlayer::isLoadingChanged, this, activity);
        connect(preview, &PreviewPlayer::trackChanged, this, [this, preview] { previewTrackChanged(preview->hasTrack()); });
    }
    if (SourcePlayer *source = m_models.source) {
        connect(source, &SourcePlayer::isPlayingChanged, this,
            [this, source] { sourceActivityChanged(source->isPlaying()); });
    }
}

void ContentView::setUpdates(AppUpdateModel *updates)
{
    if (m_updates == updates)
        return;
    m_updates = updates;
    emit updatesChanged();
    // The update checks start when the window is first shown; a model handed in later starts then.
    if (m_shown && m_updates)
        m_updates->start();
}

void ContentView::setCompanion(CompanionController *companion)
{
    if (m_companion == companion)
        return;
    m_companion = companion;
    const QPointer<CompanionController> held = companion;
    m_musicFolder = [held]() -> std::optional<QString> { return held ? held->folder() : std::nullopt; };
    emit companionChanged();
}

void ContentView::setTab(AppTab tab)
{
    if (m_tab == tab)
        return;
    const bool dark = prefersDark();
    m_tab = tab;
    emit tabChanged();
    if (dark != prefersDark())
        emit prefersDarkChanged();
}

QString ContentView::windowTitle() const
{
    return ScreenTitle::text(AppInfo::version());
}

bool ContentView::showsTabBar() const
{
    return !(m_models.matcher && m_models.matcher->isListening());
}

bool ContentView::prefersDark() const
{
    return m_tab == AppTab::listen && m_models.matcher && m_models.matcher->isListening();
}

void ContentView::listeningChanged()
{
    const bool listening = m_models.matcher->isListening();
    if (listening == m_wasListening)
        return;
    m_wasListening = listening;
    emit showsTabBarChanged();
    if (m_tab == AppTab::listen)
        emit prefersDarkChanged();
    if (listening) {
        // A monitor of the output hears this program as well as every other: the file that plays
        // in the mini player would come out as what the computer plays. Asked to listen, the user
        // wants to hear the world, so the file pauses (the mini player keeps it, to play on later).
        if (m_models.source && m_models.source->isPlaying())
            m_models.source->toggle();
        // A preview that already sounds pauses the analysis from its first moment.
        applyPlaybackActivity();
    }
    if (!listening) {
        QTimer::singleShot(kReloadAfterListeningMs, this, [this] {
            if (m_models.history)
                m_models.history->reload();
        });
    }
}

void ContentView::openURL(const QUrl &url)
{
    if (url == ListenLink::url()) {
        setTab(AppTab::listen);
        m_calls.startFromShortcut();
        return;
    }
    if (url.isLocalFile()) {
        identify(url);
        return;
    }
    if (url.scheme() == QLatin1String("murvane") && m_models.browser
        && m_models.browser->deliver(url) == SystemBrowserSession::Delivery::refused)
        showNotice(HandOffNotice::callbackRefused(url.host()));
}

void ContentView::showNotice(const QString &text)
{
    m_notice = text;
    emit noticeChanged();
    m_noticeTimer->start();
}

void ContentView::dismissNotice()
{
    m_noticeTimer->stop();
    if (m_notice.isEmpty())
        return;
    m_notice.clear();
    emit noticeChanged();
}

void ContentView::takeListenRequest()
{
    if (!ListenRequest::take())
        return;
    setTab(AppTab::listen);
    m_calls.startFromShortcut();
}

void ContentView::windowShown()
{
    if (m_shown)
        return;
    m_shown = true;
    if (m_updates)
        m_updates->start();
    if (m_models.auth)
        readStoredSession(QPointer<ContentView>(this));
    takeListenRequest();
    consumeExternalMatches();
    ExternalMatches::requestPermission();
    if (m_models.externalMatches)
        m_models.externalMatches->importDelivered();
}

QCoro::Task<> ContentView::readStoredSession(QPointer<ContentView> self)
{
    QPointer<AuthModel> auth = self->m_models.auth;
    self->m_readingStoredSession = bool(self->m_models.spotifyList);
    co_await auth->refreshFromStore();
    if (self)
        self->m_readingStoredSession = false;
}

void ContentView::windowBecameActive()
{
    if (m_models.externalMatches)
        m_models.externalMatches->importDelivered();
}

void ContentView::consumeExternalMatches()
{
    if (!m_models.externalMatches)
        return;
    // The list is emptied before the first hand-over, so a match is handed over once even when
    // the notice and the first showing both drain it.
    const QList<ExternalMatches::Taken> taken = m_models.externalMatches->takePending();
    if (taken.isEmpty())
        return;
    for (const ExternalMatches::Taken &each : taken)
        m_calls.addExternalMatch(each.match, each.attemptID);
    // The delivered files are the matches' only copies until the history file holds them.
    if (m_calls.whenHistorySaved) {
        m_calls.whenHistorySaved([matches = QPointer<ExternalMatches>(m_models.externalMatches), taken] {
            if (matches)
                matches->removeDelivered(taken);
        });
    }
}

void ContentView::previewActivityChanged(bool playingOrLoading)
{
    m_previewActive = playingOrLoading;
    applyPlaybackActivity();
}

void ContentView::sourceActivityChanged(bool playing)
{
    m_sourcePlaying = playing;
    applyPlaybackActivity();
}

void ContentView::applyPlaybackActivity()
{
    if (!m_models.matcher)
        return;
    // One player stopping must not resume the analysis while the other still sounds.
    if (m_previewActive || m_sourcePlaying)
        m_models.matcher->pauseForPlayback();
    else
        m_models.matcher->resumeAfterPlayback();
}

void ContentView::previewTrackChanged(bool hasTrack)
{
    // A preview and the identified file never play at the same time.
    if (hasTrack && m_models.source)
        m_models.source->close();
}

bool ContentView::showsAccountDeletedAlert() const
{
    return m_models.auth && m_models.auth->accountDeleted() && !m_accountDeletedDismissed;
}

void ContentView::dismissAccountDeletedAlert()
{
    if (m_accountDeletedDismissed)
        return;
    m_accountDeletedDismissed = true;
    emit showsAccountDeletedAlertChanged();
}

void ContentView::stopListening()
{
    if (m_models.matcher && m_models.matcher->isListening())
        m_models.matcher->stop(Attempt::Result::noMatch());
}

ContentView::MatcherCalls ContentView::defaultCalls()
{
    const QPointer<Matcher> matcher = m_models.matcher;
    MatcherCalls calls;
    calls.startFromShortcut = [matcher] {
        if (matcher)
            matcher->startFromShortcut();
    };
    calls.beginFileAttempt = [matcher](const QString &name, const QString &status) -> std::optional<QUuid> {
        return matcher ? matcher->beginFileAttempt(name, status) : std::nullopt;
    };
    calls.failFileAttempt = [matcher](const QUuid &id, const QString &message) {
        if (matcher)
            matcher->failFileAttempt(id, message);
    };
    calls.keepOriginal = [matcher](const QString &path, const QUuid &id) {
        if (matcher)
            matcher->keepOriginal(path, id);
    };
    calls.identifyFile = [matcher](const QString &path, const QString &name, const QUuid &id) {
        if (matcher)
            matcher->identifyFile(path, name, id);
    };
    calls.addExternalMatch = [matcher](const MatchInfo &info, const QUuid &attemptID) {
        if (matcher)
            matcher->addExternalMatch(info, attemptID);
    };
    calls.whenHistorySaved = [matcher](std::function<void()> then) {
        if (matcher)
            matcher->whenHistorySaved(std::move(then));
    };
    return calls;
}

void ContentView::handleArguments(const QStringList &arguments)
{
    if (LaunchArguments::asksToListen(arguments))
        StartListeningIntent().perform(m_models.notifier);
    for (const QUrl &url : LaunchArguments::urls(arguments))
        openURL(url);
}

void ContentView::copyThen(
    const QUrl &file, std::function<void(QString copy)> done, std::function<void(QString reason)> failed)
{
    const QPointer<ContentView> self = this;
    // The path's bytes: a name that is not UTF-8 would not survive a QString.
    const QByteArray source = FileIntake::localPath(file);
    const QString root = m_temporaryRoot;
    QThreadPool::globalInstance()->start([self, source, root, done = std::move(done), failed = std::move(failed)] {
        FileIntake::Copy copy = FileIntake::mediaCopy(source, root);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, copy = std::move(copy), done, failed]() mutable {
                // A window closed meanwhile leaves nothing to play the file: its place goes with
                // the hold, off this thread.
                if (!self) {
                    QThreadPool::globalInstance()->start([hold = std::move(copy.hold)] { });
                    return;
                }
                if (!copy.ok()) {
                    failed(copy.error);
                    return;
                }
                // One handed file is held at a time. A new file attempt begins only once the run
                // of the one before has ended, and the matcher's reads of that file (decoding,
                // the kept original) opened it at the run's start; the player lets it go as it
                // loads this one.
                std::shared_ptr<FileIntake::Hold> previous = std::exchange(self->m_intake, std::move(copy.hold));
                done(copy.path);
                QThreadPool::globalInstance()->start([previous = std::move(previous)] { });
            },
            Qt::QueuedConnection);
    });
}

void ContentView::identify(const QUrl &file)
{
    setTab(AppTab::listen);
    const QString name = FileIntake::displayName(FileIntake::localPath(file));
    const std::optional<QUuid> id = m_calls.beginFileAttempt(name, FileIntake::readingStatus(name));
    if (!id)
        return;
    const QUuid attemptID = *id;
    copyThen(
        file, [this, name, attemptID](const QString &copy) { play(copy, name, attemptID); },
        [this, name, attemptID](const QString &reason) {
            m_calls.failFileAttempt(attemptID, FileIntake::readFailure(name, reason));
        });
}

void ContentView::play(const QString &copy, const QString &name, const QUuid &attemptID)
{
    if (m_models.preview)
        m_models.preview->close();
    if (m_models.source)
        m_models.source->load(QUrl::fromLocalFile(copy), name, true, std::nullopt, std::nullopt, std::nullopt);
    m_calls.keepOriginal(copy, attemptID);
    m_calls.identifyFile(copy, name, attemptID);
}

void ContentView::videoChosen(const QUrl &file)
{
    setTab(AppTab::listen);
    const std::optional<QUuid> id
        = m_calls.beginFileAttempt(QString::fromLatin1(FileIntake::kPickedVideoName), FileIntake::pickedVideoStatus());
    if (!id)
        return;
    const QUuid attemptID = *id;
    copyThen(
        file,
        [this, attemptID](const QString &copy) {
            const PickedMedia media { QUrl::fromLocalFile(copy) };
            play(media.url.toLocalFile(), media.url.fileName(), attemptID);
        },
        [this, attemptID](const QString &reason) {
            m_calls.failFileAttempt(attemptID, FileIntake::videoFailure(reason));
        });
}

void ContentView::fileChosen(const QUrl &file)
{
    if (file.isLocalFile())
        identify(file);
}

void ContentView::chooseFile()
{
    if (m_filePicker)
        m_filePicker(false);
}

void ContentView::chooseVideo()
{
    if (m_filePicker)
        m_filePicker(true);
}

void ContentView::addToLibrary(const QList<QUrl> &files)
{
    const QPointer<AppNotifier> notifier = m_models.notifier;
    const auto report = [notifier](const QString &text, bool isError) {
        if (notifier)
            emit notifier->libraryChanged(text, isError);
    };
    const std::optional<QString> folder = m_musicFolder ? m_musicFolder() : std::nullopt;
    if (!folder) {
        report(FileIntake::noMusicFolder(), true);
        return;
    }
    report(FileIntake::addingFiles(files.size()), false);
    QStringList paths;
    for (const QUrl &file : files)
        paths.append(file.toLocalFile());
    ingestFiles(notifier, SiteAPI(m_models.network), *folder, paths);
}

bool ContentView::drop(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    switch (m_tab) {
    case AppTab::library:
        addToLibrary(files);
        return !files.isEmpty();
    case AppTab::listen:
        if (files.isEmpty())
            return false;
        identify(files.first());
        return true;
    case AppTab::history:
    case AppTab::files:
        return false;
    }
    return false;
}

void ContentView::reloadHistory()
{
    if (m_models.history)
        m_models.history->reload();
}

void ContentView::deleteAttempt(const QString &attemptID)
{
    const std::optional<QUuid> id = uuidFromText(attemptID);
    if (!id)
        return;
    std::optional<Attempt> attempt;
    for (const Attempt &candidate : m_historyList->rows()) {
        if (candidate.id == *id) {
            attempt = candidate;
            break;
        }
    }
    if (!attempt)
        return;
    if (m_models.matcher) {
        m_models.matcher->removeMedia(*attempt);
        m_models.matcher->removeAttempts(*id);
        m_models.matcher->scheduleSave();
    }
    if (m_models.history)
        m_models.history->remove(*id);
}

void ContentView::checkForUpdates()
{
    if (m_updates)
        m_updates->checkNow();
}

void ContentView::setCatalogue(CatalogueIndexer *catalogue)
{
    if (m_catalogue == catalogue)
        return;
    m_catalogue = catalogue;
    emit catalogueChanged();
}

void ContentView::setCatalogueContents(CatalogueContents *contents)
{
    if (m_catalogueContents == contents)
        return;
    m_catalogueContents = contents;
    emit catalogueChanged();
}
