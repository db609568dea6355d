/*
 * Checks how a song is turned into a preview address: by identifier first, then by a search for
 * artist and title. The fixture seeds a local test site with a small catalogue, find() runs one
 * lookup against it to its end, and sent() reads back from the site's log which catalogue requests
 * were made. Canned replies stand in for the catalogue where a test needs a malformed answer. The
 * last test covers the choice of the service address and needs no site.
 */
#include "PlaybackTestSupport.h"
#include "PreviewLookup.h"

#include "AccountSite.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrlQuery>
#include <gtest/gtest.h>

using AccountSite::run;

namespace {

// Leaves previewUrl out. For such a song the tests expect an address of the form
// /previews/101.wav, while an explicit null, as set for song 900, means it has none.
QJsonObject catalogueSong(const QString &id, const QString &artist, const QString &title)
{
    return QJsonObject{{QStringLiteral("appleMusicId"), id},
                       {QStringLiteral("artist"), artist},
                       {QStringLiteral("title"), title}};
}

// The identifier may be absent or an empty string; both forms occur in the tests and both must
// lead straight to the search.
MatchInfo match(const QString &artist, const QString &title, std::optional<QString> id = std::nullopt)
{
    MatchInfo info;
    info.artist = artist;
    info.title = title;
    info.appleMusicID = id;
    return info;
}

struct LookupFixture : ::testing::Test {
    QUrl service;

    void SetUp() override
    {
        PlaybackTest::ensureApplication();
        QJsonObject seed = AccountSite::baseSeed();
        QJsonObject silent = catalogueSong(QStringLiteral("900"), QStringLiteral("Quiet Band"), QStringLiteral("Hush"));
        silent.insert(QStringLiteral("previewUrl"), QJsonValue::Null);
        // The order matters: 900, without a preview, stands before 901, whose title also contains
        // "Hush". A search for "Hush" must stop at the first.
        seed.insert(QStringLiteral("catalogue"),
                    QJsonArray{catalogueSong(QStringLiteral("101"), QStringLiteral("New Order"), QStringLiteral("Blue Monday")),
                               catalogueSong(QStringLiteral("102"), QStringLiteral("Joy Division"), QStringLiteral("Atmosphere")),
                               silent,
                               catalogueSong(QStringLiteral("901"), QStringLiteral("Quiet Band"), QStringLiteral("Hush (Live)"))});
        ASSERT_TRUE(AccountSite::reseed(seed));
        service = AccountSite::site().baseUrl();
    }

    // Blocks until the lookup has finished, so sent() is complete when this returns.
    std::optional<QUrl> find(const MatchInfo &info)
    {
        return run(PreviewLookup::previewURL(info, AccountSite::network(), service));
    }

    QUrl previewFile(const QString &id) const
    {
        return service.resolved(QUrl(QStringLiteral("/previews/") + id + QStringLiteral(".wav")));
    }

    // The catalogue requests the lookup sent, as "path?query".
    QStringList sent()
    {
        QStringList lines;
        // The log can hold other requests to the site too; only the two catalogue paths count, in
        // the order they were sent.
        for (const QJsonValue &value : AccountSite::site().requestLog()) {
            const QJsonObject request = value.toObject();
            const QString path = request.value(QStringLiteral("path")).toString();
            if (path == QLatin1String("/lookup") || path == QLatin1String("/search"))
                lines.append(path + QLatin1Char('?') + request.value(QStringLiteral("query")).toString());
        }
        return lines;
    }

    // Replaces the site's own reply for one path. A failed assertion returns from this helper
    // only, not from the test that called it.
    void cannedJSON(const QString &path, const QJsonValue &body, int status = 200)
    {
        // A text is sent as plain text (not JSON), as an error page would be.
        QJsonObject spec{{QStringLiteral("path"), path}, {QStringLiteral("status"), status}};
        spec.insert(body.isString() ? QStringLiteral("bodyText") : QStringLiteral("body"), body);
        ASSERT_TRUE(AccountSite::site().cannedReply(spec));
    }
};

} // namespace

// Artist and title match nothing in the catalogue, so the address can only come from the
// identifier. The single logged request shows that no search follows a hit.
TEST_F(LookupFixture, TheIdentifierLookupComesFirst)
{
    EXPECT_EQ(find(match(QStringLiteral("Wrong"), QStringLiteral("Name"), QStringLiteral("102"))), previewFile("102"));
    EXPECT_EQ(sent(), QStringList({"/lookup?id=102"}));
}

