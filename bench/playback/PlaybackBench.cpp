// Figures of playback as the user meets it: how long from "play" until the sound is on the sink
// (a local file in the source player, a served preview through the lookup), and how long the GUI
// thread is held up at worst while a preview plays and a full track's state is polled.
#include "DevSiteProcess.h"
#include "PreviewLookup.h"
#include "PreviewPlayer.h"
#include "QMediaPlayerEngine.h"
#include "SessionCookie.h"
#include "SinkListener.h"
#include "SiteSpotifyRemote.h"
#include "SourcePlayer.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr int kRuns = 5;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool waitFor(const std::function<bool()> &check, std::chrono::milliseconds bound)
{
    return SinkListener::waitFor(check, pump, bound);
}

void report(const char *what, std::vector<double> values, const char *unit)
{
    if (values.empty()) {
        out() << what << ": no figure (nothing was heard)\n";
        return;
    }
    std::sort(values.begin(), values.end());
    out() << what << ": median " << values[values.size() / 2] << " " << unit << ", min " << values.front() << ", max "
          << values.back() << " (" << values.size() << " runs)\n";
    out().flush();
}

double millisecondsSince(SinkListener::Clock::time_point start, SinkListener::Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Plays `start` and measures until `frequency` is first heard; stops with `stop`. How long the
// start call itself held the GUI thread goes to `held`.
std::optional<double> timeToSound(SinkListener &listener, double frequency, const std::function<void()> &start,
                                  const std::function<void()> &stop, std::vector<double> &held)
{
    waitFor([] { return false; }, std::chrono::milliseconds(300)); // let the sink settle
    listener.clear();
    const auto begun = SinkListener::Clock::now();
    start();
    held.push_back(millisecondsSince(begun, SinkListener::Clock::now()));
    std::optional<SinkListener::Clock::time_point> onset;
    waitFor([&] { return (onset = listener.toneOnset(frequency)).has_value(); }, std::chrono::seconds(10));
    stop();
    if (!onset)
        return std::nullopt;
    return millisecondsSince(begun, *onset);
}

// The longest gaps between the ticks of a 5 ms timer on the GUI thread over `span`.
void measureStalls(const char *what, std::chrono::milliseconds span)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<double> gaps;
    qint64 last = clock.nsecsElapsed();
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back(double(now - last) / 1e6);
        last = now;
    });
    ticks.start();
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
    ticks.stop();
    std::sort(gaps.begin(), gaps.end());
    if (gaps.empty())
        return;
    out() << what << ": longest gap between 5 ms ticks " << gaps.back() << " ms, 99th percentile "
          << gaps[gaps.size() * 99 / 100] << " ms, median " << gaps[gaps.size() / 2] << " ms (" << gaps.size()
          << " ticks)\n";
    out().flush();
}

// A preview player that looks previews up at `service`, without a remote.
std::unique_ptr<PreviewPlayer> servedPreviews(QNetworkAccessManager *network, QUrl service)
{
    return std::make_unique<PreviewPlayer>(
        QMediaPlayerEngine::factory(),
        [network, service](MatchInfo info) { return PreviewLookup::previewURL(std::move(info), network, service); },
        nullptr, PreviewPlayer::PollTiming{});
}

