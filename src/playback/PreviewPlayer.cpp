/*
 * Runs the two ways of playing a song, local preview and remote device, over one set of published
 * state. play() finds an address, from the cache or the lookup, and hands it to toggle(), which
 * owns the engine's life; playFull() starts the device and then lets a polling loop update the
 * state, or falls back to play() with a notice. Two counters guard everything that waits:
 * m_operation for song operations and m_pollGeneration for the polling loop. Code that resumes
 * after a wait must first check that the player still exists, then that its number is still
 * current. Both ways go through stop() before starting a new song.
 */
#include "PreviewPlayer.h"

#include "AppLog.h"
#include "Candidate.h"
#include "SiteAPIFailure.h"
#include "SpotifyRemoteFailure.h"

#include <QCoroTimer>
#include <QPointer>

#include <cmath>
#include <utility>

namespace {

const QString kRouteLine = QStringLiteral("preview route: system output");

} // namespace

QString PreviewPlayer::noticeNotConnected()
{
    return QStringLiteral("Spotify is not connected, so this plays the 30-second preview.");
}

QString PreviewPlayer::noticeNoDevice()
{
    return QStringLiteral("No Spotify app is open on a device, so this plays the 30-second preview. "
                          "Open Spotify and try again for the full track.");
}

QString PreviewPlayer::noticePremiumRequired()
{
    return QStringLiteral("Full tracks need Spotify Premium, so this plays the 30-second preview.");
}

QString PreviewPlayer::noticeCouldNotPlay()
{
    return QStringLiteral("Spotify could not play it, so this plays the 30-second preview.");
}

// Rethrows the stored exception to sort it by type, so `error` must hold one. A failure of another
// type, or of kind `other`, falls through to the general text.
QString PreviewPlayer::noticeFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpotifyRemoteFailure &failure) {
        switch (failure.kind()) {
        case SpotifyRemoteFailure::Kind::notConnected:
            return noticeNotConnected();
        case SpotifyRemoteFailure::Kind::noDevice:
            return noticeNoDevice();
        case SpotifyRemoteFailure::Kind::premiumRequired:
            return noticePremiumRequired();
        case SpotifyRemoteFailure::Kind::other:
            break;
        }
    } catch (...) {
    }
    return noticeCouldNotPlay();
}

PreviewPlayer::Sleep PreviewPlayer::defaultSleep()
{
    return [](std::chrono::milliseconds duration) { return QCoro::sleepFor(duration); };
}

// The microphone hook starts as a function that answers false, so consultRoute() can call it
// without testing for an empty one.
PreviewPlayer::PreviewPlayer(MediaEngineFactory engines, Lookup lookup,
                             std::shared_ptr<SpotifyRemoteControlling> remote, PollTiming timing, QObject *parent)
    : PreviewPlaying(parent)
    , m_engines(std::move(engines))
    , m_lookup(std::move(lookup))
    , m_remote(std::move(remote))
    , m_timing(std::move(timing))
    , m_isMicrophoneOpen([] { return false; })
    , m_progress(new PlaybackProgress(this))
{
}

PreviewPlayer::~PreviewPlayer()
{
    // Ends a polling loop that is asleep; the device is not told (the window is going away).
    ++m_pollGeneration;
}

QString PreviewPlayer::trackKey() const
{
    return m_track ? Candidate::key(*m_track) : QString();
}

std::optional<QUrl> PreviewPlayer::cachedURL(const QString &key) const
{
    const auto found = m_urlCache.constFind(key);
    if (found == m_urlCache.constEnd())
        return std::nullopt;
    return *found;
}

void PreviewPlayer::setMicrophoneOpenHook(std::function<bool()> isMicrophoneOpen)
{
    // An empty std::function throws when called, so an empty hook is replaced by the default
    // answer.
    m_isMicrophoneOpen = isMicrophoneOpen ? std::move(isMicrophoneOpen) : [] { return false; };
}

// ---- Local previews -----------------------------------------------------------------------------

