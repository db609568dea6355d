#include "LoopbackHost.h"

#include <QUrl>
#include <gtest/gtest.h>

// The host as a URL gives it (the site client, the update source and analytics ask so): plain
// http is allowed only where this says true.
TEST(LoopbackHost, OnlyThisMachinesNamesAndAddressesAreLoopback)
{
    const struct {
        const char *url;
        bool loopback;
    } rows[] = {
        { "http://localhost:8765/", true },
        { "http://LocalHost/", true },
        { "http://127.0.0.1:8765/", true },
        { "http://127.12.0.9/", true },
        { "http://[::1]:9000/", true },
        { "http://[::ffff:127.0.0.1]/", true },
        { "http://127.0.0.1.example.com/", false },
        { "http://127.example/", false },
        { "http://localhost.example/", false },
        { "http://128.0.0.1/", false },
        { "http://[::2]/", false },
        { "http://10.0.0.1/", false },
        { "http://murvane.app/", false },
        { "relative/path", false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(isLoopbackHost(QUrl(QString::fromUtf8(row.url)).host().toStdString()), row.loopback);
    }
}

// The host as it stands in a URL's text, brackets and all (the companion reads the site's origin
// so).
TEST(LoopbackHost, AHostAsWrittenInAUrlIsReadTheSameWay)
{
    const struct {
        const char *host;
        bool loopback;
    } rows[] = {
        { "localhost", true },
        { "LOCALHOST", true },
        { "127.0.0.1", true },
        { "[::1]", true },
        { "::1", true },
        { "[::ffff:127.0.0.1]", true },
        { "[::ffff:10.0.0.1]", false },
        { "[::2]", false },
        { "[127.0.0.1]", false },
        { "127.0.0.1.evil.example", false },
        { "localhostx", false },
        { "", false },
        { "[]", false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(isLoopbackHost(row.host), row.loopback);
    }
}
