/*
 * Checks when analytics events are collected, forwarded and posted over HTTP. A switch stands in
 * front of a service: a counting service shows what the switch passes on, and the real client
 * posts to a listener on loopback in the same process. The client tests write the endpoint setting
 * before they create and start a client, then read back what the listener recorded. Listener and
 * client share the test thread, so requests move only while that thread runs its event loop, which
 * is why the tests wait with qWaitFor.
 */
#include "Analytics.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A minimal HTTP listener on a free loopback port: collects each request's body and answers 204.
class Listener {
public:
    Listener()
    {
        // Port 0 lets the system pick a free port, so url() has to ask the server for the number.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A request can arrive in several pieces, so each connection keeps its own bytes
                // between readyRead calls.
                auto *buffer = new QByteArray;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // The leading line break ties the match to the start of a header line, and
                    // (?i) is needed because header names may come in any case.
                    static const QRegularExpression length(
                        QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
                    const auto match = length.match(QString::fromLatin1(buffer->left(end)));
                    // Without a length header the body counts as empty.
                    const qsizetype size = match.hasMatch() ? match.captured(1).toLongLong() : 0;
                    // The 4 is the blank line's "\r\n\r\n". With end at 100 and a body of 50
                    // bytes, nothing is recorded until 154 bytes are here.
                    if (buffer->size() < end + 4 + size)
                        return;
                    m_requests.append({ buffer->left(end), buffer->mid(end + 4, size) });
                    // Only this request is removed, so bytes of a following one on the same
                    // connection stay in the buffer.
                    buffer->remove(0, end + 4 + size);
                    socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
                });
                // The buffer has no parent and is freed here. The socket is still emitting this
                // signal, so its deletion is left to the event loop.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
            }
        });
    }

    QString url(const QString &path = QStringLiteral("/events")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    struct Request {
        QByteArray head;
        QByteArray body;
    };
    QList<Request> m_requests;

private:
    QTcpServer m_server;
};

// Settings of a private configuration folder, with or without the endpoint.
class AnalyticsClientTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so its former value is kept for TearDown to write
    // back.
    void SetUp() override
    {
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_oldConfig); }

    // An empty url removes the key, which gives the state of no setting rather than of an empty
    // one.
    static void setEndpoint(const QString &url)
    {
        QSettings settings(QStringLiteral("quenharbor"), QStringLiteral("Murvane"));
        if (url.isEmpty())
            settings.remove(QStringLiteral("analyticsEndpoint"));
        else
            settings.setValue(QStringLiteral("analyticsEndpoint"), url);
        // Writes the change out before a client reads the setting through its own object.
        settings.sync();
    }

    QTemporaryDir m_config;
    QByteArray m_oldConfig;
};

class CountingService : public AnalyticsService {
public:
    void start() override { ++starts; }
    void logEvent(const QString &name, const AnalyticsParameters &) override { events << name; }
    int starts = 0;
    QStringList events;
};

} // namespace

TEST(Analytics, CollectingIsOffWhenAnyTestOrDemoVariableIsPresent)
{
    // Presence decides, not value: an empty MRV_MOCK_URL still turns collecting off. Similar names
    // such as MRV_MOCK, or the same name in lower case, have no effect.
    const struct {
        const char *name;
        const char *value;
        bool collecting;
    } rows[] = {
        { nullptr, nullptr, true },
        { "MRV_MOCK_URL", "", false },
        { "MRV_MOCK_URL", "http://127.0.0.1:1", false },
        { "MRV_DEMO_SCRIPT", "", false },
        { "XCTestConfigurationFilePath", "/tmp/x", false },
        { "MRV_DEMO", "1", true },
        { "MRV_MOCK", "1", true },
        { "mrv_mock_url", "1", true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name ? row.name : "nothing");
        // Built by hand, so variables set for the test run itself cannot change the result.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
        if (row.name)
            environment.insert(QString::fromLatin1(row.name), QString::fromLatin1(row.value));
        EXPECT_EQ(Analytics::collectingAllowed(environment), row.collecting);
    }
}

TEST(Analytics, TheSwitchStartsTheServiceOnceAndForwardsOnlyWhenConfigured)
{
    CountingService service;
    AnalyticsSwitch collecting(true, &service);
    // An event logged before configure() is dropped, not queued: the list checked below holds
    // identify_start alone.
    collecting.logEvent(QStringLiteral("early"));
    EXPECT_FALSE(collecting.isConfigured());
    collecting.configure();
    collecting.configure();
    EXPECT_TRUE(collecting.isConfigured());
    EXPECT_EQ(service.starts, 1);
    collecting.logEvent(QStringLiteral("identify_start"), { { u"source"_qs, u"microphone"_qs } });
    EXPECT_EQ(service.events, QStringList { QStringLiteral("identify_start") });

    CountingService off;
    AnalyticsSwitch notCollecting(false, &off);
    notCollecting.configure();
    notCollecting.logEvent(QStringLiteral("identify_done"));
    EXPECT_FALSE(notCollecting.isConfigured());
    EXPECT_EQ(off.starts, 0);
    EXPECT_TRUE(off.events.isEmpty());
}

