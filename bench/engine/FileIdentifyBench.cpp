// Drop-to-result of file identification against decoding alone, and the cost of a full variant
// stage, on one core. Songs are synthetic (the engine tests' generator), 5 minutes long, in a
// catalogue of five built here; the files are mp3 encoded by the ffmpeg command line.

#include "DeepSearch.h"
#include "DeepSearchMatch.h"
#include "EngineTestSupport.h"
#include "FileIdentify.h"
#include "FileWindowPlan.h"
#include "LocalCatalogueSession.h"
#include "Matcher.h"
#include "MatcherSearchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

constexpr double kSongSeconds = 300.0;
constexpr int kRepeats = 5;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeWav(const QString &path, const float *samples, std::size_t frames)
{
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t written = sf_writef_float(file, samples, static_cast<sf_count_t>(frames));
    sf_close(file);
    return written == static_cast<sf_count_t>(frames);
}

bool encodeMp3(const QString &wav, const QString &mp3)
{
    QProcess process;
    process.start("ffmpeg",
        { "-nostdin", "-y", "-loglevel", "error", "-i", wav, "-c:a", "libmp3lame", "-b:a", "192k",
            mp3 });
    return process.waitForFinished(300000) && process.exitCode() == 0;
}

PcmBufferPtr bufferOf(const std::vector<float> &samples)
{
    PcmBufferPtr buffer
        = PcmBuffer::make(DeepSearch::workingFormat, static_cast<std::uint32_t>(samples.size()));
    buffer->append(samples.data(), static_cast<std::uint32_t>(samples.size()));
    return buffer;
}

struct Run {
    double seconds = 0;
    QString status;
    QString variant;
};

Run identify(Matcher &matcher, const QString &path)
{
    const auto start = Clock::now();
    const std::optional<QUuid> id = matcher.beginFileAttempt("bench.mp3", "Reading the file…");
    if (!id)
        return {};
    // A blocking event loop, as the application's: a polling loop would take the core from the run.
    QEventLoop loop;
    QObject::connect(&matcher, &Matcher::isDeepSearchingChanged, &loop, [&] {
        if (!matcher.isDeepSearching())
            loop.quit();
    });
    matcher.identifyFile(path, "bench.mp3", *id);
    if (matcher.isDeepSearching())
        loop.exec();
    Run run;
    run.seconds = secondsSince(start);
    for (const Attempt &attempt : matcher.attempts()) {
        if (attempt.id != *id)
            continue;
        run.status = attempt.deepSearchStatus.value_or(attempt.result.message());
        if (const MatchInfo *info = attempt.result.match())
            run.variant = info->variant.value_or("-");
    }
    return run;
}

