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
#include <QTcpSocket>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The manifest says 9.0 and the store lookup 9.1, so the version in a result tells which of the
// two was read. The empty minimumOS sets no lower bound on the system. Archive and signature are
// base64 text here, and the tests expect their decoded bytes from the site.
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
    // After fetch() exactly one of the three is set, so a test can check both the outcome it wants
    // and the absence of the others.
    std::optional<QByteArray> body;
    std::optional<UpdateError> updateError;
    std::optional<QString> requestError;
};

// Makes a plain call of the coroutine: waitFor runs the event loop until the attempt has ended,
// and the two expected exception types become fields of the result. An exception of another type
// is not caught here.
Fetched fetch(UpdateTransport &transport, const QUrl &url, qint64 maxBytes = 1024 * 1024)
{
    // The captures live in the closure, not in the coroutine's frame, so `attempt` must stay alive
    // until the coroutine has finished. Waiting for it within the same function keeps it so.
    auto attempt = [&]() -> QCoro::Task<Fetched> {
        Fetched result;
        try {
            result.body = co_await transport.fetch(url, maxBytes);
        } catch (const UpdateError &error) {
            result.updateError = error;
        } catch (const UpdateRequestError &error) {
            result.requestError = error.description();
        }
        co_return result;
    };
    return QCoro::waitFor(attempt());
}

// One site process is shared by the tests of this fixture and reset before each of them, so a test
// must not count on what an earlier one set up. The network manager is an ordinary member, and so
// new for each test.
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

    // The base address stands for the site and the store, and the middle setting stays empty, so
    // the manifest is looked for on the site too. With no build settings given, there is nothing
    // else to fall back to.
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
    // A failed fetch turns into an empty body here, which parses to no note, so the comparison
    // fails instead of reading an empty optional.
    EXPECT_EQ(UpdateNote::fromJson(fetch(transport, addresses.noteURL).body.value_or("")),
              (UpdateNote{QStringLiteral("9.0"), QStringLiteral("1"), QString(), QString()}));
    EXPECT_EQ(StoreListing::parse(fetch(transport, addresses.storeLookupURL).body.value_or("")),
              (StoreListing{QStringLiteral("9.1"), QUrl(QStringLiteral("https://apps.example/murvane"))}));
    EXPECT_EQ(fetch(transport, addresses.downloadURL).body, QByteArray::fromBase64("UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA=="));
    // The length is given because the bytes begin with a zero, at which a plain string literal
    // would end.
    EXPECT_EQ(fetch(transport, addresses.signatureURL).body, QByteArray("\x00\x01\x02", 3));

    // Every request goes to the server; nothing is answered from a cache.
    fetch(transport, addresses.noteURL);
    // The manifest was fetched twice, once for the first check and once just above. A count of 1
    // would mean that the second answer never came from the server.
    int manifestRequests = 0;
    for (const QJsonValue &entry : site->requestLog())
        manifestRequests += entry.toObject().value(QLatin1String("path")) == QLatin1String("/updates/linux.json");
    EXPECT_EQ(manifestRequests, 2);
}

TEST_F(UpdateSite, OnlyStatus200IsAnAnswer)
{
    URLSessionTransport transport(&network);
    const QUrl note = sources().noteURL;
    // 201 and 204 are successes in HTTP and still refused: anything but 200 ends in the same error
    // as a 404 or a 500.
    for (int status : {204, 304, 404, 500, 201}) {
        SCOPED_TRACE(status);
        // The canned reply is meant for one request, so each round sets up its own.
        ASSERT_TRUE(site->cannedReply({{"path", "/updates/linux.json"}, {"status", status}, {"times", 1}}));
        const Fetched result = fetch(transport, note);
        EXPECT_FALSE(result.body);
        ASSERT_TRUE(result.updateError);
        EXPECT_EQ(*result.updateError, UpdateError::badNote(QStringLiteral("the update server did not answer")));
    }
}

