// Shows the listen tab in a real window: saves a screenshot of one of its states, listens live to
// the computer's audio, or prints the frame figures of the listening visuals.
//
//   murvane_listen_viewer --state idle|listening|system|suggestions|pinned|matched|failed|file|drop
//                                 |problem|five|scrolled|stopped|arriving
//                         [--size WIDTHxHEIGHT] [--mini] [--scroll] --out FILE.png
//       problem: listening to the computer's audio with the silent-audio problem; five: five
//       suggestions; scrolled: those cards scrolled to their end; stopped: that run stopped while
//       scrolled (the ended attempt's row); arriving: the first suggestion a quarter second after it
//       came. --mini shows the window's toolbar and a song in the mini player; --scroll scrolls the
//       content to its end; --size sets the window (default 1280x800).
//   murvane_listen_viewer --live SECONDS --out FILE.png     (a real matcher on the computer's audio)
//   murvane_listen_viewer --bench SECONDS [--state NAME | --live 0] [--reduce-motion] [--hide NAME]
//       frames of the listening visuals: of a state fed with a made-up song (default "listening"),
//       or, with --live (its value unused), of a real matcher listening to the computer's audio
//       (play something into the default sink; bench/listen/run-bench.sh does it under the test
//       services).
#include "DesktopAppearance.h"
#include "ListenTabModel.h"
#include "Matcher.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>
#include <memory>
#include <cstdio>
#include <ctime>
#include <random>

Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

namespace {

QJsonObject song(int i)
{
    static const char *titles[] = { "Midnight Avenue", "Paper Lanterns", "Glass Harbour", "Northern Lights",
        "Slow Satellites", "Copper Rain", "Velvet Engine", "Open Water" };
    static const char *artists[] = { "Lumen Park", "The Quiet Hours", "Sora Vale", "Delta Frame",
        "Mira Kent", "Otis Bloom", "Nightfield", "Harbour Lights" };
    return { { "title", titles[i % 8] }, { "artist", artists[i % 8] }, { "matchOffset", 31.5 },
        { "secondsToMatch", 4.2 }, { "shazamID", QStringLiteral("cat-%1").arg(i) },
        { "confidence", 0.9 - 0.08 * i } };
}

QJsonArray candidates(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject { { "info", song(i) }, { "sightings", std::max(1, 6 - i) },
            { "score", 3.0 - 0.3 * i }, { "firstHeardAt", 4.0 + i }, { "lastHeardAt", 40.0 + 3 * i } });
    return list;
}

QJsonObject attempt(const QJsonObject &result, const QString &source, double seconds)
{
    return { { "id", "0D9F1E2A-3B4C-4D5E-8F60-718293A4B5C6" }, { "startedAt", "2026-12-31T13:05:07Z" },
        { "source", source }, { "secondsListened", seconds }, { "noMatchCount", 0 }, { "result", result } };
}

