#include "WebPlaybackDevice.h"

#include "AppLog.h"
#include "SessionCookie.h"
#include "SessionStore.h"
#include "SiteAPI.h"
#include "WebPlaybackBridge.h"
#include "WebPlaybackPage.h"
#include "WebPlaybackScripts.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <coroutine>
#include <unistd.h>

namespace {

// How long setting the session cookie may take before the page is loaded all the same.
constexpr std::chrono::milliseconds kCookieWait { 2000 };

// The engine's own user agent without its "QtWebEngine/<version>" word, so the SDK sees the
// Chromium it runs on as the browser it is.
QString browserUserAgent(QString agent)
{
    static const QRegularExpression engineWord(QStringLiteral("QtWebEngine/\\S+\\s*"));
    return agent.remove(engineWord);
}

} // namespace

// One script run in the page, waited for by run(): ended by the page's answer, by a page that
// could not start it, by a new page load or by the time-out, whichever comes first.
struct WebPlaybackDevice::PendingCall {
    std::optional<std::optional<QJsonValue>> outcome;
    std::coroutine_handle<> waiting;

    void finish(std::optional<QJsonValue> value)
    {
        if (outcome)
            return;
        outcome = std::move(value);
        if (auto resumed = std::exchange(waiting, nullptr))
            resumed.resume();
    }

    // Awaited through this: the coroutine library may copy what is awaited.
    struct Awaiter {
        PendingCall *call;
        bool await_ready() const noexcept { return call->outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { call->waiting = handle; }
        std::optional<QJsonValue> await_resume() const { return *call->outcome; }
    };
    Awaiter wait() { return Awaiter { this }; }
};

WebPlaybackDevice::Options WebPlaybackDevice::Options::standard()
{
    Options options;
    options.site = SiteAPI::baseURL();
    options.sdk = sdkURL();
    options.sessionToken = []() -> QCoro::Task<std::optional<QString>> {
        co_return co_await SessionStore::readToken();
    };
    return options;
}

QUrl WebPlaybackDevice::sdkURL()
{
    const QUrl setting(QString::fromLocal8Bit(qgetenv("MURVANE_SPOTIFY_SDK_URL")));
    if (!setting.isEmpty() && SiteAPI::isAcceptableBaseURL(setting))
        return setting;
    return QUrl(QString::fromUtf8(kSpotifySDK));
}

WebPlaybackDevice::WebPlaybackDevice(Options options, QObject *parent)
    : LocalSpotifyPlayer(parent)
    , m_options(std::move(options))
{ }

WebPlaybackDevice::~WebPlaybackDevice()
{
    endPendingCalls();
    // The engine wants a page gone before its profile.
    delete m_page;
    m_page = nullptr;
    delete m_profile;
}

void WebPlaybackDevice::start()
{
    if (m_page)
        return;
    if (!SiteAPI::isAcceptableBaseURL(m_options.site) || !SiteAPI::isAcceptableBaseURL(m_options.sdk)) {
        appLog(QStringLiteral("web player: not started, the site or SDK address is not usable"));
        return;
    }
    // The engine's sandbox cannot run as root, and without it the engine ends the whole
    // process as soon as a page is made; as root the device only starts where the sandbox was
    // turned off on purpose.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        appLog(QStringLiteral("web player: not started, the web engine's sandbox cannot run as root"));
        return;
    }
    const QString shim = WebPlaybackScripts::shimScript();
    if (shim.isEmpty()) {
        appLog(QStringLiteral("web player: not started, the web channel client is missing"));
        return;
    }

    // No storage name: off the record, so cookies, cache and storage stay in memory.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setHttpUserAgent(browserUserAgent(m_profile->httpUserAgent()));

    m_page = new WebPlaybackPage(m_profile, m_options.site, this);
    m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

    QWebEngineScript bridgeScript;
    bridgeScript.setName(QStringLiteral("murvane-bridge"));
    bridgeScript.setSourceCode(shim);
    bridgeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridgeScript.setWorldId(QWebEngineScript::MainWorld);
    // Frames inside the page (the SDK's own, or anything it embeds) get no way to the bridge.
    bridgeScript.setRunsOnSubFrames(false);
    m_page->scripts().insert(bridgeScript);

