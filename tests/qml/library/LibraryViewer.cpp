// Shows one state of the library screens in a real window and saves what the window shows.
// Usage: murvane_library_viewer STATE OUTPUT.png [--dark] [--size=WIDTHxHEIGHT]
// STATE: empty, full, searching, error, notice, sheet, mini-audio, mini-video, mini-preview,
// profile-menu.
#include "LibraryHarness.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

// Runs the library screens on a LibraryHarness, which supplies the seeded site, the window and the
// models, and drives them into one named state for a picture. The state name is compared twice:
// before the window is shown, to choose the seed, a canned reply or a music file, and after the
// library has loaded, to search, click, open or play something. Between the two, a wait holds
// everything until loading has ended in either statistics or an error. Each failure that is
// checked prints one line to standard error and ends the run with exit code 1 before a picture is
// saved.
Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

namespace {

// Returns the exit code, so main can report and leave in one statement.
int fail(const QString &why)
{
    std::fprintf(stderr, "murvane_library_viewer: %s\n", qPrintable(why));
    return 1;
}

// Blocks until ffmpeg ends. False covers a program that cannot start, a run over 60 seconds and a
// non-zero exit code. With -y an existing output file is overwritten instead of ffmpeg asking
// about it.
bool ffmpeg(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y") } + arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Sends a real mouse click to the middle of the item, in window coordinates: a 40 by 20 item whose
// corner is at (100, 10) is clicked at (120, 20). A null target, or one that is not a visual item,
// is passed over silently.
void click(QQuickWindow *window, QObject *target)
{
    auto *item = qobject_cast<QQuickItem *>(target);
    if (!item)
        return;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Qt's own options, such as -platform, are already taken out here. STATE and OUTPUT are read
    // by position, so they must come before --dark and --size, which may follow in either order.
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return fail(QStringLiteral("usage: murvane_library_viewer STATE OUTPUT.png [--dark] [--size=WIDTHxHEIGHT]"));
    const QString state = arguments.at(1);
    const QString output = arguments.at(2);
    const bool dark = arguments.contains(QStringLiteral("--dark"));
    // The window's size, when not the scene's own (the main window's default and its minimum).
    QSize size;
    // "--size=800x600" loses its first 7 characters and splits into 800 and 600. A part that is
    // not a number becomes 0, and a wrong number of parts leaves the size at its invalid default;
    // isEmpty() catches both. Without the option the size stays invalid and the window is not
    // resized below.
    for (const QString &argument : arguments)
        if (argument.startsWith(QLatin1String("--size="))) {
            const QStringList parts = argument.mid(7).split(QLatin1Char('x'));
            if (parts.size() == 2)
                size = QSize(parts.at(0).toInt(), parts.at(1).toInt());
            if (size.isEmpty())
                return fail(QStringLiteral("bad size: ") + argument);
        }

    LibraryHarness harness;
    const bool started = harness.start([&](const QUrl &base) {
        QJsonObject seed = LibraryHarness::exampleSeed(base);
        if (state == QLatin1String("empty") || state == QLatin1String("error"))
            seed.insert(QStringLiteral("tracks"), QJsonArray {});
        return seed;
    });
    if (!started)
        return fail(harness.errorString());
    if (state == QLatin1String("error"))
        harness.site().cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
            { QStringLiteral("path"), QStringLiteral("/api/tracks") }, { QStringLiteral("status"), 500 } });

