// The installer for real, in a temporary home folder: downloads, checks, unpacks, swaps and
// relaunches, and every failure leaves the installed folder as it was with nothing left behind.
#include "DevSiteProcess.h"
#include "LinuxUpdateInstaller.h"
#include "SwapScript.h"
#include "UpdateSource.h"
#include "URLSessionTransport.h"
#include "UpdateArchiveFixtures.h"
#include "UpdateError.h"
#include "UpdateFakes.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sodium.h>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace UpdateArchiveFixtures;
using Type = Entry::Type;

namespace {

const QUrl kDownload(QStringLiteral("https://site.example/download/Murvane-Linux-latest.zip"));
const QUrl kSignature(QStringLiteral("https://site.example/download/Murvane-Linux-latest.zip.sig"));

// Everything about a folder tree that matters: names, kinds, modes, contents and link targets.
QByteArray treeDigest(const QString &root)
{
    // One line for each entry below the root, such as "bin/murvane 100755" and the hash of its
    // content; the root's own mode is not in it. lstat describes a link itself, not what it points
    // to. Times are left out, so a folder that was moved away and back compares equal.
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info{};
        ::lstat(QFile::encodeName(path).constData(), &info);
        QString line = QDir(root).relativeFilePath(path) + QLatin1Char(' ') + QString::number(info.st_mode, 8);
        if (S_ISLNK(info.st_mode)) {
            line += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        lines.append(line);
    }
    // The iterator promises no order, so without sorting two equal trees could give different
    // digests.
    lines.sort();
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// Hidden entries must be listed, because the staging folder's name starts with a dot; System adds
// broken links and special files.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The permissions are set last: some helpers are made without write permission, and setting them
// outright gives the same mode under any umask. The file is closed by then, as Linux refuses to
// execute one that is still open for writing.
void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    file.setPermissions(permissions);
}

// How one install() call ended. Exactly one of the three is set: it returned, it threw an
// UpdateError, or it threw something else, which no test expects.
struct Outcome {
    bool returned = false;
    std::optional<UpdateError> updateError;
    std::optional<QString> otherError;
};

class UpdateInstaller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        home = root.filePath(QStringLiteral("home"));
        tmp = root.filePath(QStringLiteral("tmp"));
        opt = home + QStringLiteral("/.local/opt");
        install = opt + QStringLiteral("/Murvane");
        marker = root.filePath(QStringLiteral("launched.txt"));
        makeInstalled();

