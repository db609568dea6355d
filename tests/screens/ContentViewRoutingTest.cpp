#include "AccountSite.h"
#include "AppNotifier.h"
#include "AttemptRowModel.h"
#include "AuthModel.h"
#include "ContentView.h"
#include "ExternalMatches.h"
#include "FileIntake.h"
#include "HistoryListModel.h"
#include "HandOffNotice.h"
#include "HistoryModel.h"
#include "LaunchArguments.h"
#include "LinkOpener.h"
#include "ListenRequest.h"
#include "StartListeningIntent.h"
#include "Matcher.h"
#include "MediaEngine.h"
#include "SiteAPI.h"
#include "SourcePlayer.h"
#include "SystemBrowserSession.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A media engine that plays nothing: the source player's state is all the tests read.
class SilentEngine : public MediaEngine {
public:
    void load(const QUrl &) override { }
    void play() override { }
    void pause() override { }
    void seek(double) override { }
};

// The calls the routing made, in order, as one line each.
struct Recorder {
    QStringList calls;
    bool refuseFileAttempts = false;
    QList<QUuid> attempts;

    ContentView::MatcherCalls calls_()
    {
        ContentView::MatcherCalls c;
        c.startFromShortcut = [this] { calls.append(QStringLiteral("startFromShortcut")); };
        c.beginFileAttempt = [this](const QString &name, const QString &status) -> std::optional<QUuid> {
            calls.append(QStringLiteral("beginFileAttempt %1 | %2").arg(name, status));
            if (refuseFileAttempts)
                return std::nullopt;
            attempts.append(QUuid::createUuid());
            return attempts.last();
        };
        c.failFileAttempt = [this](const QUuid &, const QString &message) {
            calls.append(QStringLiteral("failFileAttempt ") + message);
        };
        c.keepOriginal = [this](const QString &path, const QUuid &) { calls.append(QStringLiteral("keepOriginal ") + path); };
        c.identifyFile = [this](const QString &path, const QString &name, const QUuid &) {
            calls.append(QStringLiteral("identifyFile %1 | %2").arg(path, name));
        };
        c.addExternalMatch = [this](const MatchInfo &info, const QUuid &) { calls.append(QStringLiteral("addExternalMatch ") + info.title); };
        return c;
    }
};

class ContentViewRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ListenRequest::setPending(false);
        ContentView::Models models;
        models.network = new QNetworkAccessManager;
        models.notifier = &m_notifier;
        models.browser = new SystemBrowserSession([](const QUrl &, auto done) { done(false); });
        models.history = new HistoryModel(SiteAPI(models.network),
            []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        models.externalMatches = new ExternalMatches(&m_notifier, inbox());
        m_source = new SourcePlayer([] { return std::make_unique<SilentEngine>(); });
        models.source = m_source;
        m_view = std::make_unique<ContentView>(models);
        m_view->setMatcherCalls(m_recorder.calls_());
        m_view->setTemporaryRoot(temporaryRoot());
    }
    void TearDown() override { ListenRequest::setPending(false); }

    QString inbox() const { return m_dir.filePath(QStringLiteral("inbox")); }
    QString temporaryRoot() const { return m_dir.filePath(QStringLiteral("tmp")); }
    QString writeFile(const QString &relative, const QByteArray &content = "audio")
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // Waits, with a bound, until the recorder holds `count` calls.
    bool waitForCalls(qsizetype count)
    {
        return QTest::qWaitFor([&] { return m_recorder.calls.size() >= count; }, 5000);
    }
    QStringList temporaryFolders() const
    {
        return QDir(temporaryRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    AppNotifier m_notifier;
    Recorder m_recorder;
    SourcePlayer *m_source = nullptr;
    std::unique_ptr<ContentView> m_view;
};

TEST_F(ContentViewRouting, LinksGoToTheirModelOperations)
{
    m_view->setTab(AppTab::history);
    m_view->openURL(QUrl(QStringLiteral("murvane://listen")));
    EXPECT_EQ(m_view->tab(), AppTab::listen);
    EXPECT_EQ(m_recorder.calls, QStringList { QStringLiteral("startFromShortcut") });

    // A sign-in link nobody waits for, another site's link and an unknown link change nothing.
    m_view->setTab(AppTab::library);
    for (const char *link : { "murvane://auth?handoff=abc", "https://example.com/x", "murvane://elsewhere" })
        m_view->openURL(QUrl(QString::fromLatin1(link)));
    EXPECT_EQ(m_view->tab(), AppTab::library);
    EXPECT_EQ(m_recorder.calls.size(), 1);

    // A file link is identified as a file, on the listen tab.
    const QString song = writeFile(QStringLiteral("music/song.mp3"));
    m_view->openURL(QUrl::fromLocalFile(song));
    EXPECT_EQ(m_view->tab(), AppTab::listen);
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_EQ(m_recorder.calls[1], QStringLiteral("beginFileAttempt song.mp3 | Reading song.mp3\u2026"));
}

// What the desktop did not take, and links that were refused, are told in the window's notice:
// a Spotify link nothing opens (the real xdg-open, in a home with no handler and no browser), a
// browser that did not start for a sign-in, a sign-in link the waiting flow did not start.
TEST(ContentViewNotice, FailedHandOffsAndRefusedLinksAreToldInTheWindow)
{
    // The site's address is fixed at its first use in a process: the stand-in's, as for the
    // other tests of this program.
    AccountSite::site();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QStringList names = { QStringLiteral("HOME"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME"),
        QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
        QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("BROWSER") };
    QHash<QString, std::optional<QByteArray>> saved;
    for (const QString &name : names)
        saved.insert(name, qEnvironmentVariableIsSet(name.toUtf8().constData()) ? std::optional(qgetenv(name.toUtf8().constData())) : std::nullopt);
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_DIRS", home.filePath(QStringLiteral("none")).toUtf8());
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qputenv("BROWSER", home.filePath(QStringLiteral("no-browser")).toUtf8());
    auto restore = qScopeGuard([&] {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().toUtf8().constData(), *it.value());
            else
                qunsetenv(it.key().toUtf8().constData());
        }
    });

    QNetworkAccessManager network;
    QList<std::function<void(bool)>> browserAnswers;
    ContentView::Models models;
    models.browser = new SystemBrowserSession([&](const QUrl &, std::function<void(bool)> done) { browserAnswers << done; });
    models.auth = new AuthModel(AuthService(&network), models.browser);
    ContentView view(models);
    QSignalSpy notices(&view, &ContentView::noticeChanged);
    EXPECT_EQ(view.notice(), QString());

    // "Play full track in Spotify" with nothing that opens Spotify links.
    const QString track = QStringLiteral("spotify:track:4uLU6hMCjMI75M1A2tKUQC");
    EXPECT_TRUE(LinkOpener().openSpotify(track));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.notice().isEmpty(); }, 20000));
    EXPECT_EQ(view.notice(), HandOffNotice::linkNotOpened(QUrl(track)));
    EXPECT_EQ(view.notice(), QStringLiteral("Could not open Spotify: no application on this computer opens Spotify links."));
    view.dismissNotice();
    EXPECT_EQ(view.notice(), QString());

    // A sign-in whose browser the desktop did not start ends with its message, and says so.
    auto signIn = models.auth->signInWithGoogle();
    ASSERT_EQ(browserAnswers.size(), 1);
    browserAnswers.takeFirst()(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return signIn.isReady(); }, 5000));
    EXPECT_EQ(models.auth->error(), AuthModel::kSignInBrowserMessage);
    EXPECT_EQ(view.notice(), HandOffNotice::browserNotOpened());

    // While a sign-in waits for its browser, someone else's sign-in link is refused and said so;
    // the flow goes on waiting.
    auto waiting = models.auth->signInWithGoogle();
    ASSERT_EQ(browserAnswers.size(), 1);
    browserAnswers.takeFirst()(true);
    view.dismissNotice();
    view.openURL(QUrl(QStringLiteral("murvane://auth?handoff=planted")));
    EXPECT_EQ(view.notice(), HandOffNotice::callbackRefused(QStringLiteral("auth")));
    EXPECT_TRUE(models.browser->isWaiting());
    EXPECT_FALSE(waiting.isReady());
    // A Spotify link while no Spotify flow waits is not for anyone: nothing is said.
    view.dismissNotice();
    view.openURL(QUrl(QStringLiteral("murvane://spotify?connected=1")));
    EXPECT_EQ(view.notice(), QString());
    EXPECT_GE(notices.count(), 6);
}