// The seed's one catalogue song.
MatchInfo toneSong()
{
    MatchInfo song;
    song.title = QStringLiteral("Tone");
    song.artist = QStringLiteral("Bench");
    song.appleMusicID = QStringLiteral("1");
    return song;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!SinkListener::serverRuns()) {
        out() << "needs the sound server: run it through scripts/with-services.sh\n";
        return 1;
    }

    const QJsonObject seed{
        {"users", QJsonArray{QJsonObject{{"id", "u1"}, {"name", "Bench"}}}},
        {"sessions", QJsonArray{QJsonObject{{"token", "tok-bench"}, {"user", "u1"}}}},
        {"catalogue", QJsonArray{QJsonObject{{"appleMusicId", "1"}, {"artist", "Bench"}, {"title", "Tone"},
                                             {"previewTone", 1000}, {"previewSeconds", 30}}}},
    };
    DevSiteProcess site(seed);
    if (!site.start()) {
        out() << "the stand-in site did not start: " << site.errorString() << "\n";
        return 1;
    }
    qputenv("MURVANE_SITE_URL", site.baseUrl().toString().toUtf8());
    SinkListener listener;
    if (!listener.start()) {
        out() << "cannot record the speakers' monitor\n";
        return 1;
    }
    QNetworkAccessManager network;
    const QUrl service = site.baseUrl();

    // A local file in the source player.
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("tone.wav"));
    TestAudio::writeWav(wav.toStdString(), TestAudio::tone(700, 5, 44100), 44100);
    SourcePlayer source(QMediaPlayerEngine::factory());
    std::vector<double> local;
    std::vector<double> localHeld;
    for (int run = 0; run < kRuns; ++run) {
        if (auto ms = timeToSound(
                listener, 700,
                [&] { source.load(QUrl::fromLocalFile(wav), QStringLiteral("tone.wav"), false, {}, {}, {}); },
                [&] { source.close(); }, localHeld))
            local.push_back(*ms);
    }
    report("play to sound, local file (source player)", local, "ms");
    report("GUI thread held by the load call, local file", localHeld, "ms");

    // A served preview, looked up each time (a fresh player has no cached address).
    std::vector<double> served;
    std::vector<double> servedHeld;
    for (int run = 0; run < kRuns; ++run) {
        const std::unique_ptr<PreviewPlayer> preview = servedPreviews(&network, service);
        const MatchInfo song = toneSong();
        if (auto ms = timeToSound(
                listener, 1000, [&] { preview->play(song); }, [&] { preview->close(); }, servedHeld))
            served.push_back(*ms);
    }
    report("play to sound, served preview (lookup and stream)", served, "ms");
    report("GUI thread held by the play call, served preview (until the lookup is sent)", servedHeld, "ms");

    // The engine's own start of a served address, without the lookup: what toggle() holds.
    std::vector<double> streamed;
    std::vector<double> streamedHeld;
    const QUrl toneFile = service.resolved(QUrl(QStringLiteral("/previews/1.wav")));
    for (int run = 0; run < kRuns; ++run) {
        const std::unique_ptr<PreviewPlayer> preview = servedPreviews(&network, service);
        if (auto ms = timeToSound(
                listener, 1000, [&] { preview->toggle(toneFile); }, [&] { preview->close(); }, streamedHeld))
            streamed.push_back(*ms);
    }
    report("play to sound, served preview address (stream only)", streamed, "ms");
    report("GUI thread held by the start of the stream", streamedHeld, "ms");

    // Stalls: nothing playing; then a preview playing while a full track is polled ten times a
    // second (ten times the application's rate, to load the GUI thread more).
    measureStalls("GUI thread, idle", std::chrono::seconds(3));
    site.cannedReply(QJsonObject{{"method", "POST"}, {"path", "/api/tracks/lib-1/play"}, {"status", 200}, {"body", QJsonObject{}}});
    site.cannedReply(QJsonObject{{"method", "GET"}, {"path", "/api/player"}, {"status", 200},
                                 {"body", QJsonObject{{"track", QJsonObject{{"id", "sp-1"}}}, {"isPlaying", true},
                                                      {"progressMs", 1000}, {"durationMs", 200000}}}});
    site.cannedReply(QJsonObject{{"method", "POST"}, {"path", "/api/player"}, {"status", 200}, {"body", QJsonObject{}}});
    SiteAPI api(&network, []() -> QCoro::Task<QList<QNetworkCookie>> {
        const auto cookie = SessionCookie::make(QStringLiteral("tok-bench"));
        co_return cookie ? QList<QNetworkCookie>{*cookie} : QList<QNetworkCookie>{};
    });
    PreviewPlayer::PollTiming fast;
    fast.interval = 0.1;
    PreviewPlayer full(QMediaPlayerEngine::factory(), PreviewLookup::function(&network),
                       std::make_shared<SiteSpotifyRemote>(api), fast);
    MatchInfo track;
    track.title = QStringLiteral("Full");
    track.artist = QStringLiteral("Bench");
    full.playFull(track, QStringLiteral("lib-1"), QStringLiteral("sp-1"));
    waitFor([&] { return full.isRemote(); }, std::chrono::seconds(5));
    const std::unique_ptr<PreviewPlayer> preview = servedPreviews(&network, service);
    const MatchInfo song = toneSong();
    preview->play(song);
    waitFor([&] { return preview->progress()->currentTime() > 0.2; }, std::chrono::seconds(5));
    const int pollsBefore = site.requestLog().size();
    measureStalls("GUI thread, preview playing and remote polled every 0.1 s", std::chrono::seconds(5));
    out() << "requests answered meanwhile: " << (site.requestLog().size() - pollsBefore) << " (remote mode "
          << (full.isRemote() ? "still on" : "ended") << ")\n";
    preview->close();
    full.close();
    listener.stop();
    return 0;
}
