/*
 * Downloads a signed archive, checks and unpacks it beside the installed folder, and leaves a
 * detached shell script to swap the folders once this process lets go of a lock. The install
 * coroutine awaits the two downloads, then hands file work to a pool thread, where MappedArchive,
 * stage and startSwap run in that order. Each step cleans up its own folders when it throws. A
 * successful run ends in m_pending, whose lock descriptor holds the script back;
 * cancelPendingSwap, releaseLock and the destructor are the ways out of that state. On a later
 * start takeFailedOutcome reads the word the script left behind.
 */
#include "LinuxUpdateInstaller.h"

#include "SwapScript.h"
#include "UpdateArchive.h"
#include "UpdateError.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#ifndef MURVANE_UPDATE_PUBLIC_KEY
#define MURVANE_UPDATE_PUBLIC_KEY ""
#endif

namespace {

// Reads errno, so it has to be called before any other call that may overwrite it.
QString systemReason(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// A fresh folder only this user can enter, made from `pattern` (ending in XXXXXX).
QString makePrivateFolder(const QString &pattern)
{
    QByteArray path = QFile::encodeName(pattern);
    // mkdtemp replaces the XXXXXX in the buffer itself, so `path` holds the real name afterwards
    // and is what gets returned.
    if (::mkdtemp(path.data()) == nullptr)
        throw UpdateSystemError(systemReason(QStringLiteral("Could not create a folder for the update")));
    return QFile::decodeName(path);
}

// Writes a new file that must not exist yet; never follows a link.
void writeNewFile(const QString &path, const QByteArray &content, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw UpdateSystemError(systemReason(QStringLiteral("Could not write the update's files")));
    qsizetype written = 0;
    // write may take less than it is given: if 4096 of 10000 bytes are taken, the next turn starts
    // at offset 4096 with 5904 left. An interrupted call wrote nothing and is simply repeated.
    while (written < content.size()) {
        const ssize_t step = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            ::close(fd);
            throw UpdateSystemError(systemReason(QStringLiteral("Could not write the update's files")));
        }
        written += step;
    }
    ::close(fd);
}

void removeFolder(const QString &path)
{
    // An empty path stands for a folder that was never made. QDir reads an empty path as the
    // current directory, so without this test the cleanup would delete the working directory.
    if (!path.isEmpty())
        QDir(path).removeRecursively();
}

// The version written in the unpacked folder's bundle.json, or "?" when there is none.
QString bundleVersion(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/bundle.json"));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("?");
    struct stat info{};
    QByteArray content;
    // The size and type are taken from the open descriptor, so they belong to the very file that
    // is read next. Anything but a regular file of at most 65536 bytes leaves `content` empty.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= 64 * 1024) {
        content.resize(qsizetype(info.st_size));
        if (::read(fd, content.data(), size_t(content.size())) != ssize_t(content.size()))
            content.clear();
    }
    ::close(fd);
    // Empty or broken JSON gives an empty object, whose "version" is undefined and not a string,
    // so every such case ends in "?".
    const QJsonValue version = QJsonDocument::fromJson(content).object().value(QLatin1String("version"));
    return version.isString() ? version.toString() : QStringLiteral("?");
}

// The folder a download goes to (private, in the temporary folder) with the archive file in it,
// made exclusively; both go on every way out.
class DownloadFolder
{
public:
    DownloadFolder()
        : m_folder(makePrivateFolder(QDir::tempPath() + QStringLiteral("/murvane-download-XXXXXX")))
    {
        m_fd = ::open(QFile::encodeName(m_folder + QStringLiteral("/archive.zip")).constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            // The reason is built first because removing the folder can change errno. The folder
            // is removed by hand because a destructor does not run for an object whose constructor
            // throws.
            const QString reason = systemReason(QStringLiteral("Could not write the update's files"));
            removeFolder(m_folder);
            throw UpdateSystemError(reason);
        }
    }
    ~DownloadFolder()
    {
        ::close(m_fd);
        removeFolder(m_folder);
    }
    // A copy would close the same descriptor twice and delete the folder while the other object
    // still uses it.
    DownloadFolder(const DownloadFolder &) = delete;
    DownloadFolder &operator=(const DownloadFolder &) = delete;
    int fd() const { return m_fd; }

private:
    QString m_folder;
    int m_fd = -1;
};

