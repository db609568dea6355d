/*
 * Sends usage events as JSON to an endpoint named in the settings, or drops them without a word.
 * The functions in Analytics go through one process-wide switch, which passes events on only after
 * configure has run with collecting allowed. Behind it, ProcessService hands them to an
 * AnalyticsClient, which builds the body on the calling thread and posts it on its own. Without an
 * application object or an accepted endpoint nothing is sent.
 */
#include "Analytics.h"

#include "AppInfo.h"
#include "JsonWriter.h"
#include "LoopbackHost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>

AnalyticsSwitch::AnalyticsSwitch(bool isCollecting, AnalyticsService *service)
    : m_isCollecting(isCollecting)
    , m_service(service)
{ }

void AnalyticsSwitch::configure()
{
    if (!m_isCollecting)
        return;
    // The exchange succeeds for one caller only, so the service is started once even when several
    // threads configure together.
    bool expected = false;
    if (!m_configured.compare_exchange_strong(expected, true))
        return;
    if (m_service)
        m_service->start();
}

void AnalyticsSwitch::logEvent(const QString &name, const AnalyticsParameters &parameters)
{
    // configure sets this flag only when collecting is on, so the one test covers both conditions.
    if (!m_configured.load() || !m_service)
        return;
    m_service->logEvent(name, parameters);
}

AnalyticsClient::AnalyticsClient(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{ }

std::optional<QUrl> AnalyticsClient::endpointFromSettings()
{
    const QSettings settings(QStringLiteral("quenharbor"), QStringLiteral("Murvane"));
    const QString text = settings.value(QStringLiteral("analyticsEndpoint")).toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict parsing rejects a malformed address instead of repairing it. The host test also turns
    // down text such as "events/log", which parses as a relative URL.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // Usage events say what the user did; they travel encrypted unless they stay on this machine.
    if (url.scheme() == QLatin1String("https"))
        return url;
    if (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host().toStdString()))
        return url;
    return std::nullopt;
}

void AnalyticsClient::start()
{
    // The setting is read here and not for each event, so a later change has no effect until start
    // is called again.
    m_endpoint = endpointFromSettings();
}

QByteArray AnalyticsClient::eventBody(const QString &name, const AnalyticsParameters &parameters)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key(u"event");
    writer.value(name);
    writer.key(u"parameters");
    writer.beginObject();
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        writer.key(it.key());
        writer.value(it.value());
    }
    writer.endObject();
    writer.key(u"time");
    // logEvent builds the body before it queues the post, so this is the time of the event, in
    // UTC, however long the post waits.
    writer.value(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    writer.key(u"app");
    writer.value(QStringLiteral("Murvane"));
    writer.key(u"version");
    writer.value(AppInfo::version());
    writer.endObject();
    return writer.bytes();
}

void AnalyticsClient::logEvent(const QString &name, const AnalyticsParameters &parameters)
{
    QByteArray body = eventBody(name, parameters);
    if (QThread::currentThread() == thread()) {
        post(body);
        return;
    }
    // A QNetworkAccessManager may be used only on its own thread, so a call from elsewhere is
    // queued to this object's thread and takes the finished body along.
    QMetaObject::invokeMethod(
        this, [this, body = std::move(body)] { post(body); }, Qt::QueuedConnection);
}

void AnalyticsClient::post(const QByteArray &body)
{
    if (!m_endpoint || !m_network)
        return;
    QNetworkRequest request(*m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // This policy follows redirects but refuses one from https down to http, so an encrypted event
    // is not sent on in the clear.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The time is in milliseconds: a transfer that makes no progress for 30 s is aborted, which
    // also emits finished, so the reply is still deleted.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->post(request, body);
    // Failures are not reported: analytics never fail visibly.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

namespace Analytics {

bool collectingAllowed(const QProcessEnvironment &environment)
{
    // Presence alone decides; a variable set to an empty value also turns collecting off.
    for (const char *name : { "XCTestConfigurationFilePath", "MRV_DEMO_SCRIPT", "MRV_MOCK_URL" }) {
        if (environment.contains(QString::fromLatin1(name)))
            return false;
    }
    return true;
}

bool isCollecting()
{
    // The environment is read at the first call, and that answer holds for the rest of the
    // process.
    static const bool collecting = collectingAllowed(QProcessEnvironment::systemEnvironment());
    return collecting;
}

namespace {

// The process's client. It needs an event loop to post, so it exists only with an application
// object, as its child, on the thread that configures.
class ProcessService final : public AnalyticsService {
public:
    void start() override
    {
        // The application object has to exist before the first configure: without it m_client
        // stays null, and the switch does not start the service a second time.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // The application owns the manager and the manager owns the client, so both go with the
        // application; m_client then turns null and later events are dropped.
        auto *network = new QNetworkAccessManager(app);
        m_client = new AnalyticsClient(network, network);
        m_client->start();
    }

    void logEvent(const QString &name, const AnalyticsParameters &parameters) override
    {
        if (m_client)
            m_client->logEvent(name, parameters);
    }

private:
    QPointer<AnalyticsClient> m_client;
};

AnalyticsSwitch &processSwitch()
{
    // The switch keeps the address of the service, so the service comes first: statics are
    // destroyed in reverse order, and the switch goes before what it points to.
    static ProcessService service;
    static AnalyticsSwitch instance(isCollecting(), &service);
    return instance;
}

} // namespace

void configure()
{
    processSwitch().configure();
}

bool isConfigured()
{
    return processSwitch().isConfigured();
}

void logEvent(const QString &name, const AnalyticsParameters &parameters)
{
    processSwitch().logEvent(name, parameters);
}

} // namespace Analytics