TEST_F(AnalyticsClientTest, PostsEventsAsJsonToTheConfiguredEndpoint)
{
    Listener listener;
    setEndpoint(listener.url());
    QNetworkAccessManager network;
    AnalyticsClient client(&network);
    AnalyticsSwitch analytics(true, &client);
    analytics.configure();
    // Stops here on a wrong endpoint instead of waiting ten seconds for requests that cannot come.
    ASSERT_EQ(client.endpoint(), QUrl(listener.url()));

    // The quotes in the attempt value show that text is escaped in the JSON and comes back
    // unchanged.
    analytics.logEvent(QStringLiteral("identify_start"),
        { { u"source"_qs, u"phone_audio"_qs }, { u"attempt"_qs, u"A \"B\""_qs } });
    analytics.logEvent(QStringLiteral("identify_done"), { { u"outcome"_qs, u"matched"_qs } });
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.m_requests.size() == 2; }, 10000));

    QStringList names;
    for (const auto &request : listener.m_requests) {
        EXPECT_TRUE(request.head.startsWith("POST /events HTTP/1.1")) << request.head.constData();
        EXPECT_TRUE(request.head.toLower().contains("content-type: application/json"));
        QJsonParseError error;
        const QJsonObject event = QJsonDocument::fromJson(request.body, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << request.body.constData();
        names << event.value(u"event").toString();
        EXPECT_EQ(event.value(u"app").toString(), QStringLiteral("Murvane"));
        EXPECT_FALSE(event.value(u"time").toString().isEmpty());
        if (names.last() == QLatin1String("identify_start")) {
            const QJsonObject parameters = event.value(u"parameters").toObject();
            EXPECT_EQ(parameters.value(u"source").toString(), QStringLiteral("phone_audio"));
            EXPECT_EQ(parameters.value(u"attempt").toString(), QStringLiteral("A \"B\""));
        }
    }
    // The two posts may travel on separate connections and arrive in either order, so the names
    // are sorted before comparing.
    names.sort();
    EXPECT_EQ(names, (QStringList { u"identify_done"_qs, u"identify_start"_qs }));
}

// Nothing may leave the machine unless configured. The proof of absence: after the events that
// must not be sent, a configured client sends one event to the same listener; the listener must
// see that one alone.
TEST_F(AnalyticsClientTest, WithoutAUsableEndpointOrSwitchNothingIsSent)
{
    Listener listener;
    QNetworkAccessManager network;

    const struct {
        const char *name;
        QString endpoint;
        bool collecting;
    } rows[] = {
        { "no setting", QString(), true },
        { "not collecting", listener.url(), false },
        { "plain http to another host", QStringLiteral("http://analytics.example.net/e"), true },
        { "not a URL", QStringLiteral("::"), true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        setEndpoint(row.endpoint);
        AnalyticsClient client(&network);
        AnalyticsSwitch analytics(row.collecting, &client);
        analytics.configure();
        analytics.logEvent(QStringLiteral("must_not_arrive"));
        // Called past the switch, so the client itself must hold the event back. In the "not
        // collecting" row the setting is a working URL, but the client was never started and so
        // has no endpoint.
        client.logEvent(QStringLiteral("must_not_arrive_either"), {});
        if (row.endpoint.isEmpty() || !row.collecting) {
            EXPECT_FALSE(client.endpoint());
        }
    }

    // A path of its own tells this request from one sent to the default /events.
    setEndpoint(listener.url(QStringLiteral("/barrier")));
    AnalyticsClient barrier(&network);
    AnalyticsSwitch analytics(true, &barrier);
    analytics.configure();
    analytics.logEvent(QStringLiteral("barrier"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.m_requests.isEmpty(); }, 10000));
    // Handles what is already queued, so that a stray request waiting there is counted too.
    QCoreApplication::processEvents();
    ASSERT_EQ(listener.m_requests.size(), 1);
    EXPECT_TRUE(listener.m_requests.first().head.startsWith("POST /barrier "));
}

TEST_F(AnalyticsClientTest, EventsFromAnotherThreadArrive)
{
    Listener listener;
    setEndpoint(listener.url());
    QNetworkAccessManager network;
    AnalyticsClient client(&network);
    client.start();
    std::thread worker([&client] { client.logEvent(QStringLiteral("from_worker"), {}); });
    // The test thread is blocked here and runs no event loop, so logEvent must return without
    // waiting for it. The request is served in the wait below.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.m_requests.size() == 1; }, 10000));
    EXPECT_TRUE(listener.m_requests.first().body.contains("from_worker"));
}

TEST(Analytics, HttpsAndLoopbackEndpointsAreUsable)
{
    QTemporaryDir config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const struct {
        const char *endpoint;
        bool usable;
    } rows[] = {
        { "https://analytics.example.net/v1/events", true },
        { "http://localhost:9999/e", true },
        { "http://[::1]:9999/e", true },
        { "http://127.0.0.1:9999/e", true },
        { "http://10.0.0.1/e", false },
        { "ftp://analytics.example.net/e", false },
        { "https://", false },
        { "", false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.endpoint);
        // Each row overwrites the same key and syncs it before endpointFromSettings() reads it, so
        // no client or network is needed.
        QSettings settings(QStringLiteral("quenharbor"), QStringLiteral("Murvane"));
        settings.setValue(QStringLiteral("analyticsEndpoint"), QString::fromLatin1(row.endpoint));
        settings.sync();
        EXPECT_EQ(AnalyticsClient::endpointFromSettings().has_value(), row.usable);
    }
    qputenv("XDG_CONFIG_HOME", old);
}
