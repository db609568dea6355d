// The main window of the real program on an X server of the test's own, driven as a user drives it:
// the tab bar clicked, the in-window menu opened, a file path given to a second start from another
// folder, the window closed with its close button. Every state is photographed into
// build/screenshots/.
#include "Attempt.h"
#include "AttemptStore.h"
#include "DamagedIndex.h"
#include "ProgramWindowTest.h"
#include "SyntheticMusic.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <signal.h>

#include <gtest/gtest.h>

namespace {

using namespace ShellTest;

const QString kTitle = QStringLiteral("Harbour Lights");

// The tab bar's buttons (96 px wide, 4 apart, in a card padded by 5) sit centred 8 px above the
// window's bottom edge: the centre of button `index` (0 to 3).
QPoint tabButton(const QRect &window, int index)
{
    return QPoint(window.center().x() + 1 - 150 + 100 * index, window.bottom() + 1 - 8 - 27);
}

std::optional<Attempt> fileAttempt(const QString &historyPath)
{
    for (const Attempt &attempt : AttemptStore::load(historyPath)) {
        if (attempt.source == AudioSourceKind::file)
            return attempt;
    }
    return std::nullopt;
}

class ApplicationWindow : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // No Secret Service: the window is signed out whatever another test keeps in the keyring.
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_home.root.filePath(QStringLiteral("no-bus")));
    }

    void setSetting(const QString &key, const QVariant &value)
    {
        QSettings settings(m_home.home() + QStringLiteral("/.config/quenharbor/Murvane.conf"), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    // A second start of the program from `folder`, as the desktop or a shell makes it; its exit code.
    int secondStart(const QStringList &arguments, const QString &folder)
    {
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.setWorkingDirectory(folder);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(MURVANE_PROGRAM), arguments);
        if (!second.waitForFinished(15000)) {
            second.kill();
            second.waitForFinished(1000);
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

};

TEST_F(ApplicationWindow, EveryTabMenuAndDialogAsAUserSeesThem)
{
    const quint32 window = startProgram();
    ASSERT_NE(window, 0u);

    // The title is the product name and the version; the window asks for at least 720 x 520.
    QByteArray version;
    run(QStringLiteral(MURVANE_PROGRAM), { QStringLiteral("--version") }, m_env, 10000, &version);
    EXPECT_EQ(windowName(m_env, window), QString::fromUtf8(version.trimmed()));
    QByteArray hints;
    run(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NORMAL_HINTS") },
        m_env, 5000, &hints);
    EXPECT_TRUE(hints.contains("minimum size: 720 by 520")) << hints.toStdString();

    ASSERT_FALSE(m_frame.isEmpty());
    shoot(QStringLiteral("app-listen-light"));
    const QStringList tabs = { QStringLiteral("listen"), QStringLiteral("history"), QStringLiteral("library"),
        QStringLiteral("local-folder") };
    for (int index : { 1, 2, 3 }) {
        clickAt(m_env, tabButton(m_frame, index));
        shoot(QStringLiteral("app-%1-light").arg(tabs[index]));
    }
    clickAt(m_env, tabButton(m_frame, 0));

    // The in-window menu of the commands, then its About dialog.
    const int before = windowCount(m_env);
    click(QPoint(40, 14));
    const QImage menu = shoot(QStringLiteral("app-menu-light"));
    // "About Murvane", the menu's first item.
    click(QPoint(60, 60));
    const QImage about = shoot(QStringLiteral("app-about-light"));
    EXPECT_NE(about, menu) << "the About dialog did not open";
    pressKey(m_env, QStringLiteral("Escape"));
    EXPECT_EQ(windowCount(m_env), before);
    EXPECT_EQ(m_app.state(), QProcess::Running);
}

TEST_F(ApplicationWindow, AFileGivenToASecondStartIsIdentifiedAndClosingWithoutATrayQuits)
{
    catalogueSong(kTitle);
    const quint32 window = startProgram();
    ASSERT_NE(window, 0u);
    const QString history = m_home.documents() + QStringLiteral("/history.json");

    // A path relative to the second start's own folder reaches the running window, which is on
    // another tab: it switches to the listen tab and identifies the file.
    clickAt(m_env, tabButton(m_frame, 1));
    QTest::qWait(500);
    EXPECT_EQ(secondStart({ QStringLiteral("songs/") + kTitle + QStringLiteral(".wav") }, m_home.root.path()), 0);
    std::optional<Attempt> attempt;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            attempt = fileAttempt(history);
            return attempt && attempt->result.kind() != Attempt::Result::Kind::listening;
        },
        60000))
        << m_app.readAll().toStdString();
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(attempt->result.match()) << "the handed-over file was not identified";
    EXPECT_EQ(attempt->result.match()->title, kTitle);
    EXPECT_EQ(mainWindow(m_env), window) << "a second start opened another window";
    shoot(QStringLiteral("app-listen-file-identified-light"));
    clickAt(m_env, tabButton(m_frame, 1));
    shoot(QStringLiteral("app-history-rows-light"));

    // A link the window does not wait for is ignored; the program keeps its one window.
    EXPECT_EQ(secondStart({ QStringLiteral("murvane://auth?handoff=stray") }, QDir::rootPath()), 0);
    EXPECT_EQ(mainWindow(m_env), window);

    // With no tray host the window is the only way out: closing it with its close button quits, in
    // order.
    ASSERT_TRUE(clickCloseButton(m_env, window)) << "the window has no frame";
    ASSERT_TRUE(m_app.waitForFinished(20000)) << "closing the window did not quit:\n" << m_app.readAll().toStdString();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0) << m_app.readAll().toStdString();
    ASSERT_TRUE(fileAttempt(history));
}

