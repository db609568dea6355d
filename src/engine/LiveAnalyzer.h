#pragma once

#include "CatalogueSession.h"
#include "DeepSearchVariant.h"
#include "LiveConverter.h"
#include "LivePlan.h"
#include "MatchInfo.h"
#include "PcmBuffer.h"
#include "SerialQueue.h"
#include "Signature.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

// The background matching while the user listens. Captured buffers are converted to the working
// format into a ring of the newest 45 s; advance() plans the windows the live plan makes due;
// a worker thread takes them one by one, drops those that are not in the ring, overlap our own
// sound or hold only room noise, makes the plain and variant tries, signs them and asks the
// catalogue, and reports every non-empty answer as a batch of match records. The answers are
// votes, not final results.
//
// The ring, the converter and the plan are guarded by the serial worker "murvane.live.audio":
// append(), setIgnoring() and advance() run on it synchronously from the owner's threads, and the
// worker reads windows and audio only through it. Rendering, signing and requests run on the
// worker, outside the queue, on a copy of the window's audio. The callbacks are called on the
// worker thread; the owner moves to its own thread itself.
class LiveAnalyzer : public std::enable_shared_from_this<LiveAnalyzer> {
public:
    static constexpr double kRingSeconds = 45.0;
    static constexpr std::size_t kRingLimit = 1'984'500; // 44 100 × 45
    static constexpr int kMaximumPending = 3;
    static constexpr float kDefaultRoomLevel = 0.002f;

    struct Result {
        QList<MatchInfo> infos; // never empty when delivered
        double windowEnd = 0.0; // recorded seconds
        std::optional<QString> variant; // text form of the variant; absent for the plain window
    };

    struct Callbacks {
        std::function<void(const Result &)> onResult;
        // A problem line to show; absent clears it.
        std::function<void(const std::optional<QString> &)> onProblem;
        std::function<void(const QString &)> onLog;
    };

    // What the matching loop calls; replaceable so that tests can stand in a failing catalogue
    // or count the back-off without waiting for it.
    struct Services {
        CatalogueSessionFactory sessions;
        std::function<PcmBufferPtr(const PcmBufferPtr &, const DeepSearch::Variant &)> render;
        std::function<Signature(const PcmBuffer &)> sign;
        std::function<CatalogueAnswer(
            const Signature &, int retries, const CatalogueSessionFactory &, std::stop_token)>
            match;
        // Sleeps for the seconds given, ending early (without error) when the token stops.
        std::function<void(double seconds, std::stop_token)> sleep;

        // The audio routines and the catalogue calls of the system, with `sessions`.
        static Services standard(CatalogueSessionFactory sessions);
    };

    static std::shared_ptr<LiveAnalyzer> create(Services services);
    ~LiveAnalyzer();
    LiveAnalyzer(const LiveAnalyzer &) = delete;
    LiveAnalyzer &operator=(const LiveAnalyzer &) = delete;

    // Kept across start(); may be set while a worker runs.
    void setCallbacks(Callbacks callbacks);
    // True when a window's level holds only room noise; the default answers yes below 0.002.
    // Called on the queue.
    void setRoomOnlyTest(std::function<bool(float)> isRoomOnly);

    // Cancels a running worker, empties the ring and the plan, and starts a new worker.
    void start();
    // Converts one captured buffer of any format and adds it to the ring.
    void append(const PcmBufferPtr &buffer);
    // Yes opens a stretch of our own sound at the current recorded time; no closes it.
    void setIgnoring(bool ignoring);
    // Plans the due windows; returns how many wait.
    int advance();
    // Stops the worker at its next check (before a window, before each try, after a sleep). A
    // request in flight finishes first and its answer is still reported.
    void cancelWorker();
    bool hasWorker() const;

    // Read by the owner's tests and the benchmark.
    double recordedSeconds();
    std::int64_t firstIndex();
    QList<LivePlan::Window> pendingWindows();

private:
    explicit LiveAnalyzer(Services services);

    struct Worker {
        std::stop_source stop;
        std::thread thread;
    };

    // On the queue.
    double recordedLocked() const;
    std::optional<LivePlan::Window> nextWindow();
    PcmBufferPtr cut(const LivePlan::Window &window);

    static void run(std::weak_ptr<LiveAnalyzer> weak, Services services, std::stop_token stop);
    Callbacks callbacks() const;

    Services m_services;
    SerialQueue m_queue { "murvane.live.audio" };

    // Guarded by m_queue.
    std::vector<float> m_ring; // circular, kRingLimit samples
    std::size_t m_ringStart = 0; // position of the oldest sample
    std::size_t m_ringCount = 0;
    std::int64_t m_firstIndex = 0;
    std::unique_ptr<LiveConverter> m_converter;
    std::vector<float> m_converted;
    int m_planned = 0;
    QList<LivePlan::Window> m_pending;
    std::vector<std::pair<double, double>> m_polluted;
    std::optional<double> m_pollutionStart;
    std::function<bool(float)> m_isRoomOnly;

    mutable std::mutex m_callbackMutex;
    Callbacks m_callbacks;

    // Owner's side.
    mutable std::mutex m_workerMutex;
    std::unique_ptr<Worker> m_worker;
    std::vector<std::unique_ptr<Worker>> m_retired;
};