quint64 PreviewPlayer::beginSong(const MatchInfo &info)
{
    // The new number makes isCurrent() false for every operation still waiting, so their results
    // are dropped when they resume.
    ++m_operation;
    setTrack(info);
    setHasNoPreview(false);
    setLoading(true);
    return m_operation;
}

QCoro::Task<> PreviewPlayer::play(MatchInfo info)
{
    // The player can be destroyed during the wait below; after it, no member may be touched until
    // this pointer has been tested.
    QPointer<PreviewPlayer> self(this);
    const QString key = Candidate::key(info);
    if (m_track && Candidate::key(*m_track) == key) {
        // The same song: pause or resume its loaded preview; while its lookup runs, without a
        // preview or in the remote mode there is nothing to do.
        const std::optional<QUrl> cached = cachedURL(key);
        if (cached && m_loadedURL && *cached == *m_loadedURL)
            toggle(*cached);
        co_return;
    }

    // stop() comes before beginSong(): the old preview or remote track is ended while its state is
    // still in place, and only then is the new song published.
    stop();
    const quint64 operation = beginSong(info);
    std::optional<QUrl> address = cachedURL(key);
    if (!address) {
        // A copy of the function lives in this frame, so a lookup that outlives the player keeps
        // its own state.
        const Lookup lookup = m_lookup;
        QCoro::Task<std::optional<QUrl>> pending = lookup(info);
        address = co_await pending;
        if (!self || !isCurrent(operation))
            co_return;
    }
    setLoading(false);
    if (!address) {
        setHasNoPreview(true);
        co_return;
    }
    // Only found addresses are cached, so a song without a preview is looked up again when it is
    // next chosen after another song.
    m_urlCache.insert(key, *address);
    toggle(*address);
}

void PreviewPlayer::toggle(const QUrl &url)
{
    // An engine plays one address only, so it is reused just for the address it already holds; any
    // other address gets a new one below.
    if (m_engine && m_loadedURL == url) {
        if (m_isPlaying) {
            m_engine->pause();
            setPlaying(false);
            consultRoute(false);
        } else {
            // A finished preview keeps its engine, with the playhead at the length. At 29.9 s of
            // 30 s this press starts again from 0; at 20 s it resumes there.
            if (m_progress->isAtEnd())
                seek(0);
            consultRoute(true);
            // Playing first: a failure reported while play() runs must have the last word.
            setPlaying(true);
            m_engine->play();
        }
        return;
    }

    stop();
    consultRoute(true);
    MediaEngine *engine = MediaEngines::make(m_engines, this);
    // The engine is compared with m_engine on each signal, so one that has been replaced or
    // dropped can no longer move the playhead or end the playing state.
    MediaEngines::followPlayhead(
        engine, this, m_progress, [this, engine] { return engine == m_engine; },
        [this] {
            setPlaying(false);
            consultRoute(false);
        });
    connect(engine, &MediaEngine::failed, this, [this, engine](const QString &message) {
        if (engine == m_engine)
            onEngineFailed(message);
    });
    // Set before load(), because a failure reported inside load() is accepted only from the engine
    // held in m_engine. The loaded address must be in place too, as onEngineFailed() reads it.
    m_engine = engine;
    setLoadedURL(url);
    m_progress->setCurrentTime(0);
    m_progress->setDuration(0);
    setPlaying(true);
    engine->load(url);
    // An engine that refused the address inside load() has already been dropped.
    if (engine == m_engine)
        engine->play();
}

void PreviewPlayer::onEngineFailed(const QString &message)
{
    // Left playing at 0 s the failure would look like a preview that plays; and a cached address
    // that cannot be played would keep the song from ever being looked up again.
    const QUrl failed = m_loadedURL.value_or(QUrl());
    appLog(QStringLiteral("PREVIEW FAILED url=%1 reason=%2").arg(failed.toDisplayString(), message));
    // The cache is keyed by song, not by address, so the whole of it is scanned: several songs may
    // share the failed address.
    for (auto entry = m_urlCache.begin(); entry != m_urlCache.end();) {
        if (entry.value() == failed)
            entry = m_urlCache.erase(entry);
        else
            ++entry;
    }
    // This runs inside a signal of the engine being dropped, which is why release() puts off the
    // deletion.
    stop();
    if (m_track)
        setHasNoPreview(true);
}