        savedHome = qgetenv("HOME");
        savedTmp = qgetenv("TMPDIR");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // A new pair for each test. The digest is taken after makeInstalled(), as the state that a
        // refused update has to leave.
        keys = makeKeyPair();
        before = treeDigest(install);
    }

    // An installed 1.0 and an empty temporary folder, in place of whatever was there.
    void makeInstalled()
    {
        QDir(opt).removeRecursively();
        QDir(tmp).removeRecursively();
        QFile::remove(marker);
        ASSERT_TRUE(QDir().mkpath(tmp));
        ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("/bin")));
        // mkpath() leaves the modes to the umask: with 0002 the folders would come out as 0775,
        // and the installer refuses a folder that its group can write to.
        for (const QString &folder : {home, home + QStringLiteral("/.local"), opt, install, install + QStringLiteral("/bin")})
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        ::chmod(QFile::encodeName(tmp).constData(), 0700);
        const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        // Starting the program is the same as writing the marker, so the marker tells which
        // version was launched, or by its absence that none was.
        writeFile(install + QStringLiteral("/bin/murvane"),
                  "#!/bin/sh\nprintf 'Murvane 1.0\\n' > '" + marker.toUtf8() + "'\n", executable);
        writeFile(install + QStringLiteral("/bundle.json"), "{\"version\": \"1.0\"}\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    // qgetenv() returns the same empty array for a variable that is unset and for one that is
    // empty, so an empty TMPDIR is put back as unset.
    void TearDown() override
    {
        if (installer)
            installer->releaseLock();
        qputenv("HOME", savedHome);
        if (savedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }

    LinuxUpdateInstaller::Settings settings()
    {
        LinuxUpdateInstaller::Settings s;
        s.installDir = install;
        s.downloadURL = kDownload;
        s.signatureURL = kSignature;
        s.settingsURL = QUrl(QStringLiteral("https://site.example/settings"));
        s.publicKey = keys.publicKey;
        s.current = {QStringLiteral("1.0"), QStringLiteral("1")};
        // The test is the running program: quitting is letting go of the lock.
        s.requestQuit = [this] {
            // `installer` is looked up when the quit is requested, not when the settings are made:
            // runInstall() creates the installer from these settings only later. With
            // quitReleasesLock false the request is counted but the lock stays held, as with a
            // program that does not quit.
            ++quitRequests;
            if (quitReleasesLock)
                installer->releaseLock();
        };
        // CI runs as root; the refusal itself is tested on its own.
        s.refuseRoot = false;
        s.exchangeHelper = QStringLiteral(MURVANE_EXCHANGE_HELPER);
        return s;
    }

    // Replaces the installer of an earlier run and keeps the new one in the fixture, so that a
    // test can ask it about the pending swap or the outcome afterwards. `version` is what the note
    // announces and must equal the one in the archive's bundle.json, or the installer refuses the
    // download.
    Outcome runInstall(LinuxUpdateInstaller::Settings s, UpdateTransport &transport, const char *version = "2.0")
    {
        installer = std::make_unique<LinuxUpdateInstaller>(std::move(s));
        const UpdateNote note{QString::fromUtf8(version), QStringLiteral("1"), QString(), QString()};
        // The coroutine reaches its captures through this closure, so the closure has a name and
        // stays alive until waitFor() returns. The errors are caught inside and turned into a
        // value; UpdateError comes first because handlers are tried in order.
        auto attempt = [&]() -> QCoro::Task<Outcome> {
            Outcome outcome;
            try {
                co_await installer->install(note, transport);
                outcome.returned = true;
            } catch (const UpdateError &error) {
                outcome.updateError = error;
            } catch (const std::exception &error) {
                outcome.otherError = QString::fromUtf8(error.what());
            }
            co_return outcome;
        };
        return QCoro::waitFor(attempt());
    }

    // Installs with the real transport from the stand-in site, which serves `archive` signed with
    // the right key; a failure to start the site is an error of the outcome.
    Outcome installFromSite(const QByteArray &archive, LinuxUpdateInstaller::Settings s)
    {
        // JSON carries text only, so both byte strings travel as base64. The signature is made
        // over the archive itself, not over its encoded form.
        QJsonObject updates{{"archive", QString::fromLatin1(archive.toBase64())},
                            {"signature", QString::fromLatin1(sign(archive, keys.secretKey).toBase64())}};
        // The stand-in keeps its files in the test run's own temporary folder, not the watched one.
        qputenv("TMPDIR", savedTmp.isEmpty() ? QByteArray("/tmp") : savedTmp);
        DevSiteProcess site(QJsonObject{{"updates", updates}});
        // Set back before the installation starts, so that the installer's own temporary files
        // land in the folder that expectUntouched() looks into.
        qputenv("TMPDIR", QFile::encodeName(tmp));
        if (!site.start())
            return {false, std::nullopt, QStringLiteral("the stand-in site did not start: ") + site.errorString()};
        const UpdateSource::Addresses addresses = UpdateSource::from({site.baseUrl().toString(), {}, {}}, {});
        QNetworkAccessManager network;
        URLSessionTransport real(&network);
        s.downloadURL = addresses.downloadURL;
        s.signatureURL = addresses.signatureURL;
        return runInstall(s, real);
    }

    void serve(const QByteArray &archive, const QByteArray &signature)
    {
        transport.answers[kDownload] = archive;
        transport.answers[kSignature] = signature;
    }

    // Reads what the swap script noted in the installed folder and leaves it there, whereas
    // takeFailedOutcome() removes the file.
    QByteArray outcomeText() const
    {
        QFile file(install + QLatin1Char('/') + QLatin1String(SwapScript::kOutcomeFile));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray launched() const
    {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The installed folder is as it was, and neither a staging folder nor a temporary file is left.
    void expectUntouched()
    {
        // A test that has launched the program must remove the marker before calling this, and one
        // whose swap has run must have taken the outcome file, which would otherwise change the
        // digest.
        EXPECT_EQ(treeDigest(install), before);
        EXPECT_EQ(entries(opt), QStringList{QStringLiteral("Murvane")});
        EXPECT_EQ(entries(tmp), QStringList());
        EXPECT_FALSE(QFileInfo::exists(marker));
    }

    QTemporaryDir root;
    QString home, tmp, opt, install, marker;
    QByteArray savedHome, savedTmp, before;
    KeyPair keys;
    FakeTransport transport;
    std::unique_ptr<LinuxUpdateInstaller> installer;
    int quitRequests = 0;
    // False keeps the swap script waiting for the lock, so that a pending swap can be looked at
    // and called off.
    bool quitReleasesLock = true;
};

TEST_F(UpdateInstaller, InstallsASignedBuildFromTheSiteAndRelaunchesIt)
{
    const QByteArray archive = zip(build(QStringLiteral("Murvane-2.0"), QStringLiteral("2.0"), marker));
    const Outcome outcome = installFromSite(archive, settings());
    ASSERT_TRUE(outcome.returned) << (outcome.updateError ? outcome.updateError->message().toStdString()
                                                          : outcome.otherError.value_or(QString()).toStdString());
    EXPECT_EQ(quitRequests, 1);

    // The shell creates the marker before printf fills it, so existing is not enough: the size
    // must be above zero as well. All this happens after install() has returned, in the script's
    // own time.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker) && QFileInfo(marker).size() > 0; }, 20s));
    QFile launched(marker);
    ASSERT_TRUE(launched.open(QIODevice::ReadOnly));
    EXPECT_EQ(launched.readAll(), QByteArray("Murvane 2.0\n"));

    QFile bundle(install + QStringLiteral("/bundle.json"));
    ASSERT_TRUE(bundle.open(QIODevice::ReadOnly));
    EXPECT_TRUE(bundle.readAll().contains("2.0"));
    // symLinkTarget() gives an absolute path, so this also shows that the link leads into the
    // installed folder and not back to the staging folder it was unpacked in.
    EXPECT_EQ(QFile::symLinkTarget(install + QStringLiteral("/lib/current")), install + QStringLiteral("/lib/data.txt"));
    // No set-id bits and nothing writable by others came out of the archive.
    QDirIterator it(install, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    struct stat info{};
    ::lstat(QFile::encodeName(install).constData(), &info);
    // 07000 covers the set-user-id, set-group-id and sticky bits, 022 writing by the group and by
    // others. A mode of 0755 leaves 0, while 04755 would leave 04000 and 0775 would leave 020.
    EXPECT_EQ(info.st_mode & 07022, 0u);
    while (it.hasNext()) {
        const QString path = it.next();
        ::lstat(QFile::encodeName(path).constData(), &info);
        // Linux reports mode 0777 for a symbolic link, which says nothing about access and would
        // fail the test below.
        if (!S_ISLNK(info.st_mode)) {
            EXPECT_EQ(info.st_mode & 07022, 0u) << path.toStdString();
        }
    }

    // The new program is started while the script may still be removing the old folder and its
    // work files, so the clean-up is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return entries(opt) == QStringList{QStringLiteral("Murvane")} && entries(tmp).isEmpty(); }, 10s))
        << entries(opt).join(' ').toStdString() << " / " << entries(tmp).join(' ').toStdString();
    EXPECT_EQ(outcomeText(), QByteArray("installed\n")) << "the folders were exchanged in one step";
    // Taking the outcome of a successful swap reports no failure but still removes the file, so a
    // later start does not read it again.
    EXPECT_EQ(installer->takeFailedOutcome(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(install + QLatin1Char('/') + QLatin1String(SwapScript::kOutcomeFile)));
}

TEST_F(UpdateInstaller, RefusesBadDownloadsAndLeavesEverythingAsItWas)
{
    const QString top = QStringLiteral("Murvane-2.0");
    const QList<Entry> good = build(top, QStringLiteral("2.0"), marker);
    const QByteArray goodArchive = zip(good);
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    // The extra entries go after a complete, valid build, so the extra entry alone is what gets
    // the archive refused. Their order is kept, which the case that writes through a link needs:
    // the link has to be unpacked before the file below it.
    auto with = [&](QList<Entry> extra) {
        QList<Entry> entries = good;
        entries.append(extra);
        return zip(entries);
    };
    auto replacing = [&](const QString &path, const QByteArray &content) {
        QList<Entry> entries = good;
        for (Entry &entry : entries) {
            if (entry.path == path)
                entry.content = content;
        }
        return zip(entries);
    };
    auto without = [&](const QString &path) {
        QList<Entry> entries = good;
        entries.removeIf([&](const Entry &entry) { return entry.path == path; });
        return zip(entries);
    };
    const KeyPair other = makeKeyPair();
    const UpdateError unsigned_ = UpdateError::notOurApp(QStringLiteral("the download is not signed by Murvane"));
    const UpdateError damaged = UpdateError::damagedDownload(QStringLiteral("the download could not be unpacked"));

    struct Case {
        const char *name;
        QByteArray archive;
        std::optional<QByteArray> signature; // none: signed with the right key
        UpdateError expected;
    };
    // A zip has its central directory at the end, so keeping the first two thirds loses it.
    const QByteArray truncated = goodArchive.left(goodArchive.size() * 2 / 3);
    // The cases follow the order of the checks. The signature comes first, so an archive cut after
    // signing is reported as unsigned, not as damaged; the same archive signed as it is gets as
    // far as unpacking. The link "../../outside.txt" in Murvane-2.0/lib climbs past the top
    // folder: one step up is Murvane-2.0, two are outside it. Version and program are looked at
    // last, and the version must match exactly: 2.0.1 is not 2.0.
    const Case cases[] = {
        {"bad signature", goodArchive, QByteArray(64, 'x'), unsigned_},
        {"signature by another key", goodArchive, sign(goodArchive, other.secretKey), unsigned_},
        {"signature of another length", goodArchive, QByteArray("abc"), unsigned_},
        {"truncated after signing", truncated, sign(goodArchive, keys.secretKey), unsigned_},
        {"truncated and signed", truncated, std::nullopt, damaged},
        {"not an archive", QByteArray("plain text, not a zip"), std::nullopt, damaged},
        {"dot-dot", with({{top + QStringLiteral("/../escaped.txt"), Type::file, "x", 0644}}), std::nullopt, damaged},
        {"absolute path", with({{outside, Type::file, "x", 0644}}), std::nullopt, damaged},
        {"symlink out", with({{top + QStringLiteral("/lib/out"), Type::symlink, "../../outside.txt", 0644}}), std::nullopt, damaged},
        {"absolute symlink", with({{top + QStringLiteral("/lib/out"), Type::symlink, outside.toUtf8(), 0644}}), std::nullopt, damaged},
        {"write through a symlink",
         with({{top + QStringLiteral("/up"), Type::symlink, "lib", 0644}, {top + QStringLiteral("/up/x.txt"), Type::file, "x", 0644}}),
         std::nullopt, damaged},
        {"two top-level folders", with({{QStringLiteral("Other/"), Type::directory, {}, 0755}, {QStringLiteral("Other/a"), Type::file, "a", 0644}}),
         std::nullopt, damaged},
        {"top-level file", with({{QStringLiteral("README"), Type::file, "x", 0644}}), std::nullopt, damaged},
        {"wrong version", replacing(top + QStringLiteral("/bundle.json"), "{\"version\": \"2.0.1\"}"), std::nullopt,
         UpdateError::notOurApp(QStringLiteral("the downloaded app is version 2.0.1, not 2.0"))},
        {"no bundle.json", without(top + QStringLiteral("/bundle.json")), std::nullopt,
         UpdateError::notOurApp(QStringLiteral("the downloaded app is version ?, not 2.0"))},
        {"no program", without(top + QStringLiteral("/bin/murvane")), std::nullopt,
         UpdateError::notOurApp(QStringLiteral("the download holds no Murvane program"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.archive, c.signature.value_or(sign(c.archive, keys.secretKey)));
        const Outcome outcome = runInstall(settings(), transport);
        ASSERT_TRUE(outcome.updateError) << outcome.otherError.value_or(QStringLiteral("returned")).toStdString();
        EXPECT_EQ(outcome.updateError->kind(), c.expected.kind());
        EXPECT_EQ(outcome.updateError->message(), c.expected.message());
        // A refused download must not cost the user the running program: no quit is requested and
        // no swap is left waiting.
        EXPECT_EQ(quitRequests, 0);
        EXPECT_FALSE(installer->swapPending());
        expectUntouched();
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_FALSE(QFileInfo::exists(opt + QStringLiteral("/escaped.txt")));
    }
}

// What no update could be is refused before it fills memory or disk: a download beyond the
// archive limit (streamed, never whole in memory), a signature that is not 64 bytes (not read
// beyond them), an archive that unpacks to more bytes or entries than allowed (by what it
// declares, or by what it really unpacks to: libarchive unpacks an entry whole whatever size it
// declares), and special files, which a zip records only in its central directory.
TEST_F(UpdateInstaller, RefusesWhatNoUpdateCouldBe)
{
    const QString top = QStringLiteral("Murvane-2.0");
    const QList<Entry> good = build(top, QStringLiteral("2.0"), marker);
    auto with = [&](QList<Entry> extra) {
        QList<Entry> entries = good;
        entries.append(extra);
        return zip(entries);
    };
    // Random bytes do not compress, so 300 KiB of them keep the archive above the 256 KiB limit
    // set below. Zeros would shrink to almost nothing.
    QByteArray noise(300 * 1024, Qt::Uninitialized);
    randombytes_buf(noise.data(), size_t(noise.size()));
    QList<Entry> many;
    for (int i = 0; i < 20; ++i)
        many.append({top + QStringLiteral("/lib/f%1").arg(i), Type::file, "x", 0644});
    // An ordinary empty file despite its name. The cases below change only the type in its
    // recorded mode: 010000 is a pipe, 020000 a character device, 060000 a block device and
    // 0140000 a socket, each with permissions 0644.
    const QByteArray withPipe = with({{top + QStringLiteral("/lib/pipe"), Type::file, {}, 0644}});
    const QByteArray bomb = with({{top + QStringLiteral("/lib/zeros"), Type::file, QByteArray(2 * 1024 * 1024, '\0'), 0644}});
    // Three entries, each declaring 1000 bytes and unpacking to 400 KiB: each stays under the
    // limit on its own, what they declare together too, what they really unpack to together does not.
    QByteArray understated;
    {
        QList<Entry> parts;
        for (int i = 0; i < 3; ++i)
            parts.append({top + QStringLiteral("/lib/part%1").arg(i), Type::file, QByteArray(400 * 1024, '\0'), 0644});
        // Together the three unpack to 1200 KiB against a limit of 1024 KiB while declaring 3000
        // bytes, so only a running count of the bytes really written catches them.
        understated = with(parts);
        for (int i = 0; i < 3; ++i)
            understated = withDeclaredSize(understated, top + QStringLiteral("/lib/part%1").arg(i), 1000);
    }
    const UpdateError unsigned_ = UpdateError::notOurApp(QStringLiteral("the download is not signed by Murvane"));
    const UpdateError damaged = UpdateError::damagedDownload(QStringLiteral("the download could not be unpacked"));

    LinuxUpdateInstaller::Settings s = settings();
    // Small limits keep the archives quick to make. The twenty extra files of `many` come on top
    // of the build's own entries and so pass the limit of 20.
    s.limits.archiveBytes = 256 * 1024;
    s.limits.unpackedBytes = 1024 * 1024;
    s.limits.entries = 20;
    // The 2 MiB of zeros must get through the download limit, or the case would end there and
    // never try the limit on unpacking.
    ASSERT_LT(bomb.size(), s.limits.archiveBytes);
    struct Case {
        const char *name;
        QByteArray archive;
        std::optional<QByteArray> signature; // none: signed with the right key
        UpdateError expected;
    };
    // Going over the download limit is reported as too large, going over a limit while unpacking
    // as a damaged download. The signature that is too long holds 64 right bytes and one more, and
    // is refused for its length.
    const Case cases[] = {
        {"archive beyond its limit", with({{top + QStringLiteral("/lib/noise"), Type::file, noise, 0644}}), std::nullopt,
         UpdateError::tooLarge()},
        {"signature one byte too long", zip(good), sign(zip(good), keys.secretKey) + 'x', unsigned_},
        {"unpacks beyond its limit", bomb, std::nullopt, damaged},
        {"declares less than it unpacks to", withDeclaredSize(bomb, top + QStringLiteral("/lib/zeros"), 1000), std::nullopt,
         damaged},
        {"several entries declaring less than they unpack to", understated, std::nullopt, damaged},
        {"too many entries", with(many), std::nullopt, damaged},
        {"named pipe", withUnixMode(withPipe, top + QStringLiteral("/lib/pipe"), 010644), std::nullopt, damaged},
        {"character device", withUnixMode(withPipe, top + QStringLiteral("/lib/pipe"), 020644), std::nullopt, damaged},
        {"block device", withUnixMode(withPipe, top + QStringLiteral("/lib/pipe"), 060644), std::nullopt, damaged},
        {"socket", withUnixMode(withPipe, top + QStringLiteral("/lib/pipe"), 0140644), std::nullopt, damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The limits passed to the transport are collected from run to run; cleared here, the
        // first one belongs to this case's download.
        transport.limits.clear();
        serve(c.archive, c.signature.value_or(sign(c.archive, keys.secretKey)));
        const Outcome outcome = runInstall(s, transport);
        ASSERT_TRUE(outcome.updateError) << outcome.otherError.value_or(QStringLiteral("returned")).toStdString();
        EXPECT_EQ(*outcome.updateError, c.expected);
        ASSERT_GE(transport.limits.size(), 1);
        EXPECT_EQ(transport.limits.first(), s.limits.archiveBytes);
        // When the archive is already refused as too large there may be no second request, so the
        // signature's limit is checked only if it was asked for.
        if (transport.limits.size() > 1) {
            EXPECT_EQ(transport.limits.at(1), 64) << "the signature";
        }
        EXPECT_EQ(quitRequests, 0);
        expectUntouched();
    }

    // The same archive as it would come within the limits installs.
    serve(withPipe, sign(withPipe, keys.secretKey));
    const Outcome plain = runInstall(s, transport);
    EXPECT_TRUE(plain.returned) << (plain.updateError ? plain.updateError->message().toStdString() : "");
    // The installation succeeded and left a swap behind; the test ends without waiting for it, so
    // it is called off.
    installer->cancelPendingSwap();
}

// What an update may hold unless told otherwise: a download of 512 MiB, 2 GiB unpacked, 20,000
// entries; the installer asks the transport for the download within that limit.
TEST_F(UpdateInstaller, DefaultLimitsAreThoseOfADirectBuild)
{
    const UpdateArchive::Limits limits;
    // The LL makes the products 64 bits wide: 2 * 1024 * 1024 * 1024 is 2147483648, one more than
    // a 32-bit int can hold.
    EXPECT_EQ(limits.archiveBytes, 512LL * 1024 * 1024);
    EXPECT_EQ(limits.unpackedBytes, 2LL * 1024 * 1024 * 1024);
    EXPECT_EQ(limits.entries, 20'000);
    const LinuxUpdateInstaller::Settings s = settings();
    EXPECT_EQ(s.limits.archiveBytes, limits.archiveBytes);
    EXPECT_EQ(s.limits.unpackedBytes, limits.unpackedBytes);
    EXPECT_EQ(s.limits.entries, limits.entries);

    const QByteArray archive = zip(build(QStringLiteral("Murvane-2.0"), QStringLiteral("2.0"), marker));
    serve(archive, sign(archive, keys.secretKey));
    transport.limits.clear();
    const Outcome outcome = runInstall(s, transport);
    EXPECT_TRUE(outcome.returned) << (outcome.updateError ? outcome.updateError->message().toStdString() : "");
    ASSERT_GE(transport.limits.size(), 1);
    EXPECT_EQ(transport.limits.first(), 512LL * 1024 * 1024) << "the download";
    installer->cancelPendingSwap();
}

// The real transport against the stand-in site stops an archive at its limit; nothing is left.
TEST_F(UpdateInstaller, ADownloadBeyondItsLimitIsCutOffAndLeavesNothing)
{
    // Random again so that zipping does not shrink it: 600 KiB stay above the limit of 512 KiB,
    // and the transport has to stop in the middle of the transfer.
    QByteArray noise(600 * 1024, Qt::Uninitialized);
    randombytes_buf(noise.data(), size_t(noise.size()));
    QList<Entry> entries = build(QStringLiteral("Murvane-2.0"), QStringLiteral("2.0"), marker);
    entries.append({QStringLiteral("Murvane-2.0/lib/noise"), Type::file, noise, 0644});
    LinuxUpdateInstaller::Settings s = settings();
    s.limits.archiveBytes = 512 * 1024;
    const Outcome outcome = installFromSite(zip(entries), s);
    ASSERT_TRUE(outcome.updateError) << outcome.otherError.value_or(QStringLiteral("returned")).toStdString();
    EXPECT_EQ(*outcome.updateError, UpdateError::tooLarge());
    expectUntouched();
}

TEST_F(UpdateInstaller, RefusesPlacesItCannotSafelyReplaceBeforeDownloading)
{
    // A valid, signed update is on offer throughout, so only the place can be the reason for a
    // refusal.
    const QByteArray archive = zip(build(QStringLiteral("Murvane-2.0"), QStringLiteral("2.0"), marker));
    serve(archive, sign(archive, keys.secretKey));
    // The message names the last part of the folder's path, not the whole path, as the case of the
    // folder Gone shows too.
    const QString message = QStringLiteral("Murvane can't replace itself in Murvane. Download the new version from "
                                           "https://site.example/settings.");
    struct Case {
        const char *name;
        std::function<void(LinuxUpdateInstaller::Settings &)> prepare;
        std::function<void()> undo;
        QString expected;
    };
    const QByteArray installPath = QFile::encodeName(install);
    const QByteArray optPath = QFile::encodeName(opt);
    // The parent's mode matters as much as the folder's own, because whoever can write to the
    // parent can rename what is in it. Another owner is imitated by raising the user id in the
    // settings by one, since giving the folder away would take root. For the first case refuseRoot
    // is switched back on, which settings() turns off.
    const Case cases[] = {
        {"running as root",
         [](LinuxUpdateInstaller::Settings &s) {
             s.userID = 0;
             s.refuseRoot = true;
         },
         [] {},
         QStringLiteral("Murvane does not update itself while it runs as root. Download the new version from "
                        "https://site.example/settings.")},
        {"folder of another user", [](LinuxUpdateInstaller::Settings &s) { s.userID = ::geteuid() + 1; }, [] {}, message},
        {"group-writable folder", [&](LinuxUpdateInstaller::Settings &) { ::chmod(installPath.constData(), 0775); },
         [&] { ::chmod(installPath.constData(), 0755); }, message},
        {"world-writable parent", [&](LinuxUpdateInstaller::Settings &) { ::chmod(optPath.constData(), 0757); },
         [&] { ::chmod(optPath.constData(), 0755); }, message},
        {"no such folder", [&](LinuxUpdateInstaller::Settings &s) { s.installDir = opt + QStringLiteral("/Gone"); }, [] {},
         QStringLiteral("Murvane can't replace itself in Gone. Download the new version from https://site.example/settings.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinuxUpdateInstaller::Settings s = settings();
        c.prepare(s);
        const Outcome outcome = runInstall(s, transport);
        // Undone before anything is asserted, so that a changed mode does not reach the next case
        // even if this one fails.
        c.undo();
        ASSERT_TRUE(outcome.updateError);
        EXPECT_EQ(*outcome.updateError, UpdateError::cannotReplace(c.expected));
        // The list is not cleared between the cases, so it has to stay empty through all of them.
        EXPECT_TRUE(transport.fetched.isEmpty());
        expectUntouched();
    }
}

TEST_F(UpdateInstaller, DownloadFailuresPassThrough)
{
    // The installer hands the transport's error on with the same kind and text, without wrapping
    // it in one of its own.
    transport.answers[kDownload] = UpdateError::badNote(QStringLiteral("the update server did not answer"));
    const Outcome outcome = runInstall(settings(), transport);
    ASSERT_TRUE(outcome.updateError);
    EXPECT_EQ(*outcome.updateError, UpdateError::badNote(QStringLiteral("the update server did not answer")));
    expectUntouched();
}

TEST_F(UpdateInstaller, StoppedBetweenItsTwoMovesTheSwapPutsTheOldFolderBack)
{
    // An mv that stops the swap script right at its second move.
    const QString fakeBin = root.filePath(QStringLiteral("fakebin"));
    const QString counter = root.filePath(QStringLiteral("mv-count"));
    // Each mv is a new process, so the count lives in a file. The first call does the real move;
    // the second terminates the calling script without moving anything; from the third on moves
    // are real again, which the script needs to put the old folder back. The real mv is called by
    // its full path, as a bare name would find this script again.
    writeFile(fakeBin + QStringLiteral("/mv"),
              "#!/bin/sh\nn=$(cat '" + counter.toUtf8() + "' 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n > '"
                  + counter.toUtf8() + "'\nif [ $n = 2 ]; then kill -TERM $PPID; exit 1; fi\nexec /bin/mv \"$@\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray archive = zip(build(QStringLiteral("Murvane-2.0"), QStringLiteral("2.0"), marker));
    serve(archive, sign(archive, keys.secretKey));
    LinuxUpdateInstaller::Settings s = settings();
    // The script looks its commands up here, the fake mv first; everything else still comes from
    // the system folders.
    s.scriptPath = fakeBin + QStringLiteral(":/usr/bin:/bin");
    // Without the exchange helper the swap falls back to two moves.
    s.exchangeHelper = root.filePath(QStringLiteral("no-exchange-helper"));
    const Outcome outcome = runInstall(s, transport);
    ASSERT_TRUE(outcome.returned);

    // The old program comes back and starts again; the next start hears that the update failed.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(marker).size() > 0; }, 20s));
    QFile launched(marker);
    ASSERT_TRUE(launched.open(QIODevice::ReadOnly));
    EXPECT_EQ(launched.readAll(), QByteArray("Murvane 1.0\n"));
    ASSERT_TRUE(waitUntil([&] { return entries(opt) == QStringList{QStringLiteral("Murvane")} && entries(tmp).isEmpty(); }, 10s));
    // Has to come before expectUntouched(): the outcome file lies in the installed folder and
    // would show up in the digest.
    EXPECT_TRUE(installer->takeFailedOutcome().has_value());
    QFile::remove(marker);
    expectUntouched();
}

TEST_F(UpdateInstaller, CallingOffAPendingSwapStopsItAndRemovesWhatItStaged)
{
    quitReleasesLock = false;
    const QByteArray archive = zip(build(QStringLiteral("Murvane-2.0"), QStringLiteral("2.0"), marker));
    serve(archive, sign(archive, keys.secretKey));
    const Outcome outcome = runInstall(settings(), transport);
    ASSERT_TRUE(outcome.returned);
    // The lock is still held, so the script has not begun the swap and the unpacked version waits
    // in its staging folder.
    ASSERT_TRUE(installer->swapPending());
    ASSERT_EQ(entries(opt).size(), 2) << "the staging folder waits beside the installation";

    installer->cancelPendingSwap();
    EXPECT_FALSE(installer->swapPending());
    ASSERT_TRUE(waitUntil([&] { return entries(opt) == QStringList{QStringLiteral("Murvane")} && entries(tmp).isEmpty(); }, 10s));
    expectUntouched();
    // A swap that was called off is not a failed one, so the next start has nothing to report.
    EXPECT_EQ(installer->takeFailedOutcome(), std::nullopt);
}

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // The line reads like "123 (sh) Z 1": the process name in brackets, then the state. The name
    // may itself hold spaces or brackets, so the last closing bracket is looked for; the state is
    // two characters after it, here at 7 + 2 = 9. A killed process stays on as Z until its parent
    // collects it, which counts as ended.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

TEST_F(UpdateInstaller, WithoutAnExchangeTheSwapMovesTheFoldersAndSaysSo)
{
    const QByteArray archive = zip(build(QStringLiteral("Murvane-2.0"), QStringLiteral("2.0"), marker));
    const QString helper = root.filePath(QStringLiteral("exchange-helper"));
    struct Case {
        const char *name;
        QByteArray helper; // the helper's script; empty: there is none
        QByteArray launchedVersion;
        QByteArray outcome;
    };
    // The helper's exit status decides. With 75, as with no helper at all, the script falls back
    // to moving the folders and notes that it did; with 1 it gives up, starts the old version
    // again and notes the failure.
    const Case cases[] = {
        {"no helper", {}, "Murvane 2.0\n", "installed-by-moving\n"},
        {"file system without the exchange", "#!/bin/sh\nexit 75\n", "Murvane 2.0\n", "installed-by-moving\n"},
        {"exchange refused", "#!/bin/sh\nexit 1\n", "Murvane 1.0\n", "failed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a new 1.0 without a marker or an outcome file, as the case before
        // may have installed 2.0.
        makeInstalled();
        // An earlier helper has no write permission, so it is removed, not overwritten; and the
        // case without a helper must not find one.
        QFile::remove(helper);
        if (!c.helper.isEmpty())
            writeFile(helper, c.helper, QFile::ReadOwner | QFile::ExeOwner);
        serve(archive, sign(archive, keys.secretKey));
        LinuxUpdateInstaller::Settings s = settings();
        s.exchangeHelper = helper;
        ASSERT_TRUE(runInstall(s, transport).returned);
        // The closing newline shows that the line was written in full, so no half-written version
        // is compared.
        ASSERT_TRUE(waitUntil([&] { return launched().endsWith('\n'); }, 20s));
        EXPECT_EQ(launched(), c.launchedVersion);
        ASSERT_TRUE(waitUntil([&] { return entries(opt) == QStringList{QStringLiteral("Murvane")} && entries(tmp).isEmpty(); }, 10s));
        EXPECT_EQ(outcomeText(), c.outcome);
    }
}

// SIGKILL (which no trap sees, like a power loss) stops the swap at each of its steps; the
// installation is whole every time and the next update goes through.
TEST_F(UpdateInstaller, KilledAtAnyStepTheSwapLeavesAWholeInstallation)
{
    const QString pids = root.filePath(QStringLiteral("paused"));
    // Notes the process ids of the swap script, its parent, and of itself, then sleeps. The ids go
    // into a second file that is renamed into place, so whoever sees the file sees both. exec
    // keeps the process id, so the second id is that of the sleep itself, which lasts longer than
    // any wait in this test.
    const QByteArray pause = "printf '%s %s\\n' \"$PPID\" \"$$\" > '" + pids.toUtf8() + ".new'\nmv -f '"
        + pids.toUtf8() + ".new' '" + pids.toUtf8() + "'\nexec sleep 600\n";
    const QString helper = root.filePath(QStringLiteral("exchange-helper"));
    const QString fakeBin = root.filePath(QStringLiteral("fakebin"));
    struct Case {
        const char *step;
        QByteArray helper;
        QByteArray fakeRm; // an rm that pauses the script's clean-up; empty: the real one
        QByteArray version;
    };
    const QByteArray real = QByteArrayLiteral(MURVANE_EXCHANGE_HELPER);
    // The version expected is the one in place at the moment of the kill: 1.0 while the exchange
    // has not been made, 2.0 from the exchange on. The first two cases pause inside the helper,
    // before or after calling the real one; the third lets the exchange pass and pauses in the
    // first rm the script runs.
    const Case cases[] = {
        {"before the exchange", "#!/bin/sh\n" + pause, {}, "1.0"},
        {"right after the exchange", "#!/bin/sh\n'" + real + "' \"$@\" || exit $?\n" + pause, {}, "2.0"},
        {"while cleaning up", "#!/bin/sh\nexec '" + real + "' \"$@\"\n", "#!/bin/sh\n" + pause, "2.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        makeInstalled();
        QFile::remove(pids);
        QDir(fakeBin).removeRecursively();
        QFile::remove(helper);
        writeFile(helper, c.helper, QFile::ReadOwner | QFile::ExeOwner);
        if (!c.fakeRm.isEmpty())
            writeFile(fakeBin + QStringLiteral("/rm"), c.fakeRm, QFile::ReadOwner | QFile::ExeOwner);
        const QByteArray archive = zip(build(QStringLiteral("Murvane-2.0"), QStringLiteral("2.0"), marker));
        serve(archive, sign(archive, keys.secretKey));
        LinuxUpdateInstaller::Settings s = settings();
        s.exchangeHelper = helper;
        s.scriptPath = fakeBin + QStringLiteral(":/usr/bin:/bin");
        ASSERT_TRUE(runInstall(s, transport).returned);

        // Once this file is there, the script is standing still at the step under test, waiting
        // for its paused child.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(pids); }, 20s));
        QFile paused(pids);
        ASSERT_TRUE(paused.open(QIODevice::ReadOnly));
        const QList<QByteArray> ids = paused.readAll().trimmed().split(' ');
        ASSERT_EQ(ids.size(), 2);
        // The script's id comes first, so it is dead before its child is: otherwise it could see
        // the child fail and begin to put things right.
        for (const QByteArray &id : ids)
            ::kill(pid_t(id.toLongLong()), SIGKILL);
        // kill() only sends the signal, so both are waited for; nothing may still be working on
        // the folders when they are examined.
        for (const QByteArray &id : ids)
            ASSERT_TRUE(waitUntil([&] { return processEnded(id.toLongLong()); }, 10s));

        // The installed program starts and is one whole version.
        QFile::remove(marker);
        // Starts the program directly, since the killed script may never have done so. The marker
        // was removed just before, so its text comes from this run.
        ASSERT_EQ(QProcess::execute(install + QStringLiteral("/bin/murvane"), {}), 0);
        EXPECT_EQ(launched(), "Murvane " + c.version + "\n");
        QFile bundle(install + QStringLiteral("/bundle.json"));
        ASSERT_TRUE(bundle.open(QIODevice::ReadOnly));
        EXPECT_EQ(bundle.readAll(), "{\"version\": \"" + c.version + "\"}\n");
        // The script had no chance to note a failure, so the next start reports none.
        EXPECT_TRUE(installer->takeFailedOutcome() == std::nullopt);
        // What the killed swap left: its staging folder beside the installation (which holds the
        // other version) and its private work folder, nothing that the next update uses.
        for (const QString &name : entries(opt)) {
            EXPECT_TRUE(name == QLatin1String("Murvane") || name.startsWith(QLatin1String(".murvane-update-")))
                << name.toStdString();
        }

        // The next update goes through.
        QFile::remove(marker);
        // A version that neither side of the interrupted swap had, so the marker can only come
        // from this update.
        const QByteArray next = zip(build(QStringLiteral("Murvane-3.0"), QStringLiteral("3.0"), marker));
        serve(next, sign(next, keys.secretKey));
        // New settings, with the real helper and without the folder of fake commands, so that
        // nothing pauses this time.
        const Outcome outcome = runInstall(settings(), transport, "3.0");
        ASSERT_TRUE(outcome.returned) << (outcome.updateError ? outcome.updateError->message().toStdString() : "");
        ASSERT_TRUE(waitUntil([&] { return launched().endsWith('\n'); }, 20s));
        EXPECT_EQ(launched(), QByteArray("Murvane 3.0\n"));
        // "installed" and not "installed-by-moving": the folders were exchanged in one step in
        // spite of what the killed swap had left beside them.
        ASSERT_TRUE(waitUntil([&] { return outcomeText() == "installed\n"; }, 10s));
    }
}

TEST(UpdateInstallerKeys, PublicKeyFromHex)
{
    // 64 hex digits are the 32 bytes of a key. 62 digits are valid hex but one byte short, and 63
    // digits with a "z" have the right length but are not hex. fromHex() skips characters it does
    // not know, so the digits need a check of their own. Whatever is refused comes back as an
    // empty array.
    const QByteArray hex(64, 'a');
    EXPECT_EQ(LinuxUpdateInstaller::publicKeyFromHex(hex), QByteArray::fromHex(hex));
    EXPECT_TRUE(LinuxUpdateInstaller::publicKeyFromHex(QByteArray(62, 'a')).isEmpty());
    EXPECT_TRUE(LinuxUpdateInstaller::publicKeyFromHex(QByteArray(63, 'a') + "z").isEmpty());
    EXPECT_TRUE(LinuxUpdateInstaller::publicKeyFromHex("").isEmpty());
}

} // namespace
