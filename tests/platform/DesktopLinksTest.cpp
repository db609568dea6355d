// Handing links to the desktop with the real xdg-open, in a home of the test's own where the
// test decides what opens links: nothing at all, a browser that opens and ends, one that fails,
// and one that stays in the foreground.
#include "DesktopLinks.h"
#include "PlatformTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

class DesktopLinksHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformTestSupport::ensureApplication();
        ASSERT_TRUE(m_home.isValid());
        // No desktop and no display: xdg-open uses its generic way, which ends with the browsers
        // named in BROWSER (and only those, when it is set).
        set("HOME", m_home.path());
        set("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")));
        set("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")));
        set("XDG_DATA_DIRS", m_home.filePath(QStringLiteral("none")));
        set("DISPLAY", std::nullopt);
        set("WAYLAND_DISPLAY", std::nullopt);
        set("XDG_CURRENT_DESKTOP", std::nullopt);
        set("BROWSER", m_home.filePath(QStringLiteral("no-such-browser")));
    }
    void TearDown() override
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

    void set(const char *name, const std::optional<QString> &value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }

    // A browser script; BROWSER names it.
    void browser(const QByteArray &body)
    {
        const QString path = m_home.filePath(QStringLiteral("browser.sh"));
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        set("BROWSER", path);
    }

    // The answer of one hand-off; nothing when none came within `boundMs`.
    std::optional<bool> handOff(const QUrl &url, std::chrono::milliseconds window = DesktopLinks::kHandOffWindow,
        int boundMs = 30000)
    {
        std::optional<bool> answer;
        int answers = 0;
        DesktopLinks::handOff(url, [&](bool opened) {
            answer = opened;
            ++answers;
        }, window);
        PlatformTestSupport::waitUntil([&] { return answer.has_value(); }, boundMs);
        EXPECT_LE(answers, 1);
        return answer;
    }

    QString marker() const { return m_home.filePath(QStringLiteral("opened")); }

    QTemporaryDir m_home;
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

TEST_F(DesktopLinksHandOff, NothingOpensTheLink)
{
    EXPECT_EQ(handOff(QUrl(QStringLiteral("spotify:track:4uLU6hMCjMI75M1A2tKUQC"))), false);
    EXPECT_EQ(handOff(QUrl(QStringLiteral("https://example.org/page"))), false);
    EXPECT_EQ(handOff(QUrl()), false);
    EXPECT_EQ(handOff(QUrl(QStringLiteral("no-scheme-here"))), false);
}

TEST_F(DesktopLinksHandOff, ABrowserThatOpensTheLinkOrFails)
{
    browser("echo \"$1\" > '" + marker().toUtf8() + "'");
    EXPECT_EQ(handOff(QUrl(QStringLiteral("https://example.org/a?b=1"))), true);
    QFile opened(marker());
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll().trimmed(), QByteArray("https://example.org/a?b=1"));

    browser("exit 1");
    EXPECT_EQ(handOff(QUrl(QStringLiteral("https://example.org/a"))), false);
}

// A browser that xdg-open starts itself stays in the foreground for as long as it runs: the
// hand-off counts as taken once the window is over, and the browser runs on to its own end.
TEST_F(DesktopLinksHandOff, ABrowserInTheForegroundIsTakenAndNeverStopped)
{
    browser("sleep 3\necho done > '" + marker().toUtf8() + "'\nexit 1");
    EXPECT_EQ(handOff(QUrl(QStringLiteral("https://example.org/a")), std::chrono::milliseconds(200), 2500), true);
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_TRUE(PlatformTestSupport::waitUntil([&] { return QFile::exists(marker()); }, 20000))
        << "the browser was stopped";
}

} // namespace

namespace {

void writeDesktopFile(const QString &path, const QByteArray &bytes)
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

    writeDesktopFile(home.filePath(QStringLiteral("data/applications/murvane-test-handler.desktop")),
        "[Desktop Entry]\nType=Application\nName=Handler\nExec=true %u\n"
        "MimeType=x-scheme-handler/murvanetest;\n");
    writeDesktopFile(home.filePath(QStringLiteral("config/mimeapps.list")),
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
