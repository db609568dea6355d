/*
 * Scripted answers for the code under test, which awaits them as it would real ones. A call is
 * recorded before it first waits, then takes its script entry from the front of a queue, so a test
 * can see a pending call and release it later through a gate. The lookup and timing closures hold
 * the shared state themselves and stay valid when the fake that made them is replaced.
 */
#include "PlaybackFakes.h"

#include "Candidate.h"

PreviewPlayer::Lookup FakeLookup::function() const
{
    auto state = shared;
    return [state](MatchInfo info) -> QCoro::Task<std::optional<QUrl>> {
        const QString key = Candidate::key(info);
        state->asked.append(key);
        std::shared_ptr<Gate> gate;
        if (!state->gates.empty()) {
            gate = state->gates.front();
            state->gates.pop_front();
        }
        co_await Gate::pass(gate);
        // Read only after the gate opened, so a test may still change the answer while the call
        // waits.
        const auto found = state->answers.constFind(key);
        if (found == state->answers.constEnd())
            co_return std::nullopt;
        co_return *found;
    };
}

namespace {

// The entry is taken off the queue before the wait, so calls get entries in call order even if
// their gates open in another. An empty queue gives success at once.
QCoro::Task<> answer(std::deque<FakeRemote::Answer> &answers)
{
    FakeRemote::Answer next;
    if (!answers.empty()) {
        next = answers.front();
        answers.pop_front();
    }
    co_await Gate::pass(next.gate);
    if (next.failure)
        std::rethrow_exception(next.failure);
}

} // namespace

QCoro::Task<> FakeRemote::play(QString trackID)
{
    calls.append(QStringLiteral("play:") + trackID);
    co_await answer(playAnswers);
}

QCoro::Task<std::optional<SpotifyRemoteState>> FakeRemote::state()
{
    calls.append(QStringLiteral("state"));
    // A failing poll leaves the queued states untouched.
    if (stateFails)
        throw SpotifyRemoteFailure::other(500);
    if (states.empty())
        co_return std::nullopt;
    std::optional<SpotifyRemoteState> next = states.front();
    states.pop_front();
    co_return next;
}

QCoro::Task<> FakeRemote::setPlaying(bool playing)
{
    calls.append(QStringLiteral("setPlaying:%1").arg(playing ? "true" : "false"));
    co_await answer(setPlayingAnswers);
}

QCoro::Task<> FakeRemote::seek(int toMs)
{
    calls.append(QStringLiteral("seek:%1").arg(toMs));
    co_return;
}

PreviewPlayer::PollTiming ManualTiming::timing() const
{
    auto state = shared;
    PreviewPlayer::PollTiming timing;
    timing.interval = 1.0;
    timing.now = [state] { return state->now; };
    timing.sleep = [state](std::chrono::milliseconds) -> QCoro::Task<> {
        auto gate = std::make_shared<Gate>();
        state->sleepers.push_back(gate);
        ++state->sleeps;
        co_await Gate::pass(gate);
    };
    return timing;
}

bool ManualTiming::wake()
{
    if (shared->sleepers.empty())
        return false;
    // Taken off before it opens, because the resumed poll may queue its next sleep.
    auto gate = shared->sleepers.front();
    shared->sleepers.pop_front();
    gate->open();
    return true;
}
