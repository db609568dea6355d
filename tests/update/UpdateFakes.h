#pragma once

#include "AppInstalling.h"
#include "LoopClock.h"
#include "UpdateError.h"
#include "UpdateTransport.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

// Runs the event loop until `done` holds or the bound passes.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Something a test holds open until it lets go.
class Gate : public QObject
{
    Q_OBJECT
public:
    bool open = false;
    void release()
    {
        open = true;
        emit released();
    }
    QCoro::Task<> pass()
    {
        if (!open)
            co_await qCoro(this, &Gate::released);
    }
signals:
    void released();
};

// Answers each address with a body, an UpdateError or a request error; records what was asked.
class FakeTransport : public UpdateTransport
{
public:
    using Answer = std::variant<QByteArray, UpdateError, UpdateRequestError>;

    QHash<QUrl, Answer> answers;
    QList<QUrl> fetched;
    Gate *gate = nullptr; // when set, every fetch waits for it

    QList<qint64> limits; // the limit of each fetch or download, in order

    QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes) override
    {
        co_return co_await answer(url, maxBytes);
    }

    QCoro::Task<qint64> download(QUrl url, int fd, qint64 maxBytes) override
    {
        const QByteArray body = co_await answer(url, maxBytes);
        qsizetype written = 0;
        while (written < body.size()) {
            const ssize_t step = ::write(fd, body.constData() + written, size_t(body.size() - written));
            if (step <= 0)
                throw UpdateSystemError(QStringLiteral("Could not write the update's files"));
            written += step;
        }
        co_return body.size();
    }

private:
    // What the real transport would give: the body, or its refusal when it is over the limit.
    QCoro::Task<QByteArray> answer(QUrl url, qint64 maxBytes)
    {
        fetched.append(url);
        limits.append(maxBytes);
        if (gate)
            co_await gate->pass();
        const auto found = answers.constFind(url);
        if (found == answers.cend())
            throw UpdateRequestError(1, QStringLiteral("Connection refused"));
        if (const auto *failure = std::get_if<UpdateError>(&*found))
            throw *failure;
        if (const auto *failure = std::get_if<UpdateRequestError>(&*found))
            throw *failure;
        const QByteArray &body = std::get<QByteArray>(*found);
        if (body.size() > maxBytes)
            throw UpdateError::tooLarge();
        co_return body;
    }
};

class FakeInstaller : public AppInstalling
{
public:
    QList<UpdateNote> installed;
    UpdateTransport *transportSeen = nullptr;
    std::optional<UpdateError> failure;
    Gate *gate = nullptr;
    int cancelled = 0;
    std::optional<QString> outcome;

    QCoro::Task<> install(UpdateNote note, UpdateTransport &transport) override
    {
        installed.append(note);
        transportSeen = &transport;
        if (gate)
            co_await gate->pass();
        if (failure)
            throw *failure;
    }
    void cancelPendingSwap() override { ++cancelled; }
    std::optional<QString> takeFailedOutcome() override { return std::exchange(outcome, std::nullopt); }
};

// Records every wait; fire() ends the oldest one still pending.
class FakeClock : public LoopClock
{
public:
    struct Wait {
        std::chrono::seconds duration;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    QList<std::chrono::seconds> waits;
    QList<Wait> pending;

    void wait(std::chrono::seconds duration, QObject *context, std::function<void()> done) override
    {
        waits.append(duration);
        pending.append({duration, context, std::move(done)});
    }
    bool fire()
    {
        if (pending.isEmpty())
            return false;
        const Wait next = pending.takeFirst();
        if (next.context)
            next.done();
        return true;
    }
};