TEST_F(ContentViewRouting, ListenRequestsCollapseIntoOneStartAndNeedThePendingFlag)
{
    // A notice without a pending request does nothing.
    emit m_notifier.listenRequested();
    EXPECT_TRUE(m_recorder.calls.isEmpty());

    // Two requests before the window reacts (a cold start): one start when it is first shown.
    ListenRequest::setPending(true);
    ListenRequest::setPending(true);
    m_view->setTab(AppTab::files);
    m_view->windowShown();
    m_view->windowShown();
    EXPECT_EQ(m_recorder.calls, QStringList { QStringLiteral("startFromShortcut") });
    EXPECT_EQ(m_view->tab(), AppTab::listen);
    EXPECT_FALSE(ListenRequest::pending());

    // A request while the window runs: flag, notice, one start; the flag is taken.
    StartListeningIntent().perform(&m_notifier);
    EXPECT_EQ(m_recorder.calls.size(), 2);
    EXPECT_FALSE(ListenRequest::pending());
}

TEST_F(ContentViewRouting, HandedOverArgumentsReachTheWindow)
{
    const QString song = writeFile(QStringLiteral("a b/song one.flac"));
    const QStringList handed = LaunchArguments::forHandOver(
        { QStringLiteral("--listen"), QStringLiteral("a b/song one.flac"), QStringLiteral("--unknown") }, m_dir.path());
    ASSERT_EQ(handed.size(), 2);
    m_view->handleArguments(handed);
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_EQ(m_recorder.calls[0], QStringLiteral("startFromShortcut"));
    EXPECT_EQ(m_recorder.calls[1], QStringLiteral("beginFileAttempt song one.flac | Reading song one.flac\u2026"));
}

