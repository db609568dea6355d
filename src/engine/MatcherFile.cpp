// File identification: one media file from the drop to the attempt's result.

#include "AppLog.h"
#include "ByteCountText.h"
#include "CandidateTally.h"
#include "DeepSearchVariant.h"
#include "FileIdentify.h"
#include "FileWindowPlan.h"
#include "MatchInfoBuilder.h"
#include "Matcher.h"
#include "MatcherSearchSupport.h"
#include "OriginalCopy.h"
#include "PrivateFiles.h"
#include "RecordingWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <exception>
#include <thread>

using namespace MatcherSearch;

namespace {

// tryMatch() counts one call as one request, whatever retries the service makes inside it.
constexpr int kRetries = 2;

// The reason given to the desktop for staying awake.
const QString kActivityReason = QStringLiteral("identify-file");

// The size text brings its own leading space and brackets: " (3 MB)" gives "Decoding the audio (3
// MB)…", an empty one gives "Decoding the audio…".
QString decodingStatus(const QString &sizeText)
{
    return QStringLiteral("Decoding the audio") + sizeText + QStringLiteral("…");
}

QString candidatesText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 candidate")
                      : QString::number(count) + QStringLiteral(" candidates");
}

// A run that cannot go on; carries the error that ends it.
struct RunFailed {
    // Holds finished texts, not the exception. RunFailed does not derive from std::exception, so
    // the run needs a catch clause of its own for it.
    ErrorText error;
};

} // namespace

// Both branches make the folder on each call, so callers need not do it before they read or write
// there.
QString Matcher::searchFolder() const
{
    if (m_environment.recordingsFolder.isEmpty())
        return recordingsFolder();
    PrivateFiles::makeFolder(m_environment.recordingsFolder);
    return m_environment.recordingsFolder;
}

// Takes the services given to setSearchServices() if they have a match function, else those of the
// environment, else an empty set, and passes the choice through completed() with the catalogue.
// Only match is tested: a set that brings sign or render without match is passed over as a whole.
LiveAnalyzer::Services Matcher::searchServices() const
{
    return noticingDamage(completed(m_searchServices.match
            ? m_searchServices
            : m_environment.analyzerServices.value_or(LiveAnalyzer::Services {}),
        m_environment.catalogue));
}

// Applies from the next run on, since a run under way holds its own copy of the services.
void Matcher::setSearchServices(LiveAnalyzer::Services services)
{
    m_searchServices = std::move(services);
}

// Read when a file run is set up. With an empty starter the run takes no activity token.
void Matcher::setActivityStarter(ActivityStarter starter)
{
    m_activityStarter = std::move(starter);
}

// Everything a file run needs, copied on the GUI thread at its start; the run never touches the
// matcher but through hops.
struct Matcher::FileRun {
    QPointer<Matcher> self;
    QUuid id;
    QString path;
    QString displayName;
    QString sizeText;
    QString folder;
    LiveAnalyzer::Services services;
    ActivityStarter startActivity;
    std::chrono::steady_clock::time_point startedAt;

    // These counters belong to the pool thread alone: texts that show them are built before the
    // hop, so they need no lock. The numbers of requests and refusals cover both passes, while
    // hits counts first-pass windows only.
    int requests = 0;
    int refused = 0;
    int hits = 0;
    // Stays set when a later request succeeds, so by itself it does not mean that the run failed.
    std::optional<ErrorText> lastError;

    void operator()();

private:
    bool status(const QString &text, std::optional<double> listened = std::nullopt);
    // One counted catalogue request; a refusal is counted, logged and answers nothing.
    std::optional<CatalogueMatch> tryMatch(const Signature &signature);
    void fail(const ErrorText &error);
    void noMatch(int windows, int variantRequests);
};

// False means the matcher could not be reached and the run should stop. Without a listened value
// secondsListened is left alone, so the variant stage keeps the duration that the first pass
// wrote.
bool Matcher::FileRun::status(const QString &text, std::optional<double> listened)
{
    const QUuid attempt = id;
    return hop(self, [&](Matcher &matcher) {
        matcher.update(attempt, [&](Attempt &edited) {
            edited.deepSearchStatus = text;
            if (listened)
                edited.secondsListened = *listened;
        });
    });
}

