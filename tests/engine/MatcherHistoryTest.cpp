// The matcher's attempts list and history file: the debounced save, the hand-off to the
// uploader, the rule for a history that cannot be read, and the operations that add attempts.

#include "AppLog.h"
#include "AttemptStore.h"
#include "EngineTestSupport.h"
#include "FakeLive.h"
#include "Matcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace EngineTest;

namespace {

// Each test here works on a history file in a private home, with the clock, uploader and analytics
// replaced by fakes the test can read. A test changes the list through the matcher, lets the event
// loop turn until the uploader's push count shows that a save was answered, and then compares the
// file, the pushes and the log. Reading the file sooner would race the debounce and the background
// worker.
class MatcherHistory : public ::testing::Test {
protected:
    // The path needs the private home, which exists by now. It is read again in makeMatcher, so a
    // test may still point it elsewhere before the matcher is built.
    void SetUp() override
    {
        application();
        analytics.configure();
        historyPath = home.documents() + "/history.json";
    }

    // The matcher gets plain pointers to the fixture's uploader and analytics. That holds because
    // tests keep the matcher in a local variable, which is gone before the fixture's members are.
    std::unique_ptr<Matcher> makeMatcher()
    {
        Matcher::Environment environment;
        // The factory gives a null session: these tests exercise the list and its file, without a
        // catalogue behind them.
        environment.catalogue = [] { return std::unique_ptr<CatalogueSession>(); };
        environment.now = clock.function();
        environment.analytics = &analytics;
        environment.recordingsFolder = home.documents() + "/Recordings";
        return std::make_unique<Matcher>(historyPath, &uploader, environment);
    }

    // A file that cannot be opened reads as empty bytes, the same as an empty file, so a test that
    // cares about absence has to ask QFile::exists instead.
    QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Waits for the debounced save (0.5 s) and its hand-off to the uploader.
    bool waitForPushes(std::size_t count, int bound = 3000)
    {
        // The count is the total since the fixture was made or the pushes were cleared, not the
        // number still to come: a test waits for 1 after the start and for 2 after its first edit.
        return waitUntil([&] { return uploader.pushes.size() >= count; }, bound);
    }

    PrivateHome home;
    QString historyPath;
    FakeClock clock;
    CountingUploader uploader;
    RecordingAnalytics recorded;
    // Holds the address of `recorded`, which is declared before it and therefore is built first
    // and destroyed last.
    AnalyticsSwitch analytics { true, &recorded };
};

} // namespace

TEST_F(MatcherHistory, StartWithoutHistoryWritesAndPushesTheEmptyList)
{
    auto matcher = makeMatcher();
    EXPECT_TRUE(matcher->attempts().isEmpty());
    EXPECT_EQ(matcher->statusLine(), "Idle");
    EXPECT_EQ(matcher->preference(), AudioSourceFactory::Preference::automatic);
    // Checked before the test waits for anything, so the debounce timer has had no chance to fire.
    EXPECT_FALSE(QFile::exists(historyPath)) << "the save waits 0.5 s";
    ASSERT_TRUE(waitForPushes(1));
    matcher->waitForBackgroundWork();
    EXPECT_EQ(fileBytes(historyPath), "[]");
    EXPECT_TRUE(uploader.pushes.front().isEmpty());
}

TEST_F(MatcherHistory, BurstOfEditsGivesOneSaveOfTheLastState)
{
    auto matcher = makeMatcher();
    // The start itself saves the empty list. That save must be over first, or the second push
    // below could not be put down to the burst.
    ASSERT_TRUE(waitForPushes(1));
    const std::optional<QUuid> id = matcher->beginFileAttempt("song.mp3", "Decoding…");
    ASSERT_TRUE(id);
    QSignalSpy changes(matcher.get(), &Matcher::attemptsChanged);
    // The loop never returns to the event loop, so the timer cannot fire between two edits and the
    // save finds the value 40.
    for (int i = 1; i <= 40; ++i)
        matcher->update(*id, [i](Attempt &attempt) { attempt.secondsListened = i; });
    EXPECT_EQ(changes.count(), 40) << "one published change per edit";
    ASSERT_TRUE(waitForPushes(2));
    // Nothing more comes: the whole burst was one save.
    waitUntil([] { return false; }, 800);
    // The 800 ms wait is longer than the 500 ms debounce, so a second save of the burst would have
    // shown up as a third push.
    EXPECT_EQ(uploader.pushes.size(), 2u);
    matcher->waitForBackgroundWork();
    const QList<Attempt> saved = AttemptStore::load(historyPath);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().secondsListened, 40.0);
    // The uploader must get the same last state as the file, not the list as it was when the first
    // edit asked for a save.
    EXPECT_EQ(uploader.pushes.back().first().secondsListened, 40.0);
}

