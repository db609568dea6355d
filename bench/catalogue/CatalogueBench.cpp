// The catalogue's benchmark: builds a catalogue from the corpus, asks it windows made under every
// condition of the quality table and prints each figure beside its goal.
#include "BenchAudio.h"
#include "BenchLarge.h"
#include "Catalogue.h"
#include "DeepSearch.h"
#include "DeepSearchMatch.h"
#include "DeepSearchVariant.h"
#include "FileIndexer.h"
#include "SignatureGenerator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;
using BenchAudio::Samples;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kRate = 44100;
// 529200 samples, as audio is handled here as one channel at 44100 Hz.
constexpr std::size_t kWindow = 12 * kRate;

// One window to ask the catalogue, with the truth its answer is judged by. Both track indices
// count into `known`, and so into `indexed` and `tracks`, which keep the same order.
struct Query {
    std::string condition;
    Samples audio;
    int truth = -1; // catalogue track index, -1 for audio not in the catalogue
    int second = -1; // the other track of a crossfade
    double offset = 0.0; // seconds into the true track where the window starts
    std::string source; // the held-out file of a negative

    // The defaults describe a negative, so silence, noise and speech windows need just a condition
    // and their audio.
    Query(std::string c, Samples a, int t = -1, int s = -1, double o = 0.0, std::string from = {})
        : condition(std::move(c)), audio(std::move(a)), truth(t), second(s), offset(o), source(std::move(from))
    {
    }
};

// What one query gave. Empty `items` means no answer; the first item is the one judged as top-1.
struct Outcome {
    std::vector<MatchedMediaItem> items;
    double signatureMs = 0.0;
    double matchMs = 0.0;
};

// Each line read replaces the one before, so the result is the last line the script prints and
// earlier output is dropped. The result is empty if the script cannot be started or prints
// nothing; main checks that the folder exists.
std::string corpusFolder()
{
    std::string out;
    if (FILE *pipe = popen(("bash '" MURVANE_CORPUS_SCRIPT "'"), "r")) {
        char line[4096];
        while (fgets(line, sizeof line, pipe))
            out = line;
        pclose(pipe);
    }
    // Without this the path would end in the line break and the folder test in main would not find
    // it.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A window rendered by a command-line tool (rubberband, sox) from an excerpt of a catalogue track.
struct Render {
    std::string condition;
    std::string command;
    std::string output;
    int truth;
    // Start of the excerpt in the original track, in seconds. The window is cut from the very
    // beginning of the render, so this place holds at any tempo or speed.
    double offset;
};

// Runs the commands on a pool of threads and returns when the last one has ended. The atomic
// counter hands each index to exactly one thread. The result of a command is not kept: a failed
// render shows up when the caller decodes its output.
void runRenders(const std::vector<Render> &renders, unsigned threads)
{
    std::vector<std::thread> pool;
    std::atomic<std::size_t> next { 0 };
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < renders.size();)
                BenchAudio::run(renders[i].command);
        });
    for (auto &t : pool)
        t.join();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sorts its own copy, so the caller's values keep their order. The index is p percent of the size,
// cut to the last element: 11 values at 50 give index 5, the middle one, and 100 gives the
// highest. No values give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p / 100.0 * double(values.size())))];
}

// Prints one line of the final table. A missed goal shows as NO here and has no effect on the exit
// status.
void row(const std::string &measure, const std::string &figure, const std::string &goal, bool met)
{
    std::printf("| %-58s | %-24s | %-18s | %-4s |\n", measure.c_str(), figure.c_str(), goal.c_str(), met ? "yes" : "NO");
}

// Takes a share from 0 to 1, not a percentage: 0.995 prints as 99.5 %.
std::string pct(double v) { char b[32]; std::snprintf(b, sizeof b, "%.1f %%", 100.0 * v); return b; }
std::string num(double v, const char *unit) { char b[48]; std::snprintf(b, sizeof b, "%.2f %s", v, unit); return b; }

} // namespace