std::optional<CatalogueMatch> Matcher::FileRun::tryMatch(const Signature &signature)
{
    // Counted before the call, so a request that throws is in the total too. The end of the run
    // compares this total with the refusals.
    ++requests;
    try {
        return services.match(signature, kRetries, services.sessions, {});
    } catch (const std::exception &error) {
        ++refused;
        lastError = ErrorText { localizedDescription(error), fullDescription(error) };
        const QString line = QStringLiteral("file request refused (") + QString::number(refused)
            + QLatin1Char('/') + QString::number(requests) + QStringLiteral("): ")
            + lastError->localized;
        // The answer is not needed here: if the matcher has gone, the next checked hop ends the
        // run.
        hop(self, [&](Matcher &) { appLog(line); });
        // Every further request would be refused the same way until the catalogue is rebuilt: the
        // run ends with it, never as "no match".
        if (isDamagedCatalogue(error))
            throw RunFailed { *lastError };
        return std::nullopt;
    }
}

// The single ending for failures. The status text is cleared, so the error stands in the result
// alone, and the flag is released last.
void Matcher::FileRun::fail(const ErrorText &error)
{
    const QUuid attempt = id;
    hop(self, [&](Matcher &matcher) {
        const Attempt::Result result = Attempt::Result::failed(error.localized);
        matcher.update(attempt, [&](Attempt &edited) {
            edited.result = result;
            edited.deepSearchStatus.reset();
        });
        // Drops the original only if no verdict came before. Once decoding has succeeded, the
        // earlier true stands and this call changes nothing.
        matcher.originalDecoded(attempt, false);
        matcher.reportIdentifyDone(QStringLiteral("file"), result);
        matcher.setStatusLine(QStringLiteral("Could not identify the file"));
        appLog(QStringLiteral("file failed: ") + error.full);
        matcher.setDeepSearching(false);
    });
}

// Reached only after both passes ran to their end. With 10 windows, 60 variant requests and 2
// refusals the text reads "Deep search: no match in 10 windows and 60 variants (2 of 70 requests
// refused)"; with no refusal the bracket is left out.
void Matcher::FileRun::noMatch(int windows, int variantRequests)
{
    QString suffix;
    if (refused > 0)
        suffix = QStringLiteral(" (") + QString::number(refused) + QStringLiteral(" of ")
            + QString::number(requests) + QStringLiteral(" requests refused)");
    const QString text = QStringLiteral("Deep search: no match in ") + QString::number(windows)
        + QStringLiteral(" windows and ") + QString::number(variantRequests)
        + QStringLiteral(" variants") + suffix;
    const QUuid attempt = id;
    const double seconds = secondsSince(startedAt);
    hop(self, [&](Matcher &matcher) {
        matcher.update(attempt, [&](Attempt &edited) {
            edited.result = Attempt::Result::noMatch();
            edited.deepSearchStatus = text;
        });
        matcher.reportIdentifyDone(QStringLiteral("file"), Attempt::Result::noMatch());
        matcher.setStatusLine(QStringLiteral("No match in ") + displayName);
        appLog(QStringLiteral("FILE NO MATCH after ") + oneDecimal(seconds) + QStringLiteral("s"));
        matcher.setDeepSearching(false);
    });
}

