/*
 * Records from a PulseAudio source on a threaded main loop and hands the sound on as
 * non-interleaved float buffers. launch() connects the context; its ready callback opens the
 * stream, after asking for the source's format if none was set, and the stream's ready callback
 * moves the phase to recording. The phase, guarded by its own mutex, decides what counts: data is
 * read only while recording, and failures after the first, or after a stop, are dropped. The
 * loop's lock is a separate one, which the capture thread holds while callbacks run and stop()
 * takes before it releases the stream and context.
 */
#include "PulseCapture.h"

#include <cstring>
#include <pulse/pulseaudio.h>

namespace {

constexpr std::size_t kBytesPerSample = sizeof(float);

std::string describe(int error)
{
    const char *text = pa_strerror(error);
    return text ? text : "unknown error";
}

} // namespace

PulseCapture::PulseCapture(Settings settings)
    : m_settings(std::move(settings))
{ }

PulseCapture::~PulseCapture()
{
    stop();
}

AudioFormat PulseCapture::start()
{
    launch(true);
    std::unique_lock lock(m_phaseMutex);
    // The predicate also accepts a phase reached before the wait began, as when launch() itself
    // failed.
    const bool settled = m_phaseChanged.wait_for(lock, m_settings.startTimeout, [this] {
        return m_phase == Phase::recording || m_phase == Phase::failed || m_phase == Phase::stopped;
    });
    if (settled && m_phase == Phase::recording) {
        // From here on failures go to the handler. If the stream fails after it began recording
        // but before this thread wakes, the phase is already failed and the error is thrown below
        // instead, so it is still reported once.
        m_blockingStart = false;
        return m_format;
    }
    // No stored error means that the wait ran out. The copy is taken while the mutex is held, as
    // the capture thread may write the error.
    CaptureError error = m_startError.value_or(
        CaptureError(CaptureError::Reason::timedOut, "the sound server did not answer in time"));
    // stop() locks the same mutex, which is not recursive, so it must be released first.
    lock.unlock();
    stop();
    throw error;
}

void PulseCapture::startAsync()
{
    launch(false);
}

void PulseCapture::launch(bool blocking)
{
    {
        std::lock_guard lock(m_phaseMutex);
        // Only an idle capture can be launched, and no path leads back to idle, so an object
        // serves for one recording, even after stop().
        if (m_phase != Phase::idle)
            throw CaptureError(CaptureError::Reason::streamFailed, "the capture was started twice");
        m_phase = Phase::connecting;
        m_blockingStart = blocking;
    }

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        fail(CaptureError::Reason::noServer, "cannot make the sound server connection");
        return;
    }
    pa_threaded_mainloop_set_name(m_loop, m_settings.threadName.c_str());
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Murvane");
    if (!m_context) {
        fail(CaptureError::Reason::noServer, "cannot make the sound server connection");
        return;
    }
    pa_context_set_state_callback(m_context, &PulseCapture::contextStateChanged, this);

    // No autospawn: the application must not start a sound server of its own behind the
    // user's back, and a missing server has to show as a failure.
    const char *server = m_settings.server.empty() ? nullptr : m_settings.server.c_str();
    if (pa_context_connect(m_context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(CaptureError::Reason::noServer, "no sound server is running (" + contextError() + ")");
        return;
    }
    // Until this call no other thread runs the loop, so the set-up above needs no loop lock.
    // Afterwards the context and stream are used on the capture thread or with that lock held.
    if (pa_threaded_mainloop_start(m_loop) < 0)
        fail(CaptureError::Reason::noServer, "cannot start the capture thread");
}