TEST_F(ApplicationWindow, DarkAppearance)
{
    setSetting(QStringLiteral("appearance"), QStringLiteral("dark"));
    const quint32 window = startProgram();
    ASSERT_NE(window, 0u);
    const QImage listen = shoot(QStringLiteral("app-listen-dark"));
    // The window's own colour, between the glows: dark.
    EXPECT_LT(qGray(listen.pixel(listen.width() / 2, listen.height() / 2)), 90);
    const QStringList tabs = { QStringLiteral("listen"), QStringLiteral("history"), QStringLiteral("library"),
        QStringLiteral("local-folder") };
    for (int index : { 1, 2, 3 }) {
        clickAt(m_env, tabButton(m_frame, index));
        shoot(QStringLiteral("app-%1-dark").arg(tabs[index]));
    }
    click(QPoint(40, 14));
    shoot(QStringLiteral("app-menu-dark"));
    click(QPoint(60, 60));
    shoot(QStringLiteral("app-about-dark"));
    pressKey(m_env, QStringLiteral("Escape"));
}

// The listen tab's file menu opens the file dialog; the file chosen there is identified.
TEST_F(ApplicationWindow, TheFileMenuOpensTheFileDialogAndTheChosenFileIsIdentified)
{
    const QString song = catalogueSong(kTitle);
    const quint32 window = startProgram();
    ASSERT_NE(window, 0u);
    const int windows = windowCount(m_env);

    // The file menu's pill sits right of the source menu's under the listen button; "Browse
    // files…" is its second entry. A busy machine may draw the menu late: try again after Escape.
    const auto dialogShown = [&] {
        QByteArray dialogs;
        run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                           QStringLiteral("Choose an audio or video file") },
            m_env, 5000, &dialogs);
        return !dialogs.trimmed().isEmpty();
    };
    bool opened = false;
    for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
        pressKey(m_env, QStringLiteral("Escape"));
        clickAt(m_env, QPoint(m_frame.center().x() + 83, m_frame.top() + 278));
        QTest::qWait(1000);
        clickAt(m_env, QPoint(m_frame.center().x() + 83, m_frame.top() + 357));
        opened = QTest::qWaitFor(dialogShown, 4000);
    }
    ASSERT_TRUE(opened) << "no file dialog";
    screenshot(m_env, 0, QStringLiteral("app-file-dialog-light"));
    run(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), song }, m_env, 30000);
    pressKey(m_env, QStringLiteral("Return"));

    const QString history = m_home.documents() + QStringLiteral("/history.json");
    std::optional<Attempt> attempt;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            attempt = fileAttempt(history);
            return attempt && !attempt->result.isListening();
        },
        60000))
        << m_app.readAll().toStdString();
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(attempt->result.match());
    EXPECT_EQ(attempt->result.match()->title, kTitle);
    EXPECT_EQ(windowCount(m_env), windows);
}