// Decodes the whole file, asks the catalogue about each window as it is, and turns to tempo and
// speed variants only if no window matched. The run ends in one of finishFile(), fail() or
// noMatch(), each of which clears the busy flag; if the matcher has gone, it simply returns.
void Matcher::FileRun::operator()()
{
    // Released when the run ends, whichever way it ends.
    const std::unique_ptr<ActivityToken> activity
        = startActivity ? startActivity(kActivityReason) : nullptr;
    if (!hop(self, [](Matcher &) {}))
        return;

    try {
        const PcmBufferPtr audio
            = FileIdentify::loadAudio(path.toStdString(), [this](double seconds) {
                  const QString text = decodingStatus(sizeText) + QLatin1Char(' ')
                      + wholeSeconds(seconds) + QStringLiteral(" s");
                  const QUuid attempt = id;
                  // Posted rather than hopped, so decoding does not wait for the GUI thread. The
                  // values are captured by copy because the callback may have returned before the
                  // lambda runs.
                  post(self, [attempt, text](Matcher &matcher) {
                      matcher.update(
                          attempt, [&](Attempt &edited) { edited.deepSearchStatus = text; });
                  });
              });
        const double duration = audio->duration();

        const std::vector<double> starts = FileWindowPlan::starts(duration);
        std::vector<PcmBufferPtr> slices;
        std::vector<float> loudness;
        slices.reserve(starts.size());
        loudness.reserve(starts.size());
        // Slices, loudness and the signatures made later share the index of starts, so each window
        // must add exactly one entry to each list.
        for (double start : starts) {
            slices.push_back(FileIdentify::slice(audio, start, FileWindowPlan::kWindowSeconds));
            loudness.push_back(FileIdentify::rms(*slices.back()));
        }
        // Start times, loudest window first. The front one supplies the attempt's recording and
        // the first few feed the variant stage, so at least one window is needed.
        const std::vector<double> loudest = FileWindowPlan::loudestFirst(starts, loudness);
        const int windows = static_cast<int>(starts.size());
        const QString decodedLine = QStringLiteral("file decoded ") + oneDecimal(duration)
            + QStringLiteral("s windows=") + QString::number(windows);
        const QUuid attempt = id;
        if (!hop(self, [&](Matcher &matcher) {
                appLog(decodedLine);
                // Reported right after decoding, before any catalogue request, so a later failure
                // of the search does not cost the attempt its original.
                matcher.originalDecoded(attempt, true);
            }))
            return;

        // The first pass's signatures are made side by side while the clip is written; each
        // window still takes its turn below, and a signature that failed ends the run at its
        // own window.
        std::vector<SignedWindow> signatures;
        // The thread reads slices and writes signatures by reference, so neither may be touched
        // before the join. It is declared after both: if an exception leaves this block, the
        // jthread's destructor joins before the vectors are destroyed.
        std::jthread signing([&] { signatures = signAll(services.sign, slices); });

        // The attempt's recording: 20 s of the loudest window. Any failure here only leaves the
        // attempt without a recording.
        // Made exclusively: a recording that took the name since it was chosen is never replaced.
        QString clipName;
        bool clipCreated = false;
        {
            const PcmBufferPtr clip
                = FileIdentify::slice(audio, loudest.front(), FileWindowPlan::kClipSeconds);
            try {
                std::unique_ptr<RecordingWriter> writer;
                const std::optional<QString> used = MatcherSearch::createUnderFreeName(folder,
                    MatcherSearch::freeRecordingName(folder), [&](const QString &path) {
                        // The returned bool tells createUnderFreeName() whether the file was made
                        // under this path. The name it gives back may therefore differ from the
                        // first choice, and that name is the one stored.
                        writer = RecordingWriter::create(QFile::encodeName(path).toStdString(), clip->format());
                        return writer != nullptr;
                    });
                if (used) {
                    clipName = *used;
                    clipCreated = true;
                    writer->append(*clip);
                    // Closed ahead of the hop that publishes the name, so nobody who opens the
                    // clip by that name meets a file still being written.
                    writer->close();
                }
            } catch (const std::exception &) { }
        }
        signing.join();
        // Possible only after the join, as the signing thread read these until then. The variant
        // stage cuts its clips from the full audio again.
        slices.clear();
        if (clipCreated) {
            const QUuid attempt = id;
            if (!hop(self, [&](Matcher &matcher) {
                    matcher.update(
                        attempt, [&](Attempt &edited) { edited.recordingName = clipName; });
                }))
                return;
        }

        // First pass: every window, all voted, no early stop.
        CandidateTally tally;
        for (int i = 0; i < windows; ++i) {
            const double start = starts[static_cast<std::size_t>(i)];
            // Each round passes the full duration, so the attempt shows the length of the whole
            // file as secondsListened from the first window on.
            if (!status(QStringLiteral("Window ") + QString::number(i + 1) + QLatin1Char('/')
                        + QString::number(windows) + QStringLiteral(" at ") + wholeSeconds(start)
                        + QStringLiteral(" s…"),
                    duration))
                return;
            const SignedWindow &signedWindow = signatures[static_cast<std::size_t>(i)];
            // If window 5 of 12 could not be signed, windows 1 to 4 are still asked first. Their
            // candidates stay in the attempt, but the run ends as failed even if one of them
            // matched.
            if (signedWindow.error)
                std::rethrow_exception(signedWindow.error);
            const std::optional<CatalogueMatch> answer = tryMatch(*signedWindow.signature);
            // A refused request and an answer without items are passed over alike; only the
            // refusal counter keeps them apart.
            if (!answer || answer->mediaItems.empty())
                continue;
            const QList<MatchInfo> infos
                = makeMatchInfos(*answer, secondsSince(startedAt), std::nullopt);
            // Counts windows that brought an answer, not songs. The ranking is then published
            // after each hit, so the candidate list can change while the pass goes on.
            ++hits;
            tally.add(infos, std::nullopt);
            const QList<Candidate> ranked = tally.ranked();
            const QUuid attempt = id;
            if (!hop(self, [&](Matcher &matcher) {
                    matcher.update(attempt, [&](Attempt &edited) { edited.candidates = ranked; });
                }))
                return;
        }

        // One hit in any window is enough to end the run here, and the variant stage is skipped.
        // For 2 ranked candidates, 3 hits and 12 windows the status reads "2 candidates from 3 of
        // 12 windows".
        if (const std::optional<Candidate> best = tally.best()) {
            const QList<Candidate> ranked = tally.ranked();
            const QString text = candidatesText(ranked.size()) + QStringLiteral(" from ")
                + QString::number(hits) + QStringLiteral(" of ") + QString::number(windows)
                + QStringLiteral(" windows");
            const QUuid attempt = id;
            hop(self,
                [&](Matcher &matcher) { matcher.finishFile(attempt, best->info, ranked, text); });
            return;
        }

        // Variant stage: the loudest windows at every tempo and speed variant, up to the first hit.
        const auto &variants = DeepSearch::variants();
        // A short file can have fewer windows than kVariantWindows. Taking the smaller number
        // keeps the index into loudest within range.
        const int variantWindows = std::min(FileWindowPlan::kVariantWindows, windows);
        const int variantCount = static_cast<int>(variants.size());
        for (int w = 0; w < variantWindows; ++w) {
            const double start = loudest[static_cast<std::size_t>(w)];
            // Starts where the window started but takes the clip length, not the window length of
            // the first pass.
            const PcmBufferPtr clip
                = FileIdentify::slice(audio, start, FileWindowPlan::kClipSeconds);
            for (int v = 0; v < variantCount; ++v) {
                const DeepSearch::Variant &variant = variants[static_cast<std::size_t>(v)];
                const QString description = QString::fromStdString(variant.description());
                if (!status(QStringLiteral("Deep search window ") + QString::number(w + 1)
                        + QLatin1Char('/') + QString::number(variantWindows) + QStringLiteral(" (")
                        + wholeSeconds(start) + QStringLiteral(" s), ") + QString::number(v + 1)
                        + QLatin1Char('/') + QString::number(variantCount) + QStringLiteral(": ")
                        + description))
                    return;
                const PcmBufferPtr rendered = services.render(renderInput(clip, variant), variant);
                const Signature signature = services.sign(*rendered);
                const std::optional<CatalogueMatch> answer = tryMatch(signature);
                if (!answer || answer->mediaItems.empty())
                    continue;
                // A tally of its own for this one answer: the first variant that hits decides, so
                // there is nothing to vote on across variants.
                CandidateTally variantTally;
                variantTally.add(
                    makeMatchInfos(*answer, secondsSince(startedAt), description), std::nullopt);
                const QList<Candidate> ranked = variantTally.ranked();
                const QString text = QStringLiteral("Matched at ") + wholeSeconds(start)
                    + QStringLiteral(" s with ") + description;
                const QUuid attempt = id;
                hop(self, [&](Matcher &matcher) {
                    matcher.finishFile(attempt, ranked.front().info, ranked, text);
                });
                return;
            }
        }

        // Only a run in which no request got through counts as failed: 70 refusals in 70 requests
        // end in fail() with the last error, 69 in 70 end in noMatch(), whose text gives the
        // numbers. Testing lastError keeps 0 == 0 from passing as a failure.
        if (refused == requests && lastError)
            throw RunFailed { *lastError };
        noMatch(windows, variantCount * variantWindows);
    } catch (const RunFailed &failure) {
        fail(failure.error);
    } catch (const std::exception &error) {
        fail(ErrorText { localizedDescription(error), fullDescription(error) });
    }
}

