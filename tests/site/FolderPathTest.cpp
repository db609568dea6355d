#include "FolderPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

} // namespace

TEST(FolderPath, AcceptsOnlyPathsInsideTheFolderAfterResolvingLinks)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("music"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(outside));
    touch(folder + QStringLiteral("/inside.mp3"));
    touch(folder + QStringLiteral("/sub/deep.mp3"));
    touch(outside + QStringLiteral("/secret.mp3"));
    touch(root.filePath(QStringLiteral("music-other.mp3")));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/escape")));
    ASSERT_TRUE(QFile::link(
        outside + QStringLiteral("/secret.mp3"), folder + QStringLiteral("/linked.mp3")));
    ASSERT_TRUE(
        QFile::link(folder + QStringLiteral("/inside.mp3"), folder + QStringLiteral("/alias.mp3")));
    ASSERT_TRUE(QFile::link(
        root.filePath(QStringLiteral("nowhere")), folder + QStringLiteral("/dangling.mp3")));

    struct Case {
        const char *relative;
        bool accepted;
    };
    const Case cases[] = {
        { "inside.mp3", true },
        { "sub/deep.mp3", true },
        { "./sub/../inside.mp3", true },
        { "new/folder/file.mp3", true }, // not there yet, but would be created inside
        { "alias.mp3", true }, // a link that stays inside
        { "../outside/secret.mp3", false },
        { "../music-other.mp3", false }, // shares the folder's name as a prefix
        { "sub/../../outside/secret.mp3", false },
        { "", false }, // the folder itself
        { ".", false },
        { "sub/..", false },
        { "escape/secret.mp3", false }, // through a linked folder pointing outside
        { "escape/new.mp3", false }, // a new file behind that link
        { "linked.mp3", false }, // a linked file pointing outside
        { "dangling.mp3", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relative);
        const auto resolved = FolderPath::resolveInside(folder, QString::fromUtf8(c.relative));
        EXPECT_EQ(resolved.has_value(), c.accepted);
    }
    // An absolute text is appended like any other relative path.
    EXPECT_EQ(FolderPath::resolveInside(folder, QStringLiteral("/etc/passwd")),
        folder + QStringLiteral("/etc/passwd"));
    EXPECT_EQ(FolderPath::resolveInside(folder, QStringLiteral("sub/./deep.mp3")),
        folder + QStringLiteral("/sub/deep.mp3"));
    EXPECT_FALSE(FolderPath::resolveInside(
        root.filePath(QStringLiteral("missing")), QStringLiteral("a.mp3")));
}