// The desktop entry's "listen" action on a cold start: the request waits for the window, which then
// listens once. The listen link from a later start while it listens starts no second run.
TEST_F(ApplicationWindow, AColdStartAskedToListenListensOnceTheWindowIsUp)
{
    const QString log = m_home.documents() + QStringLiteral("/log.txt");
    const auto shortcutLines = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("launched from the listen shortcut")) : 0;
    };
    const quint32 window = startProgram({ QStringLiteral("--listen") });
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shortcutLines() >= 1; }, 10000));
    const QImage listening = shoot(QStringLiteral("app-listening-cold-start-dark"));
    // Listening on the listen tab darkens the window.
    EXPECT_LT(qGray(listening.pixel(listening.width() / 2, listening.height() - 20)), 90);
    EXPECT_EQ(shortcutLines(), 1);

    EXPECT_EQ(secondStart({ QStringLiteral("murvane://listen") }, QDir::rootPath()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shortcutLines() == 2; }, 10000));
    QTest::qWait(1000);

    // Quitting ends the one run; the history holds one microphone attempt.
    ASSERT_TRUE(signalProgram(m_app, SIGTERM)) << "the program is not running";
    ASSERT_TRUE(m_app.waitForFinished(20000));
    EXPECT_EQ(m_app.exitCode(), 0) << m_app.readAll().toStdString();
    int runs = 0;
    for (const Attempt &attempt : AttemptStore::load(m_home.documents() + QStringLiteral("/history.json")))
        runs += attempt.source == AudioSourceKind::microphone ? 1 : 0;
    EXPECT_EQ(runs, 1);
}

// Where the quiet line's grey text (darker than the light window's background) lies in `area`;
// empty when there is none.
QRect textBounds(const QImage &image, const QRect &area)
{
    QRect bounds;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            if (qGray(image.pixel(x, y)) < 170)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The background indexing's quiet line in the window: how far it is (files done of files found),
// then what it did, beside the tab bar at any window size, never under it, and gone after a while.
// The catalogue tool's stand-in speaks as the tool does into a pipe and ends when the test says.
TEST_F(ApplicationWindow, TheIndexingLineShowsHowFarItIsAndWhatItDid)
{
    QDir().mkpath(m_home.home() + QStringLiteral("/Music"));
    const QString tool = m_home.root.filePath(QStringLiteral("catalogue-tool.sh"));
    const QString go = m_home.root.filePath(QStringLiteral("go"));
    {
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral(R"sh(#!/bin/sh
echo "murvane-catalogue: the catalogue is damaged: /c: its table of contents is damaged (no table 'meta')" >&2
echo '{"event":"rebuilding","reason":"damaged","keptIn":"/c.old-1","files":120,"detail":"/c"}'
echo '{"event":"reading","files":120,"unchanged":0}'
i=0; while [ $i -lt 40 ]; do i=$((i+1)); echo "{\"event\":\"added\",\"path\":\"/m/song$i.flac\"}"; done
n=0; while [ ! -e '%1' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done
while [ $i -lt 120 ]; do i=$((i+1)); echo "{\"event\":\"added\",\"path\":\"/m/song$i.flac\"}"; done
echo '{"event":"summary","added":120,"updated":0,"unchanged":0,"skipped":0,"removed":0}'
)sh")
                         .arg(go)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_env.insert(QStringLiteral("MURVANE_CATALOGUE_TOOL"), tool);
    const quint32 window = startProgram();
    ASSERT_NE(window, 0u);

    // The tab bar (four buttons of 96, 4 apart, padded by 5) is centred at the window's foot; the
    // line sits left of it: the area of the line and that of the bar.
    auto areas = [](const QSize &size) {
        const int barLeft = size.width() / 2 - 203;
        return std::pair { QRect(0, size.height() - 80, barLeft, 80), QRect(barLeft, size.height() - 70, 406, 70) };
    };
    // "Rebuilding the damaged catalogue… 40 of 120 files": one line, longer than the first
    // "Indexing your music…".
    QImage progress;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            progress = screenshot(m_env, window, QStringLiteral("app-indexing-progress-light"));
            const QRect text = textBounds(progress, areas(progress.size()).first);
            return text.width() > 180 && text.height() < 18;
        },
        15000));
    const auto [line, bar] = areas(progress.size());

    // The result, two lines beside the bar and nothing of it under the bar.
    QFile(go).open(QIODevice::WriteOnly);
    QImage result;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            result = screenshot(m_env, window, QStringLiteral("app-indexing-result-light"));
            return textBounds(result, line).height() > 18;
        },
        15000));
    EXPECT_EQ(result.copy(bar), progress.copy(bar));

    // At the smallest window it wraps beside the bar; after a while it goes.
    run(QStringLiteral("xdotool"), { QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(window),
                                       QStringLiteral("720"), QStringLiteral("520") },
        m_env, 5000);
    QImage small;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            small = screenshot(m_env, window, QStringLiteral("app-indexing-result-720x520-light"));
            return small.size() == QSize(720, 520) && textBounds(small, areas(small.size()).first).height() > 36;
        },
        15000));
    QImage gone;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            gone = screenshot(m_env, window, QStringLiteral("app-indexing-done-720x520-light"));
            return gone.size() == QSize(720, 520) && textBounds(gone, areas(gone.size()).first).isEmpty();
        },
        30000));
    EXPECT_EQ(gone.copy(areas(gone.size()).second), small.copy(areas(small.size()).second));

    // The note and the tool's own words are in the log.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile log(m_home.documents() + QStringLiteral("/log.txt"));
            return log.open(QIODevice::ReadOnly)
                && QString::fromUtf8(log.readAll())
                       .contains(QStringLiteral("catalogue: The catalogue was damaged; it was kept aside and rebuilt from its files: 120 songs added"));
        },
        5000));
}

