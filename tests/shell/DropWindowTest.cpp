// Files dragged onto the real program's window from another program, the way a file manager offers
// them: a helper process (FileDragSource) offers file URLs in an X drag, driven with xdotool on an X
// server of the test's own, once without and once with a window manager. On the listen tab the
// first dropped file is identified, on the library tab every file goes into the music folder and to
// the site, on the history and local-folder tabs the drop is refused and nothing happens. Sources
// that keep running after the drag (a file manager) and sources that end as soon as their drag
// ends are both used. While a drag hovers over a tab that takes drops its placeholder shows under
// the toolbar, and it goes when the drag ends. Each hover is photographed into build/screenshots/.
//
// The program, its home, the site and the X server come from ProgramWindowTest; the window's
// placement, the tab selection by its look and the drag itself are this test's own.
#include "AttemptStore.h"
#include "ProgramWindowTest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace ShellTest;

const QString kTitle = QStringLiteral("Harbour Lights");
const QString kArtist = QStringLiteral("Mira Kent");

// Where the two windows lie on the screen: apart, so that neither covers the other
// whatever the window manager stacks on top.
const QPoint kProgramAt(270, 0);
const QPoint kSourceAt(20, 300);
// The window's own menu bar across the top of its content.
const int kMenuBarHeight = 40;

// The placeholder's dashed frame is drawn in the accent colour 16 points in from the window's
// left edge; nothing else of a tab is drawn there in that colour.
bool accentColoured(QRgb p)
{
    return qBlue(p) - qRed(p) > 110 && qGreen(p) < 180;
}

// Accent pixels in the four columns from `left` on.
int frameColumnPixels(const QImage &image, int left)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = left; x < left + 4; ++x)
            count += image.valid(x, y) && accentColoured(image.pixel(x, y)) ? 1 : 0;
    return count;
}

bool placeholderShows(const QImage &image)
{
    return !image.isNull() && frameColumnPixels(image, 16) > 200;
}

// The placeholder laid out for the window's present size: its frame's right edge too lies 16
// points in from the window's edge.
bool placeholderFits(const QImage &image)
{
    return placeholderShows(image) && frameColumnPixels(image, image.width() - 20) > 200;
}

// The highest row of the frame's top edge under the menu bar, left of the window's middle: the
// first row with a dash (a run of accent pixels; text has coloured fringes, but no runs); -1 when
// there is none.
int frameTop(const QImage &image)
{
    for (int y = kMenuBarHeight; y < image.height() / 2; ++y) {
        int run = 0;
        for (int x = 50; x < 300; ++x) {
            run = accentColoured(image.pixel(x, y)) ? run + 1 : 0;
            if (run >= 10)
                return y;
        }
    }
    return -1;
}

// The sharpest step in brightness between neighbouring pixels of a band: text drawn crisp has
// steps of a hundred and more; what the placeholder's material blurs has none.
int sharpestStep(const QImage &image, const QRect &band)
{
    int sharpest = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x < band.right(); ++x)
            sharpest = std::max(sharpest, std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y))));
    return sharpest;
}

// The band of the placeholder between its frame's top edge and its symbol, inside the frame.
QRect upperBand(const QImage &image)
{
    const int top = frameTop(image) + 8;
    return QRect(QPoint(40, top), QPoint(image.width() - 40, std::min(top + 150, image.height() / 2 - 100)));
}

// The lowest row of the title block ("Murvane" and its version line) at the toolbar's leading
// side, under the window's menu bar: the lowest text pixel there.
int titleBottom(const QImage &image)
{
    int bottom = -1;
    for (int y = kMenuBarHeight; y < 160; ++y)
        for (int x = 16; x < 110; ++x)
            if (qGray(image.pixel(x, y)) < 170)
                bottom = y;
    return bottom;
}

