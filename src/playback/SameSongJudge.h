#pragma once

#include "MatchInfo.h"
#include "SiteRecords.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Decides with a language model whether an identified song and a library track whose names match
// only weakly are the same song (catalogues name versions differently: a mix name, a remaster
// note, a featured artist listed or not). Stateless.
namespace SameSongJudge {

// The judge: true when the two entries are the same song. Never throws.
using Judge = std::function<QCoro::Task<bool>(MatchInfo, SiteRecords::LibraryTrack)>;

// A language model that answers one prompt under instructions in a fresh session of its own.
// May throw; the judge counts every failure as "not the same song".
class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    virtual QCoro::Task<QString> respond(QString instructions, QString prompt) = 0;
};

inline constexpr const char *kInstructions
    = "You compare two music catalog entries. Answer YES if they are the same song, even when the "
      "version is named differently (Original Mix, Extended Mix, Radio Edit, Remastered, a "
      "featured artist listed or not). Answer NO for a different song or for a remix by a "
      "different artist. Answer with one word.";

// The longest name (artist or title) put into a prompt, in UTF-16 code units.
inline constexpr int kMaxNameLength = 200;

// A name as it goes into a prompt: every line break turned into a blank, so that a name cannot
// add lines of its own to the prompt, and cut to kMaxNameLength.
QString promptName(const QString &name);

// "A: <artist> - <title>" for the song and "B: <artist> - <title>" for the track, joined by one
// line feed.
QString prompt(const MatchInfo &song, const SiteRecords::LibraryTrack &track);

// Yes exactly when the answer, upper-cased, begins with "YES".
bool isYes(const QString &answer);

// The judge over `model`: one request per call with the instructions and the prompt above.
Judge over(std::shared_ptr<LanguageModel> model);

// The judge of this system, or none. Linux has no on-device language model, so this is none and
// weak matches count as not in the list.
std::optional<Judge> make();

} // namespace SameSongJudge