void PreviewPlayer::seek(double seconds)
{
    const double target = m_progress->clampedTarget(seconds);
    if (m_isRemote && m_remote) {
        // The playhead moves at once, without waiting for the device; the next matching poll
        // overwrites it with the reported position.
        m_progress->setCurrentTime(target);
        // The remote takes whole milliseconds, and the fraction is cut off: 12.3456 s is sent as
        // 12345.
        const int ms = int(std::trunc(target * 1000.0));
        sendDetached(m_remote, [ms](SpotifyRemoteControlling &remote) { return remote.seek(ms); });
        return;
    }
    if (!m_engine)
        return;
    m_progress->setCurrentTime(target);
    m_engine->seek(target);
}

void PreviewPlayer::stop()
{
    // First, because endRemote() needs m_isRemote as it was to decide whether the device must be
    // paused.
    endRemote(true);
    const bool hadEngine = m_engine != nullptr;
    // m_engine is null before release() runs, so a signal the engine sends while being paused
    // fails the `engine == m_engine` tests.
    MediaEngines::release(std::exchange(m_engine, nullptr), this);
    setLoadedURL(std::nullopt);
    setPlaying(false);
    m_progress->setCurrentTime(0);
    m_progress->setDuration(0);
    if (hadEngine)
        consultRoute(false);
}

void PreviewPlayer::close()
{
    stop();
    // stop() leaves the operation number alone. Advancing it here makes a lookup or remote start
    // still under way drop its result, so it cannot bring the closed song back.
    ++m_operation;
    setTrack(std::nullopt);
    setLoading(false);
    setHasNoPreview(false);
    setNotice(std::nullopt);
}

void PreviewPlayer::consultRoute(bool starting)
{
    // Previews always go to the system output; the answer only matters on platforms that route
    // around an open microphone.
    m_isMicrophoneOpen();
    if (starting)
        appLog(kRouteLine);
}

// ---- Full tracks ----------------------------------------------------------------------------------

QCoro::Task<> PreviewPlayer::playFull(MatchInfo info, QString libraryTrackID, QString spotifyTrackID)
{
    QPointer<PreviewPlayer> self(this);
    const QString key = Candidate::key(info);
    // The same song counts as a pause or resume only once something is playing or loaded. While it
    // is still starting, or had no preview, the call goes on and starts it afresh.
    if (m_track && Candidate::key(*m_track) == key && (m_isRemote || m_loadedURL)) {
        co_await primaryAction();
        co_return;
    }
    if (!m_remote) {
        co_await play(info);
        co_return;
    }

    stop();
    const quint64 operation = beginSong(info);
    setNotice(std::nullopt);
    // This copy keeps the remote alive in the frame if the player is destroyed during the start;
    // the pause sent afterwards needs it.
    const std::shared_ptr<SpotifyRemoteControlling> remote = m_remote;
    // A coroutine cannot wait inside a catch block, so the exception is kept and the fallback runs
    // after it.
    std::exception_ptr failure;
    ++m_startsInFlight;
    try {
        QCoro::Task<> start = remote->play(libraryTrackID);
        co_await start;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // The window is gone: a device that started for it should not play on.
        if (!failure)
            sendDetached(remote, [](SpotifyRemoteControlling &device) { return device.setPlaying(false); });
        co_return;
    }
    // Counted down only after the `self` test, as the counter is a member. Success, failure and
    // overtaken starts all pass here, so the count stays balanced.
    --m_startsInFlight;

    if (!isCurrent(operation)) {
        // The user moved on while the device was starting. Left alone it would play under the
        // newer song; it is paused unless a newer full-track start (which replaces it anyway) or
        // the remote mode now owns the device.
        if (!failure && !m_isRemote && m_startsInFlight == 0)
            sendDetached(m_remote, [](SpotifyRemoteControlling &device) { return device.setPlaying(false); });
        co_return;
    }

    setLoading(false);
    if (failure) {
        setNotice(noticeFor(failure));
        ++m_operation;
        // With the track still set, play() would take this for the current song and return without
        // a lookup. play() leaves the notice alone, so the reason stays visible during the
        // preview.
        setTrack(std::nullopt);
        co_await play(info);
        co_return;
    }
    setRemote(true);
    m_remoteTrackID = spotifyTrackID;
    setPlaying(true);
    m_missedPolls = 0;
    // A device may still report "paused" just after accepting the start. Until this time such an
    // answer does not change the playing state.
    m_expectation = Expectation{true, m_timing.now() + kOptimisticWindow};
    startPolling();
}

