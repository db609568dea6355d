// Prints the audio layer's figures. Everything runs pinned to one core, the ffmpeg command line
// included, so the comparison is one core against one core.

#include "DeepSearch.h"
#include "FileIdentify.h"
#include "MediaFixtures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;

int g_core = 0;

// Programs run with an argument list, their output discarded, as the tests run them.
using MediaFixtures::run;

bool ffmpeg(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error" });
    return run(arguments) == 0;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Best of `rounds` wall-clock times: the least disturbed by other work on the machine.
double bestOf(int rounds, const std::function<void()> &work)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto started = Clock::now();
        work();
        best = std::min(best, seconds(Clock::now() - started));
    }
    return best;
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        path = std::filesystem::temp_directory_path() / ("murvane-bench-dsp-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// Music-like test material: a chord with vibrato over pink noise, stereo, at the given rate.
bool makeSource(const std::string &path, double duration, int rate, const std::vector<std::string> &codec)
{
    std::vector<std::string> arguments { "-f", "lavfi", "-i",
        "aevalsrc=0.2*sin(2*PI*(220+3*sin(2*PI*5*t))*t)+0.15*sin(2*PI*554*t)+0.1*sin(2*PI*1318*t)|"
        "0.2*sin(2*PI*330*t)+0.15*sin(2*PI*659*t)+0.1*sin(2*PI*2093*t):s="
            + std::to_string(rate) + ":d=" + std::to_string(duration),
        "-f", "lavfi", "-i", "anoisesrc=c=pink:a=0.05:r=" + std::to_string(rate) + ":d=" + std::to_string(duration),
        "-filter_complex", "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0", "-ac", "2" };
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    arguments.push_back(path);
    return ffmpeg(arguments);
}

// Peak resident memory of a child that decodes the file, less that of a child that does not.
long peakKilobytes(const std::string &path, bool decode)
{
    const pid_t child = fork();
    if (child == 0) {
        if (decode) {
            try {
                FileIdentify::loadAudio(path);
            } catch (...) {
                _exit(1);
            }
        }
        _exit(0);
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const double decodeSeconds = quick ? 60.0 : 300.0;
    const int rounds = quick ? 1 : 3;

    g_core = std::max(0, sched_getcpu());
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(g_core, &one);
    sched_setaffinity(0, sizeof one, &one);
    const std::string core = std::to_string(g_core);

    TempFolder folder;
    std::printf("murvane audio layer benchmark (one core: cpu %d)\n\n", g_core);

    struct Codec {
        const char *name;
        const char *file;
        int rate;
        std::vector<std::string> arguments;
    };
    const std::vector<Codec> codecs = {
        { "mp3 192k", "music.mp3", 44100, { "-c:a", "libmp3lame", "-b:a", "192k" } },
        { "aac 192k", "music.m4a", 44100, { "-c:a", "aac", "-b:a", "192k" } },
        { "flac", "music.flac", 44100, { "-c:a", "flac" } },
        { "opus 128k", "music.opus", 48000, { "-c:a", "libopus", "-b:a", "128k" } },
    };

    std::printf("Decode of %.0f s to 44.1 kHz mono float (best of %d)\n", decodeSeconds, rounds);
    std::printf("  %-10s %10s %12s %8s %12s\n", "codec", "ours s", "ffmpeg cli s", "ratio", "x real time");
    for (const Codec &codec : codecs) {
        const std::string path = (folder.path / codec.file).string();
        if (!makeSource(path, decodeSeconds, codec.rate, codec.arguments)) {
            std::printf("  %-10s could not be made\n", codec.name);
            continue;
        }
        std::uint32_t frames = 0;
        const double ours = bestOf(rounds, [&] { frames = FileIdentify::loadAudio(path)->frameLength(); });
        const double cli = bestOf(rounds, [&] {
            run({ "taskset", "-c", core, "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                "-i", path, "-map", "0:a:0", "-t", "300", "-ac", "1", "-ar", "44100", "-f", "f32le", "-y",
                "/dev/null" });
        });
        std::printf("  %-10s %10.3f %12.3f %8.2f %12.0f   (%u frames)\n", codec.name, ours, cli, ours / cli,
            decodeSeconds / ours, frames);
    }

    const std::string mp3 = (folder.path / "music.mp3").string();
    const long baseline = peakKilobytes(mp3, false);
    const long decoding = peakKilobytes(mp3, true);
    std::printf("\nPeak memory of a %.0f s mp3 decode: %.1f MB above a process that does not decode "
                "(%.1f MB of it the sample buffer)\n",
        decodeSeconds, (decoding - baseline) / 1024.0, decodeSeconds * 44100 * 4 / 1048576.0);

    // The render input: the first 12 s of the decoded mp3, as deep search cuts it.
    const PcmBufferPtr window = DeepSearch::window(FileIdentify::loadAudio(mp3));
    const double windowSeconds = window->duration();
    std::printf("\nRender of a %.0f s window at each variant (best of %d)\n", windowSeconds, rounds);
    std::printf("  %-14s %10s %12s\n", "variant", "ms", "x real time");
    double tempoTotal = 0.0;
    double speedTotal = 0.0;
    for (const DeepSearch::Variant &variant : DeepSearch::variants()) {
        const double time = bestOf(rounds, [&] { DeepSearch::render(window, variant); });
        (variant.kind == DeepSearch::Variant::Kind::tempo ? tempoTotal : speedTotal) += time;
        std::printf("  %-14s %10.1f %12.0f\n", variant.description().c_str(), time * 1000, windowSeconds / time);
    }
    std::printf("  all 8 tempo variants %.2f s, all 8 speed variants %.3f s\n", tempoTotal, speedTotal);

    std::printf("\nTempo engines of Rubber Band, mean over the 8 tempo factors\n");
    const struct {
        const char *name;
        DeepSearch::TempoEngine engine;
    } engines[] = {
        { "R2 (faster)", DeepSearch::TempoEngine::faster },
        { "R3 (finer)", DeepSearch::TempoEngine::finer },
        { "R3 short window", DeepSearch::TempoEngine::finerShortWindow },
    };
    for (const auto &engine : engines) {
        double total = 0.0;
        for (std::size_t i = 0; i < 8; ++i) {
            total += bestOf(rounds, [&] { DeepSearch::render(window, DeepSearch::variants()[i], engine.engine); });
        }
        std::printf("  %-16s %8.1f ms per window %8.0f x real time%s\n", engine.name, total / 8 * 1000,
            windowSeconds / (total / 8), engine.engine == DeepSearch::kTempoEngine ? "   (used)" : "");
    }
    return 0;
}