TEST_F(UpdateSite, RequestFailuresPassThrough)
{
    // Listening gets a free port from the system. Once the server is closed nobody listens there,
    // so the connection is refused and no HTTP status ever arrives.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    URLSessionTransport transport(&network);
    const Fetched result = fetch(transport, QUrl(QStringLiteral("http://127.0.0.1:%1/updates/linux.json").arg(port)));
    EXPECT_FALSE(result.body);
    EXPECT_FALSE(result.updateError);
    EXPECT_TRUE(result.requestError);

    // The request is inspected without being sent. The timeout is in milliseconds, so 60'000 is
    // one minute.
    const QNetworkRequest request = URLSessionTransport::makeRequest(QUrl(QStringLiteral("https://x.example/")));
    EXPECT_EQ(request.transferTimeout(), 60'000);
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
}

TEST_F(UpdateSite, ModelChecksTheStandInForReal)
{
    // The direct distribution must offer 9.0 from the manifest and the store one 9.1 from the
    // lookup. Had the model asked the wrong source, the version would show it.
    for (Distribution distribution : {Distribution::direct, Distribution::store}) {
        AppUpdateModel::Setup setup;
        setup.distribution = distribution;
        setup.transport = std::make_unique<URLSessionTransport>(&network);
        setup.current = {QStringLiteral("1.0"), QStringLiteral("1")};
        setup.sources = sources();
        AppUpdateModel model(std::move(setup));
        const AppUpdateModel::CheckResult result = QCoro::waitFor(model.checkForUpdates());
        // This has to stop the test on failure, since the next line reads through the optional
        // offer.
        ASSERT_EQ(result.kind, AppUpdateModel::CheckResult::Kind::offer);
        EXPECT_EQ(result.offer->version, distribution == Distribution::direct ? QStringLiteral("9.0") : QStringLiteral("9.1"));
    }
}

// A server on the loopback that answers every request with the given bytes (status line, headers
// and body) and then closes the connection.
class RawServer
{
public:
    // The server lives on the test's own thread, so it accepts and answers while fetch() or
    // download() runs the event loop. The handlers hold `this` and are tied to m_server or its
    // sockets.
    explicit RawServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    // readyRead can come more than once for a connection; the property keeps the
                    // answer from being written twice.
                    socket->setProperty("answered", true);
                    socket->write(m_answer);
                    // Closes only after the pending bytes have been sent, so the answer is not cut
                    // short here.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/download").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

// Letters in a pattern that shifts by one every 4099 bytes: byte 4099 is 'q', where the plain step
// of 7 would give 'p'. Two neighbouring 64 KiB chunks therefore differ, and swapping them would
// show.
QByteArray body(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 4099) % 26);
    return bytes;
}

// The declared length is separate from the content's size, so a case can announce far more than it
// sends.
QByteArray withLength(const QByteArray &content, qint64 declared)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(declared) + "\r\nConnection: close\r\n\r\n"
        + content;
}

