#include "Analytics.h"
#include "AppLog.h"
#include "CatalogueContents.h"
#include "CatalogueIndexer.h"
#include "AppInfo.h"
#include "AppNotifier.h"
#include "ApplicationUpdates.h"
#include "CompanionController.h"
#include "ContentView.h"
#include "DesktopLinks.h"
#include "FileIntake.h"
#include "InstanceChannel.h"
#include "LaunchArguments.h"
#include "Matcher.h"
#include "StartListeningIntent.h"
#include "TrayMenu.h"
#include "UrlSchemeRegistration.h"
#include "WebPlaybackDevice.h"

#include "DetectionSync.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QtQml/qqmlextensionplugin.h>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

// The views and the C++ types they use are linked statically.
Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

namespace {

// The application icon, in the QML module's resources.
constexpr const char *kIconResource = ":/Murvane/icons/murvane.svg";

// SIGTERM (the session ending, `kill`) and SIGINT quit through the event loop, so the quit is as
// orderly as the menu's: the handler only writes a byte, the loop reads it.
int g_signalPipe[2] = { -1, -1 };

void onQuitSignal(int)
{
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

void quitOnSignals(QCoreApplication *app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char byte = 0;
        (void)!::read(g_signalPipe[0], &byte, 1);
        app->quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Ends a listening run that is still going (its best candidate becomes the result), then gives
// the history's save and its upload a few seconds to finish.
void finishWork(ContentView &view)
{
    Matcher *matcher = view.matcher();
    if (matcher->isListening()) {
        QEventLoop loop;
        if (view.sync())
            QObject::connect(view.sync(), &DetectionSync::pushFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        matcher->stop(Attempt::Result::noMatch());
        loop.exec();
    }
    matcher->waitForBackgroundWork();
}

// The file dialogs of the window: a media file starting in the Music folder, or a video starting
// in the Videos folder (each the home folder when there is none).
void pickMediaFile(QWidget *parent, ContentView *view, bool video)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(FileIntake::dialogFolder(
        QStandardPaths::writableLocation(video ? QStandardPaths::MoviesLocation : QStandardPaths::MusicLocation),
        QDir::homePath()));
    if (video) {
        dialog->setWindowTitle(QStringLiteral("Choose a video"));
        // One filter of every common video type first: one per type would show only MPEG-4 at
        // first and hide the others.
        dialog->setNameFilters({ QStringLiteral("Videos (*.mp4 *.m4v *.mov *.qt *.mkv *.webm *.avi *.mpg *.mpeg *.ogv *.3gp)"),
            QStringLiteral("All files (*)") });
    } else {
        dialog->setWindowTitle(QStringLiteral("Choose an audio or video file"));
        dialog->setNameFilters({ QStringLiteral("Audio and video (*.mp3 *.m4a *.aac *.wav *.aif *.aiff *.flac *.ogg "
                                                "*.opus *.mp4 *.mov *.m4v *.mkv *.webm *.avi)"),
            QStringLiteral("All files (*)") });
    }
    QObject::connect(dialog, &QFileDialog::fileSelected, view, [view, video](const QString &file) {
        if (video)
            view->videoChosen(QUrl::fromLocalFile(file));
        else
            view->fileChosen(QUrl::fromLocalFile(file));
    });
    dialog->open();
}

void pickMusicFolder(CompanionController *companion)
{
    auto *dialog = new QFileDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowTitle(QStringLiteral("Choose the folder with your music. Murvane shares it with your own "
                                          "browser session only."));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Serve this folder"));
    if (companion->folder())
        dialog->setDirectory(*companion->folder());
    QObject::connect(dialog, &QFileDialog::fileSelected, companion, &CompanionController::folderChosen);
    dialog->open();
}

} // namespace

int main(int argc, char *argv[])
{
    // The command line is read first, as bytes (a file name need not be UTF-8): "--help",
    // "--version" and a mistyped option end here, without a display or a window.
    const LaunchArguments::CommandLine commandLine = LaunchArguments::read(LaunchArguments::fromArgv(argc, argv));
    switch (commandLine.action) {
    case LaunchArguments::CommandLine::Action::help:
        QTextStream(stdout) << LaunchArguments::usage();
        return 0;
    case LaunchArguments::CommandLine::Action::version:
        QTextStream(stdout) << "Murvane " << AppInfo::version() << '\n';
        return 0;
    case LaunchArguments::CommandLine::Action::refuse:
        QTextStream(stderr) << commandLine.error;
        return 2;
    case LaunchArguments::CommandLine::Action::run:
        break;
    }

    // ---- before the application object (e.g. web engine initialisation) ----
    // The in-application Spotify device is a web page; the engine must be set up first.
    QtWebEngineQuick::initialize();

    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));
    QCoreApplication::setOrganizationName(QStringLiteral("quenharbor"));
    QCoreApplication::setApplicationName(QStringLiteral("Murvane"));
    QCoreApplication::setApplicationVersion(AppInfo::version());
    QGuiApplication::setDesktopFileName(QLatin1String(UrlSchemeRegistration::kDesktopId));

    // One instance per user: a later start (the desktop opening a murvane:// link or a file, the
    // "listen" action, or the user starting the application again) hands its arguments to the
    // running one and ends. Paths are made absolute file URLs here, with their bytes: the running
    // instance works in another folder.
    const QStringList arguments
        = LaunchArguments::forHandOver(commandLine.arguments, LaunchArguments::workingDirectory());
    InstanceChannel channel;
    if (!channel.claim()) {
        QString error;
        if (InstanceChannel::handOver(QStringLiteral("murvane"), {}, arguments, 5000, &error))
            return 0;
        QTextStream(stderr) << "Murvane: " << channel.errorString() << ' ' << error << '\n';
        return 1;
    }