// Sets up the attempt and the run on the GUI thread. With a null id it begins an attempt itself
// and gives up if that is turned down as busy; a given id skips beginFileAttempt() and with it
// that busy check.
void Matcher::identifyFile(const QString &path, const QString &displayName, const QUuid &attemptID)
{
    QUuid id = attemptID;
    if (id.isNull()) {
        const std::optional<QUuid> begun
            = beginFileAttempt(displayName, QStringLiteral("Reading the file…"));
        if (!begun)
            return;
        id = *begun;
    }
    // Only read for the texts: a size that cannot be read gives no size text.
    const QFileInfo info(path);
    // A missing file is not turned away here. It counts as 0 bytes, and loadAudio() decides on the
    // pool thread whether the path can be used.
    const qint64 bytes = info.exists() ? info.size() : 0;
    const QString sizeText
        = bytes >= 1 ? QStringLiteral(" (") + byteCountText(bytes) + QLatin1Char(')') : QString();
    update(id, [&](Attempt &attempt) {
        attempt.displayName = displayName;
        attempt.deepSearchStatus = decodingStatus(sizeText);
    });
    setStatusLine(QStringLiteral("Identifying ") + displayName + QStringLiteral("…"));
    appLog(QStringLiteral("file start name=") + displayName + QStringLiteral(" bytes=")
        + QString::number(bytes));

    auto run = std::make_shared<FileRun>();
    run->self = this;
    run->id = id;
    run->path = path;
    run->displayName = displayName;
    run->sizeText = sizeText;
    run->folder = searchFolder();
    run->services = searchServices();
    run->startActivity = m_activityStarter;
    // Taken before queueing, so the seconds to a match include the wait for a pool thread and the
    // decoding.
    run->startedAt = std::chrono::steady_clock::now();
    QThreadPool::globalInstance()->start([run] { (*run)(); });
}