TEST_F(LookupFixture, AnEmptyOrPreviewlessLookupFallsBackToTheSearch)
{
    struct Case {
        const char *name;
        std::optional<QString> id;
        // Absent means the site answers from its catalogue; a text is sent with status 500, an
        // object with status 200.
        std::optional<QJsonValue> lookupAnswer;
        QStringList requests;
    };
    // The term is artist, space, title. The space must appear as %20 in the log, not as a plus
    // sign.
    const QString search = QStringLiteral("/search?term=New%20Order%20Blue%20Monday&entity=song&limit=1");
    const Case cases[] = {
        {"unknown identifier", QStringLiteral("555"), std::nullopt, {"/lookup?id=555", search}},
        {"first result without previewUrl", QStringLiteral("101"),
         QJsonObject{{"results", QJsonArray{QJsonObject{{"trackId", 101}}}}}, {"/lookup?id=101", search}},
        {"no identifier", std::nullopt, std::nullopt, {search}},
        {"empty identifier", QString(), std::nullopt, {search}},
        {"lookup answers 500 with text", QStringLiteral("101"), QJsonValue(QStringLiteral("<html>oops</html>")),
         {"/lookup?id=101", search}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected lists hold the requests of one row, so the log and canned replies of the
        // row before must not carry over.
        ASSERT_TRUE(AccountSite::site().reset());
        if (c.lookupAnswer)
            cannedJSON(QStringLiteral("/lookup"), *c.lookupAnswer, c.lookupAnswer->isString() ? 500 : 200);
        // All rows end at the same address because the search finds song 101 by name, whatever
        // went wrong with the identifier.
        EXPECT_EQ(find(match(QStringLiteral("New Order"), QStringLiteral("Blue Monday"), c.id)), previewFile("101"));
        EXPECT_EQ(sent(), c.requests);
    }
}

// The songs here have no identifier, so only the search answer decides. Replies of the wrong shape
// must end as an empty result, not as an error that reaches the caller.
TEST_F(LookupFixture, WhatGivesNoPreview)
{
    struct Case {
        const char *name;
        std::optional<QJsonValue> searchAnswer;
        int status;
    };
    // The rows go from no match and an error status to JSON that parses but has the wrong type at
    // one level: the address, the result list or the top. The file address is a proper string and
    // is refused for its scheme.
    const Case cases[] = {
        {"no hit", std::nullopt, 200},
        {"404 with text", QJsonValue(QStringLiteral("Not Found")), 404},
        {"a number as previewUrl", QJsonObject{{"results", QJsonArray{QJsonObject{{"previewUrl", 7}}}}}, 200},
        {"a previewUrl that is not web", QJsonObject{{"results", QJsonArray{QJsonObject{{"previewUrl", "file:///etc/passwd"}}}}}, 200},
        {"results not a list", QJsonObject{{"results", QJsonObject{}}}, 200},
        {"a list at the top", QJsonArray{}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AccountSite::site().reset());
        if (c.searchAnswer)
            cannedJSON(QStringLiteral("/search"), *c.searchAnswer, c.status);
        EXPECT_FALSE(find(match(QStringLiteral("Nobody"), QStringLiteral("Nothing"))).has_value());
    }
}

TEST_F(LookupFixture, OnlyTheFirstSearchResultCounts)
{
    // The catalogue holds "Hush" (no preview) before "Hush (Live)"; the search asks for one hit.
    EXPECT_FALSE(find(match(QStringLiteral("Quiet Band"), QStringLiteral("Hush"))).has_value());
    // The second result has a usable address and the first has none. An answer of 2.m4a would mean
    // that the lookup had skipped ahead to another song.
    cannedJSON(QStringLiteral("/search"),
               QJsonObject{{"results", QJsonArray{QJsonObject{{"trackId", 1}},
                                                  QJsonObject{{"previewUrl", "https://p.example/2.m4a"}}}}});
    EXPECT_FALSE(find(match(QStringLiteral("Quiet Band"), QStringLiteral("Hush"))).has_value());
}

// The values contain characters with a meaning in a URL. Left as they are, the identifier would
// add a limit item of its own and lose its end as a fragment after the # sign.
TEST_F(LookupFixture, ValuesAreEncodedQueryItems)
{
    find(match(QStringLiteral("AC/DC & Friends"), QStringLiteral("50% + more"), QStringLiteral("1&limit=5#x")));
    const QStringList requests = sent();
    // No song has this identifier, so the lookup finds nothing and the search follows, which lets
    // one call check both addresses.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0), "/lookup?id=1%26limit%3D5%23x");
    EXPECT_EQ(requests.at(1),
              "/search?term=AC%2FDC%20%26%20Friends%2050%25%20%2B%20more&entity=song&limit=1");
    // Decoding the logged query must give back the text as it was typed. The plus sign is sent as
    // %2B because many servers read a bare plus as a space.
    const QUrlQuery query(requests.at(1).section(QLatin1Char('?'), 1));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("term"), QUrl::FullyDecoded), "AC/DC & Friends 50% + more");
}

TEST_F(LookupFixture, NoNetworkGivesNothing)
{
    // Listening once gives a port that was free a moment ago. It is read while the server still
    // listens, and after close() a connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    EXPECT_FALSE(run(PreviewLookup::previewURL(match(QStringLiteral("New Order"), QStringLiteral("Blue Monday"),
                                                     QStringLiteral("101")),
                                               AccountSite::network(), nowhere))
                     .has_value());
}

TEST(PreviewLookupService, TheSettingIsTakenOnlyWhenSafe)
{
    struct Case {
        const char *setting;
        const char *service;
    };
    // An https address is taken as it stands, plain http only for the local host. Another scheme
    // is refused even there, and an empty or refused setting gives the default.
    const Case cases[] = {
        {"", PreviewLookup::kDefaultServiceURL},
        {"https://lookup.example", "https://lookup.example"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://lookup.example", PreviewLookup::kDefaultServiceURL},
        {"ftp://127.0.0.1", PreviewLookup::kDefaultServiceURL},
    };
    // The environment belongs to the whole process, so the value is put back after the loop. The
    // checks inside are EXPECT, which lets a failed row go on to that point.
    const QByteArray saved = qgetenv("MURVANE_LOOKUP_URL");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        qputenv("MURVANE_LOOKUP_URL", c.setting);
        EXPECT_EQ(PreviewLookup::serviceURL(), QUrl(QString::fromLatin1(c.service)));
    }
    qputenv("MURVANE_LOOKUP_URL", saved);

    MatchInfo info;
    info.artist = QStringLiteral("A");
    info.title = QStringLiteral("B");
    // The base has a path of its own, which must be kept: /base/ becomes /base/search.
    EXPECT_EQ(PreviewLookup::searchURL(QUrl(QStringLiteral("https://h.example/base/")), info),
              QUrl(QStringLiteral("https://h.example/base/search?term=A%20B&entity=song&limit=1")));
}
