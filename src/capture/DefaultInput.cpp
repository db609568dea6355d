/*
 * Asks the sound server which source it records from by default, and whether it has any source
 * that is not a monitor. A short-lived Query connects, looks up the default source, then walks the
 * list of sources, gathering one answer that is returned at the end. The main loop turns only
 * inside waitFor, so the callbacks run on the caller's thread and the members they share with it
 * need no lock. Callbacks just note what they got; errors are thrown by the waiting code, not
 * through the C library's frames.
 */
#include "DefaultInput.h"

#include <optional>
#include <pulse/pulseaudio.h>

namespace {

std::string describe(int error)
{
    const char *text = pa_strerror(error);
    return text ? text : "unknown error";
}

// One question to the server on a main loop of the caller's own thread, every wait bounded by
// the deadline.
class Query {
public:
    explicit Query(std::chrono::steady_clock::time_point deadline)
        : m_deadline(deadline)
        , m_loop(pa_mainloop_new())
    { }

    // Also runs when run() throws, so either handle may still be null. The context goes first
    // because it uses the loop's API.
    ~Query()
    {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    DefaultInput run(const std::string &server)
    {
        if (!m_loop)
            throw CaptureError(CaptureError::Reason::noServer, "cannot make the sound server connection");
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Murvane input check");
        if (!m_context)
            throw CaptureError(CaptureError::Reason::noServer, "cannot make the sound server connection");
        // No autospawn, as for recording: a missing server is a failure, not a reason to start one.
        if (pa_context_connect(m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            throw noServer();
        // No state callback is set: the state is read again after each turn of the loop. A refused
        // connection leaves the good states and throws at once instead of using up the time.
        waitFor([this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (!PA_CONTEXT_IS_GOOD(state))
                throw noServer();
            return state == PA_CONTEXT_READY;
        });

        pa_operation *byName = pa_context_get_source_info_by_name(m_context, "@DEFAULT_SOURCE@",
            [](pa_context *context, const pa_source_info *info, int eol, void *data) {
                auto *self = static_cast<Query *>(data);
                // A source that is found comes in a call with info, followed by a closing call
                // with eol above zero. A failed lookup gives eol below zero and no info, so the
                // flag for "found" is kept apart from the one for "done".
                if (info) {
                    self->m_answer.name = info->name ? info->name : "";
                    self->m_answer.description = info->description ? info->description : self->m_answer.name;
                    self->m_answer.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
                    self->m_foundDefault = true;
                } else if (eol < 0) {
                    self->m_defaultError = pa_context_errno(context);
                }
                if (eol != 0)
                    self->m_defaultDone = true;
            },
            this);
        finish(byName, [this] { return m_defaultDone; });
        if (!m_foundDefault)
            throw CaptureError(CaptureError::Reason::noSource,
                "the sound server has no input source (" + describe(m_defaultError.value_or(PA_ERR_NOENTITY)) + ")");

        pa_operation *list = pa_context_get_source_info_list(m_context,
            [](pa_context *, const pa_source_info *info, int eol, void *data) {
                auto *self = static_cast<Query *>(data);
                // Called once for each source; a single one that monitors no sink is enough, and
                // later monitors do not clear the flag.
                if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                    self->m_answer.anyInputExists = true;
                if (eol != 0)
                    self->m_listDone = true;
            },
            this);
        finish(list, [this] { return m_listDone; });
        return m_answer;
    }

private:
    CaptureError noServer() const
    {
        return CaptureError(CaptureError::Reason::noServer,
            "no sound server is running (" + describe(pa_context_errno(m_context)) + ")");
    }

    template <typename Done> void finish(pa_operation *operation, Done done)
    {
        if (!operation)
            throw CaptureError(CaptureError::Reason::noServer,
                "the sound server did not take the question (" + describe(pa_context_errno(m_context)) + ")");
        try {
            waitFor([&] {
                // Checked before the answer, since a lost connection may never bring the callback
                // that sets the flag.
                if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
                    throw noServer();
                return done();
            });
        } catch (...) {
            // The callback holds a pointer to this Query, so the question is withdrawn before the
            // exception leaves and the Query is destroyed.
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
            throw;
        }
        pa_operation_unref(operation);
    }

    // Runs the loop until `done` answers true, at most until the deadline.
    template <typename Done> void waitFor(Done done)
    {
        while (!done()) {
            // The condition is tested before the clock, so an answer already received counts even
            // when the deadline has just passed.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw CaptureError(CaptureError::Reason::timedOut, "the sound server did not answer in time");
            // The poll time is in microseconds and must fit an int, so it is capped at one second:
            // with 5,000,000 left it polls for at most 1,000,000 and comes round again. A negative
            // value would block without limit, which the check above rules out.
            if (pa_mainloop_prepare(m_loop, static_cast<int>(std::min<long long>(left.count(), 1000000))) < 0
                || pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
                throw noServer();
        }
    }

    std::chrono::steady_clock::time_point m_deadline;
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    DefaultInput m_answer;
    bool m_foundDefault = false;
    bool m_defaultDone = false;
    std::optional<int> m_defaultError;
    bool m_listDone = false;
};

} // namespace

DefaultInput DefaultInput::query(const std::string &server, std::chrono::milliseconds timeout)
{
    // The deadline is fixed once for the connection and both questions: of a 2000 ms timeout, 1500
    // ms spent connecting leaves 500 ms for the rest.
    Query query(std::chrono::steady_clock::now() + timeout);
    return query.run(server);
}
