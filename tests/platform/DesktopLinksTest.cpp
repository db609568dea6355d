#include "DesktopLinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// A private desktop with one application that handles the scheme "murvanetest".
TEST(DesktopLinks, CanOpenAsksTheDesktopForTheSchemesHandler)
{
    QTemporaryDir home;
    const QStringList names { QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
        QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_DATA_DIRS"),
        QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("XDG_CURRENT_DESKTOP") };
    QMap<QString, QByteArray> saved;
    for (const QString &name : names)
        saved[name] = qgetenv(name.toLatin1());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_DATA_DIRS", home.filePath(QStringLiteral("system")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", home.filePath(QStringLiteral("system-config")).toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");

    writeFile(home.filePath(QStringLiteral("data/applications/murvane-test-handler.desktop")),
        "[Desktop Entry]\nType=Application\nName=Handler\nExec=true %u\n"
        "MimeType=x-scheme-handler/murvanetest;\n");
    writeFile(home.filePath(QStringLiteral("config/mimeapps.list")),
        "[Default Applications]\nx-scheme-handler/murvanetest=murvane-test-handler.desktop\n");

    const struct {
        const char *scheme;
        bool opens;
    } rows[] = {
        { "murvanetest", true },
        { "MurvaneTest", true },
        { "nohandlerscheme", false },
        { "", false },
        { "murvanetest;rm -rf ~", false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.scheme);
        EXPECT_EQ(DesktopLinks::canOpen(QString::fromUtf8(row.scheme)), row.opens);
    }

    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it) {
        if (it.value().isNull())
            qunsetenv(it.key().toLatin1());
        else
            qputenv(it.key().toLatin1(), it.value());
    }
}