QCoro::Task<> PreviewPlayer::primaryAction()
{
    QPointer<PreviewPlayer> self(this);
    if (m_isRemote && m_remote) {
        const bool was = m_isPlaying;
        const quint64 operation = m_operation;
        // The button reacts before the device answers. `was` keeps the old state for the undo
        // below, and the expectation stops an early poll from flipping it back.
        setPlaying(!was);
        m_expectation = Expectation{!was, m_timing.now() + kOptimisticWindow};
        const std::shared_ptr<SpotifyRemoteControlling> remote = m_remote;
        bool failed = false;
        try {
            QCoro::Task<> command = remote->setPlaying(!was);
            co_await command;
        } catch (...) {
            failed = true;
        }
        // A failure restores the old state only while the same remote track is current.
        if (failed && self && isCurrent(operation) && m_isRemote) {
            setPlaying(was);
            // Without this, polls telling the true state would count as contradictions until the
            // window ran out.
            m_expectation.reset();
        }
        co_return;
    }
    if (m_track) {
        const MatchInfo current = *m_track;
        co_await play(current);
    }
}

void PreviewPlayer::startPolling()
{
    // Advancing the number also retires an earlier loop, so at most one loop goes on applying
    // states.
    const quint64 generation = ++m_pollGeneration;
    if (!m_remote)
        return;
    // The lambda captures nothing and takes its state as parameters: those are copied into the
    // coroutine frame, while captures would vanish with the temporary lambda at the first wait.
    [](QPointer<PreviewPlayer> self, std::shared_ptr<SpotifyRemoteControlling> remote, PollTiming timing,
       quint64 generation) -> QCoro::Task<> {
        const auto interval = std::chrono::milliseconds(qint64(std::llround(timing.interval * 1000.0)));
        while (true) {
            QCoro::Task<> nap = timing.sleep(interval);
            co_await nap;
            // Tested after each of the two waits, since the player can go away or the remote mode
            // can end during either.
            if (!self || self->m_pollGeneration != generation)
                co_return;
            std::optional<SpotifyRemoteState> state;
            try {
                QCoro::Task<std::optional<SpotifyRemoteState>> asked = remote->state();
                state = co_await asked;
            } catch (...) {
                // An unreadable answer counts as no state.
            }
            if (!self || self->m_pollGeneration != generation)
                co_return;
            self->applyPolledState(state);
        }
    }(QPointer<PreviewPlayer>(this), m_remote, m_timing, generation);
}