    // Holds the generated media. The folder is deleted when this object goes, so it has to outlive
    // playback and the saving of the picture.
    QTemporaryDir media;
    if (state == QLatin1String("mini-audio")) {
        // An owned track of the seed with a file in the music folder.
        QDir(media.path()).mkpath(QStringLiteral("Massive Attack"));
        if (!ffmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=330:duration=40"), media.filePath(QStringLiteral("Massive Attack/Teardrop.mp3")) }))
            return fail(QStringLiteral("ffmpeg could not make the audio file"));
        harness.setFolder(media.path());
    }
    if (!harness.show(dark))
        return fail(harness.errorString());
    if (state == QLatin1String("mini-audio"))
        harness.setFolder(media.path());

    LibraryModel *library = harness.library();
    // An error counts as loaded too: the "error" state gets its 500 reply here and would otherwise
    // wait out the 20 seconds and fail.
    if (!LibraryHarness::waitFor([&] { return !library->isLoading() && library->stats().has_value() ? true
                                                 : !library->isLoading() && library->error().has_value(); },
            20000))
        return fail(QStringLiteral("the library did not load"));
    QQuickWindow *window = harness.window();
    if (size.isValid()) {
        window->resize(size);
        if (!LibraryHarness::waitFor([&] { return window->size() == size; }, 10000))
            return fail(QStringLiteral("the window did not take the size asked for"));
    }

    if (state == QLatin1String("searching")) {
        // The wait ends at exactly three rows, so this number depends on how many tracks of the
        // example seed match "daft".
        library->setSearch(QStringLiteral("daft"));
        LibraryHarness::waitFor([&] { return library->tracks().size() == 3; }, 10000);
    } else if (state == QLatin1String("notice")) {
        emit harness.notifier()->libraryChanged(QStringLiteral("Added 2 files to your music folder."), false);
    } else if (state == QLatin1String("sheet")) {
        QObject *list = harness.find(QStringLiteral("libraryList"));
        QMetaObject::invokeMethod(list, "openSheet", Q_ARG(QVariant, QStringLiteral("trk-3")));
        LibraryHarness::settle(300);
        // The links resolve in a moment; the picture shows them resolved.
        QObject *sheet = harness.find(QStringLiteral("trackSheet"));
        Q_UNUSED(sheet)
        LibraryHarness::settle(1200);
    } else if (state == QLatin1String("mini-audio")) {
        QObject *list = harness.find(QStringLiteral("libraryList"));
        QObject *controller = list ? list->property("controller").value<QObject *>() : nullptr;
        // invokeMethod finds a method by its name and argument types: play takes a QString, while
        // openSheet above takes a QVariant. Changing a parameter's type in the called method means
        // changing Q_ARG here.
        QMetaObject::invokeMethod(controller, "play", Q_ARG(QString, QStringLiteral("trk-6")));
        if (!LibraryHarness::waitFor([&] { return harness.source()->isPlaying(); }, 15000))
            return fail(QStringLiteral("the library file did not play"));
        LibraryHarness::settle(1500);
    } else if (state == QLatin1String("mini-video")) {
        const QString clip = media.filePath(QStringLiteral("Concert clip.mp4"));
        // Makes a test picture with a tone, 20 seconds long. Even if the wait for playback used
        // all its 15 seconds, the 2.4 seconds of settling after it would end before the clip does.
        if (!ffmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=25:duration=20"),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=20"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-shortest"), clip }))
            return fail(QStringLiteral("ffmpeg could not make the video file"));
        harness.source()->load(QUrl::fromLocalFile(clip), QStringLiteral("Concert clip.mp4"), false, std::nullopt,
            std::nullopt, std::nullopt);
        if (!LibraryHarness::waitFor([&] { return harness.source()->isPlaying() && harness.source()->hasVideo(); }, 15000))
            return fail(QStringLiteral("the video did not play"));
        LibraryHarness::settle(1500);
    } else if (state == QLatin1String("mini-preview")) {
        MatchInfo song;
        song.title = QStringLiteral("Blue Monday");
        song.artist = QStringLiteral("New Order");
        // The path begins with a slash, so a trailing one is dropped from the base address;
        // otherwise the two would join as "//artwork".
        song.artworkURL = QUrl(harness.site().baseUrl().toString(QUrl::StripTrailingSlash) + QStringLiteral("/artwork/blue-monday.svg"));
        harness.preview()->play(song);
        if (!LibraryHarness::waitFor([&] { return harness.preview()->isPlaying(); }, 15000))
            return fail(QStringLiteral("the preview did not play"));
        LibraryHarness::settle(1500);
    } else if (state == QLatin1String("profile-menu")) {
        // The profile arrives on its own time, so it is awaited before the click on the account
        // menu.
        LibraryHarness::waitFor([&] { return harness.auth()->profile().has_value(); }, 10000);
        LibraryHarness::settle(300);
        click(window, harness.find(QStringLiteral("accountMenu")));
    }
    // The states without a branch above, such as "full" and "empty", settle only here; for the
    // profile menu this is the time it has to open.
    LibraryHarness::settle(900);
    if (!harness.save(output))
        return fail(QStringLiteral("cannot save ") + output);
    return 0;
}
