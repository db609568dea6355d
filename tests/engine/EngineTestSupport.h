#pragma once

// Shared pieces of the engine tests: the application object, bounded waits that keep the event
// loop running, a private home folder, synthetic songs and a tiny catalogue built from them.

#include "Catalogue.h"
#include "DeepSearchVariant.h"
#include "Landmarks.h"
#include "LiveAnalyzer.h"
#include "SignatureGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace EngineTest {

inline QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "murvane_engine_tests";
    static char *argv[] = { name, nullptr };
    static QCoreApplication *app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds or `bound` milliseconds passed.
inline bool waitUntil(const std::function<bool()> &done, int bound)
{
    application();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > bound)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A home folder of the test's own, so that Documents (log, recordings) belongs to this test.
class PrivateHome {
public:
    PrivateHome()
    {
        const QString path = m_dir.path();
        qputenv("HOME", path.toUtf8());
        qputenv("XDG_CONFIG_HOME", (path + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (path + "/.local/share").toUtf8());
        qunsetenv("XDG_DOCUMENTS_DIR");
        QDir().mkpath(path + "/Documents");
    }
    QString path() const { return m_dir.path(); }
    QString documents() const { return m_dir.path() + "/Documents"; }

private:
    QTemporaryDir m_dir;
};

// A song nobody wrote: notes of random pitch and length, with chirps and noise bursts, from a
// seed, in the working format. Different seeds give songs the catalogue tells apart.
inline std::vector<float> song(unsigned seed, double seconds)
{
    const double rate = DeepSearch::kWorkingSampleRate;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> pitch(220.0, 3200.0);
    std::uniform_real_distribution<double> length(0.08, 0.3);
    std::uniform_int_distribution<int> kind(0, 9);
    std::normal_distribution<float> noise(0.0f, 0.15f);
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    std::size_t at = 0;
    while (at < samples.size()) {
        const auto count
            = std::min(samples.size() - at, static_cast<std::size_t>(length(random) * rate));
        const int what = kind(random);
        const double f1 = pitch(random);
        const double f2 = pitch(random);
        double phase = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope
                = std::min(1.0, std::min(t, static_cast<double>(count - i) / rate) * 80.0);
            float value = 0.0f;
            if (what < 6) { // a chord of two notes
                value = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * f1 * t)
                    + 0.2 * std::sin(2 * std::numbers::pi * f2 * t));
            } else if (what < 9) { // a chirp from f1 to f2
                const double f
                    = f1 + (f2 - f1) * static_cast<double>(i) / static_cast<double>(count);
                phase += 2 * std::numbers::pi * f / rate;
                value = static_cast<float>(0.4 * std::sin(phase));
            } else { // a noise burst
                value = noise(random);
            }
            samples[at + i] = static_cast<float>(envelope) * value;
        }
        at += count;
    }
    return samples;
}

struct SongEntry {
    std::string title;
    std::string artist;
    unsigned seed;
};

// A catalogue in `folder` holding the songs, each `seconds` long.
inline void buildCatalogue(
    const std::string &folder, const std::vector<SongEntry> &songs, double seconds)
{
    auto catalogue = Catalogue::open(folder, Catalogue::Mode::write);
    std::vector<std::pair<TrackRecord, std::vector<Landmark>>> tracks;
    for (const SongEntry &entry : songs) {
        const std::vector<float> samples = song(entry.seed, seconds);
        SignatureGenerator generator;
        generator.append(samples.data(), samples.size());
        const Signature signature = generator.signature();
        TrackRecord record;
        record.catalogueID = "mrv:test" + std::to_string(entry.seed);
        record.title = entry.title;
        record.artist = entry.artist;
        record.path = folder + "/" + entry.title + ".wav";
        record.durationSeconds = seconds;
        tracks.emplace_back(record, Landmarks::forCatalogue(signature.peaks()));
    }
    catalogue->add(tracks);
}

// The three songs of the file and deep search catalogues.
inline const std::vector<SongEntry> &threeSongs()
{
    static const std::vector<SongEntry> songs { { "Harbour Lights", "The Quays", 11 },
        { "Northern Road", "Fen Choir", 22 }, { "Glass Rain", "Ilse Varr", 33 } };
    return songs;
}

// Matching loop services that leave the audio as it is and ask `match` alone: no catalogue
// session, no offline render, an empty signature.
inline LiveAnalyzer::Services scriptedMatchServices(decltype(LiveAnalyzer::Services::match) match)
{
    LiveAnalyzer::Services services;
    services.sessions = [] { return std::unique_ptr<CatalogueSession>(); };
    services.render
        = [](const PcmBufferPtr &buffer, const DeepSearch::Variant &) { return buffer; };
    services.sign = [](const PcmBuffer &) { return Signature(); };
    services.match = std::move(match);
    return services;
}

// `services` with `onRequest` told of every catalogue request (and its retries) before it goes.
inline LiveAnalyzer::Services withEachRequest(
    LiveAnalyzer::Services services, std::function<void(int retries)> onRequest)
{
    services.match
        = [match = services.match, onRequest = std::move(onRequest)](const Signature &signature,
              int retries, const CatalogueSessionFactory &factory, std::stop_token stop) {
              onRequest(retries);
              return match(signature, retries, factory, stop);
          };
    return services;
}

} // namespace EngineTest