// Nothing tells the total size in advance; a reader learns it by adding up chunks. Each chunk
// starts with its size in hexadecimal, 10000 for a full one of 65536 bytes, and a chunk of size 0
// ends the body.
QByteArray chunked(const QByteArray &content)
{
    QByteArray answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    for (qsizetype at = 0; at < content.size(); at += 65536) {
        const QByteArray chunk = content.mid(at, 65536);
        answer += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return answer + "0\r\n\r\n";
}

// The limit holds whether the server declares the length or not: a declared length beyond it is
// refused on the headers alone (this server sends only a sliver of what it announces, and a
// transport that waited for the rest would end with the closed connection instead), and a body
// that runs past it is cut off at the limit.
TEST(UpdateTransportLimits, AnAnswerLongerThanAllowedIsRefused)
{
    QNetworkAccessManager network;
    URLSessionTransport transport(&network);
    const QByteArray big = body(3 * 1024 * 1024);
    struct Case {
        const char *name;
        QByteArray answer;
        qint64 limit;
        std::optional<QByteArray> expected; // none: refused as too large
    };
    // The limit is inclusive: 64 bytes pass a limit of 64 and 65 do not. The first case announces
    // more than 32 bits can count, yet sends 100 bytes.
    const Case cases[] = {
        {"declared beyond the limit, little sent", withLength(big.left(100), 10'000'000'000), 1024 * 1024, std::nullopt},
        {"declared and sent beyond the limit", withLength(big, big.size()), 1024 * 1024, std::nullopt},
        {"undeclared, runs past the limit", chunked(big), 1024 * 1024, std::nullopt},
        {"a signature one byte too long", withLength(big.left(65), 65), 64, std::nullopt},
        {"exactly the limit", chunked(big.left(64)), 64, big.left(64)},
        {"within the limit", withLength(big, big.size()), 4 * 1024 * 1024, big},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer);
        const Fetched result = fetch(transport, server.url(), c.limit);
        if (c.expected) {
            EXPECT_EQ(result.body, c.expected);
        } else {
            EXPECT_FALSE(result.body);
            // When the error is not the expected one, the request error is printed, which tells a
            // dropped connection from a refusal.
            EXPECT_EQ(result.updateError, UpdateError::tooLarge()) << result.requestError.value_or(QString()).toStdString();
        }
    }
}

// The file's content is kept whatever the outcome, so a test can also see what a refused download
// left behind.
struct Downloaded {
    std::optional<qint64> written;
    std::optional<UpdateError> updateError;
    std::optional<QString> otherError;
    QByteArray file;
};

Downloaded download(UpdateTransport &transport, const QUrl &url, qint64 maxBytes)
{
    QTemporaryFile file;
    // With no file the result has nothing set, which a caller that expects a byte count or an
    // error sees as a failure.
    if (!file.open())
        return {};
    auto attempt = [&]() -> QCoro::Task<Downloaded> {
        Downloaded result;
        try {
            result.written = co_await transport.download(url, file.handle(), maxBytes);
        } catch (const UpdateError &error) {
            // UpdateError has to be caught by its own type to stay comparable; other standard
            // exceptions are reduced to their text.
            result.updateError = error;
        } catch (const std::exception &error) {
            result.otherError = QString::fromUtf8(error.what());
        }
        co_return result;
    };
    Downloaded result = QCoro::waitFor(attempt());
    // The transport wrote through the raw descriptor, so the file is rewound before it is read
    // back from the start.
    file.seek(0);
    result.file = file.readAll();
    return result;
}

// A download goes to the file in order, through many chunks and more than may wait for the disk
// at once, and stops at its limit.
TEST(UpdateTransportLimits, ADownloadStreamsIntoItsFileUpToItsLimit)
{
    QNetworkAccessManager network;
    URLSessionTransport transport(&network);
    // The extra 123 bytes leave a short last chunk: 144 full ones of 64 KiB and one of 123 bytes.
    const QByteArray big = body(9 * 1024 * 1024 + 123);
    for (const QByteArray &answer : {withLength(big, big.size()), chunked(big)}) {
        RawServer server(answer);
        const Downloaded whole = download(transport, server.url(), 16 * 1024 * 1024);
        ASSERT_EQ(whole.written, big.size()) << whole.otherError.value_or(QString()).toStdString();
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of content.
        EXPECT_TRUE(whole.file == big);

        RawServer again(answer);
        const Downloaded cut = download(transport, again.url(), 2 * 1024 * 1024);
        EXPECT_FALSE(cut.written);
        EXPECT_EQ(cut.updateError, UpdateError::tooLarge());
        // Only the upper bound is fixed; how much had reached the file before the refusal is left
        // open.
        EXPECT_LE(cut.file.size(), 2 * 1024 * 1024);
    }

    RawServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nConnection: close\r\n\r\nno!");
    EXPECT_EQ(download(transport, missing.url(), 1024).updateError,
              UpdateError::badNote(QStringLiteral("the update server did not answer")));
}

TEST(BootTimeClock, WaitsOnTheBootClockAndEndsWithItsContext)
{
    const auto start = BootTimeClock::now();
    bool fired = false;
    QObject context;
    // The callback writes to a local by reference, so the test must not end normally before the
    // wait has fired.
    BootTimeClock::waitFor(30ms, &context, [&] { fired = true; });
    ASSERT_TRUE(waitUntil([&] { return fired; }, 5s));
    EXPECT_GE(BootTimeClock::now() - start, 30ms);

    bool orphanFired = false;
    auto gone = std::make_unique<QObject>();
    BootTimeClock::waitFor(10ms, gone.get(), [&] { orphanFired = true; });
    gone.reset();
    bool later = false;
    // This wait is longer than the orphan's 10 ms. Once it has fired, the orphan's time has passed
    // as well, and its flag shows whether losing the context ended it.
    BootTimeClock::waitFor(50ms, &context, [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }, 5s));
    EXPECT_FALSE(orphanFired);
}

} // namespace