double decodeSeconds(const QString &path)
{
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        const PcmBufferPtr audio = FileIdentify::loadAudio(path.toStdString());
        times.push_back(secondsSince(start));
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    // --one-core: every figure for one core (the run's pool thread, the signature helpers,
    // decoding and rendering share it); otherwise the machine's cores.
    bool pinned = false;
    if (argc > 1 && std::string(argv[1]) == "--one-core") {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
    }

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    QCoreApplication application(argc, argv);

    std::printf(
        "file identification benchmark (%s)\n", pinned ? "pinned to one core" : "all cores");
    const QString catalogue = home.path() + "/catalogue";
    auto start = Clock::now();
    EngineTest::buildCatalogue(catalogue.toStdString(),
        { { "One", "Bench", 1 }, { "Two", "Bench", 2 }, { "Three", "Bench", 3 },
            { "Four", "Bench", 4 }, { "Five", "Bench", 5 } },
        kSongSeconds);
    std::printf(
        "catalogue of 5 songs x %.0f s built in %.1f s\n", kSongSeconds, secondsSince(start));

    // In the catalogue as it is; and 13 %% slower with the pitch kept, beyond the catalogue's own
    // tolerance, so that only the variant stage (at tempo x1.08) finds it.
    const std::vector<float> three = EngineTest::song(3, kSongSeconds);
    PcmBufferPtr slower = DeepSearch::render(
        bufferOf(EngineTest::song(4, kSongSeconds)), { DeepSearch::Variant::Kind::tempo, 0.87f });
    slower->setFrameLength(static_cast<std::uint32_t>(kSongSeconds * 44100));
    const QString firstPass = home.path() + "/first-pass.mp3";
    const QString variantStage = home.path() + "/variant-stage.mp3";
    if (!writeWav(home.path() + "/a.wav", three.data(), three.size())
        || !encodeMp3(home.path() + "/a.wav", firstPass)
        || !writeWav(home.path() + "/b.wav", slower->channel(0), slower->frameLength())
        || !encodeMp3(home.path() + "/b.wav", variantStage)) {
        std::fprintf(stderr, "cannot make the mp3 files (is ffmpeg installed?)\n");
        return 1;
    }

    Matcher::Environment environment;
    environment.catalogue = makeLocalCatalogueSessions(catalogue.toStdString());
    environment.recordingsFolder = home.path() + "/Recordings";
    Matcher matcher(home.path() + "/history.json", nullptr, environment);

    std::printf("\n%-28s %10s %10s %10s  %s\n", "file (300 s mp3)", "decode s", "result s", "added",
        "outcome");
    for (const auto &[name, path] : { std::pair { "song in the catalogue", firstPass },
             std::pair { "needs the variant stage", variantStage } }) {
        const double decode = decodeSeconds(path);
        std::vector<double> times;
        Run last;
        for (int i = 0; i < kRepeats; ++i) {
            last = identify(matcher, path);
            times.push_back(last.seconds);
        }
        const double result = median(times);
        std::printf("%-28s %10.3f %10.3f %9.1f%%  %s (variant %s)\n", name, decode, result,
            100.0 * (result - decode) / decode, last.status.toUtf8().constData(),
            last.variant.toUtf8().constData());
    }

    // Where a first pass spends its time, per 12 s window of the song in the catalogue.
    {
        const PcmBufferPtr audio = FileIdentify::loadAudio(firstPass.toStdString());
        const CatalogueSessionFactory sessions
            = makeLocalCatalogueSessions(catalogue.toStdString());
        double slicing = 0, signing = 0, asking = 0;
        const std::vector<double> starts = FileWindowPlan::starts(audio->duration());
        for (double windowStart : starts) {
            auto at = Clock::now();
            const PcmBufferPtr window
                = FileIdentify::slice(audio, windowStart, FileWindowPlan::kWindowSeconds);
            (void)FileIdentify::rms(*window);
            slicing += secondsSince(at);
            at = Clock::now();
            const Signature signature = DeepSearch::signature(*window);
            signing += secondsSince(at);
            at = Clock::now();
            (void)DeepSearch::match(signature, 2, sessions);
            asking += secondsSince(at);
        }
        const double n = static_cast<double>(starts.size());
        std::printf("\nper first-pass window: slice and level %.1f ms, signature %.1f ms, request "
                    "%.1f ms (%zu windows)\n",
            1000 * slicing / n, 1000 * signing / n, 1000 * asking / n, starts.size());
    }

    // A full variant stage: two 20 s windows at all sixteen variants, each rendered, signed and
    // asked, as when nothing matches.
    const PcmBufferPtr noise = bufferOf(EngineTest::song(99, 40.0));
    const CatalogueSessionFactory sessions = makeLocalCatalogueSessions(catalogue.toStdString());
    std::vector<double> stages;
    double renderTotal = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        start = Clock::now();
        double renders = 0;
        for (double windowStart : { 0.0, 20.0 }) {
            const PcmBufferPtr clip
                = FileIdentify::slice(noise, windowStart, FileWindowPlan::kClipSeconds);
            for (const DeepSearch::Variant &variant : DeepSearch::variants()) {
                const auto renderStart = Clock::now();
                // As the pipeline does: only the source of the 12 s the signature looks at.
                const PcmBufferPtr rendered
                    = DeepSearch::render(MatcherSearch::renderInput(clip, variant), variant);
                renders += secondsSince(renderStart);
                const Signature signature = DeepSearch::signature(*rendered);
                (void)DeepSearch::match(signature, 2, sessions);
            }
        }
        stages.push_back(secondsSince(start));
        renderTotal = renders;
    }
    std::printf("\nfull variant stage (32 renders of the 20 s windows, signatures, requests): %.3f "
                "s (renders alone %.3f s; goal < 5 s)\n",
        median(stages), renderTotal);
    return 0;
}
