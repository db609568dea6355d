/*
 * Runs tables of links through the two callback parsers and compares the kind and value they
 * return, or nullopt for a link that is not theirs. Scheme and host must both match, so a link for
 * one parser is nothing to the other. A link that matches but carries no usable query item gives
 * nullopt too.
 */
#include "AuthCallback.h"
#include "SpotifyCallback.h"

#include <gtest/gtest.h>

namespace {

TEST(AuthCallback, ReadsTheSignInCallbackLinks)
{
    using Kind = AuthCallback::Kind;
    // A handoff wins over an error even when the error comes first, and the first of two handoffs
    // counts. A key without an equals sign is treated as absent, while one with an equals sign and
    // no text gives an empty value. Percent codes are decoded, but a plus stays a plus.
    const struct {
        const char *url;
        std::optional<AuthCallback> result;
    } cases[] = {
        {"murvane://auth?handoff=abc123", AuthCallback{Kind::handoff, QStringLiteral("abc123")}},
        {"murvane://auth?handoff=", AuthCallback{Kind::handoff, QString()}},
        {"murvane://auth?handoff=a%2Fb%20c+d", AuthCallback{Kind::handoff, QStringLiteral("a/b c+d")}},
        {"murvane://auth?handoff=first&handoff=second", AuthCallback{Kind::handoff, QStringLiteral("first")}},
        {"murvane://auth?error=access_denied", AuthCallback{Kind::error, QStringLiteral("access_denied")}},
        {"murvane://auth?error=x&handoff=h", AuthCallback{Kind::handoff, QStringLiteral("h")}},
        {"murvane://auth?handoff&error=e", AuthCallback{Kind::error, QStringLiteral("e")}},
        {"murvane://auth?other=1&error=", AuthCallback{Kind::error, QString()}},
        {"murvane://auth", std::nullopt},
        {"murvane://auth?", std::nullopt},
        {"murvane://auth?error", std::nullopt},
        {"murvane://auth?handoff", std::nullopt},
        {"murvane://auth?state=1", std::nullopt},
        {"murvane://spotify?handoff=abc", std::nullopt},
        {"murvane://listen", std::nullopt},
        {"https://auth?handoff=abc", std::nullopt},
        {"murvane:auth?handoff=abc", std::nullopt},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.url);
        EXPECT_EQ(AuthCallback::fromURL(QUrl(QString::fromUtf8(entry.url))), entry.result);
    }
}

TEST(SpotifyCallback, ReadsTheConnectionCallbackLinks)
{
    using Kind = SpotifyCallback::Kind;
    // Here the presence of connected decides, not its value: connected=0 and a bare connected both
    // count, even after an error. An error still needs its equals sign.
    const struct {
        const char *url;
        std::optional<SpotifyCallback> result;
    } cases[] = {
        {"murvane://spotify?connected=1", SpotifyCallback{Kind::connected, {}}},
        {"murvane://spotify?connected", SpotifyCallback{Kind::connected, {}}},
        {"murvane://spotify?connected=0", SpotifyCallback{Kind::connected, {}}},
        {"murvane://spotify?error=oops&connected", SpotifyCallback{Kind::connected, {}}},
        {"murvane://spotify?error=access_denied", SpotifyCallback{Kind::error, QStringLiteral("access_denied")}},
        {"murvane://spotify?error=a%20b", SpotifyCallback{Kind::error, QStringLiteral("a b")}},
        {"murvane://spotify?error", std::nullopt},
        {"murvane://spotify", std::nullopt},
        {"murvane://spotify?x=1", std::nullopt},
        {"murvane://auth?connected=1", std::nullopt},
        {"other://spotify?connected=1", std::nullopt},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.url);
        EXPECT_EQ(SpotifyCallback::fromURL(QUrl(QString::fromUtf8(entry.url))), entry.result);
    }
}

} // namespace