void PreviewPlayer::applyPolledState(const std::optional<SpotifyRemoteState> &state)
{
    // A local preview may own the playhead by now, so a state that arrives outside the remote mode
    // must not touch it.
    if (!m_isRemote)
        return;
    if (state && state->trackID == m_remoteTrackID) {
        m_missedPolls = 0;
        // After a pause at 0 s, a poll at 1 s that says "playing" is ignored, and the same answer
        // at 3 s is applied. Only the playing flag is held back; length and position below are
        // taken either way.
        const bool contradicted = m_expectation && m_expectation->until > m_timing.now()
            && m_expectation->playing != state->isPlaying;
        if (!contradicted) {
            // The first agreeing poll closes the window early, so a later change made on the
            // device itself shows at the next poll.
            m_expectation.reset();
            setPlaying(state->isPlaying);
        }
        m_progress->setDuration(double(state->durationMs) / 1000.0);
        m_progress->setCurrentTime(double(state->progressMs) / 1000.0);
        return;
    }
    // No state, a failed request and another track all count as a miss, and one matching poll sets
    // the count back to 0. With polls 1 s apart, the mode ends after about 5 s without the track.
    if (++m_missedPolls >= kMaxMissedPolls) {
        // The device gets no pause here, unlike in endRemote(), since it may be playing something
        // else by now. The song stays published.
        setRemote(false);
        setPlaying(false);
        ++m_pollGeneration;
    }
}

void PreviewPlayer::endRemote(bool pause)
{
    // Comes first and without condition, so that a loop that is asleep or waiting for an answer
    // ends when it resumes.
    ++m_pollGeneration;
    if (m_isRemote && pause && m_remote)
        sendDetached(m_remote, [](SpotifyRemoteControlling &remote) { return remote.setPlaying(false); });
    setRemote(false);
    m_remoteTrackID.reset();
}

void PreviewPlayer::sendDetached(std::shared_ptr<SpotifyRemoteControlling> remote,
                                 std::function<QCoro::Task<>(SpotifyRemoteControlling &)> command)
{
    if (!remote)
        return;
    // The frame owns both the remote and the command, so the call can finish after the player is
    // gone. The task is dropped on purpose: a QCoro task runs on without its handle.
    [](std::shared_ptr<SpotifyRemoteControlling> remote,
       std::function<QCoro::Task<>(SpotifyRemoteControlling &)> command) -> QCoro::Task<> {
        try {
            QCoro::Task<> sent = command(*remote);
            co_await sent;
        } catch (...) {
        }
    }(std::move(remote), std::move(command));
}

// ---- Published state ------------------------------------------------------------------------------

namespace {

// The field is written before the signal goes out, so a slot that reads the property sees the new
// value. An equal value sends nothing.
template<typename T, typename Emit>
void assign(T &field, T value, Emit emitChanged)
{
    if (field == value)
        return;
    field = std::move(value);
    emitChanged();
}

} // namespace

void PreviewPlayer::setLoadedURL(std::optional<QUrl> url)
{
    // isReady is derived from the loaded address, the remote mode and the loading flag, so each
    // setter of one of them compares it before and after. Its signal follows the field's own and
    // is sent only if the result differs.
    const bool ready = isReady();
    assign(m_loadedURL, std::move(url), [this] { emit loadedURLChanged(); });
    if (ready != isReady())
        emit isReadyChanged();
}

void PreviewPlayer::setPlaying(bool playing)
{
    assign(m_isPlaying, playing, [this] { emit isPlayingChanged(); });
}

void PreviewPlayer::setTrack(std::optional<MatchInfo> track)
{
    assign(m_track, std::move(track), [this] { emit trackChanged(); });
}

void PreviewPlayer::setLoading(bool loading)
{
    // Loading affects isReady only in the remote mode with no preview loaded; otherwise the two
    // values agree and no second signal is sent.
    const bool ready = isReady();
    assign(m_isLoading, loading, [this] { emit isLoadingChanged(); });
    if (ready != isReady())
        emit isReadyChanged();
}

void PreviewPlayer::setHasNoPreview(bool hasNoPreview)
{
    assign(m_hasNoPreview, hasNoPreview, [this] { emit hasNoPreviewChanged(); });
}

void PreviewPlayer::setRemote(bool remote)
{
    const bool ready = isReady();
    assign(m_isRemote, remote, [this] { emit isRemoteChanged(); });
    if (ready != isReady())
        emit isReadyChanged();
}

void PreviewPlayer::setNotice(std::optional<QString> notice)
{
    assign(m_notice, std::move(notice), [this] { emit noticeChanged(); });
}
