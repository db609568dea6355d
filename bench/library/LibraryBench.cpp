// Figures of the library tab over a large library served by the stand-in site.
// Usage: murvane_library_bench [--tracks N] [--scroll-seconds S] [--searches K]
#include "LibraryHarness.h"
#include "LibraryListRules.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QPointer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "murvane_library_bench: %s\n", qPrintable(why));
    return 1;
}

// Resident memory of this process in MiB (the stand-in site runs in a process of its own).
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop until the window has swapped one frame after `ready` became true; the time
// of that swap in ms of `clock`, or -1 after `timeoutMs`.
double frameAfter(QQuickWindow *window, const QElapsedTimer &clock, const std::function<bool()> &ready,
    int timeoutMs)
{
    // The render thread emits frameSwapped; the queued calls may still arrive after the
    // disconnection, so their state lives as long as they do.
    struct State {
        bool armed = false;
        double drawnAt = -1;
    };
    const auto state = std::make_shared<State>();
    const QElapsedTimer start = clock;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [state, start] {
        if (state->armed && state->drawnAt < 0)
            state->drawnAt = double(start.nsecsElapsed()) / 1e6;
    });
    LibraryHarness::waitFor(
        [&] {
            if (!state->armed && ready()) {
                state->armed = true;
                window->requestUpdate();
            }
            return state->drawnAt >= 0;
        },
        timeoutMs);
    QObject::disconnect(connection);
    return state->drawnAt;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption tracksOption("tracks", "Tracks in the library.", "count", "10000");
    const QCommandLineOption scrollOption("scroll-seconds", "Seconds of scrolling.", "seconds", "5");
    const QCommandLineOption searchesOption("searches", "Search keystrokes to time.", "count", "6");
    parser.addOptions({ tracksOption, scrollOption, searchesOption });
    parser.addHelpOption();
    parser.process(app);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int count = std::max(1, parser.value(tracksOption).toInt());
    const double scrollSeconds = std::max(1.0, parser.value(scrollOption).toDouble());
    const int searches = std::max(1, parser.value(searchesOption).toInt());

    LibraryHarness harness;
    if (!harness.start([&](const QUrl &base) { return LibraryHarness::generatedSeed(base, count); }))
        return fail(harness.errorString());
    const double rssBefore = residentMiB();

    // The stand-in's own share: the whole list as the first reload asks for it.
    {
        QNetworkAccessManager network;
        QUrl url = harness.site().baseUrl();
        url.setPath(QStringLiteral("/api/tracks"));
        QNetworkRequest request(url);
        request.setRawHeader("Cookie", "mrv_session=" + LibraryHarness::sessionToken().toUtf8());
        QElapsedTimer answer;
        answer.start();
        QNetworkReply *reply = network.get(request);
        LibraryHarness::waitFor([&] { return reply->isFinished(); }, 60000);
        const qint64 bytes = reply->readAll().size();
        std::printf("the stand-in answers the whole list in %lld ms (%.1f MB)\n", answer.elapsed(), double(bytes) / 1e6);
        reply->deleteLater();
    }

    // Opening the tab: from loading the scene (the tab reloads at once) to the first frame that
    // shows track rows.
    QElapsedTimer clock;
    clock.start();
    if (!harness.show())
        return fail(harness.errorString());
    QQuickWindow *window = harness.window();
    const double exposedAt = double(clock.nsecsElapsed()) / 1e6;
    auto *list = qobject_cast<QQuickItem *>(harness.find(QStringLiteral("trackList")));
    if (!list)
        return fail(QStringLiteral("no track list in the scene"));
    LibraryModel *library = harness.library();
    const double firstRowsAt = frameAfter(
        window, clock,
        [&] {
            QQuickItem *first = nullptr;
            return list->property("count").toInt() > 0
                && QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0))
                && first != nullptr;
        },
        60000);
    if (firstRowsAt < 0)
        return fail(QStringLiteral("no rows were drawn within a minute"));
    if (!LibraryHarness::waitFor([&] { return !library->isLoading(); }, 60000))
        return fail(QStringLiteral("the library did not finish loading"));
    LibraryHarness::settle(1500); // the debounced second reload and the artwork settle
    const int listed = list->property("count").toInt();
    const double rssLoaded = residentMiB();
    std::printf("library of %d tracks (%d listed)\n", count, listed);
    std::printf("open tab to first rows drawn: %.0f ms (window shown after %.0f ms)\n", firstRowsAt, exposedAt);

    // Scrolling: the list moves a fixed step every frame, as a steady fling would, so each frame
    // creates or reuses rows; the figures are frames per second and the longest frame.
    {
        const double step = 24; // px per frame, about 1 440 px/s at 60 frames/s
        struct Scroll {
            QElapsedTimer clock;
            qint64 frames = 0;
            qint64 last = -1;
            std::vector<double> gaps;
            bool running = true;
        };
        const auto scroll = std::make_shared<Scroll>();
        QPointer<QQuickItem> view = list;
        QPointer<QQuickWindow> shown = window;
        const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [scroll, view, shown, step] {
            if (!scroll->running || !view || !shown)
                return;
            const qint64 now = scroll->clock.nsecsElapsed();
            if (scroll->last >= 0)
                scroll->gaps.push_back(double(now - scroll->last) / 1e6);
            scroll->last = now;
            ++scroll->frames;
            const double originY = view->property("originY").toDouble();
            const double end = originY + view->property("contentHeight").toDouble() - view->height();
            double y = view->property("contentY").toDouble() + step;
            if (y > end)
                y = originY;
            view->setProperty("contentY", y);
            shown->requestUpdate();
        });
        scroll->clock.start();
        window->requestUpdate();
        LibraryHarness::settle(int(scrollSeconds * 1000));
        scroll->running = false;
        QObject::disconnect(connection);
        const double elapsed = double(scroll->clock.nsecsElapsed()) / 1e9;
        const double longest = scroll->gaps.empty() ? 0 : *std::max_element(scroll->gaps.begin(), scroll->gaps.end());
        std::printf("scrolling: %.1f frames/s, median frame %.1f ms, longest frame %.1f ms (%lld frames in %.1f s, "
                    "%.0f px per frame)\n",
            double(scroll->frames) / elapsed, median(scroll->gaps), longest, scroll->frames, elapsed, step);
    }
    const double rssScrolled = residentMiB();
    std::printf("resident memory: %.0f MiB before the tab, %.0f MiB with the library shown, %.0f MiB after scrolling\n",
        rssBefore, rssLoaded, rssScrolled);

    // Search keystrokes: each key typed into the search field, until the first frame that shows
    // the answer for the new text. This includes the screen's wait for the typing to settle.
    list->setProperty("contentY", list->property("originY"));
    auto *input = qobject_cast<QQuickItem *>(harness.find(QStringLiteral("searchInput")));
    if (!input)
        return fail(QStringLiteral("no search field in the scene"));
    input->forceActiveFocus();
    // "Track 1", "Track 12", ... : each key narrows the answer, so each answer differs.
    const QString typed = QStringLiteral("Track 1234567890");
    std::vector<double> latencies;
    for (int i = 0; i < searches && i < typed.size(); ++i) {
        if (i == 0) {
            // "Track" and a blank: one settled search first.
            for (const QChar key : typed.left(6))
                QTest::keyClick(window, key.toLatin1());
            // Past the wait for typing to settle, then until that reload has answered.
            LibraryHarness::settle(LibraryListRules::kReloadDelayMs + 150);
            LibraryHarness::waitFor([&] { return !library->isLoading(); }, 30000);
            LibraryHarness::settle(300);
        }
        const QString want = typed.left(7 + i);
        const auto answered = std::make_shared<bool>(false);
        const auto connection = QObject::connect(library, &LibraryModel::tracksChanged, window, [answered, library, want] {
            *answered = library->search() == want;
        });
        QElapsedTimer key;
        key.start();
        QTest::keyClick(window, want.back().toLatin1());
        const double drawn = frameAfter(window, key, [&] { return *answered; }, 30000);
        QObject::disconnect(connection);
        if (drawn < 0)
            return fail(QStringLiteral("no answer for the search \"%1\"").arg(want));
        latencies.push_back(drawn);
        std::printf("search \"%s\": %.0f ms to %lld rows drawn\n", qPrintable(want), drawn,
            qlonglong(library->tracks().size()));
        LibraryHarness::settle(400);
    }
    std::printf("search keystroke to new rows drawn: median %.0f ms, worst %.0f ms (the screen waits %d ms "
                "for typing to settle)\n",
        median(latencies), *std::max_element(latencies.begin(), latencies.end()), LibraryListRules::kReloadDelayMs);
    return 0;
}
