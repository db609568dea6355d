// Live listening figures (printed, never asserted).
//
// 1. The buffer path of the capture thread as the matcher runs it for every buffer: the paused
//    flag read, the synchronous write on the recording worker (a real Core Audio Format file),
//    the analyzer's conversion into the ring, and the copy of channel 0 for the level. Fed with
//    4096-frame buffers of a 48 kHz mono stream as fast as one thread can; the figure is audio
//    seconds per wall second.
// 2. The GUI thread during a listening attempt fed at ten times real time with a catalogue that
//    takes 300 ms per request: the longest gap between two 5 ms timer ticks shows whether the GUI
//    thread ever waits on the disk or the catalogue.

#include "AtomicFlag.h"
#include "LiveAnalyzer.h"
#include "Matcher.h"
#include "RecordingSink.h"
#include "SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kFrames = 4096;

std::vector<PcmBufferPtr> makeBuffers(int count)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<PcmBufferPtr> buffers;
    double phase = 0.0;
    for (int b = 0; b < count; ++b) {
        PcmBufferPtr buffer = PcmBuffer::make(AudioFormat { kRate, 1 }, kFrames);
        float *out = buffer->channel(0);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            phase += 2 * std::numbers::pi * 440.0 / kRate;
            out[i] = 0.3f * static_cast<float>(std::sin(phase)) + noise(random);
        }
        buffer->setFrameLength(kFrames);
        buffers.push_back(buffer);
    }
    return buffers;
}

LiveAnalyzer::Services idleServices()
{
    LiveAnalyzer::Services services;
    services.sessions = [] { return std::unique_ptr<CatalogueSession>(); };
    services.render
        = [](const PcmBufferPtr &buffer, const DeepSearch::Variant &) { return buffer; };
    services.sign = [](const PcmBuffer &) { return Signature(); };
    services.match = [](const Signature &, int, const CatalogueSessionFactory &, std::stop_token) {
        return CatalogueAnswer();
    };
    return services;
}

void bufferPath(const QString &folder)
{
    const double audioSeconds = 600.0;
    const int count = static_cast<int>(audioSeconds * kRate / kFrames);
    const std::vector<PcmBufferPtr> buffers = makeBuffers(64);

    AtomicFlag paused;
    SerialQueue fileQueue("murvane.recording");
    std::unique_ptr<RecordingSink> file
        = openCafRecording(folder + "/bench.caf", AudioFormat { kRate, 1 });
    auto analyzer = LiveAnalyzer::create(idleServices());
    analyzer->start();
    analyzer->cancelWorker(); // only the capture side is measured here
    float loudest = 0.0f;

    const auto began = std::chrono::steady_clock::now();
    for (int b = 0; b < count; ++b) {
        const PcmBufferPtr &buffer = buffers[static_cast<std::size_t>(b) % buffers.size()];
        if (paused.value())
            continue;
        fileQueue.sync([&] { file->write(*buffer); });
        analyzer->append(buffer);
        std::vector<float> samples(buffer->channel(0), buffer->channel(0) + buffer->frameLength());
        double sum = 0.0;
        for (float s : samples)
            sum += static_cast<double>(s) * s;
        loudest = std::max(loudest, static_cast<float>(std::sqrt(sum / samples.size())));
    }
    const double wall
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    fileQueue.sync([&] { file.reset(); });
    const double fed = count * kFrames / kRate;
    std::printf("capture-to-analyzer path, 48 kHz mono, 4096-frame buffers, one thread:\n");
    std::printf("  %.0f s of audio in %.3f s wall: %.0f x real time (%.1f us per buffer); ring "
                "%.1f s; loudest %.3f\n",
        fed, wall, fed / wall, wall / count * 1e6,
        analyzer->recordedSeconds() - static_cast<double>(analyzer->firstIndex()) / 44100.0,
        loudest);
}

// A source that plays pre-made buffers from its own thread at a multiple of real time.
class PacedSource : public AudioSource {
public:
    explicit PacedSource(double speed)
        : m_speed(speed)
    { }
    ~PacedSource() override { stop(); }
    AudioSourceKind kind() const override { return AudioSourceKind::systemAudio; }
    void start() override
    {
        m_running = true;
        m_thread = std::thread([this] {
            const std::vector<PcmBufferPtr> buffers = makeBuffers(64);
            onFormat(AudioFormat { kRate, 1 });
            const auto period = std::chrono::duration<double>(kFrames / kRate / m_speed);
            auto next = std::chrono::steady_clock::now();
            for (std::size_t b = 0; m_running; ++b) {
                onBuffer(buffers[b % buffers.size()]);
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stop() override
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    double m_speed;
    std::atomic<bool> m_running { false };
    std::thread m_thread;
};

void guiThreadDuringListening(const QString &folder)
{
    std::atomic<int> requests { 0 };
    Matcher::Environment environment;
    environment.makeSource = [](AudioSourceFactory::Preference) {
        return AudioSourceFactory::Made { std::make_unique<PacedSource>(10.0),
            QStringLiteral("bench") };
    };
    environment.recordingsFolder = folder;
    LiveAnalyzer::Services services = idleServices();
    services.match
        = [&requests](const Signature &, int, const CatalogueSessionFactory &, std::stop_token) {
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              ++requests;
              MatchedMediaItem item;
              item.title = "Slow Answer";
              item.artist = "Bench";
              item.confidence = 0.7f;
              return CatalogueAnswer(CatalogueMatch { { item } });
          };
    environment.analyzerServices = services;
    Matcher matcher(folder + "/history.json", nullptr, environment);
    matcher.setPreference(AudioSourceFactory::Preference::systemAudio);

    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    int ticks = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
        sinceTick.restart();
        ++ticks;
    });
    probe.start();
    matcher.start();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 8000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    matcher.stop(Attempt::Result::noMatch());
    probe.stop();
    std::printf("GUI thread during listening (10 x real time, catalogue 300 ms per request, saves "
                "every 0.5 s):\n");
    std::printf("  %d timer ticks of 5 ms in 8 s, longest gap %lld ms; %d catalogue requests "
                "answered; %s\n",
        ticks, static_cast<long long>(longestGapMs), requests.load(),
        matcher.statusLine().toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    bufferPath(folder.path());
    guiThreadDuringListening(folder.path());
    return 0;
}