QVariantMap state(const QString &name)
{
    const QJsonObject listening { { "listening", QJsonObject {} } };
    QJsonObject a;
    QVariantMap map;
    if (name == "listening" || name == "system") {
        a = attempt(listening, name == "system" ? "Phone audio" : "Microphone", 7.4);
        map = { { "isListening", true }, { "activeSource", name == "system" ? "systemAudio" : "microphone" } };
    } else if (name == "suggestions") {
        a = attempt(listening, "Microphone", 42);
        a["candidates"] = candidates(2);
        map = { { "isListening", true }, { "activeSource", "microphone" } };
    } else if (name == "problem") {
        a = attempt(listening, "Phone audio", 9);
        map = { { "isListening", true }, { "activeSource", "systemAudio" },
            { "statusLine", "No sound is coming from this computer. Is something playing?" } };
    } else if (name == "five" || name == "scrolled") {
        a = attempt(listening, "Phone audio", 64);
        a["candidates"] = candidates(5);
        map = { { "isListening", true }, { "activeSource", "systemAudio" } };
    } else if (name == "stopped") {
        a = attempt(QJsonObject { { "matched", QJsonObject { { "_0", song(0) } } } }, "Phone audio", 64);
        a["candidates"] = candidates(5);
    } else if (name == "arriving") {
        a = attempt(listening, "Microphone", 12);
        a["candidates"] = candidates(1);
        map = { { "isListening", true }, { "activeSource", "microphone" } };
    } else if (name == "pinned") {
        a = attempt(listening, "Phone audio", 95);
        a["candidates"] = candidates(6);
        map = { { "isListening", true }, { "activeSource", "systemAudio" } };
    } else if (name == "matched") {
        a = attempt(QJsonObject { { "matched", QJsonObject { { "_0", song(0) } } } }, "Microphone", 18.3);
        a["candidates"] = candidates(3);
    } else if (name == "failed") {
        a = attempt(QJsonObject { { "failed", QJsonObject { { "_0", "The microphone stopped delivering sound." } } } },
            "Microphone", 3.1);
        map = { { "statusLine", "Could not start the microphone: the device is busy" } };
    } else if (name == "file") {
        a = attempt(listening, "File", 0);
        a["displayName"] = "Boiler Room set.mp4";
        a["deepSearchStatus"] = "Reading the file…";
        map = { { "isDeepSearching", true } };
    }
    if (!a.isEmpty())
        map.insert("attempt", QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
    return map;
}

double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Music-like test sound: a bass note on every beat at 120 bpm, a chord and a little noise.
std::vector<float> musicBuffer(double start, int samples, double rate, std::mt19937 &noise)
{
    std::normal_distribution<float> hiss(0, 0.02f);
    std::vector<float> out(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = start + i / rate;
        const double beat = std::fmod(t, 0.5);
        const double kick = std::exp(-beat * 18) * std::sin(2 * M_PI * 55 * t);
        const double chord = 0.15 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277 * t)
            + std::sin(2 * M_PI * 330 * t) + 0.5 * std::sin(2 * M_PI * 1760 * t));
        out[std::size_t(i)] = float(0.6 * kick + chord) + hiss(noise);
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("quenharbor"));
    app.setApplicationName(QStringLiteral("Murvane"));
    QCommandLineParser parser;
    const QCommandLineOption stateOption("state", "State to show.", "name", "idle");
    const QCommandLineOption outOption("out", "PNG file to write.", "file");
    const QCommandLineOption liveOption("live", "Listen live (for this many seconds, unless --bench).", "seconds");
    const QCommandLineOption benchOption("bench", "Measure frames for this many seconds.", "seconds");
    const QCommandLineOption reduceOption("reduce-motion", "Turn reduce motion on.");
    const QCommandLineOption darkOption("dark", "Dark appearance.");
    // Where the frame time goes: the same run with parts of the scene left out.
    const QCommandLineOption hideOption("hide", "Hide the items of this object name.", "name");
    const QCommandLineOption sizeOption("size", "Window size.", "WIDTHxHEIGHT", "1280x800");
    const QCommandLineOption miniOption("mini", "A song in the mini player.");
    const QCommandLineOption scrollOption("scroll", "Scroll the content to its end first.");
    parser.addOptions({ stateOption, outOption, liveOption, benchOption, reduceOption, darkOption, hideOption,
        sizeOption, miniOption, scrollOption });
    parser.process(app);

    QSettings settings;
    settings.setValue("reduceMotion", parser.isSet(reduceOption));
    settings.setValue("appearance", parser.isSet(darkOption) ? "dark" : "system");
    settings.sync();

    QTemporaryDir folder;
    ListenTabModel model;
    std::unique_ptr<Matcher> matcher;
    const bool live = parser.isSet(liveOption);
    if (live) {
        matcher = std::make_unique<Matcher>(folder.filePath("history.json"));
        matcher->setPreference(AudioSourceFactory::Preference::systemAudio);
        model.setMatcher(matcher.get());
    } else {
        // Frames are measured while listening unless another state is asked for.
        const QString name = parser.isSet(benchOption) && !parser.isSet(stateOption) ? QStringLiteral("listening")
                                                                                       : parser.value(stateOption);
        // The states reached through another are first shown as that one.
        const QString first = name == "drop"                             ? QStringLiteral("idle")
            : name == "scrolled" || name == "stopped"                    ? QStringLiteral("five")
            : name == "arriving"                                         ? QStringLiteral("listening")
                                                                         : name;
        model.preview(state(first));
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const QStringList size = parser.value(sizeOption).split(QLatin1Char('x'));
    engine.setInitialProperties({ { "model", QVariant::fromValue(&model) },
        { "width", size.value(0).toInt() > 0 ? size.value(0).toInt() : 1280 },
        { "height", size.value(1).toInt() > 0 ? size.value(1).toInt() : 800 },
        { "showsMiniPlayer", parser.isSet(miniOption) } });
    engine.load(QUrl(QStringLiteral("qrc:/listen/ListenScene.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "murvane_listen_viewer: the scene did not load\n");
        return 1;
    }

    // Reduce motion as the desktop would set it. GNOME's own setting, when the desktop answers,
    // replaces the stored one a moment after start, so it is kept on whatever that answer says.
    if (parser.isSet(reduceOption)) {
        const int type = qmlTypeId("Murvane.Screens", 1, 0, "DesktopAppearance");
        if (auto *appearance = engine.singletonInstance<DesktopAppearance *>(type)) {
            appearance->setReduceMotion(true);
            QObject::connect(appearance, &DesktopAppearance::reduceMotionChanged, appearance,
                [appearance] { appearance->setReduceMotion(true); });
        }
    }
    QTimer::singleShot(500, &app, [&] {
        for (const QString &name : parser.values(hideOption))
            for (QObject *item : window->findChildren<QObject *>(name))
                item->setProperty("visible", false);
    });

    // A synthetic song feeds the visuals of the preview states, 20 buffers a second.
    std::mt19937 noise(7);
    double fed = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, &app, [&] {
        model.sound()->analyze(musicBuffer(fed, 2205, 44100, noise), 44100, -1);
        fed += 0.05;
    });
    if (!live && model.isListening())
        feeder.start(50);

    const QString out = parser.value(outOption);
    auto save = [&] {
        const QImage image = window->grabWindow();
        const bool saved = !image.isNull() && image.save(out);
        if (!saved)
            std::fprintf(stderr, "murvane_listen_viewer: cannot save %s\n", qPrintable(out));
        std::printf("status %s\n", qPrintable(model.statusLine()));
        // Where the content ends above the bottom stack, for the checks of the pictures.
        if (QObject *tab = window->findChild<QObject *>(QStringLiteral("listenTab")))
            std::printf("inset %g\n", tab->property("bottomInset").toDouble());
        app.exit(saved ? 0 : 1);
    };

    if (parser.isSet(benchOption)) {
        const double seconds = parser.value(benchOption).toDouble();
        QElapsedTimer wall;
        wall.start();
        qint64 frames = 0;
        qint64 lastFrame = -1;
        qint64 longest = 0;
        double cpuStart = 0;
        std::atomic<bool> started = false;
        // What one frame costs from the scene's synchronisation to its swap, on whichever thread
        // the render loop draws: the headroom left below the 16.7 ms of 60 frames a second.
        std::mutex costLock;
        std::vector<double> costs;
        std::atomic<qint64> frameStart = -1;
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [&] { frameStart = wall.nsecsElapsed(); }, Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                const qint64 begun = frameStart.exchange(-1);
                if (!started || begun < 0)
                    return;
                const std::lock_guard lock(costLock);
                costs.push_back(double(wall.nsecsElapsed() - begun) / 1e6);
            },
            Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
            const qint64 now = wall.nsecsElapsed();
            if (!started)
                return;
            if (lastFrame >= 0)
                longest = std::max(longest, now - lastFrame);
            lastFrame = now;
            ++frames;
        });
        // Begin after the first second (two with a real matcher, which starts after 0.3 s), once
        // the scene has settled.
        const int settle = live ? 2000 : 1000;
        qint64 begin = 0;
        if (live)
            QTimer::singleShot(300, &app, [&] { matcher->start(); });
        QTimer::singleShot(settle, &app, [&] {
            begin = wall.nsecsElapsed();
            cpuStart = threadSeconds();
            started = true;
        });
        QTimer::singleShot(int(settle + seconds * 1000), &app, [&] {
            started = false;
            const double elapsed = double(wall.nsecsElapsed() - begin) / 1e9;
            const double cpu = threadSeconds() - cpuStart;
            std::vector<double> sorted;
            {
                const std::lock_guard lock(costLock);
                sorted = costs;
            }
            std::sort(sorted.begin(), sorted.end());
            const auto at = [&](double q) {
                return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
            };
            QStringList hidden = parser.values(hideOption);
            std::printf("listen visuals (%s%s%s): %.1f frames/s, GUI thread CPU %.0f %%, longest frame %.1f ms; "
                        "frame cost median %.1f ms, 95th %.1f ms, most %.1f ms (%lld frames in %.1f s)\n",
                live ? "real matcher on computer audio" : "made-up song",
                parser.isSet(reduceOption) ? ", reduce motion" : "",
                hidden.isEmpty() ? "" : qPrintable(QStringLiteral(", without ") + hidden.join(QStringLiteral(", "))),
                double(frames) / elapsed, 100 * cpu / elapsed, double(longest) / 1e6, at(0.5), at(0.95),
                sorted.empty() ? 0.0 : sorted.back(), frames, elapsed);
            if (live)
                std::printf("status %s\n", qPrintable(model.statusLine()));
            app.exit(0);
        });
        return app.exec();
    }

    if (live) {
        QTimer::singleShot(300, &app, [&] { matcher->start(); });
        QTimer::singleShot(int(parser.value(liveOption).toDouble() * 1000), &app, save);
    } else {
        // A few frames after the window first shows, so the effects and the visuals have drawn;
        // a drag starts only over a window on screen.
        const QString name = parser.value(stateOption);
        const bool drop = name == "drop";
        const int settle = model.isListening() ? 1500 : 600;
        auto shown = std::make_shared<QMetaObject::Connection>();
        *shown = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&, shown, drop, settle, name] {
            QObject::disconnect(*shown);
            if (drop)
                QTimer::singleShot(100, window, [window] { QMetaObject::invokeMethod(window, "showDrop"); });
            if (name == "scrolled" || name == "stopped") {
                // The cards scrolled to their end; stopped there for "stopped".
                QTimer::singleShot(settle, window, [&, window, name] {
                    QMetaObject::invokeMethod(window, "scrollToEnd");
                    QTimer::singleShot(600, &app, [&, name] {
                        if (name == "stopped") {
                            model.preview(state(name));
                            QTimer::singleShot(1200, &app, save);
                        } else {
                            save();
                        }
                    });
                });
            } else if (name == "arriving") {
                QTimer::singleShot(settle, &app, [&] {
                    model.preview(state(QStringLiteral("arriving")));
                    QTimer::singleShot(250, &app, save);
                });
            } else if (parser.isSet(scrollOption)) {
                QTimer::singleShot(settle, window, [&, window] {
                    QMetaObject::invokeMethod(window, "scrollToEnd");
                    QTimer::singleShot(600, &app, save);
                });
            } else {
                QTimer::singleShot(settle, &app, save);
            }
        });
    }
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "murvane_listen_viewer: timed out\n");
        app.exit(1);
    });
    return app.exec();
}