// The helper that offers files in a drag.
class DragSource {
public:
    bool start(const QProcessEnvironment &env, const QStringList &files, bool exitsAfterDrop)
    {
        m_process.setProcessEnvironment(env);
        m_output.clear();
        m_process.start(QStringLiteral(MURVANE_FILE_DRAG_SOURCE),
            exitsAfterDrop ? QStringList { QStringLiteral("--exit-after-drop") } + files : files);
        return m_process.waitForStarted(5000) && waitFor("ready", 10000);
    }
    ~DragSource()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }
    // Waits until the helper printed `line`.
    bool waitFor(const QByteArray &line, int ms)
    {
        return QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.split('\n').contains(line);
            },
            ms);
    }
    bool printed(const QByteArray &line)
    {
        m_output += m_process.readAllStandardOutput();
        return m_output.split('\n').contains(line);
    }
    // The action the drop's target took, once the drag has ended ("" when it did not end).
    QString action(int ms)
    {
        return awaitLine(ms, [](const QByteArray &line) {
            const bool action = line == "copy" || line == "move" || line == "link" || line == "ignore";
            return action ? QString::fromLatin1(line) : QString();
        });
    }
    // What the drop's target said when it had finished with the drop ("accepted copy", "refused",
    // ...; "" when it said nothing in time).
    QString finished(int ms)
    {
        return awaitLine(ms, [](const QByteArray &line) {
            return line.startsWith("finished ") ? QString::fromLatin1(line.mid(9)) : QString();
        });
    }

private:
    // What `pick` makes of the last line the helper printed that it makes anything of, waiting up
    // to `ms` for one; "" when none came.
    QString awaitLine(int ms, const std::function<QString(const QByteArray &)> &pick)
    {
        QString found;
        const bool came = QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                for (const QByteArray &line : m_output.split('\n'))
                    if (const QString picked = pick(line); !picked.isEmpty())
                        found = picked;
                return !found.isEmpty();
            },
            ms);
        return came ? found : QString();
    }

    QProcess m_process;
    QByteArray m_output;
};

struct DropOutcome {
    QString action;
    // What the window told the source when it had finished with the drop, as a file manager reads
    // it: "accepted copy" for a drop it took. Heard by a source that keeps running after its drag.
    QString finished;
    // Whether the window read the drag's data from its source once more after the drag ended (a
    // source that has ended by then answers nothing, and the window waits for it).
    bool readAfterDrag = false;
    // The window while the drag hovered over it, and after the drag ended.
    QImage hover;
    QImage after;
    bool placeholderGone = false;
};