    m_bridge = new WebPlaybackBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QString::fromUtf8(WebPlaybackScripts::kBridgeName), m_bridge);
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    connect(m_bridge, &WebPlaybackBridge::posted, this, &WebPlaybackDevice::handleMessage);
    connect(m_bridge, &WebPlaybackBridge::settled, this, &WebPlaybackDevice::handleSettled);
    connect(m_page, &QWebEnginePage::loadStarted, this, &WebPlaybackDevice::endPendingCalls);
    connect(m_page, &QWebEnginePage::loadFinished, this, &WebPlaybackDevice::pageLoaded);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            appLog(QStringLiteral("web player: the page's process ended (%1)").arg(int(status)));
            endPendingCalls();
            setDeviceID(std::nullopt);
        });

    m_pageText = WebPlaybackScripts::pageText(m_options.sdk);
    loadWithSession();
}

QCoro::Task<> WebPlaybackDevice::loadWithSession()
{
    const QPointer<WebPlaybackDevice> self(this);
    std::optional<QString> token;
    if (m_options.sessionToken)
        token = co_await m_options.sessionToken();
    if (!self)
        co_return;
    // A sign-in or sign-out reported while the keyring was read is newer than what it gave.
    if (!m_sessionReported)
        co_await setSessionCookie(std::move(token));
    if (!self)
        co_return;
    m_pageRequested = true;
    m_pageSession = m_session;
    loadPageText();
}

void WebPlaybackDevice::loadPageText()
{
    m_cannotPlay = false;
    m_page->loadPage(m_pageText);
}

QCoro::Task<bool> WebPlaybackDevice::setSessionCookie(std::optional<QString> token)
{
    const QPointer<WebPlaybackDevice> self(this);
    const quint64 change = ++m_sessionChange;
    QWebEngineCookieStore *store = m_profile->cookieStore();
    std::optional<QNetworkCookie> cookie = token ? SessionCookie::make(*token) : std::nullopt;
    if (!cookie) {
        // The profile holds nothing but this page's cookies, so signing out clears them all.
        store->deleteAllCookies();
        m_session.reset();
        co_return true;
    }
    cookie->setDomain(m_options.site.host());
    const QByteArray session = QCryptographicHash::hash(token->toUtf8(), QCryptographicHash::Sha256);
    if (!m_pageRequested) {
        // Before the profile's first load the store keeps the cookie and hands it to the network
        // side as that starts, ahead of any request (and reports nothing until then).
        store->setCookie(*cookie, m_options.site);
        m_session = session;
        co_return true;
    }
    // The network side runs: the page is loaded again only once the cookie is stored.
    auto stored = qCoro(store, &QWebEngineCookieStore::cookieAdded, kCookieWait);
    store->setCookie(*cookie, m_options.site);
    co_await stored;
    // A sign-out (or another sign-in) meanwhile came later; the store applies them in order.
    if (!self || change != m_sessionChange)
        co_return false;
    m_session = session;
    co_return true;
}

void WebPlaybackDevice::sessionChanged(std::optional<QString> token)
{
    // Not started: start() reads the keyring, which already holds what is reported here.
    if (!m_page)
        return;
    m_sessionReported = true;
    [](QPointer<WebPlaybackDevice> self, std::optional<QString> token) -> QCoro::Task<> {
        const bool latest = co_await self->setSessionCookie(std::move(token));
        if (!self || !latest || !self->m_pageRequested || self->m_session == self->m_pageSession)
            co_return;
        self->setDeviceID(std::nullopt);
        self->m_pageSession = self->m_session;
        if (self->m_session) {
            // Loaded without this session, the player could never get a token for it: load it
            // once more.
            self->loadPageText();
        } else {
            // Signed out: the page's player holds the user's Spotify access and stays a device of
            // theirs until the page goes; a page without the SDK takes its place.
            self->m_cannotPlay = false;
            self->m_page->loadPage(WebPlaybackScripts::signedOutPageText());
        }
    }(QPointer<WebPlaybackDevice>(this), std::move(token));
}

void WebPlaybackDevice::refreshSession()
{
    if (!m_page || !m_options.sessionToken)
        return;
    [](QPointer<WebPlaybackDevice> self, TokenSource source) -> QCoro::Task<> {
        const std::optional<QString> token = co_await source();
        if (self)
            self->sessionChanged(token);
    }(QPointer<WebPlaybackDevice>(this), m_options.sessionToken);
}