TEST_F(ContentViewRouting, AFileIsCopiedIntoAFolderOfItsOwnThenPlayedAndIdentified)
{
    const QString first = writeFile(QStringLiteral("one/take.wav"), "first");
    const QString second = writeFile(QStringLiteral("two/take.wav"), "second");
    m_view->identify(QUrl::fromLocalFile(first));
    ASSERT_TRUE(waitForCalls(3));
    const QString copy1 = m_source->urlValue().toLocalFile();
    EXPECT_EQ(m_source->name(), QStringLiteral("take.wav"));
    EXPECT_EQ(QFileInfo(copy1).fileName(), QStringLiteral("take.wav"));
    EXPECT_TRUE(QFileInfo(copy1).path().startsWith(temporaryRoot()));
    EXPECT_EQ(m_recorder.calls[1], QStringLiteral("keepOriginal ") + copy1);
    EXPECT_EQ(m_recorder.calls[2], QStringLiteral("identifyFile %1 | take.wav").arg(copy1));

    m_view->identify(QUrl::fromLocalFile(second));
    ASSERT_TRUE(waitForCalls(6));
    const QString copy2 = m_source->urlValue().toLocalFile();
    EXPECT_NE(QFileInfo(copy1).path(), QFileInfo(copy2).path());
    QFile copied(copy2);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("second"));
    copied.close();
    // The places sit in the machine's shared temporary folder: their folders are the user's only,
    // though the user's file is readable by everyone, and a place holds none of the file's data
    // (a link to the file the program holds open), so no other user reaches it there.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_TRUE(QFile::permissions(second) & QFile::ReadOther);
    EXPECT_TRUE(QFileInfo(copy2).isSymLink());
    EXPECT_FALSE(QFile::permissions(QFileInfo(copy2).path()) & others);

    // The source player owns the copies: loading the second and closing it remove both copies
    // and their folders; the user's files stay.
    m_source->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return temporaryFolders().isEmpty(); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST_F(ContentViewRouting, AFailedCopyFailsTheAttemptWithTheReasonAndLeavesNothingBehind)
{
    m_view->identify(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.mp3"))));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_recorder.calls[1], QStringLiteral("failFileAttempt Could not read gone.mp3: The file does not exist."));
    EXPECT_TRUE(m_source->urlValue().isEmpty());
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

TEST_F(ContentViewRouting, ARefusedFileAttemptCopiesNothing)
{
    m_recorder.refuseFileAttempts = true;
    m_view->identify(QUrl::fromLocalFile(writeFile(QStringLiteral("song.mp3"))));
    QTest::qWait(50);
    EXPECT_EQ(m_recorder.calls.size(), 1);
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

TEST_F(ContentViewRouting, APickedVideoIsNamedForTheLibraryThenPlayedUnderItsOwnName)
{
    m_view->setTab(AppTab::history);
    m_view->videoChosen(QUrl::fromLocalFile(writeFile(QStringLiteral("Videos/clip.mp4"))));
    EXPECT_EQ(m_view->tab(), AppTab::listen);
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(m_recorder.calls[0],
        QStringLiteral("beginFileAttempt Video from your library | Loading the video from your library\u2026"));
    EXPECT_TRUE(m_recorder.calls[2].endsWith(QStringLiteral("clip.mp4 | clip.mp4")));

    m_view->videoChosen(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.mp4"))));
    ASSERT_TRUE(waitForCalls(5));
    EXPECT_EQ(m_recorder.calls[4], QStringLiteral("failFileAttempt Could not load the video: The file does not exist."));
}

TEST_F(ContentViewRouting, DropsFollowTheSelectedTab)
{
    const QUrl a = QUrl::fromLocalFile(writeFile(QStringLiteral("a.mp3")));
    const QUrl b = QUrl::fromLocalFile(writeFile(QStringLiteral("b.mp3")));
    const QUrl web(QStringLiteral("https://example.com/c.mp3"));
    QSignalSpy library(&m_notifier, &AppNotifier::libraryChanged);

    for (const AppTab tab : { AppTab::history, AppTab::files }) {
        m_view->setTab(tab);
        EXPECT_FALSE(m_view->drop({ a, b }));
    }
    EXPECT_TRUE(m_recorder.calls.isEmpty());

    m_view->setTab(AppTab::library);
    // No music folder chosen: only the error is reported, nothing is imported.
    EXPECT_TRUE(m_view->drop({ a }));
    ASSERT_EQ(library.size(), 1);
    EXPECT_EQ(library[0][0].toString(), FileIntake::noMusicFolder());
    EXPECT_TRUE(library[0][1].toBool());
    // Only web links: still handed to the import, but the drop counts as refused.
    EXPECT_FALSE(m_view->drop({ web }));

    m_view->setTab(AppTab::listen);
    EXPECT_FALSE(m_view->drop({ web }));
    EXPECT_TRUE(m_view->drop({ web, a, b }));
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(m_recorder.calls[0], QStringLiteral("beginFileAttempt a.mp3 | Reading a.mp3\u2026"));
    QTest::qWait(50);
    EXPECT_EQ(m_recorder.calls.size(), 3);
}

// The file dialogs open in the desktop's Music (or Videos) folder, or in the home folder when there
// is none; never in the program's working folder.
TEST_F(ContentViewRouting, FileDialogsOpenInTheMusicFolderOrHome)
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString music = home + QStringLiteral("/Music");
    EXPECT_EQ(FileIntake::dialogFolder(music, home), home) << "no Music folder yet";
    ASSERT_TRUE(QDir().mkpath(music));
    EXPECT_EQ(FileIntake::dialogFolder(music, home), music);
    EXPECT_EQ(FileIntake::dialogFolder(QString(), home), home);
    EXPECT_EQ(FileIntake::dialogFolder(writeFile(QStringLiteral("home/Videos")), home), home) << "a file is no folder";
}

TEST_F(ContentViewRouting, TheLibraryImportCountsItsFiles)
{
    EXPECT_EQ(FileIntake::addingFiles(0), QStringLiteral("Adding 0 files\u2026"));
    EXPECT_EQ(FileIntake::addingFiles(1), QStringLiteral("Adding 1 file\u2026"));
    EXPECT_EQ(FileIntake::addingFiles(3), QStringLiteral("Adding 3 files\u2026"));

    // With a folder the count goes out first, then the import's own summary (a file that holds no
    // audio is not added).
    m_view->setMusicFolder([this]() -> std::optional<QString> { return m_dir.filePath(QStringLiteral("Music")); });
    QSignalSpy library(&m_notifier, &AppNotifier::libraryChanged);
    m_view->setTab(AppTab::library);
    EXPECT_TRUE(m_view->drop({ QUrl::fromLocalFile(writeFile(QStringLiteral("x.mp3"))) }));
    ASSERT_GE(library.size(), 1);
    EXPECT_EQ(library[0][0].toString(), QStringLiteral("Adding 1 file\u2026"));
    EXPECT_FALSE(library[0][1].toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.size() >= 2; }, 10000));
    EXPECT_EQ(library[1][0].toString(), QStringLiteral("No audio files in the drop (MP3, FLAC, WAV, AIFF, AAC, M4A, OGG)"));
    EXPECT_FALSE(library[1][1].toBool());
}

TEST_F(ContentViewRouting, DeliveredMatchesAreHandedOverOnce)
{
    QDir().mkpath(inbox());
    QFile file(QDir(inbox()).filePath(QStringLiteral("n1.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("identifier"), QStringLiteral("n1") },
                                 { QStringLiteral("userInfo"),
                                     QJsonObject { { QStringLiteral("murvane.match"), true },
                                         { QStringLiteral("title"), QStringLiteral("Heard Elsewhere") },
                                         { QStringLiteral("artist"), QStringLiteral("Band") } } } })
                   .toJson());
    file.close();

    m_view->windowShown();
    ASSERT_TRUE(waitForCalls(1));
    // The window becoming active imports again: the same notification is not handed over twice.
    m_view->windowBecameActive();
    m_view->consumeExternalMatches();
    QTest::qWait(100);
    EXPECT_EQ(m_recorder.calls, QStringList { QStringLiteral("addExternalMatch Heard Elsewhere") });
}

TEST_F(ContentViewRouting, APreviewTrackClosesTheSourceFile)
{
    m_view->identify(QUrl::fromLocalFile(writeFile(QStringLiteral("song.mp3"))));
    ASSERT_TRUE(waitForCalls(3));
    m_view->previewTrackChanged(false);
    EXPECT_FALSE(m_source->urlValue().isEmpty());
    m_view->previewTrackChanged(true);
    EXPECT_TRUE(m_source->urlValue().isEmpty());
}

TEST(ContentViewHistory, DeletingRemovesTheAttemptLocallyAndFromTheServerList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppNotifier notifier;
    ContentView::Models models;
    models.network = new QNetworkAccessManager;
    models.notifier = &notifier;
    Matcher::Environment environment;
    environment.recordingsFolder = dir.filePath(QStringLiteral("Recordings"));
    models.matcher = new Matcher(dir.filePath(QStringLiteral("history.json")), nullptr, environment);
    models.history = new HistoryModel(
        SiteAPI(models.network), []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    ContentView view(models);

    MatchInfo first;
    first.title = QStringLiteral("First");
    first.artist = QStringLiteral("A");
    MatchInfo second = first;
    second.title = QStringLiteral("Second");
    models.matcher->addExternalMatch(first);
    models.matcher->addExternalMatch(second);
    HistoryListModel *list = view.historyList();
    ASSERT_EQ(list->count(), 2);
    const auto titleAt = [list](int row) {
        const Attempt attempt = list->data(list->index(row), HistoryListModel::AttemptRole).value<Attempt>();
        return attempt.result.match() ? attempt.result.match()->title : QString();
    };
    EXPECT_EQ(titleAt(0), QStringLiteral("Second"));
    // A row of the history tab shows the attempt its delegate gets from the list.
    AttemptRowModel row;
    row.setAttemptValue(list->data(list->index(0), HistoryListModel::AttemptRole));
    EXPECT_TRUE(row.hasAttempt());
    EXPECT_EQ(row.attemptID(), list->data(list->index(0), HistoryListModel::AttemptIDRole).toString());

    const QString id = list->data(list->index(0), HistoryListModel::AttemptIDRole).toString();
    QSignalSpy removed(models.history, &HistoryModel::removeFinished);
    view.deleteAttempt(id);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(titleAt(0), QStringLiteral("First"));
    EXPECT_EQ(models.matcher->attempts().size(), 1);
    // An unknown identifier and text that is no identifier change nothing.
    view.deleteAttempt(QUuid::createUuid().toString());
    view.deleteAttempt(QStringLiteral("not an id"));
    EXPECT_EQ(list->count(), 1);

    // The history file is rewritten without it.
    models.matcher->waitForBackgroundWork();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QFile file(dir.filePath(QStringLiteral("history.json")));
        return file.open(QIODevice::ReadOnly) && !file.readAll().contains("Second");
    }, 5000));
}

