// Deep search: an attempt's recording searched again at every tempo and speed variant.

#include "AppLog.h"
#include "CandidateTally.h"
#include "DeepSearch.h"
#include "DeepSearchVariant.h"
#include "MatchInfoBuilder.h"
#include "Matcher.h"
#include "MatcherLivePipe.h"
#include "MatcherSearchSupport.h"

#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <exception>

using namespace MatcherSearch;

namespace {

constexpr int kRetries = 2;

} // namespace

// One deep search as a pool job. deepSearch() fills each field on the GUI thread before the job is
// queued, so the pool thread works on its own copies and reaches the matcher only through hop().
struct Matcher::DeepSearchRun {
    QPointer<Matcher> self;
    QUuid id;
    QString path;
    LiveAnalyzer::Services services;
    // The live recording's worker: a recording that live listening just ended is closed there,
    // behind its last write, and must be complete before it is read.
    std::shared_ptr<MatcherLivePipe> pipe;
    // Set just before the job is queued, so the reported seconds also count the wait for a free
    // pool thread.
    std::chrono::steady_clock::time_point startedAt;

    void operator()();

private:
    bool status(const QString &text);
};

// Returns hop()'s answer, and a caller that gets false stops without a further report. The lambdas
// capture locals by reference, which works only because a hop is awaited.
bool Matcher::DeepSearchRun::status(const QString &text)
{
    const QUuid attempt = id;
    return hop(self, [&](Matcher &matcher) {
        matcher.update(attempt, [&](Attempt &edited) { edited.deepSearchStatus = text; });
    });
}