// The shared ending of both passes when something matched, called inside a hop. It gives no
// verdict on the original, because the run already reported the file as decoded.
void Matcher::finishFile(const QUuid &id, const MatchInfo &info, const QList<Candidate> &candidates,
    const QString &status)
{
    update(id, [&](Attempt &attempt) {
        attempt.result = Attempt::Result::matched(info);
        attempt.candidates = candidates;
        attempt.deepSearchStatus = status;
    });
    reportIdentifyDone(QStringLiteral("file"), Attempt::Result::matched(info));
    setStatusLine(QStringLiteral("File matched: ") + info.title);
    appLog(QStringLiteral("FILE MATCH title=") + info.title + QStringLiteral(" artist=")
        + info.artist + QStringLiteral(" variant=") + info.variant.value_or(QStringLiteral("-"))
        + QStringLiteral(" after=") + oneDecimal(info.secondsToMatch) + QStringLiteral("s"));
    setDeepSearching(false);
}

namespace {

// The attempt id fixes the name, so keeping the same file again for that attempt finds the first
// copy. Only the last extension is used: "song.live.mp3" gives a name ending in ".mp3", and a file
// without one gives no dot.
QString originalName(const QString &path, const QUuid &attemptID)
{
    const QString extension = QFileInfo(path).suffix();
    return QStringLiteral("original-") + uuidText(attemptID)
        + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
}

// A file that is there already under the name is left as it is and counts as kept.
bool keepAt(const std::shared_ptr<OriginalCopy> &source, const QString &destination)
{
    // exists() follows links and is false for a link whose target is missing, so isSymLink() is
    // asked too. A link under this name is thus left alone, not written through.
    const QFileInfo there(destination);
    if (there.exists() || there.isSymLink())
        return true;
    // A null source, from an open that failed, counts as not kept.
    return source && source->copyTo(destination);
}

} // namespace

