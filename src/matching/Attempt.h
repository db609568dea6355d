#pragma once

#include "AudioSourceKind.h"
#include "Candidate.h"
#include "MatchInfo.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

class JsonWriter;

// One identification attempt, live or from a file. Attempts are the same attempt when their ids
// are equal; the record has no equality beyond that identity (compare `id`).
struct Attempt {
    // The outcome so far: listening while work runs, then matched, noMatch or failed.
    class Result {
    public:
        enum class Kind { listening, matched, noMatch, failed };

        Result() = default; // listening

        static Result listening() { return Result(); }
        static Result matched(MatchInfo info) { return Result(std::move(info)); }
        static Result noMatch() { return Result(NoMatch {}); }
        static Result failed(QString message) { return Result(Failed { std::move(message) }); }

        Kind kind() const { return static_cast<Kind>(m_value.index()); }
        bool isListening() const { return kind() == Kind::listening; }
        bool isMatched() const { return kind() == Kind::matched; }
        bool isNoMatch() const { return kind() == Kind::noMatch; }
        bool isFailed() const { return kind() == Kind::failed; }

        // The song when matched, else nothing.
        const MatchInfo *match() const { return std::get_if<MatchInfo>(&m_value); }
        // The message when failed, else the empty text.
        QString message() const
        {
            const auto *failure = std::get_if<Failed>(&m_value);
            return failure ? failure->message : QString();
        }

        friend bool operator==(const Result &, const Result &) = default;

    private:
        struct Listening {
            friend bool operator==(const Listening &, const Listening &) = default;
        };
        struct NoMatch {
            friend bool operator==(const NoMatch &, const NoMatch &) = default;
        };
        struct Failed {
            QString message;
            friend bool operator==(const Failed &, const Failed &) = default;
        };
        // Alternatives in the order of Kind.
        using Value = std::variant<Listening, MatchInfo, NoMatch, Failed>;

        explicit Result(Value value)
            : m_value(std::move(value))
        { }

        Value m_value;
    };

    QUuid id;
    // When the attempt began. Kept in the file to the whole second.
    QDateTime startedAt;
    AudioSourceKind source = AudioSourceKind::microphone;
    // Listening time covered so far, pauses not counted.
    double secondsListened = 0;
    // Replies without a match counted for the attempt.
    qint64 noMatchCount = 0;
    Result result;
    // File name of the attempt's recording in the recordings folder.
    std::optional<QString> recordingName;
    // File name of the kept copy of an identified file in the same folder.
    std::optional<QString> originalName;
    // Progress or outcome text of file identification and deep search.
    std::optional<QString> deepSearchStatus;
    std::optional<QList<Candidate>> candidates;
    // Name of the identified file as shown to the user.
    std::optional<QString> displayName;

    // The history list: the local attempts followed by the server's attempts whose id is not
    // local, sorted newest first by start time; the sort is stable, so at equal times a local
    // attempt stays ahead of a server one. Duplicates within one list are kept. (AttemptMerged.cpp)
    static QList<Attempt> merged(const QList<Attempt> &local, const QList<Attempt> &server);
};

// The canonical text of an attempt id: hyphenated, upper-case hexadecimal.
QString uuidText(const QUuid &id);
// An id from its hyphenated text (either case); nothing for any other text.
std::optional<QUuid> uuidFromText(const QString &text);

// "2026-03-01T20:15:07Z": UTC, whole seconds (fractions cut off), the letter Z.
QString internetDateTime(const QDateTime &time);
// The time of an internet date text of exactly that form; nothing for any other text.
std::optional<QDateTime> dateFromInternetDateTime(const QString &text);

// {"listening":{}}, {"matched":{"_0":<match>}}, {"noMatch":{}}, {"failed":{"_0":<message>}}.
void writeJson(JsonWriter &writer, const Attempt::Result &result);
std::optional<Attempt::Result> resultFromJson(const QJsonValue &value, QString *error = nullptr,
    const QString &where = QStringLiteral("result"));

// One attempt object: keys in field order, absent optional values left out.
void writeJson(JsonWriter &writer, const Attempt &attempt);
std::optional<Attempt> attemptFromJson(const QJsonValue &value, QString *error = nullptr,
    const QString &where = QStringLiteral("attempt"));