class DropWindow : public ProgramWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    // Bare: an X server with no window manager at all. Openbox: the test X servers' window manager
    // on it, which frames, places and stacks the windows.
    DropWindow()
        : ProgramWindowTest(GetParam() ? PrivateDisplay::WindowManager::openbox : PrivateDisplay::WindowManager::none)
    {
    }

    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_x = std::make_unique<XConnection>(m_display.name());
        ASSERT_TRUE(m_x->isValid()) << "the test's X server cannot be reached";
        if (GetParam())
            ASSERT_TRUE(m_x->hasWindowManager()) << "openbox does not manage the display";
        else
            ASSERT_FALSE(m_x->hasWindowManager()) << "the bare X server has a window manager";
        ASSERT_TRUE(m_site.reseed(DevSiteProcess::exampleSeed(m_site.baseUrl())));
        signIn(QStringLiteral("dev-token-ada"));
    }

    // A song of `seconds` made from `seed`, in the format of `name`'s extension, tagged.
    QString makeSong(const QString &name, std::uint32_t seed, double seconds, const QString &title)
    {
        QDir().mkpath(m_home.root.filePath(QStringLiteral("Downloads")));
        const QString song = m_home.root.filePath(QStringLiteral("Downloads/") + name);
        makeTaggedSong(m_home.root.filePath(name + QStringLiteral(".wav")), song, seed, seconds, title, kArtist);
        return song;
    }

    // Places the window and gives it `size`; where its own area then lies on the screen: m_frame.
    void placeWindow(QSize size)
    {
        xdotool(m_env, { QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(m_window),
                           QString::number(size.width()), QString::number(size.height()) });
        xdotool(m_env, { QStringLiteral("windowmove"), QString::number(m_window), QString::number(kProgramAt.x()),
                           QString::number(kProgramAt.y()) });
        ASSERT_TRUE(QTest::qWaitFor([&] { return (m_frame = m_x->geometry(m_window)).size() == size; }, 10000))
            << "the window did not take its place";
    }

    QImage shot(const QString &name = QString())
    {
        return screenshot(m_env, m_window, name.isEmpty() ? QStringLiteral("window-drop-probe") : name);
    }

    // The middle of the tab bar's button `index`: the bar of four 96-point buttons, 4 apart, sits
    // centred at the bottom of the window.
    QPoint tabButton(int index) const { return QPoint(m_frame.width() / 2 - 150 + 100 * index, m_frame.height() - 35); }

    // Selects a tab as the user does, and waits until the bar shows it selected (its symbol and
    // title in the accent colour).
    bool selectTab(int index)
    {
        click(tabButton(index));
        return QTest::qWaitFor(
            [&] {
                const QImage image = shot();
                int tinted = 0;
                const QPoint middle = tabButton(index);
                for (int y = middle.y() - 15; y <= middle.y() + 15; ++y)
                    for (int x = middle.x() - 25; x <= middle.x() + 25; ++x)
                        tinted += image.valid(x, y) && accentColoured(image.pixel(x, y)) ? 1 : 0;
                return tinted > 30;
            },
            5000);
    }

    // Drags `files` from a new helper onto the middle of the window and drops them there. While it
    // hovers, the window is photographed as `name` (and, given `narrow`, once more at the window's
    // smallest size, as `name`-720).
    DropOutcome drop(const QStringList &files, bool sourceExits, bool takesDrops, const QString &name, bool narrow = false)
    {
        DropOutcome outcome;
        DragSource source;
        if (!source.start(m_env, files, sourceExits)) {
            ADD_FAILURE() << "the drag source did not start";
            return outcome;
        }
        quint32 sourceWindow = 0;
        if (!QTest::qWaitFor([&] { return (sourceWindow = findWindow(m_env, QStringLiteral("^File drag source$"))) != 0; }, 10000)) {
            ADD_FAILURE() << "the drag source has no window";
            return outcome;
        }
        xdotool(m_env, { QStringLiteral("windowmove"), QString::number(sourceWindow), QString::number(kSourceAt.x()),
                           QString::number(kSourceAt.y()) });
        QRect sourceArea;
        const bool placed = QTest::qWaitFor(
            [&] {
                sourceArea = m_x->geometry(sourceWindow);
                return !sourceArea.isEmpty() && (sourceArea.topLeft() - kSourceAt).manhattanLength() < 60;
            },
            5000);
        if (!placed) {
            ADD_FAILURE() << "the drag source's window has no place";
            return outcome;
        }
        const QPoint from = sourceArea.topLeft() + QPoint(80, 60);
        xdotool(m_env, { QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()) });
        xdotool(m_env, { QStringLiteral("mousedown"), QStringLiteral("1") });
        if (!source.waitFor("dragging", 5000)) {
            xdotool(m_env, { QStringLiteral("mouseup"), QStringLiteral("1") });
            ADD_FAILURE() << "the press did not start a drag";
            return outcome;
        }
        // The pointer travels to the window in steps, as a hand moves it.
        const QPoint to = m_frame.topLeft() + QPoint(m_frame.width() / 2, m_frame.height() / 2 + 40);
        for (int step = 1; step <= 10; ++step) {
            const QPoint at = from + (to - from) * step / 10;
            xdotool(m_env, { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
        }
        // Whether the placeholder showed is read from the pictures afterwards.
        if (takesDrops) {
            (void)QTest::qWaitFor(
                [&] {
                    xdotool(m_env, { QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("1"), QStringLiteral("0") });
                    outcome.hover = shot();
                    return placeholderShows(outcome.hover);
                },
                8000);
        } else {
            // Nothing is to appear: the placeholder is looked for over the time it takes to fade in.
            (void)QTest::qWaitFor(
                [&] {
                    outcome.hover = shot();
                    return placeholderShows(outcome.hover);
                },
                1500);
        }
        outcome.hover = shot(name);
        if (narrow) {
            placeWindow(QSize(720, 520));
            (void)QTest::qWaitFor(
                [&] {
                    const QImage image = shot();
                    return image.size() == QSize(720, 520) && placeholderFits(image);
                },
                5000);
            shot(name + QStringLiteral("-720"));
        }
        xdotool(m_env, { QStringLiteral("mouseup"), QStringLiteral("1") });
        outcome.action = source.action(10000);
        // A drop the window refused while the drag hovered is not dropped but left: nothing to hear.
        if (!sourceExits && takesDrops)
            outcome.finished = source.finished(10000);
        outcome.placeholderGone = QTest::qWaitFor([&] { return !placeholderShows(outcome.after = shot()); }, 5000);
        // The drop is handled once the placeholder has gone.
        outcome.readAfterDrag = source.printed("read after the drag");
        if (narrow)
            placeWindow(QSize(1000, 700));
        return outcome;
    }

    QList<Attempt> attempts() const { return AttemptStore::load(m_home.documents() + QStringLiteral("/history.json")); }

    // The attempt of the file `name`, once it has ended.
    std::optional<Attempt> endedAttempt(const QString &name, int ms) const
    {
        std::optional<Attempt> found;
        const bool ended = QTest::qWaitFor(
            [&] {
                for (const Attempt &attempt : attempts())
                    if (attempt.displayName == name && !attempt.result.isListening())
                        found = attempt;
                return found.has_value();
            },
            ms);
        return ended ? found : std::nullopt;
    }

    // The names of the files listed by the site's import requests, in order.
    QStringList importedNames()
    {
        QStringList names;
        for (const QJsonValue &value : m_site.requestLog()) {
            const QJsonObject entry = value.toObject();
            if (entry.value(QStringLiteral("method")).toString() != QStringLiteral("POST")
                || entry.value(QStringLiteral("path")).toString() != QStringLiteral("/api/files/scan-import"))
                continue;
            const QJsonObject body = QJsonDocument::fromJson(entry.value(QStringLiteral("body")).toString().toUtf8()).object();
            for (const QJsonValue &file : body.value(QStringLiteral("files")).toArray())
                names.append(file.toObject().value(QStringLiteral("filename")).toString());
        }
        return names;
    }

    QStringList musicFolderFiles() const
    {
        return QDir(m_home.documents() + QStringLiteral("/Murvane")).entryList(QDir::Files, QDir::Name);
    }

    int requests(const QString &method, const QString &path)
    {
        int count = 0;
        for (const QJsonValue &value : m_site.requestLog()) {
            const QJsonObject entry = value.toObject();
            count += entry.value(QStringLiteral("method")).toString() == method
                    && entry.value(QStringLiteral("path")).toString() == path
                ? 1
                : 0;
        }
        return count;
    }

    // Held for the whole test: where the windows lie, and whether a window manager has the display.
    std::unique_ptr<XConnection> m_x;
};

} // namespace