// Works on the calling thread and needs no matcher. It does not wait for a decoding verdict; the
// member of the same name does.
std::optional<QString> Matcher::keepOriginal(
    const QString &path, const QUuid &attemptID, const QString &folder)
{
    const QString name = originalName(path, attemptID);
    PrivateFiles::makeFolder(folder);
    if (!keepAt(OriginalCopy::open(path), folder + QLatin1Char('/') + name))
        return std::nullopt;
    return name;
}

void Matcher::keepOriginal(const QString &path, const QUuid &attemptID)
{
    // The entry may exist already, when the run's verdict came first. Looking it up by key keeps
    // that verdict.
    OriginalToKeep &keep = m_originalsToKeep[attemptID];
    keep.requested = true;
    keep.name = originalName(path, attemptID);
    keep.folder = searchFolder();
    QPointer<Matcher> self(this);
    // The job never uses self directly, only hands it to post(), since the matcher belongs to the
    // GUI thread.
    QThreadPool::globalInstance()->start([self, path, attemptID] {
        std::shared_ptr<OriginalCopy> source = OriginalCopy::open(path);
        // When the matcher is gone the work is dropped, and the file closed with it.
        post(self, [attemptID, source = std::move(source)](Matcher &matcher) {
            matcher.originalOpened(attemptID, source);
        });
    });
}

// A null source still marks the entry as opened, so a failed open lets it be settled instead of
// waiting. If the entry is gone because the file was not media, the source is dropped here.
void Matcher::originalOpened(const QUuid &id, std::shared_ptr<OriginalCopy> source)
{
    const auto found = m_originalsToKeep.find(id);
    if (found == m_originalsToKeep.end())
        return;
    found->opened = true;
    found->source = std::move(source);
    settleOriginal(id);
}

void Matcher::originalDecoded(const QUuid &id, bool decoded)
{
    // Creates the entry when the verdict comes before keepOriginal(). A false verdict is erased
    // again at once by settleOriginal().
    OriginalToKeep &keep = m_originalsToKeep[id];
    // A failure after the audio was decoded (a signature that could not be made) does not
    // change that the file is media.
    if (!keep.decoded)
        keep.decoded = decoded;
    settleOriginal(id);
}

// Called after each half arrives and acts only once nothing is awaited: the request, the opened
// file and a true verdict. A false verdict needs none of the others.
void Matcher::settleOriginal(const QUuid &id)
{
    const auto found = m_originalsToKeep.find(id);
    if (found == m_originalsToKeep.end())
        return;
    // An optional without a value does not equal false, so a verdict still to come does not end up
    // here but in the wait below.
    if (found->decoded == false) {
        // Not media (a text file, a device, zeros): nothing of it is kept.
        m_originalsToKeep.erase(found);
        return;
    }
    // This tests whether a verdict is there, not what it is; a false one has returned above.
    if (!found->requested || !found->opened || !found->decoded)
        return;
    // Copied out because erase() destroys the entry. Erasing before the job starts means that the
    // same entry cannot be settled twice, and the copy keeps the source alive for the job.
    const OriginalToKeep keep = *found;
    m_originalsToKeep.erase(found);
    QPointer<Matcher> self(this);
    QThreadPool::globalInstance()->start([self, keep, id] {
        PrivateFiles::makeFolder(keep.folder);
        if (!keepAt(keep.source, keep.folder + QLatin1Char('/') + keep.name))
            return;
        // The attempt learns the name only once a file is in place under it, so a failed copy
        // leaves originalName as it was.
        post(self, [id, name = keep.name](Matcher &matcher) {
            matcher.update(id, [&](Attempt &attempt) { attempt.originalName = name; });
        });
    });
}