// An index file written over while the program ran: a file handed to the window was saved as "No
// match". The attempt fails saying that the catalogue is being rebuilt; the window keeps the
// damaged catalogue aside, rebuilds it from its files, says so and logs it, and the song is found
// again.
TEST_F(ApplicationWindow, AFileIdentifiedAgainstADamagedCatalogueHasItRebuiltAndSaysSo)
{
    const QString song = catalogueSong(kTitle);
    const quint32 window = startProgram();
    ASSERT_NE(window, 0u);
    const QString history = m_home.documents() + QStringLiteral("/history.json");
    ASSERT_TRUE(DamagedIndex::damage(m_home.catalogue().toStdString()));

    auto newestFileAttempt = [&](qsizetype count) -> std::optional<Attempt> {
        QList<Attempt> files;
        for (const Attempt &attempt : AttemptStore::load(history))
            if (attempt.source == AudioSourceKind::file && attempt.result.kind() != Attempt::Result::Kind::listening)
                files.append(attempt);
        return files.size() >= count ? std::optional<Attempt>(files.first()) : std::nullopt;
    };
    EXPECT_EQ(secondStart({ song }, m_home.root.path()), 0);
    std::optional<Attempt> attempt;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (attempt = newestFileAttempt(1)).has_value(); }, 60000)) << output();
    ASSERT_TRUE(attempt);
    EXPECT_TRUE(attempt->result.isFailed()) << attempt->result.message().toStdString();
    EXPECT_EQ(attempt->result.message(),
        QStringLiteral("The catalogue is damaged; it is being rebuilt from its files. Try again when that is done."));

    const QString note = QStringLiteral("The catalogue was damaged; it was kept aside and rebuilt from its files: 1 song added");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile log(m_home.documents() + QStringLiteral("/log.txt"));
            return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(QStringLiteral("catalogue: ") + note);
        },
        60000))
        << output();
    const QImage rebuilt = screenshot(m_env, window, QStringLiteral("app-catalogue-rebuilt-light"));
    EXPECT_GT(textBounds(rebuilt, QRect(0, rebuilt.height() - 80, rebuilt.width() / 2 - 203, 80)).height(), 18)
        << "the note is not on the window";
    EXPECT_EQ(QDir(m_home.root.path()).entryList({ QStringLiteral("catalogue.old-*") }, QDir::Dirs).size(), 1);

    // The catalogue made again answers.
    EXPECT_EQ(secondStart({ song }, m_home.root.path()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (attempt = newestFileAttempt(2)).has_value(); }, 60000)) << output();
    ASSERT_TRUE(attempt);
    ASSERT_TRUE(attempt->result.match()) << attempt->result.message().toStdString();
    EXPECT_EQ(attempt->result.match()->title, kTitle);
}

TEST_F(ApplicationWindow, SIGINTQuitsInOrder)
{
    startProgram();
    ASSERT_TRUE(signalProgram(m_app, SIGINT)) << "the program is not running";
    ASSERT_TRUE(m_app.waitForFinished(20000));
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0) << m_app.readAll().toStdString();
}

} // namespace
