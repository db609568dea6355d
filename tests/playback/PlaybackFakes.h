#pragma once

#include "LocalSpotifyPlayer.h"
#include "MediaEngine.h"
#include "PreviewPlayer.h"
#include "SpotifyRemoteControlling.h"
#include "SpotifyRemoteFailure.h"

#include <QCoroSignal>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

// A door a fake's answer waits behind until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    void open()
    {
        m_open = true;
        emit opened();
    }
    bool isOpen() const { return m_open; }

    // Waits until `gate` is open (at once when it is absent or open already).
    static QCoro::Task<> pass(std::shared_ptr<Gate> gate)
    {
        if (gate && !gate->isOpen())
            co_await qCoro(gate.get(), &Gate::opened);
    }

signals:
    void opened();

private:
    bool m_open = false;
};

// An engine that records what it is asked and emits what the test tells it to.
class FakeEngine : public MediaEngine
{
    Q_OBJECT
public:
    QUrl url;
    QStringList calls;
    QVideoSink *sink = nullptr;
    // When set, load() reports this failure before it returns, as an engine may for an address it
    // refuses at once.
    QString failsOnLoad;

    void load(const QUrl &address) override
    {
        url = address;
        calls.append(QStringLiteral("load"));
        if (!failsOnLoad.isEmpty())
            emit failed(failsOnLoad);
    }
    void play() override { calls.append(QStringLiteral("play")); }
    void pause() override { calls.append(QStringLiteral("pause")); }
    void seek(double seconds) override { calls.append(QStringLiteral("seek:%1").arg(seconds)); }
    void setVideoSink(QVideoSink *videoSink) override { sink = videoSink; }

    void becomeReady(double duration, bool hasVideo = false) { emit ready(duration, hasVideo); }
    void tickAt(double position) { emit tick(position); }
    void reachEnd() { emit ended(); }
    void fail(const QString &message) { emit failed(message); }
};

// Makes fake engines and keeps a weak hold of each, in order of creation.
struct FakeEngines {
    std::shared_ptr<QList<QPointer<FakeEngine>>> made = std::make_shared<QList<QPointer<FakeEngine>>>();
    // The failure the engines made from now on report inside load(); empty for none.
    std::shared_ptr<QString> failsOnLoad = std::make_shared<QString>();

    MediaEngineFactory factory() const
    {
        auto list = made;
        auto failure = failsOnLoad;
        return [list, failure] {
            auto engine = std::make_unique<FakeEngine>();
            engine->failsOnLoad = *failure;
            list->append(engine.get());
            return std::unique_ptr<MediaEngine>(std::move(engine));
        };
    }
    int count() const { return int(made->size()); }
    FakeEngine *last() const { return made->isEmpty() ? nullptr : made->last().data(); }
};

// A lookup whose answers the test sets per song key; each call may wait behind a gate.
struct FakeLookup {
    struct Shared {
        QHash<QString, QUrl> answers;
        QStringList asked;
        std::deque<std::shared_ptr<Gate>> gates;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    // The next call waits until the returned gate opens.
    std::shared_ptr<Gate> holdNext()
    {
        auto gate = std::make_shared<Gate>();
        shared->gates.push_back(gate);
        return gate;
    }

    PreviewPlayer::Lookup function() const;
};

// A remote whose answers the test scripts.
class FakeRemote : public SpotifyRemoteControlling
{
public:
    struct Answer {
        std::exception_ptr failure;
        std::shared_ptr<Gate> gate;
    };

    QStringList calls;
    std::deque<Answer> playAnswers;
    std::deque<Answer> setPlayingAnswers;
    // Polled states, oldest first; an empty queue answers "nothing plays".
    std::deque<std::optional<SpotifyRemoteState>> states;
    bool stateFails = false;

    QCoro::Task<> play(QString trackID) override;
    QCoro::Task<std::optional<SpotifyRemoteState>> state() override;
    QCoro::Task<> setPlaying(bool playing) override;
    QCoro::Task<> seek(int toMs) override;

    int count(const QString &call) const { return int(calls.count(call)); }
};

// The poll's sleep and clock, stepped by the test: each wake() ends one sleep.
struct ManualTiming {
    struct Shared {
        std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
        std::deque<std::shared_ptr<Gate>> sleepers;
        int sleeps = 0;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    PreviewPlayer::PollTiming timing() const;
    // Ends the oldest running sleep; false when no poll sleeps.
    bool wake();
    void advance(std::chrono::milliseconds by) { shared->now += by; }
};

// A local device with scripted answers.
class FakeLocalPlayer : public LocalSpotifyPlayer
{
    Q_OBJECT
public:
    std::optional<QString> deviceID;
    std::optional<SpotifyRemoteState> current;
    bool handles = false;
    QStringList calls;

    QCoro::Task<std::optional<QString>> readyDeviceID() override
    {
        calls.append(QStringLiteral("ready"));
        co_return deviceID;
    }
    QCoro::Task<std::optional<SpotifyRemoteState>> state() override
    {
        calls.append(QStringLiteral("state"));
        co_return current;
    }
    QCoro::Task<bool> setPlaying(bool playing) override
    {
        calls.append(QStringLiteral("setPlaying:%1").arg(playing ? "true" : "false"));
        co_return handles;
    }
    QCoro::Task<bool> seek(int toMs) override
    {
        calls.append(QStringLiteral("seek:%1").arg(toMs));
        co_return handles;
    }
};