TEST_F(MatcherHistory, UpdateOfAnUnknownAttemptChangesNothing)
{
    auto matcher = makeMatcher();
    ASSERT_TRUE(waitForPushes(1));
    // Made after the start's own save, so the spy sees nothing but what the update does.
    QSignalSpy changes(matcher.get(), &Matcher::attemptsChanged);
    matcher->update(QUuid::createUuid(), [](Attempt &attempt) { attempt.secondsListened = 99; });
    EXPECT_EQ(changes.count(), 0);
    waitUntil([] { return false; }, 800);
    EXPECT_EQ(uploader.pushes.size(), 1u) << "no save for an edit that found nothing";
}

TEST_F(MatcherHistory, UnreadableHistoryIsMovedAsideNotOverwritten)
{
    struct Row {
        const char *name;
        QByteArray content;
    };
    // The third row holds the same attempt as the fourth except for its source, "Speaker" instead
    // of "File", and that is enough to refuse the whole list. The fourth is padded with as many
    // spaces as the limit allows bytes, so the attempt's text and the brackets push it over.
    const Row rows[] = {
        { "not JSON", "{{{ this is not a history" },
        { "JSON of another shape", R"({"attempts": []})" },
        { "one bad attempt spoils all",
            R"([{"id":"6F1A1B2C-3D4E-4F50-8A9B-0C1D2E3F4A5B","startedAt":"2026-03-01T20:15:07Z","source":"Speaker",)"
            R"("secondsListened":1,"noMatchCount":0,"result":{"noMatch":{}}}])" },
        // Valid JSON, but far more than 300 attempts can fill: not read into memory at all.
        { "far larger than any history",
            R"([{"id":"6F1A1B2C-3D4E-4F50-8A9B-0C1D2E3F4A5B","startedAt":"2026-03-01T20:15:07Z","source":"File",)"
            R"("secondsListened":1,"noMatchCount":0,"result":{"noMatch":{}}})"
                + QByteArray(AttemptStore::kHistoryFileLimit, ' ') + "]" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Removes what the earlier row left, since the set-aside files are counted below. The
        // folder itself goes too and has to be made again.
        QDir(home.documents()).removeRecursively();
        QDir().mkpath(home.documents());
        {
            QFile file(historyPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.content);
        }
        // Pushes of the earlier row would satisfy the wait for 1 at once, before this row's save
        // has run.
        uploader.pushes.clear();
        auto matcher = makeMatcher();
        EXPECT_TRUE(matcher->attempts().isEmpty());
        ASSERT_TRUE(waitForPushes(1));
        matcher->waitForBackgroundWork();

        const QStringList aside
            = QDir(home.documents()).entryList({ "history.json.unreadable-*" }, QDir::Files);
        // Stops the test on any other count, because aside.first() is read from here on.
        ASSERT_EQ(aside.size(), 1) << QDir(home.documents()).entryList().join(", ").toStdString();
        // The anchors pin the whole name: a date and a six-digit time, such as
        // history.json.unreadable-2026-03-01-201507.
        EXPECT_TRUE(QRegularExpression("^history\\.json\\.unreadable-\\d{4}-\\d\\d-\\d\\d-\\d{6}$")
                        .match(aside.first())
                        .hasMatch())
            << aside.first().toStdString();
        // Comparing inside EXPECT_TRUE means a mismatch prints the message alone, not two contents
        // that in the last row exceed the file limit.
        EXPECT_TRUE(fileBytes(home.documents() + "/" + aside.first()) == row.content)
            << "the user's file is kept as it was";
        EXPECT_EQ(fileBytes(historyPath), "[]");
        for (const QString &file : { home.documents() + "/" + aside.first(), historyPath }) {
            struct stat info {};
            // The mask drops the file type bits that stat returns with the mode: 0100600 becomes
            // 0600, readable and writable by the owner alone. This goes for the moved file as well
            // as for the new one.
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u) << file.toStdString();
        }

        // One log line says so, and later saves do not move anything again.
        matcher->beginFileAttempt("a.mp3", "Decoding…");
        ASSERT_TRUE(waitForPushes(2));
        matcher->waitForBackgroundWork();
        EXPECT_EQ(
            QDir(home.documents()).entryList({ "history.json.unreadable-*" }, QDir::Files).size(),
            1);
        EXPECT_EQ(AttemptStore::load(historyPath).size(), 1);
        // The matcher goes before the flush, so lines it writes on its way out are in the file
        // when the log is read.
        matcher.reset();
        AppLog::flush();
        const QString log = QString::fromUtf8(fileBytes(AppLog::filePath()));
        EXPECT_EQ(log.count("moved aside to " + aside.first()), 1) << log.toStdString();
    }
}