void WebPlaybackDevice::handleMessage(const QJsonValue &body)
{
    if (!m_page || !m_page->showsSite() || !body.isObject())
        return;
    const QJsonObject message = body.toObject();
    if (message.contains(QLatin1String("ready"))) {
        const QJsonValue id = message.value(QLatin1String("ready"));
        if (id.isString()) {
            setDeviceID(id.toString());
            appLog(QStringLiteral("web player ready: ") + WebPlaybackScripts::loggable(id.toString()));
        }
    }
    if (message.contains(QLatin1String("notReady"))) {
        setDeviceID(std::nullopt);
        appLog(QStringLiteral("web player went offline"));
    }
    const QJsonValue error = message.value(QLatin1String("error"));
    if (error.isString()) {
        appLog(QStringLiteral("web player: ") + WebPlaybackScripts::loggable(error.toString()));
        // The SDK's word for an environment it cannot play in, most often one without the DRM
        // its streams need: this page will not become a device, so nobody should wait for it.
        if (error.toString().startsWith(QLatin1String(WebPlaybackScripts::kInitializationError))
            && !m_cannotPlay) {
            m_cannotPlay = true;
            appLog(QStringLiteral("web player: Spotify cannot play in this web engine; full tracks play "
                                  "on another Spotify device"));
        }
    }
}

void WebPlaybackDevice::handleSettled(int callID, bool ok, const QJsonValue &value)
{
    if (!m_page || !m_page->showsSite())
        return;
    if (const std::shared_ptr<PendingCall> call = m_calls.take(callID))
        call->finish(ok ? std::optional<QJsonValue>(value) : std::nullopt);
}

void WebPlaybackDevice::setDeviceID(std::optional<QString> id)
{
    if (m_deviceID == id)
        return;
    m_deviceID = std::move(id);
    emit deviceIDChanged();
}

void WebPlaybackDevice::endPendingCalls()
{
    const QHash<int, std::shared_ptr<PendingCall>> calls = std::exchange(m_calls, {});
    for (const auto &call : calls)
        call->finish(std::nullopt);
}

QCoro::Task<std::optional<QString>> WebPlaybackDevice::readyDeviceID()
{
    const auto now = m_options.clock;
    if (!m_deviceID && (m_cannotPlay || (m_gaveUpAt && now() - *m_gaveUpAt < m_options.backOff)))
        co_return std::nullopt;
    start();
    if (!m_page) {
        m_gaveUpAt = now();
        co_return std::nullopt;
    }
    const QPointer<WebPlaybackDevice> self(this);
    const auto deadline = now() + m_options.readinessWait;
    while (!m_deviceID && !m_cannotPlay && now() < deadline) {
        co_await QCoro::sleepFor(m_options.readinessCheck);
        if (!self)
            co_return std::nullopt;
    }
    if (m_deviceID)
        m_gaveUpAt.reset();
    else
        m_gaveUpAt = now();
    // A copy: the coroutine library moves from an lvalue given to co_return.
    co_return std::optional<QString>(m_deviceID);
}

QCoro::Task<std::optional<QJsonValue>> WebPlaybackDevice::run(QString body)
{
    if (!m_page)
        co_return std::nullopt;
    const int id = ++m_lastCallID;
    const auto call = std::make_shared<PendingCall>();
    m_calls.insert(id, call);
    const QPointer<WebPlaybackDevice> self(this);
    auto end = [self, id] {
        if (!self)
            return;
        if (const std::shared_ptr<PendingCall> pending = self->m_calls.take(id))
            pending->finish(std::nullopt);
    };
    m_page->runJavaScript(WebPlaybackScripts::startCall(id, body), QWebEngineScript::MainWorld,
        [end](const QVariant &started) {
            if (!started.toBool())
                end();
        });
    QTimer::singleShot(m_options.scriptTimeout, this, end);
    // Nothing of the device is touched after this wait: it may be gone when the call ends.
    co_return co_await call->wait();
}

QCoro::Task<std::optional<SpotifyRemoteState>> WebPlaybackDevice::state()
{
    const std::optional<QJsonValue> value = co_await run(WebPlaybackScripts::stateScript());
    co_return value ? WebPlaybackScripts::stateFrom(*value) : std::nullopt;
}

QCoro::Task<bool> WebPlaybackDevice::ifLoaded(QString statement)
{
    const std::optional<QJsonValue> value = co_await run(WebPlaybackScripts::guarded(statement));
    co_return value && value->isBool() && value->toBool();
}

QCoro::Task<bool> WebPlaybackDevice::setPlaying(bool playing)
{
    co_return co_await ifLoaded(WebPlaybackScripts::playingStatement(playing));
}

QCoro::Task<bool> WebPlaybackDevice::seek(int toMs)
{
    co_return co_await ifLoaded(WebPlaybackScripts::seekStatement(toMs));
}
