// A recording's file is made exclusively: a name taken since it was chosen (another recording
// begun in the same second) is never replaced, and the next free name is taken instead.

#include "Matcher.h"
#include "MatcherSearchSupport.h"
#include "RecordingSink.h"
#include "RecordingWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(RecordingName, ATakenNameIsNeverReplacedByEitherPipeline)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const AudioFormat format { 48000.0, 1 };
    const struct {
        const char *name;
        std::function<bool(const QString &)> create;
    } pipelines[] = {
        { "live (the sink opener)",
            [&](const QString &path) { return openCafRecording(path, format) != nullptr; } },
        { "file (the clip writer)",
            [&](const QString &path) {
                auto writer = RecordingWriter::create(QFile::encodeName(path).toStdString(), format);
                return writer != nullptr;
            } },
    };
    for (const auto &pipeline : pipelines) {
        SCOPED_TRACE(pipeline.name);
        // The name chosen at the start was taken by another recording before the file was made.
        const QString chosen = MatcherSearch::freeRecordingName(folder);
        write(folder + "/" + chosen, "another recording");
        const std::optional<QString> used = MatcherSearch::createUnderFreeName(folder, chosen, pipeline.create);
        ASSERT_TRUE(used);
        EXPECT_NE(*used, chosen);
        EXPECT_EQ(bytesOf(folder + "/" + chosen), "another recording");
        EXPECT_GT(QFileInfo(folder + "/" + *used).size(), 0) << "the new recording has its header";
    }
    // A failure that is not a taken name gives no name, and nothing is tried further.
    int tries = 0;
    EXPECT_FALSE(MatcherSearch::createUnderFreeName(folder + "/missing", "x.caf", [&](const QString &) {
        ++tries;
        return false;
    }));
    EXPECT_EQ(tries, 1);
}

TEST(RecordingName, ExclusiveCreationRefusesAnExistingName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.caf");
    write(path, "keep me");
    EXPECT_EQ(RecordingWriter::create(QFile::encodeName(path).toStdString(), { 44100.0, 2 }), nullptr);
    EXPECT_EQ(openCafRecording(path, { 44100.0, 2 }), nullptr);
    EXPECT_EQ(bytesOf(path), "keep me");
    // A link of that name is a taken name too; its target is untouched.
    const QString link = dir.filePath("link.caf");
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(RecordingWriter::create(QFile::encodeName(link).toStdString(), { 44100.0, 2 }), nullptr);
    EXPECT_EQ(bytesOf(path), "keep me");
    // A failed libsndfile open (a format it refuses) leaves no empty file behind.
    EXPECT_THROW(RecordingWriter::create(QFile::encodeName(dir.filePath("bad.caf")).toStdString(), { 0.0, 1 }),
        std::exception);
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.caf")));
}
