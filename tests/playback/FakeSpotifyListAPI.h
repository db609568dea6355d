#pragma once

#include "SiteAPI.h"
#include "SpotifyListAPI.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

// The fakes of the list model's tests; a namespace of their own keeps their names from meeting
// the other fakes of this test program.
namespace ListModelFakes {

// A point where a fake call waits until the test lets it go on. Letting it go resumes the waiting
// coroutine at once, inside the test's own call, so the test decides the order of completions.
// Awaited through wait(): the coroutine library may copy what is awaited, so the awaiter only
// points at the gate.
class Gate {
public:
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { gate->m_waiting = waiting; }
        void await_resume() const noexcept { }
    };
    Awaiter wait() { return Awaiter { this }; }

    bool isWaiting() const { return bool(m_waiting); }
    void open()
    {
        m_open = true;
        if (auto waiting = std::exchange(m_waiting, nullptr))
            waiting.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiting;
};

// The web site as the list model sees it. Every answer is read when the call completes, so a test
// can change the library between a call and its completion. Calls of a held operation wait until
// release(); the others complete at once. Answers are copies: the coroutine library moves from an
// lvalue given to co_return.
class FakeSpotifyListAPI final : public SpotifyListAPI {
public:
    bool connected = true;
    QList<SiteRecords::LibraryTrack> library;
    QList<SiteRecords::LibraryPlaylist> lists;
    std::optional<QString> defaultID;
    // The next call of the operation throws this (once).
    mutable QHash<QString, std::exception_ptr> failOnce;
    // Operations whose calls wait for release().
    QSet<QString> held;

    // Every call, "name" or "name:argument", in call order.
    mutable QStringList calls;

    // Lets the oldest waiting call of `operation` complete; false when none waits.
    bool release(const QString &operation)
    {
        for (qsizetype i = 0; i < m_waiting.size(); ++i) {
            if (m_waiting[i].first != operation)
                continue;
            const std::shared_ptr<Gate> gate = m_waiting.takeAt(i).second;
            gate->open();
            return true;
        }
        return false;
    }
    qsizetype waiting(const QString &operation) const
    {
        qsizetype count = 0;
        for (const auto &entry : m_waiting)
            count += entry.first == operation ? 1 : 0;
        return count;
    }
    qsizetype count(const QString &operation) const
    {
        qsizetype n = 0;
        for (const QString &call : calls)
            n += (call == operation || call.startsWith(operation + QLatin1Char(':'))) ? 1 : 0;
        return n;
    }

    QCoro::Task<bool> spotifyConnected() const override
    {
        co_await step(QStringLiteral("spotifyConnected"));
        co_return connected;
    }
    QCoro::Task<std::optional<QString>> defaultPlaylistSpotifyID() const override
    {
        co_await step(QStringLiteral("defaultPlaylistSpotifyID"));
        co_return std::optional<QString>(defaultID);
    }
    QCoro::Task<QList<SiteRecords::LibraryPlaylist>> playlists() const override
    {
        co_await step(QStringLiteral("playlists"));
        co_return QList<SiteRecords::LibraryPlaylist>(lists);
    }
    QCoro::Task<QList<SiteRecords::LibraryTrack>> libraryTracks(std::optional<QString> playlistID,
        std::optional<QString> status, QString search) const override
    {
        // The model always asks for the whole library.
        const bool whole = !playlistID && !status && search.isEmpty();
        co_await step(QStringLiteral("libraryTracks"), whole ? QString() : QStringLiteral("filtered"));
        co_return QList<SiteRecords::LibraryTrack>(library);
    }
    QCoro::Task<> addToSpotifyPlaylist(QString playlistID, MatchInfo info) const override
    {
        co_await step(QStringLiteral("addToSpotifyPlaylist"), playlistID + QLatin1Char('/') + info.title);
    }
    QCoro::Task<SiteRecords::SyncResult> syncSpotify() const override
    {
        co_await step(QStringLiteral("syncSpotify"));
        co_return SiteRecords::SyncResult {};
    }
    QCoro::Task<> removeFromAllPlaylists(QString trackID) const override
    {
        co_await step(QStringLiteral("removeFromAllPlaylists"), trackID);
    }

private:
    // Records the call, waits when the operation is held, then throws a prepared failure.
    QCoro::Task<> step(QString operation, QString argument = QString()) const
    {
        calls.append(argument.isEmpty() ? operation : operation + QLatin1Char(':') + argument);
        if (held.contains(operation)) {
            auto gate = std::make_shared<Gate>();
            m_waiting.append({ operation, gate });
            co_await gate->wait();
        }
        if (const auto failure = failOnce.take(operation))
            std::rethrow_exception(failure);
    }

    mutable QList<std::pair<QString, std::shared_ptr<Gate>>> m_waiting;
};

} // namespace ListModelFakes