// The window's own hand-over with the real matcher: the delivered file goes, and only once the
// history file holds its match.
TEST(ContentViewHistory, ADeliveredMatchLeavesTheInboxOnlyOnceSaved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString history = dir.filePath(QStringLiteral("history.json"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    QDir().mkpath(inbox);
    const QString delivered = QDir(inbox).filePath(QStringLiteral("n1.json"));
    QFile file(delivered);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("identifier"), QStringLiteral("n1") },
                                 { QStringLiteral("userInfo"),
                                     QJsonObject { { QStringLiteral("murvane.match"), true },
                                         { QStringLiteral("title"), QStringLiteral("Heard Elsewhere") },
                                         { QStringLiteral("artist"), QStringLiteral("Band") } } } })
                   .toJson());
    file.close();

    AppNotifier notifier;
    ContentView::Models models;
    models.network = new QNetworkAccessManager;
    models.notifier = &notifier;
    Matcher::Environment environment;
    environment.recordingsFolder = dir.filePath(QStringLiteral("Recordings"));
    models.matcher = new Matcher(history, nullptr, environment);
    models.externalMatches = new ExternalMatches(&notifier, inbox);
    ContentView view(models);
    view.windowShown();

    QByteArray onDisk;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (QFile::exists(delivered))
                return false;
            QFile saved(history);
            onDisk = saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
            return true;
        },
        10000))
        << "the delivered file stayed after its match was saved";
    EXPECT_TRUE(onDisk.contains("Heard Elsewhere")) << "the file went before the history held its match";
    EXPECT_EQ(models.matcher->attempts().size(), 1);
}

