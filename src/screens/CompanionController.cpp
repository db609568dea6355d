/*
 * Runs the companion server for the screens: settings and the folder provider say whether and what
 * to serve, and blocking work goes through `offThread` to a one-thread queue. Each task returns a
 * plain result, which a queued call brings back to the GUI thread; there the members change and
 * the signals go out. Status readings end in `apply`, which also re-reads the folder from the
 * provider the server shares. The constructor prepares everything but starts neither the server
 * nor the poll: that takes a call to `start` or `setEnabled`.
 */
#include "CompanionController.h"

#include "BookmarkFolderProvider.h"
#include "FileOps.h"
#include "LoginItem.h"
#include "ServedFolderRule.h"
#include "SiteAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QThreadPool>
#include <cstring>

namespace {

// Puts the concrete server behind the interface the controller uses, so that a fake can take its
// place. Calls pass straight through, and exceptions from `start` reach the caller unchanged.
class RealServer final : public CompanionServing {
public:
    RealServer(std::shared_ptr<CompanionStore> store, std::shared_ptr<FolderProvider> provider)
        : m_server(CompanionController::kPort, std::move(store), std::move(provider),
            CompanionController::kVersion, CompanionController::kAutoPair)
    { }
    void start() override { m_server.start(); }
    void stop() override { m_server.stop(); }
    CompanionStatus status() const override { return m_server.status(); }
    void openPairWindow() override { m_server.openPairWindow(); }

private:
    CompanionServer m_server;
};

// Opens the settings anew for each use. A value set through the returned object is written out
// when that object is destroyed, so a one-statement use also saves.
std::unique_ptr<QSettings> openSettings(const QString &file)
{
    if (file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

// Must be called on the GUI thread. `work` runs elsewhere, so it takes copies of the shared
// pointers and values it needs and leaves `this` alone; `then` may use `this`, as it runs only
// after the check below. `work` has to return a value, since its result is stored and moved on.
template<typename Work, typename Then>
void CompanionController::offThread(Work work, Then then)
{
    const QPointer<CompanionController> self = this;
    m_queue.start([self, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        // The call is addressed to the application object, not to the controller, which may be
        // gone by delivery. The pointer is tested on the GUI thread, where the controller is also
        // destroyed, so it cannot vanish between the test and `then`.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, then = std::move(then), result = std::move(result)]() mutable {
                if (self)
                    then(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

CompanionController::CompanionController(QObject *parent)
    : CompanionController(Environment {}, parent)
{ }

CompanionController::CompanionController(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // Gaps in the environment are filled here once, so the code below calls the login functions
    // without testing them for null.
    if (m_environment.home.isEmpty())
        m_environment.home = QDir::homePath();
    if (!m_environment.loginItemEnabled)
        m_environment.loginItemEnabled = [] { return LoginItem::isEnabled(); };
    if (!m_environment.setLoginItem) {
        m_environment.setLoginItem = [](bool on, QString *error) {
            return LoginItem::setEnabled(on, QCoreApplication::applicationFilePath(), {}, error);
        };
    }
    m_isEnabled = savedEnabled(m_environment.settingsFile);
    m_store = m_environment.store ? m_environment.store : std::make_shared<FileCompanionStore>(std::nullopt);
    m_provider = std::make_shared<BookmarkFolderProvider>(m_environment.settingsFile);

    // The first use picks a default folder, except in a sandboxed build, which serves only what
    // the user chose.
    if (!isSandboxed() && !m_provider->folderURL()) {
        // Reached only when the provider remembers no folder, so a data dir in the store does not
        // override an earlier choice.
        const QString folder = defaultFolder(m_store->loadDataDir(), m_environment.home);
        QDir().mkpath(folder);
        m_provider->remember(folder.toStdString());
    }
    m_server = m_environment.makeServer ? m_environment.makeServer(m_store, m_provider)
                                        : std::make_shared<RealServer>(m_store, m_provider);
    // Set without a signal, so the folder texts are right before the first status arrives.
    if (const auto current = m_provider->folderURL())
        m_folder = QString::fromStdString(*current);

    // One server operation at a time, in call order: a stop and the start after it never swap.
    m_queue.setMaxThreadCount(1);
    m_poll.setInterval(m_environment.pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &CompanionController::refresh);

    // `launchAtLogin` reads false until this answer is back.
    offThread([login = m_environment.loginItemEnabled] { return login(); },
        [this](bool enabled) { setLaunchAtLoginValue(enabled); });
}

CompanionController::~CompanionController()
{
    // Blocks until running and queued tasks are done, so a stop asked for just before the end is
    // still carried out. Results delivered after this find the controller gone and are dropped.
    m_queue.waitForDone();
}

QString CompanionController::defaultFolder(const std::optional<std::string> &dataDir, const QString &home)
{
    if (!dataDir || dataDir->empty())
        return QDir(home).filePath(QStringLiteral("Documents/Murvane"));
    // A data dir written as "~/Music" names the home folder's Music, never a folder named "~".
    const QString path = QString::fromStdString(*dataDir);
    if (path == QLatin1String("~"))
        return home;
    // With home "/home/ann", "~/Music" loses its first character and gives "/home/ann/Music". The
    // home passed in is used, which lets a test point it elsewhere.
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return QString::fromStdString(BookmarkFolderProvider::expandTilde(*dataDir));
}

bool CompanionController::savedEnabled(const QString &settingsFile)
{
    const QVariant value = openSettings(settingsFile)->value(QString::fromLatin1(kEnabledKey));
    if (!value.isValid())
        return true;
    // QSettings keeps a Bool written by us as a Bool; in a hand-edited file it reads as text.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Only the exact text "false" switches the companion off: "False", "0" or "no" fall through to
    // the default, on.
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return true;
}

bool CompanionController::isSandboxed()
{
    // Only the variable's presence counts; an empty value also means sandboxed.
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
}

QString CompanionController::siteHost() const
{
    return SiteAPI::baseURL().host();
}

QString CompanionController::traySymbol(const std::optional<CompanionStatus> &status)
{
    return status && status->running ? QStringLiteral("waveform.circle.fill") : QStringLiteral("waveform.circle");
}

QString CompanionController::traySymbol() const
{
    return traySymbol(m_status);
}

QString CompanionController::menuStatusText() const
{
    // The last status comes before the switch: just after switching off, the text still names the
    // port until the stop has been reported.
    if (isRunning())
        return QStringLiteral("Sharing on port %1").arg(port());
    return m_isEnabled ? QStringLiteral("Not running") : QStringLiteral("Companion is off");
}

QString CompanionController::menuFolderText() const
{
    if (!m_folder)
        return QStringLiteral("No folder chosen");
    return QFileInfo(*m_folder).fileName();
}

QString CompanionController::folderRowText() const
{
    return m_folder.value_or(QStringLiteral("Nothing chosen yet"));
}

QString CompanionController::folderNoteText() const
{
    // Both notes can stand together, one per line: the first concerns the folder now remembered,
    // the second the last folder picked. The second stays until a later choice is accepted.
    QStringList lines;
    if (m_status && !m_status->folderRefusal.empty())
        lines << QStringLiteral("This folder is not shared with the website. %1. Choose another folder.")
                     .arg(QString::fromStdString(m_status->folderRefusal));
    if (m_refusedChoice)
        lines << QStringLiteral("\u201c%1\u201d was not chosen. %2.").arg(m_refusedChoice->first, m_refusedChoice->second);
    return lines.join(QLatin1Char('\n'));
}

QString CompanionController::serverRowText() const
{
    return isRunning() ? QStringLiteral("Running on port %1").arg(port()) : QStringLiteral("Not running");
}

QString CompanionController::websiteRowText() const
{
    return isPaired() ? QStringLiteral("Paired") : QStringLiteral("Not paired yet");
}

void CompanionController::setError(const std::optional<QString> &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void CompanionController::setLaunchAtLoginValue(bool value)
{
    if (m_launchAtLogin == value)
        return;
    m_launchAtLogin = value;
    emit launchAtLoginChanged();
}

void CompanionController::apply(std::optional<CompanionStatus> status)
{
    // The folder is read again each time because a change made by the web site reaches the
    // provider without passing through this class.
    m_status = status;
    const auto current = m_provider->folderURL();
    m_folder = current ? std::optional<QString>(QString::fromStdString(*current)) : std::nullopt;
    // Published on every refresh, as observers of the screens expect about once a second.
    emit statusChanged();
    emit folderChanged();
    emit textsChanged();
    emit refreshed();
}

void CompanionController::refresh()
{
    offThread([server = m_server] { return server->status(); },
        [this](CompanionStatus status) { apply(status); });
}

void CompanionController::start()
{
    // When switched off, one status reading is still made so that the screens have something to
    // show, but no poll begins. `startFinished` is emitted before that reading arrives.
    if (!m_isEnabled) {
        refresh();
        emit startFinished();
        return;
    }
    offThread(
        [server = m_server]() -> std::optional<QString> {
            // Failures are turned into text on the worker, because an exception cannot travel back
            // with the queued call. An empty result means success and clears an earlier error.
            try {
                server->start();
            } catch (const CompanionError &error) {
                // Asked again while it runs: it runs, which is what was asked.
                if (error.kind == CompanionError::Kind::alreadyRunning)
                    return std::nullopt;
                return QString::fromStdString(error.description());
            } catch (const std::exception &error) {
                return QString::fromLocal8Bit(error.what());
            }
            return std::nullopt;
        },
        [this](std::optional<QString> failure) {
            setError(failure);
            // This only queues a reading, so a listener to `startFinished` may still see the old
            // status.
            refresh();
            // A failed start keeps polling, so the screens keep showing the server as not running.
            m_poll.start();
            emit startFinished();
        });
}

void CompanionController::setEnabled(bool on)
{
    // Saved even when the value is unchanged, which also makes a default explicit in the settings.
    openSettings(m_environment.settingsFile)->setValue(QString::fromLatin1(kEnabledKey), on);
    if (m_isEnabled != on) {
        m_isEnabled = on;
        emit isEnabledChanged();
        emit textsChanged();
    }
    if (on) {
        start();
        return;
    }
    m_poll.stop();
    offThread(
        [server = m_server] {
            server->stop();
            // Read in the same task as the stop, so the status published is the one after it.
            return server->status();
        },
        [this](CompanionStatus status) {
            setError(std::nullopt);
            apply(status);
            emit stopFinished();
        });
}

void CompanionController::chooseFolder()
{
    emit chooseFolderRequested();
}

void CompanionController::folderChosen(const QString &folder)
{
    // An ignored path emits no `folderChoiceFinished`.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return;
    struct Outcome {
        std::optional<std::string> refusal;
        CompanionStatus status;
    };
    // Normalised before it is judged and stored: "/home/ann/Music/../Shared/" becomes
    // "/home/ann/Shared".
    const std::string path = QDir::cleanPath(folder).toStdString();
    offThread(
        [path, provider = m_provider, store = m_store, server = m_server] {
            // The web site's own rule, judged on the folder as opened now, links followed: the server
            // judges it again by its descriptor when it takes it.
            Outcome outcome;
            try {
                const FileHandle opened = FileOps::openFolder(path);
                outcome.refusal = ServedFolderRule::folderRefusal(opened.fd(), ServedFolderRule::canonicalHome());
            } catch (const FileError &error) {
                // A folder that cannot be opened counts as refused, so it is not remembered and
                // the reason appears in the folder note.
                outcome.refusal = std::string("The folder cannot be opened: ")
                    + (error.kind == FileError::Kind::posix ? std::strerror(error.code) : "No such file or directory");
            }
            if (!outcome.refusal) {
                // Remembered in both places the web site's folder change writes, so that the program
                // and the companion agree on the folder at the next start too.
                provider->remember(path);
                store->saveDataDir(path);
            }
            outcome.status = server->status();
            return outcome;
        },
        [this, path](Outcome outcome) {
            // Set before `apply`, whose `textsChanged` makes the screens read the note again.
            if (outcome.refusal)
                m_refusedChoice = std::pair(QString::fromStdString(path), QString::fromStdString(*outcome.refusal));
            else
                m_refusedChoice.reset();
            apply(outcome.status);
            emit folderChoiceFinished();
        });
}

void CompanionController::setLaunchAtLogin(bool on)
{
    struct Outcome {
        bool ok = false;
        QString error;
        bool enabled = false;
    };
    offThread(
        [on, set = m_environment.setLoginItem, read = m_environment.loginItemEnabled] {
            Outcome outcome;
            outcome.ok = set(on, &outcome.error);
            // The entry is read back whatever `set` reported, so the property follows the real
            // state. If switching on fails and the entry reads false, the property stays false and
            // only `launchAtLoginFinished` tells that the attempt is over.
            outcome.enabled = read();
            return outcome;
        },
        [this](Outcome outcome) {
            if (!outcome.ok)
                setError(QStringLiteral("Could not change start at login: ") + outcome.error);
            setLaunchAtLoginValue(outcome.enabled);
            emit launchAtLoginFinished();
        });
}

void CompanionController::openPairWindow()
{
    offThread(
        [server = m_server] {
            server->openPairWindow();
            // Read at once so that the screens need not wait for the next poll.
            return server->status();
        },
        [this](CompanionStatus status) { apply(status); });
}
