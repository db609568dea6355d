// The real transport against the stand-in site, which serves the update sources from its seed,
// and the clock the automatic checks wait on.
#include "AppUpdateModel.h"
#include "DevSiteProcess.h"
#include "LoopClock.h"
#include "URLSessionTransport.h"
#include "UpdateError.h"
#include "StoreListing.h"
#include "UpdateFakes.h"

#include <QJsonDocument>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QJsonObject seed()
{
    return QJsonDocument::fromJson(R"({
      "users": [{"id": "ada", "name": "Ada"}],
      "updates": {
        "manifest": {"version": "9.0", "build": "1", "minimumOS": ""},
        "storeLookup": {"resultCount": 1, "results": [{"version": "9.1", "trackViewUrl": "https://apps.example/murvane"}]},
        "archive": "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==",
        "signature": "AAEC"
      }
    })")
        .object();
}

// The outcome of one fetch: the body, or the failure's kind and message.
struct Fetched {
    std::optional<QByteArray> body;
    std::optional<UpdateError> updateError;
    std::optional<QString> requestError;
};

Fetched fetch(UpdateTransport &transport, const QUrl &url)
{
    auto attempt = [&]() -> QCoro::Task<Fetched> {
        Fetched result;
        try {
            result.body = co_await transport.fetch(url);
        } catch (const UpdateError &error) {
            result.updateError = error;
        } catch (const UpdateRequestError &error) {
            result.requestError = error.description();
        }
        co_return result;
    };
    return QCoro::waitFor(attempt());
}

class UpdateSite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        site = new DevSiteProcess(seed());
        ASSERT_TRUE(site->start()) << site->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete site;
        site = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(site->reset()); }

    UpdateSource::Addresses sources() const
    {
        const QString base = site->baseUrl().toString();
        return UpdateSource::from({base, QString(), base}, {});
    }

    static inline DevSiteProcess *site = nullptr;
    QNetworkAccessManager network;
};

TEST_F(UpdateSite, ServesEverySourceFromTheSeed)
{
    URLSessionTransport transport(&network);
    const UpdateSource::Addresses addresses = sources();
    EXPECT_EQ(UpdateNote::fromJson(fetch(transport, addresses.noteURL).body.value_or("")),
              (UpdateNote{QStringLiteral("9.0"), QStringLiteral("1"), QString(), QString()}));
    EXPECT_EQ(StoreListing::parse(fetch(transport, addresses.storeLookupURL).body.value_or("")),
              (StoreListing{QStringLiteral("9.1"), QUrl(QStringLiteral("https://apps.example/murvane"))}));
    EXPECT_EQ(fetch(transport, addresses.downloadURL).body, QByteArray::fromBase64("UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA=="));
    EXPECT_EQ(fetch(transport, addresses.signatureURL).body, QByteArray("\x00\x01\x02", 3));

    // Every request goes to the server; nothing is answered from a cache.
    fetch(transport, addresses.noteURL);
    int manifestRequests = 0;
    for (const QJsonValue &entry : site->requestLog())
        manifestRequests += entry.toObject().value(QLatin1String("path")) == QLatin1String("/updates/linux.json");
    EXPECT_EQ(manifestRequests, 2);
}

TEST_F(UpdateSite, OnlyStatus200IsAnAnswer)
{
    URLSessionTransport transport(&network);
    const QUrl note = sources().noteURL;
    for (int status : {204, 304, 404, 500, 201}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(site->cannedReply({{"path", "/updates/linux.json"}, {"status", status}, {"times", 1}}));
        const Fetched result = fetch(transport, note);
        EXPECT_FALSE(result.body);
        ASSERT_TRUE(result.updateError);
        EXPECT_EQ(*result.updateError, UpdateError::badNote(QStringLiteral("the update server did not answer")));
    }
}

TEST_F(UpdateSite, RequestFailuresPassThrough)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    URLSessionTransport transport(&network);
    const Fetched result = fetch(transport, QUrl(QStringLiteral("http://127.0.0.1:%1/updates/linux.json").arg(port)));
    EXPECT_FALSE(result.body);
    EXPECT_FALSE(result.updateError);
    EXPECT_TRUE(result.requestError);

    const QNetworkRequest request = URLSessionTransport::makeRequest(QUrl(QStringLiteral("https://x.example/")));
    EXPECT_EQ(request.transferTimeout(), 60'000);
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
}

TEST_F(UpdateSite, ModelChecksTheStandInForReal)
{
    for (Distribution distribution : {Distribution::direct, Distribution::store}) {
        AppUpdateModel::Setup setup;
        setup.distribution = distribution;
        setup.transport = std::make_unique<URLSessionTransport>(&network);
        setup.current = {QStringLiteral("1.0"), QStringLiteral("1")};
        setup.sources = sources();
        AppUpdateModel model(std::move(setup));
        const AppUpdateModel::CheckResult result = QCoro::waitFor(model.checkForUpdates());
        ASSERT_EQ(result.kind, AppUpdateModel::CheckResult::Kind::offer);
        EXPECT_EQ(result.offer->version, distribution == Distribution::direct ? QStringLiteral("9.0") : QStringLiteral("9.1"));
    }
}

TEST(BootTimeClock, WaitsOnTheBootClockAndEndsWithItsContext)
{
    const auto start = BootTimeClock::now();
    bool fired = false;
    QObject context;
    BootTimeClock::waitFor(30ms, &context, [&] { fired = true; });
    ASSERT_TRUE(waitUntil([&] { return fired; }, 5s));
    EXPECT_GE(BootTimeClock::now() - start, 30ms);

    bool orphanFired = false;
    auto gone = std::make_unique<QObject>();
    BootTimeClock::waitFor(10ms, gone.get(), [&] { orphanFired = true; });
    gone.reset();
    bool later = false;
    BootTimeClock::waitFor(50ms, &context, [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }, 5s));
    EXPECT_FALSE(orphanFired);
}

} // namespace
