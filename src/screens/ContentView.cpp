#include "ContentView.h"

#include "AppInfo.h"
#include "AppNotifier.h"
#include "AuthModel.h"
#include "AuthService.h"
#include "DetectionLedger.h"
#include "DetectionSync.h"
#include "ExternalMatches.h"
#include "HistoryModel.h"
#include "LibraryModel.h"
#include "ListenRequest.h"
#include "Matcher.h"
#include "PreviewLookup.h"
#include "PreviewPlayer.h"
#include "QMediaPlayerEngine.h"
#include "ScreenTitle.h"
#include "SiteAPI.h"
#include "SiteSpotifyRemote.h"
#include "SourcePlayer.h"
#include "SystemBrowserSession.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTimer>

namespace {
// The server's history is reloaded this long after a listening run ends, when the run's upload
// has had time to arrive.
constexpr int kReloadAfterListeningMs = 2000;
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

    // ---- models other parts build (each one line; see the header) ----
    models.spotifyRemote = std::make_shared<SiteSpotifyRemote>(SiteAPI(models.network));
    models.preview = new PreviewPlayer(QMediaPlayerEngine::factory(), PreviewLookup::function(models.network),
        models.spotifyRemote, PreviewPlayer::PollTiming {}, owner);
    models.source = new SourcePlayer(QMediaPlayerEngine::factory(), owner);
    // models.spotifyList = ...;
    // models.spotifyDevice = ...;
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

    // ---- routing rows of models other parts build ----
    if (m_models.spotifyRemote)
        m_models.spotifyRemote->setLocal(qobject_cast<LocalSpotifyPlayer *>(m_models.spotifyDevice));
    if (PreviewPlayer *preview = m_models.preview) {
        preview->setMicrophoneOpenHook([matcher = QPointer<Matcher>(m_models.matcher)] {
            return matcher && matcher->isListening() && matcher->activeSource() == AudioSourceKind::microphone;
        });
        auto activity = [this, preview] { previewActivityChanged(preview->isPlaying() || preview->isLoading()); };
        connect(preview, &PreviewPlayer::isPlayingChanged, this, activity);
        connect(preview, &PreviewPlayer::isLoadingChanged, this, activity);
        connect(preview, &PreviewPlayer::trackChanged, this, [this, preview] { previewTrackChanged(preview->hasTrack()); });
    }
}

void ContentView::setUpdates(QObject *updates)
{
    if (m_updates == updates)
        return;
    m_updates = updates;
    emit updatesChanged();
}

void ContentView::setCompanion(QObject *companion)
{
    if (m_companion == companion)
        return;
    m_companion = companion;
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
        if (m_models.matcher)
            m_models.matcher->startFromShortcut();
        return;
    }
    if (url.isLocalFile()) {
        // File intake comes with the listen tab's file handling.
        return;
    }
    if (url.scheme() == QLatin1String("murvane") && m_models.browser)
        m_models.browser->deliver(url);
}

void ContentView::takeListenRequest()
{
    if (!ListenRequest::take())
        return;
    setTab(AppTab::listen);
    if (m_models.matcher)
        m_models.matcher->startFromShortcut();
}

void ContentView::windowShown()
{
    if (m_shown)
        return;
    m_shown = true;
    if (m_models.auth)
        m_models.auth->refreshFromStore();
    takeListenRequest();
    consumeExternalMatches();
    ExternalMatches::requestPermission();
    if (m_models.externalMatches)
        m_models.externalMatches->importDelivered();
}

void ContentView::windowBecameActive()
{
    if (m_models.externalMatches)
        m_models.externalMatches->importDelivered();
}

void ContentView::consumeExternalMatches()
{
    if (!m_models.externalMatches || !m_models.matcher)
        return;
    // The list is emptied before the first hand-over, so a match is handed over once even when
    // the notice and the first showing both drain it.
    for (const MatchInfo &info : m_models.externalMatches->takePending())
        m_models.matcher->addExternalMatch(info);
}

void ContentView::previewActivityChanged(bool playingOrLoading)
{
    if (!m_models.matcher)
        return;
    if (playingOrLoading)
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