// Works in a fixed order: fetch the corpus, index it, make the query windows, ask them, judge the
// answers, then print the table. Later steps find a track by its position in `known`, so that list
// must not change once it is filled. Returns 1 if the corpus is missing and 0 otherwise, also when
// goals are missed.
int main(int argc, char **argv)
{
    // Line buffering lets progress appear line by line even when the output goes to a pipe or a
    // file, which would otherwise be written in large blocks.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // BenchLarge::run starts a copy of this program with these arguments. The test has to come
    // first, or the child would take the option for a scale and begin a whole benchmark of its
    // own.
    if (argc == 4 && std::string(argv[1]) == "--serve-queries")
        return BenchLarge::serveQueries(argv[2], argv[3]);
    // Multiplies the number of windows per condition. Text that is no number reads as 0 and is
    // raised to 0.1.
    const double scale = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 1.0;
    // MURVANE_BENCH_THREADS: fewer cores on a machine that others share.
    const char *threadsWanted = std::getenv("MURVANE_BENCH_THREADS");
    // Without a positive number in the variable, the count is that of the cores, held between 1
    // and 5. hardware_concurrency may return 0 when it cannot tell, hence the lower bound.
    const unsigned threads = threadsWanted && std::atoi(threadsWanted) > 0
        ? unsigned(std::atoi(threadsWanted))
        : std::max(1u, std::min(5u, std::thread::hardware_concurrency()));
    const std::string corpus = corpusFolder();
    if (corpus.empty() || !fs::is_directory(corpus)) {
        std::fprintf(stderr, "murvane-catalogue-bench: the corpus could not be fetched (see %s)\n", MURVANE_CORPUS_SCRIPT);
        return 1;
    }
    std::vector<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() == ".opus")
            files.push_back(entry.path().string());
    // Directory order is not defined. Sorting fixes which tracks are held out and which track each
    // random draw goes to, so that runs on the same corpus can be compared.
    std::sort(files.begin(), files.end());
    // Every sixth track is held out of the catalogue as audio it does not know.
    // The corpus holds remastered twins ("menu" and "menu_enhanced"): one composition and
    // recording, so either names the other rightly; twins are never held out.
    auto family = [](const std::string &path) {
        std::string stem = fs::path(path).stem().string();
        // Cuts from the marker to the end of the name. The folder and the extension are already
        // gone, so files with the same stem in different folders count as one family too.
        if (const auto at = stem.find("_enhanced"); at != std::string::npos)
            stem.erase(at);
        return stem;
    };
    std::map<std::string, int> familySize;
    for (const auto &f : files)
        ++familySize[family(f)];
    std::vector<std::string> known, unknown;
    // `single` advances only for tracks without a twin, because the family test stands before it
    // in the condition. Counting such tracks from 0, numbers 5, 11, 17 and so on are held out:
    // twelve of them give two held-out tracks, and fewer than six give none.
    for (std::size_t i = 0, single = 0; i < files.size(); ++i)
        (familySize[family(files[i])] == 1 && single++ % 6 == 5 ? unknown : known).push_back(files[i]);
    std::printf("corpus: %zu tracks in the catalogue, %zu held out (%s)\n", known.size(), unknown.size(), corpus.c_str());

    // The process number keeps the folders of benchmarks running side by side apart.
    const fs::path work = fs::temp_directory_path() / ("murvane-catalogue-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string tool = BenchLarge::copyOfProgram(MURVANE_CATALOGUE_TOOL, work.string());

    // --- indexing, decoding included, on `threads` cores ---
    std::vector<IndexedFile> indexed(known.size());
    std::atomic<std::size_t> nextFile { 0 };
    const auto indexStart = Clock::now();
    {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // Each thread writes only the slot whose index it drew, and the vector already has
                // its final size, so no lock is needed.
                for (std::size_t i; (i = nextFile++) < known.size();)
                    indexed[i] = indexFile(known[i], (work / "artwork").string());
            });
        for (auto &t : pool)
            t.join();
    }
    const double indexWall = seconds(Clock::now() - indexStart);
    double audioSeconds = 0.0;
    std::size_t landmarkTotal = 0;
    for (const auto &f : indexed) {
        audioSeconds += f.decodedSeconds;
        landmarkTotal += f.landmarks.size();
    }
    // Seconds of audio per second of wall time, shared among the threads: 36000 s of audio indexed
    // in 30 s on 4 threads gives 300. The time the last threads run alone counts as well.
    const double indexSpeedPerCore = audioSeconds / indexWall / threads;

    const std::string catalogueDir = (work / "catalogue").string();
    std::map<std::string, int> trackOfPath;
    {
        // The writer lives only in this block, so it is gone before the catalogue is opened for
        // reading below.
        auto writer = Catalogue::open(catalogueDir, Catalogue::Mode::write);
        std::vector<std::pair<TrackRecord, std::vector<Landmark>>> batch;
        for (std::size_t i = 0; i < indexed.size(); ++i) {
            batch.emplace_back(indexed[i].record, indexed[i].landmarks);
            // Answers name a track by its path. This map leads back to its index in `known`, which
            // is what the truth of a query holds.
            trackOfPath[indexed[i].record.path] = int(i);
        }
        writer->add(batch);
        writer->compact();
    }
    auto catalogue = Catalogue::open(catalogueDir, Catalogue::Mode::read);
    CatalogueStats stats = catalogue->stats();
    std::printf("catalogue: %.2f h of audio, %zu landmarks (%.1f per second), %llu bytes\n", audioSeconds / 3600.0,
        landmarkTotal, double(landmarkTotal) / audioSeconds, static_cast<unsigned long long>(stats.indexBytes));

    // --- the query windows ---
    std::vector<Samples> tracks(known.size());
    std::vector<Samples> held(unknown.size());
    {
        std::vector<std::thread> pool;
        std::atomic<std::size_t> next { 0 };
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // One counter runs over both lists. With 50 known tracks, index 53 is the fourth
                // held-out track and goes to held[3].
                for (std::size_t i; (i = next++) < known.size() + unknown.size();) {
                    if (i < known.size())
                        tracks[i] = BenchAudio::decode(known[i]);
                    else
                        held[i - known.size()] = BenchAudio::decode(unknown[i - known.size()]);
                }
            });
        for (auto &t : pool)
            t.join();
    }
    // The fixed seed makes the windows repeat from run to run. This one generator serves all
    // windows up to the negatives, so an extra draw anywhere changes each window made after it.
    std::mt19937 random(20240601);
    // Draws a start that leaves `needed` samples before the end. A 60 s track and a 12 s window
    // allow 0 to 48 s. Audio that is too short gives 0, and slice then returns what there is.
    auto randomStart = [&](const Samples &audio, std::size_t needed) {
        const std::size_t room = audio.size() > needed ? audio.size() - needed : 0;
        return std::uniform_int_distribution<std::size_t>(0, room)(random);
    };
    // At least one window is made however small the scale is: at 0.1, both 8 and 2 come out as 1.
    // At 2.5, a count of 1 becomes 3.
    auto perTrack = [&](double n) { return std::max(1, int(std::lround(n * scale))); };

    std::vector<Query> queries;
    // Babble: several voices of synthetic speech over each other.
    Samples babble;
    {
        const std::string texts[] = { "the quick brown fox jumps over the lazy dog while the band plays on",
            "please remember to bring the tickets and the keys when you come back tonight",
            "in the beginning there was only noise and then somebody started to sing",
            "numbers one two three four five six seven eight nine ten and back again" };
        int v = 0;
        for (const std::string &text : texts) {
            const std::string wav = (work / ("voice" + std::to_string(v) + ".wav")).string();
            BenchAudio::run("espeak-ng -s 150 -v en+m" + std::to_string(v + 1) + " -w '" + wav + "' '" + text + " " + text + "'");
            Samples voice;
            // A voice that cannot be decoded stays empty and adds nothing to the mix; the others
            // still count.
            try {
                voice = BenchAudio::decode(wav);
            } catch (...) {
            }
            // Comes before the test for an empty voice, so babble has its 24 s in any case. mix
            // takes an index modulo the length of the noise and could not work with an empty one.
            if (babble.empty())
                babble.assign(kWindow * 2, 0.0f);
            // Repeats the voice until the 24 s are full. Each voice starts 7919 samples, about
            // 0.18 s, further in than the one before, so that they do not run in step.
            for (std::size_t i = 0; i < babble.size() && !voice.empty(); ++i)
                babble[i] += voice[(i + std::size_t(v) * 7919) % voice.size()];
            ++v;
        }
    }

    for (std::size_t t = 0; t < tracks.size(); ++t) {
        // At scale 1 a track gets 8 unchanged windows here and 12 noisy ones below: 3 levels, 2
        // places each, with pink noise and with babble.
        for (int k = 0; k < perTrack(8); ++k) {
            const std::size_t start = randomStart(tracks[t], kWindow);
            queries.push_back({ "unchanged", BenchAudio::slice(tracks[t], start, kWindow), int(t), -1, double(start) / kRate });
        }
        for (double snr : { 10.0, 5.0, 0.0 }) {
            for (int k = 0; k < perTrack(2); ++k) {
                const std::size_t start = randomStart(tracks[t], kWindow);
                // Both kinds of noise are laid over the same passage, so a difference between them
                // comes from the noise and not from the music.
                Samples clean = BenchAudio::slice(tracks[t], start, kWindow);
                char name[64];
                // %g prints the levels as 10, 5 and 0. The final table looks conditions up by
                // exactly these names, so a change in the format has to be made there too.
                std::snprintf(name, sizeof name, "pink noise %g dB", snr);
                queries.push_back({ name, BenchAudio::mix(clean, BenchAudio::pinkNoise(kWindow, random), snr), int(t), -1,
                    double(start) / kRate });
                std::snprintf(name, sizeof name, "babble %g dB", snr);
                queries.push_back({ name, BenchAudio::mix(clean, babble, snr), int(t), -1, double(start) / kRate });
            }
        }
    }
    // Tempo (pitch kept) and speed changes rendered by the command-line tools on a longer excerpt.
    std::vector<Render> renders;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (double change : { 0.02, -0.02, 0.04, -0.04, 0.08, -0.08 })
            for (int k = 0; k < perTrack(1); ++k) {
                const double factor = 1.0 + change;
                const std::size_t start = randomStart(tracks[t], kWindow * 2);
                // Each round adds two renders, so the count is a fresh number each time: the first
                // round uses in-0, out-0 and out-1, the second begins with in-2.
                const std::string in = (work / ("in-" + std::to_string(renders.size()) + ".wav")).string();
                // 14.4 s of source are enough for the fastest change: played at 1.08 times the
                // speed they last 13.3 s, still more than the 12 s window.
                BenchAudio::writeWav(in, BenchAudio::slice(tracks[t], start, std::size_t(kWindow * 1.2)));
                char label[64];
                for (int kind = 0; kind < 2; ++kind) {
                    const std::string out = (work / ("out-" + std::to_string(renders.size()) + ".wav")).string();
                    // The plus flag gives labels such as "tempo +2 %" and "speed -8 %", the
                    // spelling the calls of `rate` use.
                    std::snprintf(label, sizeof label, "%s %+g %%", kind == 0 ? "tempo" : "speed", change * 100.0);
                    char command[1024];
                    if (kind == 0)
                        std::snprintf(command, sizeof command, "rubberband -q -T %.4f '%s' '%s'", factor, in.c_str(), out.c_str());
                    else
                        std::snprintf(command, sizeof command, "sox '%s' '%s' speed %.4f", in.c_str(), out.c_str(), factor);
                    renders.push_back({ label, command, out, int(t), double(start) / kRate });
                }
            }
    runRenders(renders, threads);
    for (const Render &r : renders) {
        // A tool that is missing or fails leaves no readable output and decode throws. The window
        // is then reported and left out of the counts instead of being scored as a wrong answer.
        try {
            queries.push_back({ r.condition, BenchAudio::slice(BenchAudio::decode(r.output), 0, kWindow), r.truth, -1, r.offset });
        } catch (...) {
            std::fprintf(stderr, "render failed: %s\n", r.command.c_str());
        }
    }
    // Equal-power crossfades across the window between two different catalogue tracks.
    for (int k = 0; k < perTrack(100) && tracks.size() > 1; ++k) {
        const std::size_t a = random() % tracks.size();
        // The second track may be drawn equal to the first; the next one is taken then, wrapping
        // at the end: with 10 tracks, 9 and 9 become 9 and 0. The loop condition asks for at least
        // two tracks, without which they could not differ.
        std::size_t b = random() % tracks.size();
        if (b == a)
            b = (a + 1) % tracks.size();
        const std::size_t sa = randomStart(tracks[a], kWindow);
        const std::size_t sb = randomStart(tracks[b], kWindow);
        Samples mixed(kWindow, 0.0f);
        for (std::size_t i = 0; i < kWindow; ++i) {
            // x runs from 0 to a quarter turn. The squares of cosine and sine add up to 1, so the
            // summed power of the two gains stays level; halfway both are about 0.71.
            const double x = double(i) / kWindow * M_PI / 2.0;
            const float va = sa + i < tracks[a].size() ? tracks[a][sa + i] : 0.0f;
            const float vb = sb + i < tracks[b].size() ? tracks[b][sb + i] : 0.0f;
            mixed[i] = float(std::cos(x) * va + std::sin(x) * vb);
        }
        // The truth is the track that fades out, and the offset belongs to it. The start in the
        // second track is not kept, so the place is not judged for crossfades.
        queries.push_back({ "crossfade", mixed, int(a), int(b), double(sa) / kRate });
    }
    // Negatives.
    for (std::size_t u = 0; u < held.size(); ++u)
        for (int k = 0; k < perTrack(40); ++k) {
            const std::size_t start = randomStart(held[u], kWindow);
            queries.push_back({ "negative: held-out track", BenchAudio::slice(held[u], start, kWindow), -1, -1,
                double(start) / kRate, fs::path(unknown[u]).filename().string() });
        }
    for (int k = 0; k < perTrack(20); ++k) {
        const std::size_t start = randomStart(babble, kWindow);
        queries.push_back({ "negative: speech", BenchAudio::slice(babble, start, kWindow) });
        queries.push_back({ "negative: noise", BenchAudio::pinkNoise(kWindow, random) });
        // White noise shares its condition name with the pink noise above, so that line of the
        // results counts two windows per round.
        Samples white(kWindow);
        std::normal_distribution<float> g(0.0f, 0.1f);
        for (float &s : white)
            s = g(random);
        queries.push_back({ "negative: noise", white });
    }
    for (int k = 0; k < perTrack(5); ++k)
        queries.push_back({ "negative: silence", Samples(kWindow, 0.0f) });
    // Large tempo changes (pitch kept) for the plain request, and windows at any tempo or speed
    // factor from 0.84 to 1.16 for the deep search; with their own random numbers, so that the
    // windows above stay the same from run to run.
    std::mt19937 wideRandom(20261231);
    struct WideQuery {
        std::string condition;
        Samples audio; // 12 s x 1.16 + 1 s: what the slowest variant's render is made from
        int truth;
    };
    std::vector<WideQuery> wide;
    {
        std::vector<Render> wideRenders;
        std::uniform_real_distribution<double> anyFactor(0.84, 1.16);
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            // Four fixed tempos and the four random factors below make eight windows per track.
            // The scale argument does not change this number.
            std::vector<std::pair<std::string, double>> plans = { { "tempo", 1.12 }, { "tempo", 0.88 }, { "tempo", 1.16 }, { "tempo", 0.84 } };
            // The two draws alternate between tempo and speed and come from the same generator as
            // the starts, so their order is part of what makes the windows repeat.
            for (int k = 0; k < 2; ++k) {
                plans.push_back({ "any tempo", anyFactor(wideRandom) });
                plans.push_back({ "any speed", anyFactor(wideRandom) });
            }
            for (const auto &[kind, factor] : plans) {
                const std::size_t room = tracks[t].size() > kWindow * 2 ? tracks[t].size() - kWindow * 2 : 0;
                const std::size_t start = std::uniform_int_distribution<std::size_t>(0, room)(wideRandom);
                const std::string in = (work / ("wide-in-" + std::to_string(wideRenders.size()) + ".wav")).string();
                const std::string out = (work / ("wide-out-" + std::to_string(wideRenders.size()) + ".wav")).string();
                // 18 s played at the fastest factor, 1.16, last about 15.5 s, which still covers
                // the 14.92 s kept from the render below.
                BenchAudio::writeWav(in, BenchAudio::slice(tracks[t], start, std::size_t(18.0 * kRate)));
                char command[1024];
                if (kind == "any speed")
                    std::snprintf(command, sizeof command, "sox '%s' '%s' speed %.4f", in.c_str(), out.c_str(), factor);
                else
                    std::snprintf(command, sizeof command, "rubberband -q -T %.4f '%s' '%s'", factor, in.c_str(), out.c_str());
                char label[64];
                // Rounding removes the small error of factor - 1, so 1.12 gives "tempo +12 %", the
                // name `wideRate` asks for.
                if (kind == "tempo")
                    std::snprintf(label, sizeof label, "tempo %+g %%", std::round((factor - 1.0) * 100.0));
                else
                    std::snprintf(label, sizeof label, "%s", kind.c_str());
                wideRenders.push_back({ label, command, out, int(t), double(start) / kRate });
            }
        }
        runRenders(wideRenders, threads);
        for (const Render &r : wideRenders) {
            try {
                wide.push_back({ r.condition, BenchAudio::slice(BenchAudio::decode(r.output), 0, std::size_t((12.0 * 1.16 + 1.0) * kRate)), r.truth });
            } catch (...) {
                std::fprintf(stderr, "render failed: %s\n", r.command.c_str());
            }
        }
    }
    std::printf("queries: %zu, and %zu at large tempo or speed changes\n", queries.size(), wide.size());

    // --- asking ---
    std::vector<Outcome> outcomes(queries.size());
    std::vector<Signature> signatures(queries.size());
    // Runs on one thread with no other work of the benchmark beside it, because the times taken
    // here are reported as those of one core.
    for (std::size_t i = 0; i < queries.size(); ++i) {
        auto buffer = PcmBuffer::make(DeepSearch::workingFormat, std::uint32_t(queries[i].audio.size()));
        buffer->append(queries[i].audio.data(), std::uint32_t(queries[i].audio.size()));
        // The clock starts after the buffer is filled, so copying the window is not counted in the
        // signature time.
        const auto t0 = Clock::now();
        signatures[i] = DeepSearch::signature(*buffer);
        const auto t1 = Clock::now();
        const CatalogueAnswer answer = catalogue->match(signatures[i]);
        const auto t2 = Clock::now();
        outcomes[i].signatureMs = seconds(t1 - t0) * 1000.0;
        outcomes[i].matchMs = seconds(t2 - t1) * 1000.0;
        if (answer)
            outcomes[i].items = answer->mediaItems;
        if (std::getenv("MURVANE_CATALOGUE_TRACE"))
            std::fprintf(stderr, "query %zu %s truth=%d second=%d\n", i, queries[i].condition.c_str(), queries[i].truth, queries[i].second);
    }

    // --- the large changes: the plain request, then (for the deep search) the variants in order ---
    struct WideOutcome {
        bool plainRight = false;
        bool deepRight = false;
        int variantsTried = 0;
    };
    std::vector<WideOutcome> wideOutcomes(wide.size());
    {
        // Checks the first item only, and in an order that matters: the path must exist and be in
        // the map before it is used as an index. A twin of the true track counts as right.
        auto rightFor = [&](const CatalogueAnswer &answer, int truth) {
            return answer && !answer->mediaItems.empty() && answer->mediaItems[0].path && trackOfPath.count(*answer->mediaItems[0].path)
                && family(known[std::size_t(trackOfPath[*answer->mediaItems[0].path])]) == family(known[std::size_t(truth)]);
        };
        // Copies the first `frames` samples, or fewer if the audio is shorter, into a buffer of
        // just that size.
        auto bufferOf = [](const Samples &audio, std::size_t frames) {
            frames = std::min(frames, audio.size());
            auto buffer = PcmBuffer::make(DeepSearch::workingFormat, std::uint32_t(frames));
            buffer->append(audio.data(), std::uint32_t(frames));
            return buffer;
        };
        std::vector<std::thread> pool;
        std::atomic<std::size_t> next { 0 };
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (std::size_t i; (i = next++) < wide.size();) {
                    const WideQuery &q = wide[i];
                    // The plain request sees only the first 12 s, like any other window; the rest
                    // of the audio is there for the variants.
                    CatalogueAnswer answer = catalogue->match(DeepSearch::signature(bufferOf(q.audio, kWindow)));
                    wideOutcomes[i].plainRight = rightFor(answer, q.truth);
                    // Fixed tempo windows end here, since the deep search is measured only on
                    // conditions that begin with "any".
                    if (q.condition.rfind("any", 0) != 0)
                        continue;
                    const auto &variants = DeepSearch::variants();
                    // Variants are tried in their listed order until one gives an answer, right or
                    // wrong; later ones are not asked. When the plain request has already
                    // answered, the loop is skipped and that answer is the one judged.
                    for (std::size_t v = 0; (!answer || answer->mediaItems.empty()) && v < variants.size(); ++v) {
                        // Takes as much source as the variant needs for 12 s, plus 1 s to spare:
                        // 14.92 s at factor 1.16 and 11.08 s at 0.84.
                        const auto source = bufferOf(q.audio, std::size_t((12.0 * double(variants[v].factor) + 1.0) * kRate));
                        answer = catalogue->match(DeepSearch::signature(DeepSearch::render(source, variants[v])));
                        wideOutcomes[i].variantsTried = int(v) + 1;
                    }
                    wideOutcomes[i].deepRight = rightFor(answer, q.truth);
                }
            });
        for (auto &t : pool)
            t.join();
    }
    std::map<std::string, std::pair<int, int>> wideTally; // condition: windows, right
    int deepWindows = 0, deepRight = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // The names refer into the map, so counting through them changes the entry, which is
        // created as 0 and 0 at its first use.
        auto &[n, r] = wideTally[wide[i].condition];
        ++n;
        r += wideOutcomes[i].plainRight ? 1 : 0;
        if (wide[i].condition.rfind("any", 0) == 0) {
            ++deepWindows;
            deepRight += wideOutcomes[i].deepRight ? 1 : 0;
        }
    }

    // --- figures ---
    struct Tally {
        int n = 0, right = 0, answered = 0, both = 0, falseAnswers = 0;
    };
    std::map<std::string, Tally> tally;
    std::vector<double> offsetErrors, signatureMs, matchMs;
    int confident = 0, confidentRight = 0;
    // The test for a negative index comes first, as -1 stands for "no such track" and must not
    // reach `known`. Twins share a family, so either one counts as the track.
    auto isTrack = [&](const MatchedMediaItem &item, int t) {
        return t >= 0 && item.path && trackOfPath.count(*item.path) && family(known[std::size_t(trackOfPath[*item.path])]) == family(known[std::size_t(t)]);
    };
    std::map<std::string, std::vector<double>> confidences;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query &q = queries[i];
        const Outcome &o = outcomes[i];
        Tally &t = tally[q.condition];
        ++t.n;
        // Prints only answers worth a look: any answer to a negative, a wrong first track, or a
        // place more than 0.05 s off.
        if (std::getenv("MURVANE_BENCH_VERBOSE") && !o.items.empty()
            && (q.truth < 0 || !isTrack(o.items[0], q.truth) || std::abs(o.items[0].matchOffset - q.offset) > 0.05))
            std::printf("check: %s (%s at %.2f s) answered %s at %.2f s, confidence %.2f\n", q.condition.c_str(),
                q.truth >= 0 ? fs::path(known[std::size_t(q.truth)]).filename().c_str() : (q.source.empty() ? "-" : q.source.c_str()),
                q.offset, o.items[0].path ? fs::path(*o.items[0].path).filename().c_str() : "?", o.items[0].matchOffset,
                double(o.items[0].confidence));
        signatureMs.push_back(o.signatureMs);
        matchMs.push_back(o.matchMs);
        if (!o.items.empty())
            ++t.answered;
        // For audio outside the catalogue any answer at all is false, whatever its confidence.
        if (q.truth < 0) {
            if (!o.items.empty())
                ++t.falseAnswers;
        } else if (!o.items.empty()) {
            // In a crossfade either of the two tracks is right in first place.
            const bool first = isTrack(o.items[0], q.truth) || (q.second >= 0 && isTrack(o.items[0], q.second));
            if (first)
                ++t.right;
            if (q.second >= 0) {
                bool a = false, b = false;
                // Looks through all items, not just the first, since the second track of a
                // crossfade may stand further down the answer.
                for (const auto &item : o.items) {
                    a = a || isTrack(item, q.truth);
                    b = b || isTrack(item, q.second);
                }
                if (a && b)
                    ++t.both;
            } else if (first) {
                // Only windows of a single track whose first item is right come here; the place in
                // a wrong track would say nothing.
                offsetErrors.push_back(std::abs(o.items[0].matchOffset - q.offset));
            }
        }
        // Judges each item by itself, so one answer can add both right and wrong ones. For a
        // negative both truth and second are -1 and its items are all wrong.
        for (const auto &item : o.items) {
            const bool right = isTrack(item, q.truth) || isTrack(item, q.second);
            confidences[right ? "right" : "wrong"].push_back(item.confidence);
            if (item.confidence >= 0.5f) {
                ++confident;
                confidentRight += right ? 1 : 0;
            }
        }
    }
    std::printf("\n| condition | windows | top-1 right | answered | false answers |\n|---|---|---|---|---|\n");
    for (const auto &[condition, t] : tally)
        std::printf("| %s | %d | %s | %s | %d |\n", condition.c_str(), t.n, pct(double(t.right) / t.n).c_str(),
            pct(double(t.answered) / t.n).c_str(), t.falseAnswers);
    for (const auto &[condition, t] : wideTally)
        std::printf("| %s (plain request) | %d | %s | - | - |\n", condition.c_str(), t.first, pct(double(t.second) / t.first).c_str());

    // Pools the windows before dividing: 90 of 100 and 10 of 50 give 100 of 150, or 66.7 %, not
    // the mean of the two rates. A name that no window had adds nothing, and 0 is returned if none
    // had one.
    auto rate = [&](std::initializer_list<const char *> names, bool both = false) {
        int n = 0, r = 0;
        for (const char *name : names) {
            n += tally[name].n;
            r += both ? tally[name].both : tally[name].right;
        }
        return n ? double(r) / n : 0.0;
    };
    int negatives = 0, falseAnswers = 0, falseOnNoise = 0;
    for (const auto &[condition, t] : tally)
        if (condition.rfind("negative", 0) == 0) {
            negatives += t.n;
            falseAnswers += t.falseAnswers;
            // Held-out music is judged separately below because it may share material with the
            // catalogue; silence, noise and speech cannot be excused that way.
            if (condition != "negative: held-out track")
                falseOnNoise += t.falseAnswers;
        }
    // A held-out track can hold the very passage a catalogue track holds (a theme reused in
    // another track): then naming it is no false answer. Two cross-correlations of the window with
    // the answered passage (lags within 1 s of the answered place): of the waveforms (at or above
    // kSameRecording the same recording, sample for sample) and of the log-band spectrograms (at
    // or above kSameMaterial the same music, though mixed, mastered or coded differently). The
    // second threshold lies above what unrelated passages of this corpus reach: every held-out
    // window against a random place of a random catalogue track, printed as the control (its
    // highest was 0.44 of 160, its 99th percentile 0.32).
    constexpr double kSameRecording = 0.5;
    constexpr double kSameMaterial = 0.45;
    int reused = 0, sameRecording = 0, heldOut = 0, heldOutAnswers = 0;
    std::vector<double> control;
    // The control has its own generator, so its draws do not depend on those that made the
    // windows.
    std::mt19937 controlRandom(7);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query &q = queries[i];
        if (q.condition != "negative: held-out track")
            continue;
        ++heldOut;
        {
            const Samples &other = tracks[std::uniform_int_distribution<std::size_t>(0, tracks.size() - 1)(controlRandom)];
            // Tracks of 36 s or less are passed over. Places run from 1 s to 24 s before the end,
            // so a 12 s window moved by 1 s either way still lies inside the track.
            if (other.size() > 3 * kWindow) {
                const double place = std::uniform_real_distribution<double>(1.0, double(other.size() - 2 * kWindow) / kRate)(controlRandom);
                control.push_back(BenchAudio::spectralCorrelation(q.audio, other, place, 1.0));
            }
        }
        if (outcomes[i].items.empty())
            continue;
        // Counted before the path is looked up: an answer that cannot be traced to a track is
        // never added to `reused` and so stays a false answer.
        ++heldOutAnswers;
        const MatchedMediaItem &item = outcomes[i].items[0];
        const auto found = item.path ? trackOfPath.find(*item.path) : trackOfPath.end();
        if (found == trackOfPath.end())
            continue;
        // Averages each four samples into one, leaving 11025 per second. Both the number of shifts
        // and the length of each sum fall to a quarter, so the search below does about a sixteenth
        // of the work.
        auto decimated = [](const Samples &audio, std::size_t start, std::size_t frames) {
            std::vector<float> out;
            for (std::size_t k = start; k + 4 <= std::min(audio.size(), start + frames); k += 4)
                out.push_back(0.25f * (audio[k] + audio[k + 1] + audio[k + 2] + audio[k + 3]));
            return out;
        };
        const std::vector<float> a = decimated(q.audio, 0, kWindow);
        const Samples &track = tracks[std::size_t(found->second)];
        const long lag = long(0.1 * kRate);
        const long at = long(item.matchOffset * kRate);
        // Starts 0.1 s before the answered place, or at the start of the track if that is nearer.
        const std::size_t from = std::size_t(std::max(0L, at - lag));
        // The extra 0.2 s leaves about 2200 shifts to try, each a step of four original samples,
        // or 0.09 ms.
        const std::vector<float> b = decimated(track, from, kWindow + std::size_t(2 * lag));
        double best = 0.0;
        double energyA = 0.0;
        for (float v : a)
            energyA += double(v) * v;
        for (std::size_t shift = 0; shift + a.size() <= b.size(); ++shift) {
            double dot = 0.0, energyB = 0.0;
            for (std::size_t k = 0; k < a.size(); ++k) {
                dot += double(a[k]) * b[shift + k];
                energyB += double(b[shift + k]) * b[shift + k];
            }
            // Dividing by both energies makes the level irrelevant, and the absolute value lets a
            // passage with inverted polarity count as the same. Silence on either side is skipped,
            // as it would divide by zero.
            if (energyA > 0 && energyB > 0)
                best = std::max(best, std::abs(dot) / std::sqrt(energyA * energyB));
        }
        const double spectral = BenchAudio::spectralCorrelation(q.audio, track, item.matchOffset, 1.0);
        sameRecording += best >= kSameRecording ? 1 : 0;
        // Either test is enough, so `reused` includes all of `sameRecording`.
        reused += best >= kSameRecording || spectral >= kSameMaterial ? 1 : 0;
        std::printf("held-out %s at %.1f s named %s at %.1f s (confidence %.2f): cross-correlation of waveforms %.2f, of spectrograms %.2f%s\n",
            q.source.c_str(), q.offset, fs::path(*item.path).filename().c_str(), item.matchOffset, double(item.confidence), best, spectral,
            best >= kSameRecording ? " (same recording)" : spectral >= kSameMaterial ? " (same music)" : "");
    }
    std::printf("control, held-out windows against random catalogue passages: spectrogram cross-correlation median %.2f, 99th percentile %.2f, "
                "highest %.2f (of %zu)\n",
        percentile(control, 50), percentile(control, 99), control.empty() ? 0.0 : *std::max_element(control.begin(), control.end()),
        control.size());

    // Every kind of window goes to the large stores: unchanged, noisy, tempo and speed changed,
    // crossfaded (either track counts as the truth there: the first one is asked for), negatives.
    std::vector<BenchLarge::TruthQuery> truthQueries;
    // Signatures are reused from the run above, in the same order as the queries. An empty path
    // tells the child process that the window is a negative.
    for (std::size_t i = 0; i < queries.size(); ++i)
        truthQueries.push_back({ signatures[i], queries[i].truth >= 0 ? indexed[std::size_t(queries[i].truth)].record.path : std::string() });
    BenchLarge::Figures large;
    // When skipped, the figures keep their defaults: `built` is false and the number of simulated
    // queries is 0, and the rows for the large stores print NO.
    if (!std::getenv("MURVANE_BENCH_SKIP_LARGE"))
        large = BenchLarge::run(indexed, truthQueries, work.string());

    std::printf("\n| measure | measured | goal | met |\n|---|---|---|---|\n");
    const double clean = rate({ "unchanged" });
    row("top-1 accuracy, 12 s windows, unchanged", pct(clean), ">= 99.5 %", clean >= 0.995);
    const double s10 = rate({ "pink noise 10 dB", "babble 10 dB" });
    const double s5 = rate({ "pink noise 5 dB", "babble 5 dB" });
    const double s0 = rate({ "pink noise 0 dB", "babble 0 dB" });
    row("top-1 at 10 / 5 / 0 dB SNR (pink noise and babble)", pct(s10) + " / " + pct(s5) + " / " + pct(s0), ">= 95 / 85 / 60 %",
        s10 >= 0.95 && s5 >= 0.85 && s0 >= 0.60);
    const double r2 = rate({ "tempo +2 %", "tempo -2 %", "speed +2 %", "speed -2 %" });
    row("tempo or speed +-2 %, plain request", pct(r2), ">= 95 %", r2 >= 0.95);
    const double r4 = rate({ "tempo +4 %", "tempo -4 %", "speed +4 %", "speed -4 %" });
    row("tempo or speed +-4 %, plain request", pct(r4), ">= 80 %", r4 >= 0.80);
    const double r8 = rate({ "tempo +8 %", "tempo -8 %", "speed +8 %", "speed -8 %" });
    // The last argument is fixed, as this row has no goal to miss.
    row("tempo or speed +-8 %, plain request (for information)", pct(r8), "none", true);
    const double x1 = rate({ "crossfade" });
    const double x2 = rate({ "crossfade" }, true);
    auto wideRate = [&](std::initializer_list<const char *> names) {
        int n = 0, r = 0;
        for (const char *name : names) {
            n += wideTally[name].first;
            r += wideTally[name].second;
        }
        return n ? double(r) / n : 0.0;
    };
    const double t12 = wideRate({ "tempo +12 %", "tempo -12 %" });
    const double t16 = wideRate({ "tempo +16 %", "tempo -16 %" });
    row("tempo +-12 % / +-16 % (pitch kept), plain request", pct(t12) + " / " + pct(t16), ">= 90 % if free; else --deep", t12 >= 0.9 && t16 >= 0.9);
    const double deepRate = deepWindows ? double(deepRight) / deepWindows : 0.0;
    row("any tempo or speed factor 0.84 to 1.16, match --deep", pct(deepRate), ">= 98 %", deepRate >= 0.98);
    row("crossfades: names at least one / both", pct(x1) + " / " + pct(x2), ">= 95 % / >= 70 %", x1 >= 0.95 && x2 >= 0.70);
    // Without a single negative the goal counts as not met, since nothing was shown.
    row("false answers on audio not in the catalogue", pct(negatives ? double(falseAnswers) / negatives : 0.0) + " (" +
        std::to_string(falseOnNoise) + " on silence/noise/speech)", "<= 0.1 %, none", negatives && double(falseAnswers) / negatives <= 0.001 && falseOnNoise == 0);
    {
        // The share is taken over the windows asked, not over the answers. With 400 windows, 10
        // answers and 7 of them reused, 3 are wrong and 3 / 400 = 0.75 % meets the goal.
        const int wrong = heldOutAnswers - reused;
        char text[160];
        std::snprintf(text, sizeof text, "%d of %d (%d more are reused material: %d the same recording)", wrong, heldOut, reused,
            sameRecording);
        row("false answers on held-out tracks, reused material apart (waveform xcorr >= 0.5 or spectrogram xcorr >= 0.45)", text, "<= 1 %",
            heldOut && double(wrong) / heldOut <= 0.01);
    }
    // With no confident item there is nothing to be wrong, so the row shows a dash and counts as
    // met.
    row("answers with confidence >= 0.5 that are right", confident ? pct(double(confidentRight) / confident) : "-", ">= 99 %",
        confident == 0 || double(confidentRight) / confident >= 0.99);
    const double offset99 = percentile(offsetErrors, 99.0) * 1000.0;
    row("match offset error on right answers, 99th percentile", num(offset99, "ms"), "<= 32 ms", offset99 <= 32.0);
    // The corpus repeats whole sections exactly; an answer at another repetition is right about the
    // track but cannot be right about the place. Shown apart: the error where the place is unique.
    std::vector<double> local;
    for (double e : offsetErrors)
        if (e <= 1.0)
            local.push_back(e);
    const double local99 = percentile(local, 99.0) * 1000.0;
    char repeated[64];
    std::snprintf(repeated, sizeof repeated, "%zu of %zu at a repeat", offsetErrors.size() - local.size(), offsetErrors.size());
    row("  same, answers within 1 s of the place (" + std::string(repeated) + ")", num(local99, "ms"), "<= 32 ms", local99 <= 32.0);
    std::vector<double> unchangedErrors;
    for (std::size_t i = 0; i < queries.size(); ++i)
        if (queries[i].condition == "unchanged" && !outcomes[i].items.empty() && isTrack(outcomes[i].items[0], queries[i].truth)
            && std::abs(outcomes[i].items[0].matchOffset - queries[i].offset) <= 1.0)
            unchangedErrors.push_back(std::abs(outcomes[i].items[0].matchOffset - queries[i].offset));
    row("  same, unchanged windows within 1 s of the place", num(percentile(unchangedErrors, 99.0) * 1000.0, "ms"), "<= 32 ms",
        percentile(unchangedErrors, 99.0) <= 0.032);
    const double sig = percentile(signatureMs, 50.0);
    // The window lasts 12000 ms, so a median of 24 ms is exactly 500 times real time.
    row("signature speed, one core (12 s window, median)", num(12000.0 / sig, "x real time"), ">= 500x", 12000.0 / sig >= 500.0);
    row("match latency, corpus catalogue p50 / p95", num(percentile(matchMs, 50), "ms") + " / " + num(percentile(matchMs, 95), "ms"),
        "(for information)", true);
    // Whole process: the tool run as a user runs it on a 12 s file, median of a few runs.
    double wholeProcess = 0.0;
    {
        const std::string clip = (work / "clip.wav").string();
        // Taken 30 s into the first track; a track that ends before 42 s gives a shorter clip.
        BenchAudio::writeWav(clip, BenchAudio::slice(tracks[0], 30 * kRate, kWindow));
        std::vector<double> runs;
        // Of 11 runs the sixth fastest is reported, so a slow first start, with the program not
        // yet in the file cache, does not sway the figure.
        for (int i = 0; i < 11; ++i) {
            const auto t0 = Clock::now();
            BenchAudio::run("'" + tool + "' --catalogue '" + catalogueDir + "' match '" + clip + "'");
            runs.push_back(seconds(Clock::now() - t0) * 1000.0);
        }
        wholeProcess = percentile(runs, 50);
    }
    row("match latency, corpus catalogue, matching only, median", num(percentile(matchMs, 50), "ms"), "<= 10 ms",
        percentile(matchMs, 50) <= 10.0);
    row("one match of a 12 s file, whole process, median", num(wholeProcess, "ms"), "<= 65 ms", wholeProcess <= 65.0);
    // Prints the rows of one store. Only latency at p95, private memory and disk use have goals;
    // mapped pages are shown beside the private memory but not held against its limit.
    auto storeRows = [&](const BenchLarge::StoreFigures &f, const char *size, double goalMs, double goalMB) {
        if (!f.built) {
            row(std::string("match at ") + size + " tracks: not built this run", "-", "-", false);
            return;
        }
        row(std::string("match p50 / p95, real store of ") + size + " tracks, every kind of window",
            num(f.p50, "ms") + " / " + num(f.p95, "ms"), "<= " + num(goalMs, "ms") + " p95", f.p95 <= goalMs);
        row(std::string("  top-1 on catalogue windows / false answers on negatives, ") + size, pct(f.accuracy) + " / " + pct(f.falseAnswers),
            "(for information)", true);
        row(std::string("  private memory while matching (highest), ") + size + " (mapped store pages beside)",
            num(f.privateMB, "MB") + " (+" + num(f.mappedMB, "MB") + ")", "<= " + num(goalMB, "MB"), f.privateMB <= goalMB);
        char pages[96];
        std::snprintf(pages, sizeof pages, "%.0f pages, %.0f %% scaled, %.1f ns/posting", f.pagesPerQuery, 100.0 * f.scaledShare, f.nsPerPosting);
        row(std::string("  index pages touched per query, ") + size, pages, "(printed)", true);
        row(std::string("  catalogue folder on disk (du after add), ") + size, num(f.mbPerHour, "MB/h"), "<= 2 MB/h", f.mbPerHour <= 2.0);
    };
    storeRows(large.store10k, "10 000", 10.0, 100.0);
    storeRows(large.store100k, "100 000", 30.0, 200.0);
    char simulated[96];
    std::snprintf(simulated, sizeof simulated, "match p95, 1 000 000 tracks (simulated, %zu queries), store read from disk", large.queries1m);
    // Fewer than 100 queries cannot meet the goal however fast they were, so a run cut short
    // through the environment shows NO here.
    row(simulated, num(large.p95_1m, "ms"), "<= 100 ms", large.queries1m >= 100 && large.p95_1m <= 100.0);
    row("  same, the store's pages in the file cache", num(large.p95_1mWarm, "ms"), "<= 100 ms",
        large.queries1m >= 100 && large.p95_1mWarm <= 100.0);
    const double mbPerHour = double(BenchLarge::folderBytes(catalogueDir)) / 1e6 / (audioSeconds / 3600.0);
    row("catalogue folder on disk (du after add), corpus", num(mbPerHour, "MB/h"), "<= 2 MB/h", mbPerHour <= 2.0);
    row("landmarks stored per second of audio, corpus", num(double(stats.postings) / audioSeconds, "/s"), "(bounded)", true);
    row("indexing speed, decoding included, per core (" + std::to_string(threads) + " cores)", num(indexSpeedPerCore, "x real time"),
        ">= 200x", indexSpeedPerCore >= 200.0);

    // Percentile 100 is the maximum, because the index is cut to the last element. With no wrong
    // items 0 is printed.
    std::printf("\nconfidence of right items: median %.2f; of wrong items: max %.2f (%zu wrong items)\n",
        percentile(confidences["right"], 50), confidences["wrong"].empty() ? 0.0 : percentile(confidences["wrong"], 100),
        confidences["wrong"].size());
    // An error while removing the folder goes into `ec` and is ignored, as the figures are already
    // printed.
    std::error_code ec;
    if (!std::getenv("MURVANE_BENCH_KEEP"))
        fs::remove_all(work, ec);
    return 0;
}
