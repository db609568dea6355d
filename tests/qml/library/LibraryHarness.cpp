/*
 * Starts a local site process, fills it with a seed, stores a session token in the keyring and
 * builds the library, account and player models, then loads a QML scene over them for tests to
 * drive. start() has to succeed before show(), because the scene is handed raw pointers to the
 * models that start() makes, and find(), setFolder() and save() have nothing to work on until
 * show() has set the window. Waiting goes through waitFor(), which keeps the event loop turning
 * while it polls. The models hang off one owner object and share one network manager.
 */
#include "LibraryHarness.h"

#include "PreviewLookup.h"
#include "QMediaPlayerEngine.h"
#include "SessionStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlContext>
#include <QtQuickTest/quicktest.h>

namespace {

// Goes both into the generated seed's sessions and into the keyring, so the site and the app agree
// on one session.
const QString kToken = QStringLiteral("dev-token-ada");

} // namespace

QJsonObject LibraryHarness::exampleSeed(const QUrl &base)
{
    return DevSiteProcess::exampleSeed(base);
}

// Each field repeats with its own period, so large counts still give varied rows. Track 201 gets
// "Artist 7" (201 % 97), OWNED (201 % 3 is 0), track-1.svg (201 % 200) and the playlist "odd". Ids
// never repeat, and a count of 0 gives an empty list.
QJsonObject LibraryHarness::generatedSeed(const QUrl &base, int count)
{
    const QString root = base.toString(QUrl::StripTrailingSlash);
    QJsonArray tracks;
    for (int i = 0; i < count; ++i) {
        QJsonObject track { { QStringLiteral("id"), QStringLiteral("gen-%1").arg(i) },
            { QStringLiteral("title"), QStringLiteral("Track %1").arg(i) },
            { QStringLiteral("artist"), QStringLiteral("Artist %1").arg(i % 97) },
            { QStringLiteral("status"), i % 3 == 0 ? QStringLiteral("OWNED") : QStringLiteral("WISHLIST") },
            { QStringLiteral("artworkUrl"), QStringLiteral("%1/artwork/track-%2.svg").arg(root).arg(i % 200) },
            { QStringLiteral("playlists"), QJsonArray { i % 2 ? QStringLiteral("odd") : QStringLiteral("even") } } };
        tracks.append(track);
    }
    return QJsonObject {
        { QStringLiteral("users"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("ada") },
                { QStringLiteral("name"), QStringLiteral("Ada Lovelace") },
                { QStringLiteral("avatarUrl"), root + QStringLiteral("/artwork/ada-lovelace.svg") } } } },
        { QStringLiteral("sessions"), QJsonArray { QJsonObject { { QStringLiteral("token"), kToken } } } },
        { QStringLiteral("playlists"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("odd") }, { QStringLiteral("name"), QStringLiteral("Odd") } },
                QJsonObject { { QStringLiteral("id"), QStringLiteral("even") }, { QStringLiteral("name"), QStringLiteral("Even") } } } },
        { QStringLiteral("tracks"), tracks },
    };
}

QString LibraryHarness::sessionToken()
{
    return kToken;
}

LibraryHarness::LibraryHarness() = default;

LibraryHarness::~LibraryHarness()
{
    // m_owner is declared last and so destroyed first, taking the models with it. Without this
    // reset the scene would still be bound to them at that moment.
    m_engine.reset();
}

bool LibraryHarness::isStill()
{
    // Queued calls can schedule a layout, so they run before the windows are asked.
    QCoreApplication::sendPostedEvents();
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        const auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible() && QQuickTest::qIsPolishScheduled(quick))
            return false;
    }
    return true;
}

bool LibraryHarness::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0. `done` may run many times and should only read.
    while (!(isStill() && done())) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void LibraryHarness::collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    // Parents are appended before their children, so an outer match comes ahead of the ones inside
    // it.
    if (from->objectName() == name)
        out.append(from);
    for (QQuickItem *child : from->childItems())
        collect(child, name, out);
}

QJsonArray LibraryHarness::requests(DevSiteProcess &site, const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &entry : site.requestLog())
        if (entry.toObject().value(QStringLiteral("path")).toString() == path)
            out.append(entry);
    return out;
}

void LibraryHarness::settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // settle(400) ends at the first still moment after 400 ms and gives up once 1400 ms have
    // passed.
    waitFor([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

bool LibraryHarness::start(const std::function<QJsonObject(const QUrl &)> &makeSeed)
{
    m_site = std::make_unique<DevSiteProcess>();
    if (!m_site->start()) {
        m_error = m_site->errorString();
        return false;
    }
    const QByteArray base = m_site->baseUrl().toString().toUtf8();
    qputenv("MURVANE_SITE_URL", base);
    qputenv("MURVANE_LOOKUP_URL", base);
    if (!m_site->reseed(makeSeed(m_site->baseUrl()))) {
        m_error = QStringLiteral("the stand-in refused the seed");
        return false;
    }
    QFuture<bool> stored = SessionStore::writeToken(kToken);
    // On a timeout the || skips result(), which would block on an unfinished future.
    if (!waitFor([&] { return stored.isFinished(); }, 20000) || !stored.result()) {
        m_error = QStringLiteral("the keyring does not keep the session");
        return false;
    }

    m_library = new LibraryModel(SiteAPI(&m_network), &m_owner);
    m_auth = new AuthModel(AuthService(&m_network), nullptr, &m_owner);
    m_auth->setSignedIn(true);
    m_auth->loadProfile();
    m_preview = new PreviewPlayer(QMediaPlayerEngine::factory(), PreviewLookup::function(&m_network),
        nullptr, PreviewPlayer::PollTiming {}, &m_owner);
    m_source = new SourcePlayer(QMediaPlayerEngine::factory(), &m_owner);
    return true;
}

bool LibraryHarness::show(bool dark)
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // Set before load(), so the scene's first bindings already see the models.
    m_engine->setInitialProperties({ { QStringLiteral("auth"), QVariant::fromValue<QObject *>(m_auth) },
        { QStringLiteral("library"), QVariant::fromValue<QObject *>(m_library) },
        { QStringLiteral("preview"), QVariant::fromValue<QObject *>(m_preview) },
        { QStringLiteral("source"), QVariant::fromValue<QObject *>(m_source) },
        { QStringLiteral("notifier"), QVariant::fromValue<QObject *>(&m_notifier) },
        { QStringLiteral("dark"), dark } });
    m_engine->load(QUrl(QStringLiteral("qrc:/library/LibraryScene.qml")));
    m_window = m_engine->rootObjects().isEmpty() ? nullptr
                                                 : qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    if (!m_window) {
        m_error = QStringLiteral("the scene did not load");
        return false;
    }
    // Bounded generously: on a machine running a second build beside the tests the first frame can
    // take many seconds.
    return waitFor([&] { return m_window->isExposed(); }, 30000);
}

QObject *LibraryHarness::find(const QString &objectName) const
{
    // Follows QObject parents, so it reaches popups and dialogs that are not items, which
    // collect() cannot.
    return m_window ? m_window->findChild<QObject *>(objectName) : nullptr;
}

void LibraryHarness::setFolder(const QString &folder)
{
    if (m_window)
        m_window->setProperty("folder", folder);
}

bool LibraryHarness::save(const QString &file)
{
    if (!m_window)
        return false;
    const QImage image = m_window->grabWindow();
    return !image.isNull() && image.save(file);
}