void PulseCapture::stop()
{
    {
        std::lock_guard lock(m_phaseMutex);
        // Set before the loop is touched, so that a callback still under way finds the capture
        // stopped: fail() stays silent and streamReadable() reads nothing.
        m_phase = Phase::stopped;
    }
    m_phaseChanged.notify_all();
    if (!m_loop)
        return;

    // Waits for a running callback to end, after which none can be using the stream or context.
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        // The callbacks are removed before disconnecting, because the disconnection changes the
        // state itself and would otherwise call back into this object.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Joins the capture thread, which needs the loop lock to finish, so the lock is released
    // first. For the same reason this cannot run on the capture thread.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

bool PulseCapture::sourceExists(
    const std::string &device, const std::string &server, std::chrono::milliseconds timeout)
{
    Settings settings;
    settings.device = device;
    settings.server = server;
    settings.startTimeout = timeout;
    settings.streamName = "Murvane source check";
    // Opens a real record stream rather than only looking up the name, so true means that
    // recording did start. Every CaptureError gives false, a time-out or an absent server
    // included. If start() throws, the probe's destructor cleans up.
    try {
        PulseCapture probe(settings);
        probe.start();
        probe.stop();
        return true;
    } catch (const CaptureError &) {
        return false;
    }
}

void PulseCapture::fail(CaptureError::Reason reason, const std::string &message)
{
    bool report = false;
    {
        std::lock_guard lock(m_phaseMutex);
        // The first failure wins. One cause can arrive by several routes, such as a failed call
        // and then a state callback, and only the first message is kept.
        if (m_phase == Phase::failed || m_phase == Phase::stopped)
            return;
        m_phase = Phase::failed;
        // A blocking start picks the error up from here and throws it on its own thread; otherwise
        // the handler gets it.
        if (m_blockingStart)
            m_startError.emplace(reason, message);
        else
            report = true;
    }
    m_phaseChanged.notify_all();
    // Called with the mutex released, so a handler that leads back to code taking the mutex does
    // not deadlock.
    if (report && m_onFailure)
        m_onFailure(CaptureError(reason, message));
}

std::string PulseCapture::contextError() const
{
    return m_context ? describe(pa_context_errno(m_context)) : "no connection";
}

void PulseCapture::openStream(const AudioFormat &format)
{
    // The channel limit keeps the narrowing to 8 bits below lossless. The negated comparison also
    // turns away a rate that is not a number, which a plain "less than 1" would let through.
    if (format.channelCount < 1 || format.channelCount > static_cast<int>(PA_CHANNELS_MAX)
        || !(format.sampleRate >= 1.0)) {
        fail(CaptureError::Reason::streamFailed, "the source reports an unusable format");
        return;
    }
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(format.sampleRate);
    spec.channels = static_cast<std::uint8_t>(format.channelCount);

    m_stream = pa_stream_new(m_context, m_settings.streamName.c_str(), &spec, nullptr);
    if (!m_stream) {
        fail(CaptureError::Reason::streamFailed,
            "the sound server refused the recording (" + contextError() + ")");
        return;
    }
    pa_stream_set_state_callback(m_stream, &PulseCapture::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseCapture::streamReadable, this);

    pa_buffer_attr attributes {};
    // The value -1 leaves the choice to the server. Only maxlength and fragsize matter for
    // recording; the other three apply to playback.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // In bytes, not frames: 4096 frames of stereo float are 4096 * 4 * 2 = 32768 bytes.
    attributes.fragsize
        = static_cast<std::uint32_t>(m_settings.framesPerBuffer * kBytesPerSample * spec.channels);

    const char *device = m_settings.device.empty() ? nullptr : m_settings.device.c_str();
    // Success here means only that the request was sent. Whether the source exists and can be
    // recorded shows later in streamStateChanged().
    if (pa_stream_connect_record(m_stream, device, &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
        fail(CaptureError::Reason::streamFailed,
            "the sound server refused the recording (" + contextError() + ")");
}

void PulseCapture::readAvailable()
{
    // One call may find several fragments waiting. The stream stays valid throughout, handler
    // calls included, because stop() needs the loop lock that this thread holds.
    while (pa_stream_readable_size(m_stream) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
            fail(CaptureError::Reason::serverLost,
                "the recording could not be read (" + contextError() + ")");
            return;
        }
        // Zero bytes means that the buffer is empty, and then there is nothing to drop. Null data
        // with a size above zero is a hole, handled next.
        if (bytes == 0)
            return;
        if (!data) {
            // A hole in the record buffer: nothing to hand out, but it must be dropped.
            pa_stream_drop(m_stream);
            continue;
        }
        const int channels = m_format.channelCount;
        // Whole frames only: 32768 bytes in stereo give 32768 / (4 * 2) = 4096 frames.
        const auto frames = static_cast<std::uint32_t>(bytes / (kBytesPerSample * channels));
        // Without a buffer the fragment is skipped but still dropped below; otherwise the next
        // peek would return the same one for ever.
        PcmBufferPtr buffer = frames > 0 ? PcmBuffer::make(m_format, frames) : nullptr;
        if (buffer) {
            const auto *interleaved = static_cast<const float *>(data);
            if (channels == 1) {
                std::memcpy(buffer->channel(0), interleaved, frames * kBytesPerSample);
            } else {
                for (int c = 0; c < channels; ++c) {
                    float *out = buffer->channel(c);
                    // Samples lie frame by frame, so in stereo frame 3 of channel 1 is at index 3
                    // * 2 + 1 = 7.
                    for (std::uint32_t f = 0; f < frames; ++f)
                        out[f] = interleaved[f * channels + c];
                }
            }
            buffer->setFrameLength(frames);
        }
        // The data pointer ends with the drop, so this comes after the copy. The handler gets a
        // buffer that no longer depends on the server's memory.
        pa_stream_drop(m_stream);
        if (buffer && m_onBuffer)
            m_onBuffer(buffer);
    }
}

bool PulseCapture::isRecording()
{
    std::lock_guard lock(m_phaseMutex);
    return m_phase == Phase::recording;
}

void PulseCapture::contextStateChanged(pa_context *context, void *self)
{
    auto *capture = static_cast<PulseCapture *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (capture->m_settings.format) {
            capture->openStream(*capture->m_settings.format);
        } else {
            const std::string name = capture->m_settings.device.empty()
                ? "@DEFAULT_SOURCE@"
                : capture->m_settings.device;
            pa_operation *operation = pa_context_get_source_info_by_name(
                context, name.c_str(),
                [](pa_context *, const pa_source_info *info, int eol, void *self) {
                    auto *capture = static_cast<PulseCapture *>(self);
                    // The lookup calls once with the source and once more to close the list. The
                    // open stream marks the first call as done, so the closing call is not taken
                    // for a missing source. If openStream() failed without a stream, fail()
                    // ignores the second report.
                    if (info && !capture->m_stream) {
                        capture->openStream(
                            AudioFormat { static_cast<double>(info->sample_spec.rate),
                                static_cast<int>(info->sample_spec.channels) });
                    } else if (eol != 0 && !capture->m_stream) {
                        capture->fail(CaptureError::Reason::noSource,
                            "the sound server has no input source (" + capture->contextError()
                                + ")");
                    }
                },
                capture);
            // Gives up only our own reference; the lookup goes on and its callback still comes.
            if (operation)
                pa_operation_unref(operation);
            else
                capture->fail(CaptureError::Reason::noSource,
                    "the sound server has no input source (" + capture->contextError() + ")");
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // Read before fail(), which changes the phase, and with the mutex released again, as
        // fail() takes it too.
        const bool recording = capture->isRecording();
        if (recording)
            capture->fail(CaptureError::Reason::serverLost,
                "the sound server went away (" + capture->contextError() + ")");
        else
            capture->fail(CaptureError::Reason::noServer,
                "no sound server is running (" + capture->contextError() + ")");
        break;
    }
    default:
        break;
    }
}

void PulseCapture::streamStateChanged(pa_stream *stream, void *self)
{
    auto *capture = static_cast<PulseCapture *>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        const pa_sample_spec *spec = pa_stream_get_sample_spec(stream);
        {
            std::lock_guard lock(capture->m_phaseMutex);
            // A stream that becomes ready after a stop or a failure must not bring the capture
            // back to recording.
            if (capture->m_phase != Phase::connecting)
                return;
            // The format is stored before the phase changes, under the same mutex, so start()
            // returns the finished value once it sees the recording phase.
            if (spec)
                capture->m_format = AudioFormat { static_cast<double>(spec->rate),
                    static_cast<int>(spec->channels) };
            capture->m_phase = Phase::recording;
        }
        capture->m_phaseChanged.notify_all();
        break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        const bool recording = capture->isRecording();
        const int error = pa_context_errno(capture->m_context);
        // The same stream state has three meanings: a loss if it was recording, a missing source
        // if the server knows no such name, and otherwise a refusal.
        if (recording)
            capture->fail(CaptureError::Reason::serverLost,
                "the sound server ended the recording (" + describe(error) + ")");
        else if (error == PA_ERR_NOENTITY)
            capture->fail(CaptureError::Reason::noSource,
                "the sound server has no source "
                    + (capture->m_settings.device.empty() ? std::string("to record from")
                                                          : capture->m_settings.device)
                    + " (" + describe(error) + ")");
        else
            capture->fail(CaptureError::Reason::streamFailed,
                "the sound server refused the recording (" + describe(error) + ")");
        break;
    }
    default:
        break;
    }
}

void PulseCapture::streamReadable(pa_stream *, std::size_t, void *self)
{
    auto *capture = static_cast<PulseCapture *>(self);
    {
        std::lock_guard lock(capture->m_phaseMutex);
        if (capture->m_phase != Phase::recording)
            return;
    }
    // Runs with the mutex released, because a failed read calls fail(), which locks it, and the
    // buffer handler should not hold up a thread waiting for the phase.
    capture->readAvailable();
}
