/*
 * Keeps the latest captured audio in a ring and asks the catalogue about windows cut from it.
 * append() converts buffers into the ring, advance() queues the windows that have come due, and a
 * worker thread takes them in turn, cuts the audio, then renders, signs and matches it and reports
 * through the callbacks. Positions count from start(), so they stay valid when old samples leave
 * the ring. After construction, the ring, the plan and the ignored spans are touched inside
 * m_queue.sync, while the worker list and the callbacks each have a mutex.
 */
#include "LiveAnalyzer.h"

#include "DeepSearch.h"
#include "DeepSearchMatch.h"
#include "FileIdentify.h"
#include "MatchInfoBuilder.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>

namespace {

constexpr double kRate = DeepSearch::kWorkingSampleRate;
// The worker polls at this pace when no window is pending, so a new one may wait about this long.
constexpr double kIdleSleepSeconds = 0.3;
constexpr int kLiveRetries = 1;

// Nothing notifies the condition and its predicate stays false, so the wait ends only on the
// timeout or a stop request. A plain sleep would hold up the join in the destructor for its full
// length.
void interruptibleSleep(double seconds, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
}

QString errorDescription(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

LiveAnalyzer::Services LiveAnalyzer::Services::standard(CatalogueSessionFactory sessions)
{
    Services services;
    services.sessions = std::move(sessions);
    services.render = [](const PcmBufferPtr &buffer, const DeepSearch::Variant &variant) {
        return DeepSearch::render(buffer, variant);
    };
    services.sign = [](const PcmBuffer &buffer) { return DeepSearch::signature(buffer); };
    services.match = [](const Signature &signature, int retries,
                         const CatalogueSessionFactory &factory, std::stop_token stop) {
        return DeepSearch::match(signature, retries, factory, std::move(stop));
    };
    services.sleep = &interruptibleSleep;
    return services;
}

std::shared_ptr<LiveAnalyzer> LiveAnalyzer::create(Services services)
{
    if (!services.sleep)
        services.sleep = &interruptibleSleep;
    return std::shared_ptr<LiveAnalyzer>(new LiveAnalyzer(std::move(services)));
}

LiveAnalyzer::LiveAnalyzer(Services services)
    : m_services(std::move(services))
    , m_isRoomOnly([](float level) { return level < kDefaultRoomLevel; })
{
    // Allocated at full size once; append() then only overwrites samples and moves the start and
    // the count.
    m_ring.resize(kRingLimit);
}

LiveAnalyzer::~LiveAnalyzer()
{
    std::vector<std::unique_ptr<Worker>> workers;
    {
        // The workers are moved out under the lock and joined after it is released, so no join
        // waits while holding m_workerMutex.
        std::lock_guard lock(m_workerMutex);
        workers = std::move(m_retired);
        if (m_worker)
            workers.push_back(std::move(m_worker));
    }
    for (auto &worker : workers) {
        // The stop request comes first so that a join waits only for the work in hand. A
        // std::thread destroyed while joinable ends the program, so each one is detached or joined
        // before the list goes.
        worker->stop.request_stop();
        // The last hold of the analyzer may be the worker's own, during a window.
        if (worker->thread.get_id() == std::this_thread::get_id())
            worker->thread.detach();
        else if (worker->thread.joinable())
            worker->thread.join();
    }
}

void LiveAnalyzer::setCallbacks(Callbacks callbacks)
{
    std::lock_guard lock(m_callbackMutex);
    m_callbacks = std::move(callbacks);
}

// Returns a copy, so the worker calls the callbacks without holding the lock and a callback may
// itself call setCallbacks().
LiveAnalyzer::Callbacks LiveAnalyzer::callbacks() const
{
    std::lock_guard lock(m_callbackMutex);
    return m_callbacks;
}

void LiveAnalyzer::setRoomOnlyTest(std::function<bool(float)> isRoomOnly)
{
    // Swapped on the queue because cut() calls the test there.
    m_queue.sync([&] { m_isRoomOnly = std::move(isRoomOnly); });
}

// Retires the previous worker, empties the timeline and only then launches a new worker, which
// would otherwise find windows of the last run. The analyzer must be owned by a shared_ptr:
// without one the weak pointer is empty and run() returns at once.
void LiveAnalyzer::start()
{
    cancelWorker();
    m_queue.sync([this] {
        // The old samples stay in memory, but a count of zero puts them out of reach of cut().
        m_ringStart = 0;
        m_ringCount = 0;
        m_firstIndex = 0;
        m_converter.reset();
        m_planned = 0;
        m_pending.clear();
        m_polluted.clear();
        m_pollutionStart.reset();
    });

    auto worker = std::make_unique<Worker>();
    std::weak_ptr<LiveAnalyzer> weak = weak_from_this();
    worker->thread = std::thread(&LiveAnalyzer::run, weak, m_services, worker->stop.get_token());
    std::lock_guard lock(m_workerMutex);
    m_worker = std::move(worker);
}

// Leaves m_worker empty, so hasWorker() turns false at once although the thread may still be
// finishing. The retired thread is kept until the destructor joins it.
void LiveAnalyzer::cancelWorker()
{
    std::lock_guard lock(m_workerMutex);
    if (!m_worker)
        return;
    m_worker->stop.request_stop();
    // Not joined here: the owner is the GUI thread, and a request in flight finishes on its own.
    m_retired.push_back(std::move(m_worker));
}

bool LiveAnalyzer::hasWorker() const
{
    std::lock_guard lock(m_workerMutex);
    return m_worker != nullptr;
}

void LiveAnalyzer::append(const PcmBufferPtr &buffer)
{
    if (!buffer || buffer->frameLength() == 0)
        return;
    m_queue.sync([&] {
        // A change of input format replaces the converter while the ring and its timeline carry
        // on. If none can be made, the buffer is dropped and the next one tries again.
        if (!m_converter || !(m_converter->inputFormat() == buffer->format()))
            m_converter = LiveConverter::make(buffer->format());
        if (!m_converter)
            return;
        m_converted.clear();
        if (!m_converter->convert(*buffer, m_converted) || m_converted.empty())
            return;

        // Into the ring; once full, the oldest samples go in one step.
        const float *in = m_converted.data();
        std::size_t count = m_converted.size();
        // A buffer larger than the ring replaces all of it with its own newest samples. With 100
        // samples held and 50 too many arriving, m_firstIndex moves on by 150, so the timeline
        // still counts the samples that were never stored.
        if (count > kRingLimit) {
            const std::size_t skipped = count - kRingLimit;
            in += skipped;
            count = kRingLimit;
            m_firstIndex += static_cast<std::int64_t>(m_ringCount + skipped);
            m_ringStart = 0;
            m_ringCount = 0;
        }
        const std::size_t overflow
            = m_ringCount + count > kRingLimit ? m_ringCount + count - kRingLimit : 0;
        if (overflow > 0) {
            m_ringStart = (m_ringStart + overflow) % kRingLimit;
            m_ringCount -= overflow;
            m_firstIndex += static_cast<std::int64_t>(overflow);
        }
        std::size_t write = (m_ringStart + m_ringCount) % kRingLimit;
        // The free space may wrap: the first part runs up to the end of the ring, the rest goes to
        // its beginning. Without a wrap the second copy is empty.
        const std::size_t firstPart = std::min(count, kRingLimit - write);
        std::copy(in, in + firstPart, m_ring.begin() + static_cast<std::ptrdiff_t>(write));
        std::copy(in + firstPart, in + count, m_ring.begin());
        m_ringCount += count;
    });
}

// Counts the dropped samples as well as those held, so the result keeps growing after the ring is
// full. Call it only on the queue, where both numbers are steady.
double LiveAnalyzer::recordedLocked() const
{
    return static_cast<double>(m_firstIndex + static_cast<std::int64_t>(m_ringCount)) / kRate;
}

void LiveAnalyzer::setIgnoring(bool ignoring)
{
    m_queue.sync([&] {
        const double now = recordedLocked();
        if (ignoring) {
            // A repeated call keeps the earlier start, so the span covers the whole time. Ignoring
            // from 10 s to 14 s is stored as 10 to 15.
            if (!m_pollutionStart)
                m_pollutionStart = now;
        } else if (m_pollutionStart) {
            // One second more: what we played is still in the room (and the capture) a moment
            // later.
            m_polluted.emplace_back(*m_pollutionStart, now + 1.0);
            m_pollutionStart.reset();
        }
    });
}

int LiveAnalyzer::advance()
{
    return m_queue.sync([this] {
        const QList<LivePlan::Window> due = LivePlan::windowsDue(recordedLocked(), m_planned);
        // Moves past the last window planned, so the next call asks for later ones.
        if (!due.isEmpty())
            m_planned = due.last().number + 1;
        m_pending.append(due);
        // When the worker falls behind, the oldest windows are given up in favour of recent audio.
        while (m_pending.size() > kMaximumPending)
            m_pending.removeFirst();
        return static_cast<int>(m_pending.size());
    });
}

double LiveAnalyzer::recordedSeconds()
{
    return m_queue.sync([this] { return recordedLocked(); });
}

std::int64_t LiveAnalyzer::firstIndex()
{
    return m_queue.sync([this] { return m_firstIndex; });
}

QList<LivePlan::Window> LiveAnalyzer::pendingWindows()
{
    return m_queue.sync([this] { return m_pending; });
}

std::optional<LivePlan::Window> LiveAnalyzer::nextWindow()
{
    return m_queue.sync([this]() -> std::optional<LivePlan::Window> {
        if (m_pending.isEmpty())
            return std::nullopt;
        return m_pending.takeFirst();
    });
}

// Copies a window out of the ring, or returns null when it overlaps an ignored span, is not wholly
// in the ring, or passes the room-only test.
PcmBufferPtr LiveAnalyzer::cut(const LivePlan::Window &window)
{
    return m_queue.sync([&]() -> PcmBufferPtr {
        auto overlaps
            = [&](double start, double end) { return start < window.end && window.start < end; };
        for (const auto &[start, end] : m_polluted) {
            if (overlaps(start, end))
                return nullptr;
        }
        // A span still open has no end yet, so it rules out every window that ends after its
        // start.
        if (m_pollutionStart && overlaps(*m_pollutionStart, std::numeric_limits<double>::max()))
            return nullptr;

        // Turns timeline positions into offsets from the oldest sample held. With m_firstIndex at
        // 1000, sample 1500 is offset 500, while sample 900 gives -100 and has already been
        // dropped.
        const std::int64_t first = static_cast<std::int64_t>(window.start * kRate) - m_firstIndex;
        const std::int64_t last = static_cast<std::int64_t>(window.end * kRate) - m_firstIndex;
        if (first < 0 || static_cast<std::int64_t>(m_ringCount) < last || first >= last)
            return nullptr;

        const auto frames = static_cast<std::uint32_t>(last - first);
        PcmBufferPtr buffer = PcmBuffer::make(DeepSearch::workingFormat, frames);
        if (!buffer)
            return nullptr;
        float *out = buffer->channel(0);
        for (std::uint32_t i = 0; i < frames; ++i)
            out[i] = m_ring[(m_ringStart + static_cast<std::size_t>(first) + i) % kRingLimit];
        buffer->setFrameLength(frames);

        if (m_isRoomOnly && m_isRoomOnly(FileIdentify::rms(*buffer)))
            return nullptr;
        return buffer;
    });
}

// Works on its own copy of the services and holds the analyzer only while fetching a window, so a
// slow request does not keep it alive. The callbacks are copied once per window; new ones take
// effect from the next.
void LiveAnalyzer::run(std::weak_ptr<LiveAnalyzer> weak, Services services, std::stop_token stop)
{
    // Counts failures in a row across windows; one completed match resets it.
    int refused = 0;
    while (!stop.stop_requested()) {
        std::optional<LivePlan::Window> window;
        PcmBufferPtr audio;
        Callbacks callbacks;
        {
            std::shared_ptr<LiveAnalyzer> self = weak.lock();
            if (!self)
                return;
            window = self->nextWindow();
            if (window)
                audio = self->cut(*window);
            callbacks = self->callbacks();
        }
        // The hold above may have been the last one: the analyzer is gone and has stopped us.
        if (stop.stop_requested())
            return;
        if (!window) {
            services.sleep(kIdleSleepSeconds, stop);
            continue;
        }
        // The window is given up, and the next one is tried without a pause.
        if (!audio)
            continue;

        // An empty try asks with the plain audio, otherwise it is an index into the variants. A
        // match does not end the loop, so the remaining tries still run and may report results of
        // their own.
        for (const LivePlan::Try &attempt : LivePlan::tries(window->number)) {
            if (stop.stop_requested())
                return;
            std::optional<QString> variantText;
            try {
                PcmBufferPtr tried = audio;
                if (attempt) {
                    const DeepSearch::Variant &variant
                        = DeepSearch::variants().at(static_cast<std::size_t>(*attempt));
                    variantText = QString::fromStdString(variant.description());
                    tried = services.render(audio, variant);
                }
                const Signature signature = services.sign(*tried);
                const CatalogueAnswer answer
                    = services.match(signature, kLiveRetries, services.sessions, stop);

                // Reached whenever the request itself went through, even if nothing was
                // recognised, so an empty answer also clears the reported problem.
                refused = 0;
                if (callbacks.onProblem)
                    callbacks.onProblem(std::nullopt);
                QStringList titles;
                if (answer) {
                    for (const auto &item : answer->mediaItems)
                        titles.append(
                            item.title ? QString::fromStdString(*item.title) : QStringLiteral("?"));
                }
                if (callbacks.onLog) {
                    callbacks.onLog(QStringLiteral("window %1 %2-%3s %4: %5")
                                        .arg(window->number)
                                        .arg(static_cast<long long>(window->start))
                                        .arg(static_cast<long long>(window->end))
                                        .arg(variantText.value_or(QStringLiteral("plain")),
                                            titles.join(QStringLiteral(", "))));
                }
                if (answer && !answer->mediaItems.empty() && callbacks.onResult)
                    callbacks.onResult(Result { makeMatchInfos(*answer, window->end, variantText),
                        window->end, variantText });
            } catch (const DeepSearch::MatchCancelled &) {
                // Cancellation is no refusal: the thread ends without a log line or a pause. This
                // handler must stay ahead of the general one, which would retry if it caught the
                // cancellation.
                return;
            } catch (const std::exception &error) {
                ++refused;
                if (callbacks.onLog)
                    callbacks.onLog(QStringLiteral("request refused (%1 in a row): %2")
                                        .arg(refused)
                                        .arg(errorDescription(error)));
                if (callbacks.onProblem)
                    callbacks.onProblem(QStringLiteral("Request failed, retrying…"));
                // The pause doubles with each failure in a row: 2, 4, 8, 16 seconds, then 30, as
                // 32 is capped. The window's remaining tries are then dropped, and it is not
                // queued again.
                services.sleep(std::min(std::pow(2.0, std::min(refused, 5)), 30.0), stop);
                break;
            }
        }
    }
}
