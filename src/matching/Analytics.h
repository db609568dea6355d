#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <atomic>
#include <optional>

class QNetworkAccessManager;

// Text parameters of one analytics event, such as {"source": "microphone"}.
using AnalyticsParameters = QMap<QString, QString>;

// The usage-analytics service as the switch sees it: started once, then handed named events.
class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual void start() = 0;
    virtual void logEvent(const QString &name, const AnalyticsParameters &parameters) = 0;
};

// Decides whether analytics run and forwards events only once the service was configured. One
// lives for the whole process (see Analytics below); tests make their own.
class AnalyticsSwitch {
public:
    // `service` may be null (events are then dropped even when configured); not owned.
    AnalyticsSwitch(bool isCollecting, AnalyticsService *service);

    bool isCollecting() const { return m_isCollecting; }
    bool isConfigured() const { return m_configured.load(); }

    // When collecting and not configured yet: marks configured, then starts the service once.
    // Any later call does nothing.
    void configure();

    // Hands the event to the service when configured; otherwise drops it.
    void logEvent(const QString &name, const AnalyticsParameters &parameters = {});

private:
    bool m_isCollecting;
    AnalyticsService *m_service;
    std::atomic<bool> m_configured { false };
};

// The client of the usage-analytics service: every event is posted as one JSON object,
// {"event": name, "parameters": {…}, "time": "2026-03-01T20:15:07Z", "app": "Murvane",
// "version": "0.1.0"}, to the endpoint in the setting "analyticsEndpoint". Without that setting
// (or with an endpoint that is neither https nor http on a loopback host) the service is not
// configured and nothing leaves the machine. Posting never blocks and never reports failures.
// Lives on the thread of its network access manager; logEvent may be called from any thread.
class AnalyticsClient : public QObject, public AnalyticsService {
    Q_OBJECT
public:
    explicit AnalyticsClient(QNetworkAccessManager *network, QObject *parent = nullptr);

    // Reads the endpoint from the settings (organisation "quenharbor", application "Murvane").
    void start() override;
    void logEvent(const QString &name, const AnalyticsParameters &parameters) override;

    // The endpoint events go to; nothing before start() or without a usable setting.
    std::optional<QUrl> endpoint() const { return m_endpoint; }

    // The endpoint named by the setting "analyticsEndpoint", when it is usable.
    static std::optional<QUrl> endpointFromSettings();

    // The JSON body of one event.
    static QByteArray eventBody(const QString &name, const AnalyticsParameters &parameters);

private:
    void post(const QByteArray &body);

    QPointer<QNetworkAccessManager> m_network;
    std::optional<QUrl> m_endpoint;
};

// The process-wide switch. isCollecting is decided once, on first use, from the environment.
namespace Analytics {

// False when the environment holds "XCTestConfigurationFilePath", "MRV_DEMO_SCRIPT" or
// "MRV_MOCK_URL", whatever the value (the empty value counts); true otherwise.
bool collectingAllowed(const QProcessEnvironment &environment);

// collectingAllowed() of this process's environment, computed once.
bool isCollecting();

// Configures the service at start-up (on the GUI thread, with a QCoreApplication): at most once,
// and only when collecting.
void configure();
bool isConfigured();

// Forwards an event ("identify_start", "identify_done", "login") when configured; else drops it.
void logEvent(const QString &name, const AnalyticsParameters &parameters = {});

} // namespace Analytics