// The downloaded archive mapped read-only: checked and unpacked from the very bytes the
// signature covers, without a second copy in memory.
class MappedArchive
{
public:
    explicit MappedArchive(int fd)
    {
        struct stat info{};
        if (::fstat(fd, &info) != 0)
            throw UpdateSystemError(systemReason(QStringLiteral("Could not read the update")));
        m_size = size_t(info.st_size);
        // mmap refuses a length of zero, so an empty file gets no mapping and bytes() returns an
        // empty array.
        if (m_size == 0)
            return;
        // The mapping starts at offset 0 whatever position the download left the descriptor at.
        m_data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m_data == MAP_FAILED) {
            m_data = nullptr;
            throw UpdateSystemError(systemReason(QStringLiteral("Could not read the update")));
        }
    }
    ~MappedArchive()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    MappedArchive(const MappedArchive &) = delete;
    MappedArchive &operator=(const MappedArchive &) = delete;
    // Valid while this object lives.
    QByteArray bytes() const
    {
        // fromRawData does not copy: the array, and copies that share its data, point into the
        // mapping and dangle once it is unmapped.
        return m_data ? QByteArray::fromRawData(static_cast<const char *>(m_data), qsizetype(m_size)) : QByteArray();
    }

private:
    void *m_data = nullptr;
    size_t m_size = 0;
};

// `newFolder` lies inside `staging`, so removing `staging` removes both.
struct Staged {
    QString staging;
    QString newFolder;
};