    // Places of handed files that an earlier run left (it crashed, or was killed).
    QThreadPool::globalInstance()->start([] { FileIntake::removeLeftovers(); });

    // Analytics is configured once per process, and only when collecting is allowed.
    Analytics::configure();
    // The audio decoder's own warnings go into the log, each on its own time-stamped line.
    AppLog::routeDecoderMessages();

    // The desktop entry that sends murvane:// links and the "listen" action here; it touches files
    // and runs xdg-mime, so off the GUI thread.
    const QString executable = QCoreApplication::applicationFilePath();
    QThreadPool::globalInstance()->start([executable] {
        QString error;
        QFile icon(QString::fromLatin1(kIconResource));
        if (!icon.open(QIODevice::ReadOnly) || !UrlSchemeRegistration::install(executable, icon.readAll(), &error))
            QTextStream(stderr) << "Murvane: murvane:// links will not reach the application: " << error << '\n';
    });

    AppNotifier notifier;
    // A cold start for the "listen" action: the notice goes out before any window exists to hear
    // it, so the pending flag carries the request until the window is first shown.
    if (LaunchArguments::asksToListen(arguments))
        StartListeningIntent().perform(&notifier);

    // ---- application-wide models (update model, companion controller) ----
    CompanionController companion;

    // The window's models, with the in-application Spotify device: only this program links its
    // web engine. The device makes its page only once Spotify is connected.
    ContentView::Models models = ContentView::makeModels(nullptr, &notifier);
    models.spotifyDevice = new WebPlaybackDevice();
    ContentView view(models);
    view.setCompanion(&companion);
    view.setUpdates(ApplicationUpdates::make(view.network(), [](const QUrl &url) { DesktopLinks::open(url); }, &app));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({ { QStringLiteral("view"), QVariant::fromValue(&view) } });
    engine.load(QUrl(QStringLiteral("qrc:/Murvane/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        QTextStream(stderr) << "Murvane: the window could not be loaded\n";
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    // The start-up benchmark reads when the first frame was on screen (wall clock, milliseconds).
    if (qEnvironmentVariableIsSet("MURVANE_REPORT_FIRST_FRAME")) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] { QTextStream(stderr) << "first frame " << QDateTime::currentMSecsSinceEpoch() << Qt::endl; },
            Qt::SingleShotConnection);
    }
    const auto showWindow = [window] {
        window->show();
        window->raise();
        window->requestActivate();
    };
    const auto checkForUpdates = [&view] { view.checkForUpdates(); };
    QObject::connect(window, SIGNAL(quitRequested()), &app, SLOT(quit()));
    QObject::connect(window, SIGNAL(checkForUpdatesRequested()), &view, SLOT(checkForUpdates()));
    view.setFilePicker([&view](bool video) { pickMediaFile(nullptr, &view, video); });
    QObject::connect(&companion, &CompanionController::chooseFolderRequested, &companion,
        [&companion] { pickMusicFolder(&companion); });

    // The tray carries the companion menu. Without a tray host the window is the only way in and
    // out of the application, so closing it quits.
    std::unique_ptr<TrayMenu> tray;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = std::make_unique<TrayMenu>(&companion, checkForUpdates, showWindow);
        QApplication::setQuitOnLastWindowClosed(false);
    } else {
        QApplication::setQuitOnLastWindowClosed(true);
    }

    QObject::connect(&channel, &InstanceChannel::argumentsReceived, &view, [&view, showWindow](const QStringList &received) {
        view.handleArguments(received);
        showWindow();
    });
    // The links and files of this start; its listen request is pending already (above), and the
    // window took it when it was shown, so it is not posted a second time.
    for (const QUrl &url : LaunchArguments::urls(arguments))
        view.openURL(url);

    // The window's start-up task: the companion starts with the window.
    companion.start();

    // The catalogue keeps in step with the user's music in the background, once the window is up.
    CatalogueIndexer catalogue;
    view.setCatalogue(&catalogue);
    // A match that finds the catalogue damaged has it kept aside and rebuilt; the note that says
    // so stays until the window has been active for a while.
    QObject::connect(view.matcher(), &Matcher::catalogueDamaged, &catalogue, &CatalogueIndexer::rebuildDamaged);
    catalogue.setWindowActive(window->isActive());
    QObject::connect(window, &QWindow::activeChanged, &catalogue, [&catalogue, window] { catalogue.setWindowActive(window->isActive()); });
    // How many songs it holds, read through the matcher's own catalogue.
    CatalogueContents contents(view.matcher()->catalogueSessions());
    contents.setIndexer(&catalogue);
    view.setCatalogueContents(&contents);
    QTimer::singleShot(0, &catalogue, [&catalogue, &companion, &contents] {
        const QStringList extra = QSettings().value(QStringLiteral("catalogueFolders")).toStringList();
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        const QStringList read = CatalogueIndexer::folders(music, companion.folder().value_or(QString()), extra);
        contents.setSources(CatalogueSummary::sourcesRead(music, companion.folder(), extra, read), QDir::homePath());
        contents.refresh();
        catalogue.start(read);
    });

    quitOnSignals(&app);
    const int status = app.exec();
    finishWork(view);
    return status;
}