namespace {

// Runs `after` right behind the matcher's debounced save (a single-shot 500 ms timer), before any
// queued call can reach the matcher in between.
class RightAfterTheSave : public QObject {
public:
    explicit RightAfterTheSave(std::function<void()> after)
        : m_after(std::move(after))
    {
        // A filter on the application object sees an event before its receiver does, so the
        // matcher's private timer can be caught without access to it.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~RightAfterTheSave() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool fired = false;

protected:
    // The save timer is known by its shape alone: a single-shot QTimer of 500 ms. If the debounce
    // time in the matcher changes, this number must follow, or the filter never fires and the test
    // times out.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *timer = qobject_cast<QTimer *>(watched);
        if (fired || event->type() != QEvent::Timer || !timer || !timer->isSingleShot()
            || timer->interval() != 500)
            return false;
        // The flag and the removal come before sendEvent, which runs the application's filters
        // again: the same event would otherwise come straight back in here.
        fired = true;
        QCoreApplication::instance()->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event); // the save itself
        m_after();
        // The event was already delivered by hand, so it must not go on to the timer a second
        // time. The timer may not even exist any more, as `after` is free to destroy its owner.
        return true;
    }

private:
    std::function<void()> m_after;
};

} // namespace

TEST_F(MatcherHistory, AFailedSetAsideGuardsEverySaveAfterIt)
{
    const QByteArray damaged = "{{{ not a history";
    {
        QFile file(historyPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    // Every name the set-aside could take in the next half minute is taken, so the move fails.
    const QDateTime now = QDateTime::currentDateTime();
    // Takes 31 names, from one second before now to 29 seconds after. The save is due after half a
    // second and the wait below ends after 3 s, so the time of the move falls within them.
    for (int second = -1; second < 30; ++second) {
        QFile taken(historyPath + ".unreadable-" + now.addSecs(second).toString("yyyy-MM-dd-HHmmss"));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    auto matcher = makeMatcher();
    MatchInfo info;
    info.title = "Later";
    info.artist = "Someone";
    // The first save runs (and fails to move the file aside); a second one is queued before any
    // answer of the worker could come back.
    RightAfterTheSave after([&] {
        // Importing a match asks for another save, and destroying the matcher writes it at once.
        // No event loop turn lies between, so the matcher cannot yet have been told that the first
        // save failed; the guard must hold without that answer.
        matcher->addExternalMatch(info);
        matcher.reset();
    });
    ASSERT_TRUE(waitUntil([&] { return after.fired; }, 3000));
    EXPECT_EQ(fileBytes(historyPath), damaged) << "the unreadable history was saved over";
}

TEST_F(MatcherHistory, HistoryIsLoadedRepairedAndKeptAtTheFront)
{
    {
        // An attempt still marked as listening is what remains in the file when the program ends
        // in the middle of a run. No run can be behind it after loading, so it has to come back as
        // failed.
        Attempt old;
        old.id = QUuid::createUuid();
        old.startedAt = QDateTime::fromSecsSinceEpoch(1770000000, Qt::UTC);
        old.source = AudioSourceKind::systemAudio;
        old.result = Attempt::Result::listening();
        ASSERT_TRUE(AttemptStore::save({ old }, historyPath));
    }
    auto matcher = makeMatcher();
    ASSERT_EQ(matcher->attempts().size(), 1);
    EXPECT_EQ(matcher->attempts().first().result,
        Attempt::Result::failed("Interrupted: the app was closed"));
    MatchInfo info;
    info.title = "Outside";
    info.artist = "Someone";
    info.secondsToMatch = 12.0;
    info.variant = "speed ×0.96";
    // The fake clock stands still unless moved, so this equals the time the import sees. The
    // attempt must start 12 s earlier, because secondsToMatch is 12.0.
    const auto before = clock.function()();
    matcher->addExternalMatch(info);
    ASSERT_EQ(matcher->attempts().size(), 2);
    const Attempt external = matcher->attempts().first();
    EXPECT_EQ(external.source, AudioSourceKind::broadcast);
    EXPECT_EQ(external.secondsListened, 12.0);
    EXPECT_EQ(external.startedAt.toMSecsSinceEpoch(),
        std::chrono::duration_cast<std::chrono::milliseconds>(
            (before - std::chrono::seconds(12)).time_since_epoch())
            .count());
    EXPECT_EQ(external.result, Attempt::Result::matched(info));
    EXPECT_EQ(matcher->currentAttemptID(), external.id);
    EXPECT_EQ(matcher->currentAttempt()->id, external.id);
    EXPECT_EQ(matcher->statusLine(), "Identified in the background: Outside");
    matcher.reset(); // a pending save is written when the matcher goes
    // One loaded attempt and one imported: the import must not push the older entry out of the
    // file.
    EXPECT_EQ(AttemptStore::load(historyPath).size(), 2);
    AppLog::flush();
    EXPECT_TRUE(
        QString::fromUtf8(fileBytes(AppLog::filePath()))
            .contains("BROADCAST MATCH imported title=Outside artist=Someone variant=speed ×0.96"));
}

TEST_F(MatcherHistory, WhatWaitsForTheSaveRunsOnlyOnceTheFileHoldsTheList)
{
    // The history's folder is a plain file at first, so every save fails.
    const QString blocked = home.documents() + "/blocked";
    // Has to be set before makeMatcher, which hands the path to the constructor.
    historyPath = blocked + "/history.json";
    {
        QFile blocker(blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto matcher = makeMatcher();
    MatchInfo info;
    info.title = "Kept";
    info.artist = "Someone";
    matcher->addExternalMatch(info);
    int ran = 0;
    QList<Attempt> onDisk;
    // Registered while the save is still pending. The callback reads the file itself, so onDisk
    // shows what the file held at the moment it ran.
    matcher->whenHistorySaved([&] {
        ++ran;
        onDisk = AttemptStore::load(historyPath);
    });
    // The uploader is told after every save, written or not, in the same answer of the worker.
    ASSERT_TRUE(waitForPushes(1));
    EXPECT_EQ(ran, 0) << "ran though the save failed";

    // A later save that succeeds holds the list it waited for.
    ASSERT_TRUE(QFile::remove(blocked));
    // The edit changes no value, but it finds its attempt, and that is enough to ask for a new
    // save.
    matcher->update(matcher->attempts().first().id, [](Attempt &) {});
    ASSERT_TRUE(waitUntil([&] { return ran > 0; }, 3000));
    EXPECT_EQ(ran, 1);
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk.first().result, Attempt::Result::matched(info));

    // With nothing left to save it runs at once, yet never inside the call.
    int later = 0;
    matcher->whenHistorySaved([&] { ++later; });
    EXPECT_EQ(later, 0);
    ASSERT_TRUE(waitUntil([&] { return later > 0; }, 3000));
    // The first callback was used up by its own run and does not come again with the later one.
    EXPECT_EQ(ran, 1);
}

TEST_F(MatcherHistory, ADeliveryAlreadyInTheHistoryIsNotAddedAgain)
{
    MatchInfo info;
    info.title = "Twice";
    info.artist = "Someone";
    const QUuid delivery = QUuid::createUuid();
    auto matcher = makeMatcher();
    matcher->addExternalMatch(info, delivery);
    matcher->addExternalMatch(info, delivery);
    ASSERT_EQ(matcher->attempts().size(), 1);
    // The delivery's id becomes the attempt's id, which is how a repeated delivery can be
    // recognised.
    EXPECT_EQ(matcher->attempts().first().id, delivery);
    matcher->addExternalMatch(info); // no delivery id: a new attempt every time
    EXPECT_EQ(matcher->attempts().size(), 2);

    // After a restart, as when a delivered file outlived the save of its match.
    matcher.reset();
    // The new matcher knows the delivery only from the file that the old one wrote when it was
    // destroyed. The count of 2 below is the loaded list, with nothing added.
    matcher = makeMatcher();
    matcher->addExternalMatch(info, delivery);
    EXPECT_EQ(matcher->attempts().size(), 2);
}

TEST_F(MatcherHistory, FileAttemptsShareOneBusyFlag)
{
    auto matcher = makeMatcher();
    QSignalSpy busy(matcher.get(), &Matcher::isDeepSearchingChanged);
    const std::optional<QUuid> first = matcher->beginFileAttempt("one.mp3", "Decoding…");
    ASSERT_TRUE(first);
    EXPECT_TRUE(matcher->isDeepSearching());
    EXPECT_EQ(matcher->statusLine(), "Identifying one.mp3…");
    const Attempt attempt = matcher->attempts().first();
    EXPECT_EQ(attempt.source, AudioSourceKind::file);
    EXPECT_EQ(attempt.deepSearchStatus, QString("Decoding…"));
    EXPECT_EQ(attempt.displayName, QString("one.mp3"));

    // A refusal returns no id and adds no attempt, yet it does replace the status line, so the
    // user learns why nothing began.
    EXPECT_FALSE(matcher->beginFileAttempt("two.mp3", "Decoding…"));
    EXPECT_EQ(matcher->attempts().size(), 1);
    EXPECT_EQ(matcher->statusLine(), "Busy with another search, try again in a moment");

    matcher->failFileAttempt(*first, "The file has no audio track");
    EXPECT_FALSE(matcher->isDeepSearching());
    // On with the first attempt, off with its failure. The refused attempt in between does not
    // toggle the flag.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(
        matcher->attempts().first().result, Attempt::Result::failed("The file has no audio track"));
    EXPECT_FALSE(matcher->attempts().first().deepSearchStatus);
    EXPECT_EQ(matcher->statusLine(), "Could not load the file");

    // An unknown attempt still reports the failure and clears the flag.
    ASSERT_TRUE(matcher->beginFileAttempt("three.mp3", "Decoding…"));
    matcher->failFileAttempt(QUuid::createUuid(), "gone");
    EXPECT_FALSE(matcher->isDeepSearching());
    EXPECT_EQ(matcher->statusLine(), "Could not load the file");

    std::vector<QString> events;
    // Each event is flattened to name:source:outcome. A start has no outcome, so its text ends
    // with a colon.
    for (const auto &[name, parameters] : recorded.events)
        events.push_back(
            name + ":" + parameters.value("source") + ":" + parameters.value("outcome"));
    // Three attempts were asked for, but the refused one leaves no event. The failure with an
    // unknown id is still reported, so each start has its end.
    EXPECT_EQ(events,
        (std::vector<QString> { "identify_start:file:", "identify_done:file:failed",
            "identify_start:file:", "identify_done:file:failed" }));
}

TEST_F(MatcherHistory, RemoveMediaDeletesOnlyTheAttemptsOwnFiles)
{
    auto matcher = makeMatcher();
    const QString folder = home.documents() + "/Recordings";
    QDir().mkpath(folder);
    // Two files the attempt names and one bystander in the same folder.
    for (const QString name : { "clip-1.caf", "original-x.mp3", "keep.caf" }) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile outside(home.documents() + "/precious.txt");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();

    Attempt attempt;
    attempt.recordingName = "clip-1.caf";
    attempt.originalName = "original-x.mp3";
    matcher->removeMedia(attempt);
    EXPECT_FALSE(QFile::exists(folder + "/clip-1.caf"));
    EXPECT_FALSE(QFile::exists(folder + "/original-x.mp3"));
    EXPECT_TRUE(QFile::exists(folder + "/keep.caf"));

    // Already gone, absent, or a name that would leave the folder: nothing happens.
    matcher->removeMedia(attempt);
    matcher->removeMedia(Attempt {});
    Attempt escaping;
    // From the Recordings folder this name leads one level up to precious.txt, a file that exists,
    // so a plain join of folder and name would delete it.
    escaping.recordingName = "../precious.txt";
    matcher->removeMedia(escaping);
    EXPECT_TRUE(QFile::exists(home.documents() + "/precious.txt"));
}

TEST(MatcherNames, RecordingNameAndFolder)
{
    application();
    // There is no fixture here, so the private home must be set up before the static calls look up
    // the documents folder.
    PrivateHome home;
    EXPECT_TRUE(QRegularExpression("^clip-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.caf$")
                    .match(Matcher::recordingName())
                    .hasMatch());
    const QString folder = Matcher::recordingsFolder();
    EXPECT_EQ(folder, home.documents() + "/Recordings");
    EXPECT_TRUE(QDir(folder).exists());
}
