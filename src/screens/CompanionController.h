#pragma once

#include "CompanionServer.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class BookmarkFolderProvider;

// What the controller needs of the companion server; the real one is CompanionServer.
class CompanionServing {
public:
    virtual ~CompanionServing() = default;
    // Throws CompanionError.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual CompanionStatus status() const = 0;
    virtual void openPairWindow() = 0;
};

// The application's owner of the companion server: one for the whole run. It serves the folder
// of its BookmarkFolderProvider (a default "~/Documents/Murvane" on first use), starts and stops
// the server on port 5006, remembers whether the user switched the companion on (the setting
// "companionEnabled", on when missing), polls the server's status once a second for the screens,
// opens the pairing window on request and registers the start at login. Lives on the GUI thread;
// the server's start, stop and status reads, the pairing call and the login entry run one at a
// time on a worker thread (they touch sockets and files), and their results come back with queued calls.
class CompanionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one companion controller.")
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY statusChanged)
    Q_PROPERTY(bool isPaired READ isPaired NOTIFY statusChanged)
    Q_PROPERTY(int port READ port NOTIFY statusChanged)
    Q_PROPERTY(QString folder READ folderText NOTIFY folderChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    // Texts of the tray menu and the "Local folder" screen.
    Q_PROPERTY(QString menuStatusText READ menuStatusText NOTIFY textsChanged)
    Q_PROPERTY(QString menuFolderText READ menuFolderText NOTIFY textsChanged)
    Q_PROPERTY(QString folderRowText READ folderRowText NOTIFY textsChanged)
    Q_PROPERTY(QString serverRowText READ serverRowText NOTIFY textsChanged)
    Q_PROPERTY(QString websiteRowText READ websiteRowText NOTIFY textsChanged)
    Q_PROPERTY(QString traySymbol READ traySymbol NOTIFY textsChanged)
    // Why the folder shown is not served, or why the last folder chosen was not taken; empty when
    // neither applies.
    Q_PROPERTY(QString folderNoteText READ folderNoteText NOTIFY textsChanged)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(bool isSandboxed READ isSandboxed CONSTANT)

public:
    static constexpr uint16_t kPort = 5006;
    static constexpr const char *kVersion = "0.3.0";
    static constexpr bool kAutoPair = true;
    static constexpr const char *kEnabledKey = "companionEnabled";

    // What the controller reaches outside itself; tests put fakes in.
    struct Environment {
        // Empty: the application's own settings.
        QString settingsFile;
        // The companion's store; the file store in ~/.murvane when null.
        std::shared_ptr<CompanionStore> store;
        // Makes the server over the store and the folder provider; the real server when null.
        std::function<std::shared_ptr<CompanionServing>(std::shared_ptr<CompanionStore>, std::shared_ptr<FolderProvider>)>
            makeServer;
        // The login entry; LoginItem when null.
        std::function<bool()> loginItemEnabled;
        std::function<bool(bool on, QString *error)> setLoginItem;
        // The home folder (the default folder lies under it); the user's when empty.
        QString home;
        int pollIntervalMs = 1000;
    };

    explicit CompanionController(QObject *parent = nullptr);
    explicit CompanionController(Environment environment, QObject *parent = nullptr);
    ~CompanionController() override;

    const std::optional<CompanionStatus> &status() const { return m_status; }
    bool hasStatus() const { return m_status.has_value(); }
    bool isRunning() const { return m_status && m_status->running; }
    bool isPaired() const { return m_status && m_status->paired; }
    int port() const { return m_status ? m_status->port : 0; }
    std::optional<QString> folder() const { return m_folder; }
    QString folderText() const { return m_folder.value_or(QString()); }
    bool launchAtLogin() const { return m_launchAtLogin; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool isEnabled() const { return m_isEnabled; }
    bool isPolling() const { return m_poll.isActive(); }

    QString menuStatusText() const;
    QString menuFolderText() const;
    QString folderRowText() const;
    QString serverRowText() const;
    QString websiteRowText() const;
    QString traySymbol() const;
    QString folderNoteText() const;
    QString siteHost() const;
    static bool isSandboxed();

    // The tray symbol rule: "waveform.circle.fill" while a status says the server runs,
    // "waveform.circle" otherwise (no status yet, or not running).
    static QString traySymbol(const std::optional<CompanionStatus> &status);
    // The remembered on/off choice: the stored Bool, true when missing or not a Bool.
    static bool savedEnabled(const QString &settingsFile = {});
    // The folder served on first use: the store's data dir (with "~" expanded) when it names one,
    // else <home>/Documents/Murvane.
    static QString defaultFolder(const std::optional<std::string> &dataDir, const QString &home);

    std::shared_ptr<BookmarkFolderProvider> provider() const { return m_provider; }

public slots:
    // Starts the server when the companion is on (a second start while it runs is no failure),
    // then the status poll; returns at once, startFinished() follows.
    void start();
    void setEnabled(bool on);
    void chooseFolder();
    // The folder the user picked. It is served only when the folder rule of the web site's folder
    // change (ServedFolderRule) allows it, judged off the GUI thread on the folder opened; then it is
    // remembered by the provider and in the store, as a change by the web site would be. A refused
    // folder changes nothing and folderNoteText says why.
    void folderChosen(const QString &folder);
    void setLaunchAtLogin(bool on);
    void openPairWindow();

signals:
    void statusChanged();
    void folderChanged();
    void launchAtLoginChanged();
    void errorChanged();
    void isEnabledChanged();
    void textsChanged();
    void startFinished();
    // chooseFolder() asks the application for its folder dialog, which answers with
    // folderChosen(); nothing changes when the user cancels.
    void chooseFolderRequested();
    void stopFinished();
    void launchAtLoginFinished();
    // Every refresh, changed or not.
    void refreshed();
    // A folder choice was judged (taken or refused), after its refresh was asked for.
    void folderChoiceFinished();

private:
    // Reads the server's status and the folder off the GUI thread, then publishes both.
    void refresh();
    void apply(std::optional<CompanionStatus> status);
    void setError(const std::optional<QString> &error);
    void setLaunchAtLoginValue(bool value);
    // Runs `work` on a pool thread and `then` on the GUI thread while this controller exists.
    template<typename Work, typename Then>
    void offThread(Work work, Then then);

    Environment m_environment;
    std::shared_ptr<CompanionStore> m_store;
    std::shared_ptr<BookmarkFolderProvider> m_provider;
    std::shared_ptr<CompanionServing> m_server;
    std::optional<CompanionStatus> m_status;
    std::optional<QString> m_folder;
    bool m_launchAtLogin = false;
    std::optional<QString> m_error;
    // The last folder chosen in the program that the folder rule refused, and why.
    std::optional<std::pair<QString, QString>> m_refusedChoice;
    bool m_isEnabled = true;
    QTimer m_poll;
    // The serial queue of server operations, status reads and login-entry changes.
    QThreadPool m_queue;
};