// Unpacks and inspects the download off the GUI thread; removes the staging folder on failure.
Staged stage(const QByteArray &archive, const QString &parent, const UpdateNote &note, const AppVersion::Current &current,
             const UpdateArchive::Limits &limits)
{
    Staged staged;
    // Staging sits in the installed folder's parent so that both normally share one file system,
    // which an exchange or a plain rename needs.
    staged.staging = makePrivateFolder(parent + QStringLiteral("/.murvane-update-XXXXXX"));
    try {
        const QString top = UpdateArchive::unpack(archive, staged.staging, limits);
        staged.newFolder = staged.staging + QLatin1Char('/') + top;
        struct stat info{};
        // lstat does not follow links, so a link in place of the top folder is refused even when
        // it leads to a directory.
        if (::lstat(QFile::encodeName(staged.newFolder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw UpdateError::damagedDownload(QStringLiteral("the download could not be unpacked"));
        const QString version = bundleVersion(staged.newFolder);
        // The texts must be identical: "2.1" does not match an announced "2.1.0".
        if (version != note.version)
            throw UpdateError::notOurApp(QStringLiteral("the downloaded app is version ") + version
                                         + QStringLiteral(", not ") + note.version);
        // The build number comes from the note, since only the version is read from bundle.json.
        if (!AppVersion::isNewer(version, note.build, current.version, current.build))
            throw UpdateError::notOurApp(QStringLiteral("the downloaded app is version ") + version
                                         + QStringLiteral(", which is not newer than ") + current.version);
        const QByteArray program = QFile::encodeName(staged.newFolder + QStringLiteral("/bin/murvane"));
        if (::lstat(program.constData(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
            throw UpdateError::notOurApp(QStringLiteral("the download holds no Murvane program"));
        // The unpacked folder becomes the installation: nobody else may write to it.
        ::chmod(QFile::encodeName(staged.newFolder).constData(), 0755);
    } catch (...) {
        // Catches everything, including what unpack throws, so that no half-filled staging folder
        // stays beside the installation. On success the caller takes over the folder and has to
        // remove it.
        removeFolder(staged.staging);
        throw;
    }
    return staged;
}

// Writes the swap script, takes the lock and starts the script; undoes all of it on failure.
LinuxUpdateInstaller::Pending startSwap(const Staged &staged, const QString &installDir, const QString &exchangeHelper,
                                        const QString &scriptPath)
{
    LinuxUpdateInstaller::Pending pending;
    // Set before the try block, so the staging folder goes even when the very first step below
    // fails.
    pending.staging = staged.staging;
    try {
        pending.work = makePrivateFolder(QDir::tempPath() + QStringLiteral("/murvane-update-XXXXXX"));
        const QString script = pending.work + QStringLiteral("/swap.sh");
        const QString lock = pending.work + QStringLiteral("/lock");
        writeNewFile(script, SwapScript::text(), 0700);
        // Close-on-exec: the script must not inherit the lock, or it would wait on itself.
        pending.lockFd = ::open(QFile::encodeName(lock).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The lock must be held before the script starts; otherwise the script could get it at
        // once and swap the folders under the running program. LOCK_NB makes a lock held elsewhere
        // an error instead of a wait.
        if (pending.lockFd < 0 || ::flock(pending.lockFd, LOCK_EX | LOCK_NB) != 0)
            throw UpdateSystemError(systemReason(QStringLiteral("Could not lock the update")));

        QProcess process;
        process.setProgram(QStringLiteral("/bin/sh"));
        // After the script's own path, the order must match the script's $1 to $6: LOCK, APP, NEW,
        // STAGING, WORK, EXCHANGE.
        process.setArguments({script, lock, installDir, staged.newFolder, staged.staging, pending.work, exchangeHelper});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces only PATH and keeps the rest of the environment. The script finds flock, mv and
        // rm through it, and the program it starts inherits it.
        environment.insert(QStringLiteral("PATH"), scriptPath);
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // The process identifier is kept for cancelPendingSwap. This is the last step that can
        // fail, so the cleanup below never removes folders from under a started script.
        if (!process.startDetached(&pending.scriptPid))
            throw UpdateSystemError(QStringLiteral("Could not start the update: ") + process.errorString());
    } catch (...) {
        if (pending.lockFd >= 0)
            ::close(pending.lockFd);
        removeFolder(pending.work);
        removeFolder(pending.staging);
        throw;
    }
    return pending;
}

} // namespace

LinuxUpdateInstaller::LinuxUpdateInstaller(Settings settings)
    : m_settings(std::move(settings))
{
}

LinuxUpdateInstaller::~LinuxUpdateInstaller()
{
    // A pending swap keeps its lock until the process ends, which is what lets the swap start.
    if (m_pending)
        ::close(m_pending->lockFd);
}

QString LinuxUpdateInstaller::cannotReplaceMessage() const
{
    // Names just the last part of the path: for /home/user/opt/Murvane the text says "in Murvane".
    return QStringLiteral("Murvane can't replace itself in ") + QFileInfo(m_settings.installDir).fileName()
        + QStringLiteral(". Download the new version from ") + m_settings.settingsURL.toString(QUrl::FullyEncoded)
        + QStringLiteral(".");
}

void LinuxUpdateInstaller::requireReplaceablePlace() const
{
    if (m_settings.refuseRoot && m_settings.userID == 0)
        throw UpdateError::cannotReplace(QStringLiteral("Murvane does not update itself while it runs as root. "
                                                        "Download the new version from ")
                                         + m_settings.settingsURL.toString(QUrl::FullyEncoded) + QStringLiteral("."));
    const QString folder = m_settings.installDir;
    // A relative path would depend on the current directory, and the swap script accepts absolute
    // paths only.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        throw UpdateError::cannotReplace(cannotReplaceMessage());
    const QString parent = QFileInfo(folder).absolutePath();
    // The parent is checked too because the swap renames entries in it. Mode 0755 passes, while
    // 0775 is refused for its group write bit (0775 & 0022 = 0020). A link in place of either
    // folder is refused as well.
    for (const QString &path : {folder, parent}) {
        struct stat info{};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != m_settings.userID || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0
            || ::access(QFile::encodeName(path).constData(), W_OK) != 0)
            throw UpdateError::cannotReplace(cannotReplaceMessage());
    }
}

QCoro::Task<> LinuxUpdateInstaller::install(UpdateNote note, UpdateTransport &transport)
{
    if (m_pending)
        throw UpdateError::cannotReplace(QStringLiteral("An update is already waiting for Murvane to quit."));
    requireReplaceablePlace();
    // A key of the wrong length, an empty one included, stops the install before anything is
    // downloaded.
    if (m_settings.publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw UpdateError::notOurApp(QStringLiteral("the download could not be checked"));

    const UpdateArchive::Limits limits = m_settings.limits;
    // One error serves an oversized, a short and a non-matching signature, so all three read the
    // same to the user.
    const UpdateError notSigned = UpdateError::notOurApp(QStringLiteral("the download is not signed by Murvane"));
    // The archive is streamed into a file, never held in memory as a whole.
    const DownloadFolder download;
    co_await transport.download(m_settings.downloadURL, download.fd(), limits.archiveBytes);
    // A signature is exactly 64 bytes: a longer one is refused without reading the rest.
    QByteArray signature;
    try {
        signature = co_await transport.fetch(m_settings.signatureURL, crypto_sign_BYTES);
    } catch (const UpdateError &error) {
        // Only the length refusal becomes "not signed"; other failures, such as those of the
        // network, pass through unchanged.
        if (error == UpdateError::tooLarge())
            throw notSigned;
        throw;
    }
    if (signature.size() != crypto_sign_BYTES)
        throw notSigned;
    // The worker below captures copies of these values rather than `this`, so it never reads
    // m_settings from another thread.
    const QByteArray publicKey = m_settings.publicKey;
    // Only the number goes to the worker. `download` stays alive in this coroutine across the
    // co_await and keeps the descriptor open meanwhile.
    const int archiveFd = download.fd();

    const QString installDir = QFileInfo(m_settings.installDir).absoluteFilePath();
    // Links in the parent's path are resolved, so staging is made in the real folder that holds
    // the installation.
    const QString parent = QFileInfo(installDir).canonicalPath();
    const AppVersion::Current current = m_settings.current;
    const QString scriptPath = m_settings.scriptPath;
    // The helper is started before the exchange moves its folder, so the running installation's
    // own one serves.
    const QString exchangeHelper = m_settings.exchangeHelper.isEmpty()
        ? installDir + QStringLiteral("/bin/murvane-exchange")
        : QFileInfo(m_settings.exchangeHelper).absoluteFilePath();
    // Failures travel back as values: an exception must not cross the worker's thread boundary.
    // The future is named first: GCC 12 destroys a capturing lambda twice when it is a temporary
    // inside co_await.
    QFuture<std::pair<std::optional<Pending>, std::exception_ptr>> work =
        QtConcurrent::run([archiveFd, signature, publicKey, limits, notSigned, parent, note, current, installDir,
                           exchangeHelper, scriptPath] {
            try {
                // `mapped` must outlive `archive`, which only points into it. The signature is
                // checked before stage sees a single byte.
                const MappedArchive mapped(archiveFd);
                const QByteArray archive = mapped.bytes();
                if (!UpdateArchive::signatureValid(archive, signature, publicKey))
                    throw notSigned;
                const Staged staged = stage(archive, parent, note, current, limits);
                return std::pair{std::optional<Pending>(startSwap(staged, installDir, exchangeHelper, scriptPath)), std::exception_ptr()};
            } catch (...) {
                return std::pair{std::optional<Pending>(), std::current_exception()};
            }
        });
    const std::pair<std::optional<Pending>, std::exception_ptr> result = co_await work;
    // Rethrown before m_pending is set, so a failed install leaves nothing pending and can be
    // tried again.
    if (result.second)
        std::rethrow_exception(result.second);
    // Stored before quitting is requested, so that whatever the request triggers already finds the
    // swap pending and its lock owned here.
    m_pending = result.first;
    if (m_settings.requestQuit)
        m_settings.requestQuit();
}

void LinuxUpdateInstaller::cancelPendingSwap()
{
    if (!m_pending)
        return;
    // A copy, because the reset below destroys the original and the worker still needs the folder
    // names. The signal has to go out before the lock is closed: the other way round, the script
    // could get the lock and begin the swap. The script's own exit handler removes the same two
    // folders, so either side may find them already gone.
    const Pending pending = *m_pending;
    m_pending.reset();
    // The script still waits for the lock, so its process identifier is still its own.
    ::kill(pid_t(pending.scriptPid), SIGTERM);
    ::close(pending.lockFd);
    (void)QtConcurrent::run([pending] {
        removeFolder(pending.staging);
        removeFolder(pending.work);
    });
}

void LinuxUpdateInstaller::releaseLock()
{
    if (!m_pending)
        return;
    ::close(m_pending->lockFd);
    // Forgetting the swap keeps the destructor from closing the descriptor a second time. No
    // signal is sent and no folder removed, because the script goes on to use them.
    m_pending.reset();
}

std::optional<QString> LinuxUpdateInstaller::takeFailedOutcome()
{
    if (m_settings.installDir.isEmpty())
        return std::nullopt;
    QFile file(m_settings.installDir + QLatin1Char('/') + QLatin1String(SwapScript::kOutcomeFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The script ends the word with a newline, which trimmed() drops: "failed\n" gives the message
    // below, "installed\n" gives nothing.
    const QByteArray outcome = file.read(64).trimmed();
    file.close();
    // Removed whatever it says, so an outcome is reported at most once.
    file.remove();
    if (outcome != "failed")
        return std::nullopt;
    return QStringLiteral("The update could not be put in place, so this is still Murvane ") + m_settings.current.version
        + QStringLiteral(". Try the update again.");
}

QByteArray LinuxUpdateInstaller::publicKeyFromHex(const QByteArray &hex)
{
    const QByteArray key = QByteArray::fromHex(hex.trimmed());
    // fromHex skips characters that are not hexadecimal, so the length alone proves little. "zz"
    // followed by 64 digits still decodes to 32 bytes, but encodes back to 64 characters instead
    // of 66 and is refused. Capital digits and surrounding blanks are accepted.
    if (key.size() != crypto_sign_PUBLICKEYBYTES || key.toHex() != hex.trimmed().toLower())
        return QByteArray();
    return key;
}

QByteArray LinuxUpdateInstaller::builtInPublicKey()
{
    // QByteArrayLiteral needs a string literal, so the build must define the macro with its
    // quotes.
    return publicKeyFromHex(QByteArrayLiteral(MURVANE_UPDATE_PUBLIC_KEY));
}

QString LinuxUpdateInstaller::runningInstallDir()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    if (bin.dirName() != QLatin1String("bin"))
        return QString();
    // Drops the last part: a program in /home/user/opt/Murvane/bin gives /home/user/opt/Murvane.
    // The empty result above makes install refuse and takeFailedOutcome report nothing.
    return QFileInfo(bin.absolutePath()).absolutePath();
}
