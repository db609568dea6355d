#pragma once

#include "AudioFormat.h"
#include "CaptureError.h"
#include "PcmBuffer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

// One PulseAudio record stream on a capture thread of its own (a threaded main loop).
//
// The stream records 32-bit float and hands out non-interleaved buffers. Every handler is called
// on the capture thread. A failure is reported once: thrown from a blocking start, or given to the
// failure handler when it happens later (or during an asynchronous start). A server that goes away
// closes our socket, which fails the context at once, so a lost server is always reported.
//
// stop() and the destructor must be called from another thread than the capture thread.
class PulseCapture {
public:
    struct Settings {
        // Source name; empty means the server's default source. "@DEFAULT_MONITOR@" is the
        // monitor of the default sink, the computer's own output.
        std::string device;
        // The format to record in; absent means the source's own rate and channel count.
        std::optional<AudioFormat> format;
        // Server address as PulseAudio writes it ("unix:/run/.../native"); empty means the usual
        // lookup ($PULSE_SERVER, then the user's runtime folder).
        std::string server;
        // Shown by the server's tools (pactl list source-outputs).
        std::string streamName = "Murvane";
        // Name of the capture thread.
        std::string threadName = "murvane.capture";
        // Frames per delivered buffer that we ask the server for; it may deliver other sizes.
        std::uint32_t framesPerBuffer = 4096;
        // How long a start may wait for the server.
        std::chrono::milliseconds startTimeout { 5000 };
    };

    using BufferHandler = std::function<void(const PcmBufferPtr &)>;
    using FailureHandler = std::function<void(const CaptureError &)>;

    explicit PulseCapture(Settings settings);
    ~PulseCapture();
    PulseCapture(const PulseCapture &) = delete;
    PulseCapture &operator=(const PulseCapture &) = delete;

    // Set before starting.
    void setBufferHandler(BufferHandler handler) { m_onBuffer = std::move(handler); }
    void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

    // Connects and waits until the stream records (bounded by the start time-out); returns the
    // format of the buffers to come. Throws CaptureError.
    AudioFormat start();
    // Connects and returns at once; a failure of the start reaches the failure handler.
    void startAsync();
    // Ends the stream; no handler is called once this returns. Idempotent.
    void stop();

    // Whether the server answers and has the given source (empty: a default source), bounded by
    // the time-out. Blocks the caller; run it off the GUI thread.
    static bool sourceExists(
        const std::string &device, const std::string &server, std::chrono::milliseconds timeout);

private:
    enum class Phase { idle, connecting, recording, failed, stopped };

    void launch(bool blocking);
    void fail(CaptureError::Reason reason, const std::string &message);
    void openStream(const AudioFormat &format);
    void readAvailable();
    std::string contextError() const;
    // Whether the stream records: a loss from then on is a lost server, not a failed start.
    bool isRecording();

    static void contextStateChanged(pa_context *context, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamReadable(pa_stream *stream, std::size_t bytes, void *self);

    Settings m_settings;
    BufferHandler m_onBuffer;
    FailureHandler m_onFailure;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    AudioFormat m_format;

    // The phase is read by the starter while the capture thread moves it on.
    std::mutex m_phaseMutex;
    std::condition_variable m_phaseChanged;
    Phase m_phase = Phase::idle;
    bool m_blockingStart = false;
    std::optional<CaptureError> m_startError;
};
