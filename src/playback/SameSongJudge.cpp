/*
 * Builds a two-line prompt from a song and a track, asks the model once and reduces its reply to a
 * bool. The judge that over() returns starts ask() on each call.
 */
#include "SameSongJudge.h"

#include "SingleLine.h"

namespace SameSongJudge {

QString promptName(const QString &name)
{
    return singleLine(name, kMaxNameLength);
}

QString prompt(const MatchInfo &song, const SiteRecords::LibraryTrack &track)
{
    return QStringLiteral("A: ") + promptName(song.artist) + QStringLiteral(" - ")
        + promptName(song.title) + QStringLiteral("\nB: ") + promptName(track.artist)
        + QStringLiteral(" - ") + promptName(track.title);
}

bool isYes(const QString &answer)
{
    return answer.toUpper().startsWith(QLatin1String("YES"));
}

namespace {

// Parameters are taken by value so that they live in the coroutine across the wait.
QCoro::Task<bool> ask(
    std::shared_ptr<LanguageModel> model, MatchInfo song, SiteRecords::LibraryTrack track)
{
    try {
        const QString answer
            = co_await model->respond(QString::fromUtf8(kInstructions), prompt(song, track));
        co_return isYes(answer);
    } catch (...) {
        co_return false;
    }
}

} // namespace

Judge over(std::shared_ptr<LanguageModel> model)
{
    return [model = std::move(model)](MatchInfo song, SiteRecords::LibraryTrack track) {
        return ask(model, std::move(song), std::move(track));
    };
}

std::optional<Judge> make()
{
    return std::nullopt;
}

} // namespace SameSongJudge
