#pragma once

#include "AppInstalling.h"
#include "AppVersion.h"
#include "UpdateArchive.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

// The direct build's installer. The direct build is one self-contained folder (for example
// ~/.local/opt/Murvane, holding bin/murvane). install():
//  1. refuses when running as root, or when the folder is not the user's own directory, is
//     writable by group or others, or sits in a folder that is not the user's own;
//  2. streams the archive into a private temporary file (at most limits.archiveBytes), fetches
//     its detached signature (download address + ".sig", exactly 64 bytes) through the given
//     transport and checks the signature against the built-in public key before anything is
//     unpacked;
//  3. unpacks it into a fresh staging folder (0700) beside the installed one, within the limits
//     on entries and unpacked bytes, and requires one
//     top-level folder holding bundle.json with the announced version (still newer than the
//     running one) and the program bin/murvane;
//  4. writes the fixed swap script into a private temporary folder (0700, files created
//     exclusively), takes the lock the script waits for and starts it;
//  5. asks the application to quit.
// Every failure removes what that install made and leaves the installed folder as it was.
class LinuxUpdateInstaller : public AppInstalling
{
public:
    struct Settings {
        QString installDir; // the installed folder
        QUrl downloadURL;
        QUrl signatureURL;
        QUrl settingsURL;
        QByteArray publicKey; // 32 bytes
        AppVersion::Current current;
        std::function<void()> requestQuit;
        // The helper that exchanges the two folders atomically; empty means the running
        // installation's bin/murvane-exchange. When it is missing the swap moves the folders.
        QString exchangeHelper;
        // The search path the swap script and the program it starts run with.
        QString scriptPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
        // How large a download and what it unpacks to may be.
        UpdateArchive::Limits limits;
        uid_t userID = ::geteuid();
        bool refuseRoot = true;
    };

    explicit LinuxUpdateInstaller(Settings settings);
    ~LinuxUpdateInstaller() override;

    QCoro::Task<> install(UpdateNote note, UpdateTransport &transport) override;
    void cancelPendingSwap() override;
    std::optional<QString> takeFailedOutcome() override;

    // Lets go of the lock the swap waits for, as the end of the process does.
    void releaseLock();
    // Whether a swap is set up and waiting for this process to end.
    bool swapPending() const { return m_pending.has_value(); }

    // The public key compiled in from MURVANE_UPDATE_PUBLIC_KEY (hexadecimal); empty when the
    // build has none or it is not a key.
    static QByteArray builtInPublicKey();
    static QByteArray publicKeyFromHex(const QByteArray &hex);
    // The installed folder of the running program: the folder above its bin/ folder; empty when
    // the program does not run from such a layout.
    static QString runningInstallDir();

    // The failure message when the program cannot replace itself where it is.
    QString cannotReplaceMessage() const;

    struct Pending {
        qint64 scriptPid = 0;
        int lockFd = -1;
        QString staging;
        QString work;
    };

private:
    void requireReplaceablePlace() const;

    Settings m_settings;
    std::optional<Pending> m_pending;
};