void Matcher::DeepSearchRun::operator()()
{
    // The empty hop changes nothing; its answer alone tells whether the matcher is still there
    // before the clip is loaded.
    if (!hop(self, [](Matcher &) {}))
        return;
    pipe->fileQueue.sync([] {});
    const auto &variants = DeepSearch::variants();
    const int variantCount = static_cast<int>(variants.size());
    try {
        const PcmBufferPtr recording = DeepSearch::load(path.toStdString());
        if (!status(QStringLiteral("Deep search: clip ") + oneDecimal(recording->duration())
                + QStringLiteral(" s, ") + QString::number(variantCount)
                + QStringLiteral(" variants")))
            return;
        // Variants are tried in list order and the first that brings a media item ends the search.
        // Later variants are then not compared, so the order of the list decides which match wins.
        for (int v = 0; v < variantCount; ++v) {
            const DeepSearch::Variant &variant = variants[static_cast<std::size_t>(v)];
            const QString description = QString::fromStdString(variant.description());
            if (!status(QStringLiteral("Deep search ") + QString::number(v + 1) + QLatin1Char('/')
                    + QString::number(variantCount) + QStringLiteral(": ") + description))
                return;
            // Each variant is rendered from the loaded recording, not from the output of the
            // variant before, so tempo and speed changes do not add up.
            const PcmBufferPtr rendered = services.render(renderInput(recording, variant), variant);
            const Signature signature = services.sign(*rendered);
            // Unlike the file pipeline, a refused request ends the search.
            const CatalogueAnswer answer
                = services.match(signature, kRetries, services.sessions, {});
            // An empty answer and one without media items both count as no match for this variant.
            // ranked.front() below relies on this check.
            if (!answer || answer->mediaItems.empty()) {
                appLog(QStringLiteral("deep no match variant=") + description);
                continue;
            }
            CandidateTally tally;
            tally.add(makeMatchInfos(*answer, secondsSince(startedAt), description), std::nullopt);
            const QList<Candidate> ranked = tally.ranked();
            const MatchInfo info = ranked.front().info;
            const QUuid attempt = id;
            const int tries = v + 1;
            // Result, status line and flag change in one hop, so no other queued GUI work comes
            // between them. The answer is ignored because the run ends here either way.
            hop(self, [&](Matcher &matcher) {
                matcher.update(attempt, [&](Attempt &edited) {
                    edited.candidates = ranked;
                    // Replaces the result the attempt had before. The no-match and failure endings
                    // leave result and candidates alone and change only the status text.
                    edited.result = Attempt::Result::matched(info);
                    edited.deepSearchStatus = QStringLiteral("Deep search matched with ")
                        + description + QStringLiteral(" after ") + QString::number(tries)
                        + QStringLiteral(" tries");
                });
                matcher.setStatusLine(
                    QStringLiteral("Deep search matched (") + description + QLatin1Char(')'));
                appLog(QStringLiteral("DEEP MATCH variant=") + description
                    + QStringLiteral(" title=") + info.title + QStringLiteral(" artist=")
                    + info.artist + QStringLiteral(" isrc=")
                    + info.isrc.value_or(QStringLiteral("-")) + QStringLiteral(" am=")
                    + info.appleMusicID.value_or(QStringLiteral("-")) + QStringLiteral(" offset=")
                    + oneDecimal(info.matchOffset) + QStringLiteral(" tries=")
                    + QString::number(tries) + QStringLiteral(" after=")
                    + oneDecimal(info.secondsToMatch) + QStringLiteral("s"));
                matcher.setDeepSearching(false);
            });
            return;
        }
        const QUuid attempt = id;
        const double seconds = secondsSince(startedAt);
        hop(self, [&](Matcher &matcher) {
            matcher.update(attempt, [&](Attempt &edited) {
                edited.deepSearchStatus = QStringLiteral("Deep search: no match in ")
                    + QString::number(variantCount) + QStringLiteral(" variants");
            });
            matcher.setStatusLine(QStringLiteral("Deep search found nothing"));
            appLog(
                QStringLiteral("DEEP NO MATCH after ") + oneDecimal(seconds) + QStringLiteral("s"));
            // deepSearch() does nothing while this flag is set, so each ending that reaches the
            // matcher has to clear it.
            matcher.setDeepSearching(false);
        });
    } catch (const std::exception &error) {
        // Loading, rendering, signing and matching all fail into this handler. The short text goes
        // into the attempt, the full one only into the log.
        const QString localized = localizedDescription(error);
        const QString full = fullDescription(error);
        const QUuid attempt = id;
        hop(self, [&](Matcher &matcher) {
            matcher.update(attempt, [&](Attempt &edited) {
                edited.deepSearchStatus = QStringLiteral("Deep search failed: ") + localized;
            });
            appLog(QStringLiteral("deep search failed: ") + full);
            matcher.setDeepSearching(false);
        });
    }
}

// Checks and prepares on the GUI thread, then returns while the search runs on the pool. A search
// under way, an unknown id or an attempt with no usable recording name ends the call with no
// status and no signal.
void Matcher::deepSearch(const QUuid &attemptID)
{
    if (m_isDeepSearching)
        return;
    std::optional<QString> recording;
    for (const Attempt &attempt : m_attempts) {
        if (attempt.id == attemptID) {
            recording = attempt.recordingName;
            break;
        }
    }
    // The name comes from the history file: only a plain file name inside the folder is read.
    if (!recording || recording->isEmpty() || recording->contains(QLatin1Char('/'))
        || *recording == QStringLiteral("..") || *recording == QStringLiteral("."))
        return;

    // The queued job shares ownership of the run, so it outlives this call.
    auto run = std::make_shared<DeepSearchRun>();
    run->self = this;
    run->id = attemptID;
    run->path = searchFolder() + QLatin1Char('/') + *recording;
    run->services = searchServices();
    run->pipe = m_pipe;

    // Set before control returns to the event loop, so a second call made while the job still
    // waits in the pool is already turned away.
    setDeepSearching(true);
    update(attemptID, [](Attempt &attempt) {
        attempt.deepSearchStatus = QStringLiteral("Deep search: loading clip…");
    });
    appLog(QStringLiteral("deep search start recording=") + *recording);
    run->startedAt = std::chrono::steady_clock::now();
    QThreadPool::globalInstance()->start([run] { (*run)(); });
}
