// The recording bar of an attempt row over the real source player: a recording the desktop's
// players cannot read plays from a WAV copy the player owns, the row still knows it as its own,
// a second press pauses without closing the preview, and another row's file replaces it.
#include "AttemptRowModel.h"
#include "LibraryModelFakes.h"
#include "MediaEngine.h"
#include "RecordingCopy.h"
#include "RecordingWriter.h"
#include "SourcePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class QuietEngine : public MediaEngine {
    Q_OBJECT
public:
    void load(const QUrl &) override { }
    void play() override { }
    void pause() override { }
    void seek(double) override { }
};

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "murvane_screens_tests";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A stereo recording of two tones at 48 kHz, as live listening keeps it.
void writeRecording(const QString &path, std::uint32_t frames)
{
    auto writer = RecordingWriter::open(path.toStdString(), AudioFormat { 48000.0, 2 });
    std::vector<float> interleaved(std::size_t(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = float(0.5 * std::sin(i * 0.05));
        interleaved[2 * i + 1] = float(0.25 * std::sin(i * 0.11));
    }
    writer->appendInterleaved(interleaved.data(), frames);
    writer->close();
}

Attempt attemptWith(const QString &recording, AudioSourceKind source)
{
    Attempt a;
    a.id = QUuid::createUuid();
    a.startedAt = QDateTime(QDate(2026, 3, 1), QTime(20, 15));
    a.source = source;
    a.secondsListened = 12;
    a.result = Attempt::Result::noMatch();
    a.recordingName = recording;
    return a;
}

TEST(RecordingBar, ARecordingPlaysFromItsCopyAndAnotherRowReplacesIt)
{
    ensureApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeRecording(folder.filePath(QStringLiteral("clip-1.caf")), 24000);
    // A file attempt's own copy of the file, in a format the players read.
    RecordingWriter::open(folder.filePath(QStringLiteral("clip-2.caf")).toStdString(), AudioFormat {})->close();
    RecordingCopy::toWav(folder.filePath(QStringLiteral("clip-2.caf")).toStdString(),
        folder.filePath(QStringLiteral("set.wav")).toStdString());

    SourcePlayer source([] { return std::make_unique<QuietEngine>(); });
    FakePreviewPlaying preview;
    AttemptRowModel live;
    live.setRecordingsFolder(folder.path());
    live.setAttempt(attemptWith(QStringLiteral("clip-1.caf"), AudioSourceKind::microphone));
    AttemptRowModel file;
    file.setRecordingsFolder(folder.path());
    Attempt fileAttempt = attemptWith(QStringLiteral("clip-2.caf"), AudioSourceKind::file);
    fileAttempt.originalName = QStringLiteral("set.wav");
    file.setAttempt(fileAttempt);
    ASSERT_FALSE(live.mediaURL().isEmpty());
    ASSERT_EQ(file.mediaURL(), QUrl::fromLocalFile(folder.filePath(QStringLiteral("set.wav"))));

    live.playRecording(&source, &preview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !source.urlValue().isEmpty(); }, 10000));
    const QUrl copy = source.urlValue();
    EXPECT_NE(copy, live.mediaURL());
    EXPECT_TRUE(copy.toLocalFile().endsWith(QStringLiteral("/clip-1.wav"))) << copy.toString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(copy.toLocalFile()));
    EXPECT_FALSE(RecordingCopy::needsCopy(copy.toLocalFile().toStdString())) << "the copy is a WAV file";
    EXPECT_TRUE(live.holds(copy));
    EXPECT_FALSE(file.holds(copy));
    EXPECT_TRUE(source.isPlaying());
    EXPECT_EQ(preview.calls, QStringList { QStringLiteral("close") });
    EXPECT_EQ(source.name(), QStringLiteral("Recording"));

    // The same row again pauses the file it holds, and the preview is left alone.
    live.playRecording(&source, &preview);
    EXPECT_FALSE(source.isPlaying());
    EXPECT_EQ(source.urlValue(), copy);
    EXPECT_EQ(preview.calls.size(), 1);
    live.playRecording(&source, &preview);
    EXPECT_TRUE(source.isPlaying());

    // Another row's file replaces it; the copy, which the player owned, goes.
    file.playRecording(&source, &preview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.urlValue() == file.mediaURL(); }, 10000));
    EXPECT_TRUE(file.holds(source.urlValue()));
    EXPECT_FALSE(live.holds(source.urlValue()));
    EXPECT_EQ(preview.calls.size(), 2);
    // (The player deletes it off the GUI thread.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(QFileInfo(copy.toLocalFile()).absolutePath()); }, 10000));
    source.close();
    EXPECT_TRUE(QFileInfo::exists(file.mediaURL().toLocalFile())) << "the row's own file is never deleted";
    EXPECT_TRUE(QFileInfo::exists(live.mediaURL().toLocalFile()));
}

} // namespace

#include "RecordingBarTest.moc"