TEST_P(DropWindow, FilesDraggedFromAnotherProgramAreIdentifiedOrAddedByTab)
{
    const QString mode = GetParam() ? QStringLiteral("-wm") : QString();
    // The first song is in the user's catalogue, so its drop ends in a match and a card.
    const QString harbour = makeSong(QStringLiteral("harbour.ogg"), 11, 40.0, kTitle);
    QByteArray added;
    ASSERT_EQ(run(QStringLiteral(MURVANE_CATALOGUE_TOOL), { QStringLiteral("add"), harbour }, m_env, 60000, &added), 0)
        << added.toStdString();
    const QString second = makeSong(QStringLiteral("second.mp3"), 12, 20.0, QStringLiteral("Second"));
    const QString third = makeSong(QStringLiteral("third.flac"), 13, 20.0, QStringLiteral("Third"));
    ASSERT_TRUE(QDir().mkpath(m_home.documents() + QStringLiteral("/Murvane")));

    ASSERT_NE(startProgram(), 0u) << output();
    placeWindow(QSize(1000, 700));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests(QStringLiteral("GET"), QStringLiteral("/api/me")) >= 1; }, 10000))
        << "the signed-in window loads the profile";
    // The title block, to be left clear by the placeholder.
    const QImage idle = shot(QStringLiteral("window-drop-idle") + mode);
    const int title = titleBottom(idle);
    ASSERT_GT(title, kMenuBarHeight) << "the toolbar's title block is on screen";

    // Whether a drop was taken is told by what the program did with it, not by the action the
    // source reports: Qt's X11 drag source reports the last status the target sent while hovering,
    // and on a busy machine the drop can go before that status arrives (a taken drop was then
    // reported as "ignore"). A refused drop is never reported as taken, so that check stays. What
    // the window itself told the source at the end of the drop, which a file manager goes by, is
    // checked where the source lives on to hear it: a taken drop is accepted as a copy.
    // The listen tab identifies a dropped file, also when its source ended as the drag ended.
    const DropOutcome one = drop({ harbour }, true, true, QStringLiteral("window-drop-listen") + mode);
    EXPECT_TRUE(placeholderShows(one.hover)) << "no placeholder while the drag hovers over the listen tab";
    EXPECT_GT(frameTop(one.hover), title) << "the placeholder's frame crosses the toolbar";
    EXPECT_TRUE(one.placeholderGone) << "the placeholder stays after the drop";
    const std::optional<Attempt> identified = endedAttempt(QStringLiteral("harbour.ogg"), 60000);
    ASSERT_TRUE(identified) << "the dropped file was not identified";
    ASSERT_TRUE(identified->result.match());
    EXPECT_EQ(identified->result.match()->title, kTitle);

    // Several files from a file manager, over the card of that match: only the first is identified.
    const DropOutcome several = drop({ second, third }, false, true, QStringLiteral("window-drop-listen-card") + mode, true);
    EXPECT_TRUE(placeholderShows(several.hover));
    EXPECT_TRUE(several.placeholderGone);
    EXPECT_FALSE(several.readAfterDrag) << "the drop read the files again from a source that may have ended";
    EXPECT_EQ(several.finished.toStdString(), "accepted copy") << "what the window told the source";
    EXPECT_LT(sharpestStep(several.hover, upperBand(several.hover)), 40) << "the content shows through the placeholder";
    EXPECT_TRUE(endedAttempt(QStringLiteral("second.mp3"), 60000)) << "the first of several files was not identified";
    ASSERT_EQ(attempts().size(), 2);

    // The library tab adds every dropped file to the music folder and the site's library.
    ASSERT_TRUE(selectTab(2)) << "the library tab is not selected";
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests(QStringLiteral("GET"), QStringLiteral("/api/tracks")) >= 1; }, 10000))
        << "the library tab loads the library";
    const DropOutcome library = drop({ harbour }, true, true, QStringLiteral("window-drop-library") + mode);
    EXPECT_TRUE(placeholderShows(library.hover)) << "no placeholder while the drag hovers over the library tab";
    EXPECT_GT(frameTop(library.hover), title) << "the placeholder's frame crosses the toolbar";
    EXPECT_TRUE(library.placeholderGone);
    EXPECT_TRUE(QTest::qWaitFor([&] { return importedNames() == QStringList { QStringLiteral("harbour.ogg") }; }, 15000))
        << "the site was told " << importedNames().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(musicFolderFiles(), QStringList { QStringLiteral("harbour.ogg") });
    shot(QStringLiteral("window-drop-library-added") + mode);

    const DropOutcome libraryMany = drop({ second, third }, false, true, QStringLiteral("window-drop-library-list") + mode, true);
    EXPECT_TRUE(libraryMany.placeholderGone);
    EXPECT_FALSE(libraryMany.readAfterDrag) << "the drop read the files again from a source that may have ended";
    EXPECT_EQ(libraryMany.finished.toStdString(), "accepted copy") << "what the window told the source";
    EXPECT_LT(sharpestStep(libraryMany.hover, upperBand(libraryMany.hover)), 40) << "the rows show through the placeholder";
    EXPECT_TRUE(QTest::qWaitFor([&] { return importedNames().size() == 3; }, 15000));
    EXPECT_EQ(importedNames(),
        (QStringList { QStringLiteral("harbour.ogg"), QStringLiteral("second.mp3"), QStringLiteral("third.flac") }));
    EXPECT_EQ(musicFolderFiles(),
        (QStringList { QStringLiteral("harbour.ogg"), QStringLiteral("second.mp3"), QStringLiteral("third.flac") }));

    // The history and local-folder tabs take no drops: no placeholder, the drop is refused.
    for (const auto &[index, tabName] : { std::pair { 1, QStringLiteral("history") }, std::pair { 3, QStringLiteral("files") } }) {
        ASSERT_TRUE(selectTab(index)) << tabName.toStdString() << " is not selected";
        const DropOutcome refused = drop({ third }, index == 3, false, QStringLiteral("window-drop-") + tabName + mode);
        EXPECT_FALSE(placeholderShows(refused.hover)) << tabName.toStdString() << " shows a placeholder";
        EXPECT_EQ(refused.action, QStringLiteral("ignore")) << tabName.toStdString() << " took the drop";
    }
    // Nothing more was identified or added.
    EXPECT_EQ(attempts().size(), 2);
    EXPECT_EQ(importedNames().size(), 3);
    EXPECT_EQ(musicFolderFiles().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DropWindow, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Openbox" : "Bare"; });