TEST(LaunchArguments, FilesBecomeAbsoluteFileURLsAndLinksStay)
{
    const QString home = QDir::homePath();
    const QStringList handed = LaunchArguments::forHandOver({ QStringLiteral("song.mp3"), QStringLiteral("../x/y z.ogg"),
                                                                QStringLiteral("/abs/a#b.wav"), QStringLiteral("~/Music/c.flac"),
                                                                QStringLiteral("murvane://listen"), QStringLiteral("--listen"),
                                                                QStringLiteral("--verbose"), QString() },
        QStringLiteral("/work/dir"));
    const QList<QUrl> urls = LaunchArguments::urls(handed);
    ASSERT_EQ(urls.size(), 5);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(QStringLiteral("/work/dir/song.mp3")));
    EXPECT_EQ(urls[1], QUrl::fromLocalFile(QStringLiteral("/work/x/y z.ogg")));
    EXPECT_EQ(urls[2].toLocalFile(), QStringLiteral("/abs/a#b.wav"));
    EXPECT_EQ(urls[3], QUrl::fromLocalFile(home + QStringLiteral("/Music/c.flac")));
    EXPECT_EQ(urls[4], QUrl(QStringLiteral("murvane://listen")));
    EXPECT_TRUE(LaunchArguments::asksToListen(handed));
    EXPECT_FALSE(LaunchArguments::asksToListen({ QStringLiteral("murvane://listen") }));
}

} // namespace
