// Versions, the manifest, the store lookup and the addresses of the update sources.
#include "AppVersion.h"
#include "Distribution.h"
#include "OperatingSystem.h"
#include "StoreListing.h"
#include "UpdateChecks.h"
#include "UpdateNote.h"
#include "UpdateSource.h"

#include <gtest/gtest.h>

namespace {

// Versions are compared part by part as numbers, so 1.10 is above 1.9, and missing parts count as
// 0, so 1.2 equals 1.2.0. The result is exactly -1, 0 or 1.
TEST(AppVersion, CompareTable)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    // A part that is not a whole number reads as 0 without spoiling the others: "2-beta" becomes
    // 0, which puts 1.2-beta below 1.1. Empty parts are dropped, not read as 0, so "1..2" and
    // ".1.2." are both 1.2. A sign is accepted, and a negative part sorts below a missing one.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"2", "1.99.99", 1},
        {"1.2-beta", "1.1", -1}, // reads as 1.0
        {"", "0", 0},
        {"", "0.0.1", -1},
        {"1..2", ".1.2.", 0},
        {"rc1", "0", 0},
        {"+3", "3", 0},
        {"-1", "0", -1},
        {"1.-2", "1", -1},
        {"+", "0", 0},
        {"9223372036854775807", "9223372036854775806", 1},
        {"9223372036854775808", "0", 0}, // out of range reads as 0
        {"99999999999999999999999", "1", -1},
        {"1.0.0.0.1", "1", 1},
        {"٣", "0", 0}, // digits of other scripts are not decimals here
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(AppVersion::compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected);
        // Swapping the two sides must flip the sign, which catches a comparison that treats its
        // arguments differently.
        EXPECT_EQ(AppVersion::compare(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected);
    }
}

// The version decides first and the build counts only between equal versions: 2.0 build 1 is newer
// than 1.9 build 900, while 1.1 build 99 is not newer than 1.2 build 1.
TEST(AppVersion, IsNewerWithBuilds)
{
    struct Case {
        const char *version, *build, *current, *currentBuild;
        bool newer;
    };
    // Builds follow the same reading of numbers as versions: "abc" counts as 0 and so is not newer
    // than "0", and "+5" is 5. Equal versions with equal or empty builds are no update, and 1.2.0
    // counts as equal to 1.2, so there the build decides.
    const Case cases[] = {
        {"1.2", "43", "1.2", "42", true},   {"1.2", "42", "1.2", "42", false}, {"1.2", "", "1.2", "", false},
        {"1.2", "abc", "1.2", "0", false},  {"2.0", "1", "1.9", "900", true},  {"1.9", "900", "2.0", "1", false},
        {"1.2.0", "5", "1.2", "4", true},   {"1.2", "+5", "1.2", "4", true},   {"1.1", "99", "1.2", "1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version) + "(" + c.build + ") vs " + c.current + "(" + c.currentBuild + ")");
        EXPECT_EQ(AppVersion::isNewer(QString::fromUtf8(c.version), QString::fromUtf8(c.build),
                                      QString::fromUtf8(c.current), QString::fromUtf8(c.currentBuild)),
                  c.newer);
    }
}

TEST(AppVersion, SystemMeetsAndManifestSystems)
{
    // The minimum comes first and the running system second. An empty minimum is met by any
    // system, and equality is enough, with 15.4 and 15.4.0 being equal.
    EXPECT_TRUE(AppVersion::systemMeets(QString(), QStringLiteral("1")));
    EXPECT_TRUE(AppVersion::systemMeets(QStringLiteral("15.4"), QStringLiteral("15.4.0")));
    EXPECT_TRUE(AppVersion::systemMeets(QStringLiteral("15.4"), QStringLiteral("15.5.1")));
    EXPECT_FALSE(AppVersion::systemMeets(QStringLiteral("15.4"), QStringLiteral("15.3.2")));
    EXPECT_FALSE(AppVersion::systemMeets(QStringLiteral("15.4.1"), QStringLiteral("15.4")));
    EXPECT_FALSE(AppVersion::systemMeets(QStringLiteral("26"), QStringLiteral("15.9")));

    // The system most cases run on; its version 12 lies between the minimums of 12, which it
    // meets, and 13, which it does not.
    const OperatingSystem debian{QStringLiteral("debian"), QStringLiteral("12")};
    struct Case {
        const char *name;
        UpdateNote note;
        OperatingSystem system;
        bool runs;
    };
    // Version and build do not matter to runsOn() in these cases, so they are fixed and only the
    // minimum and the system's name vary.
    auto make = [](const char *minimum, const char *os) {
        return UpdateNote{QStringLiteral("2"), QStringLiteral("1"), QString::fromUtf8(minimum), QString::fromUtf8(os)};
    };
    // The minimum binds only when the note names the very system that is running and that system's
    // version is known. A minimum of 40 for fedora says nothing about debian 12, so the note runs
    // there. Missing information on either side also lets the note through, so a doubt does not
    // hold an update back.
    const Case cases[] = {
        {"same system, met", make("12", "debian"), debian, true},
        {"same system, above", make("13", "debian"), debian, false},
        {"same system, empty minimum", make("", "debian"), debian, true},
        {"another system", make("40", "fedora"), debian, true},
        {"no system named", make("40", ""), debian, true},
        {"system without ID", make("40", "debian"), OperatingSystem{QString(), QStringLiteral("12")}, true},
        {"system without version", make("40", "debian"), OperatingSystem{QStringLiteral("debian"), QString()}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.note.runsOn(c.system), c.runs);
    }
}

// The current version and build are checked only for being present, so this test need not change
// with a release.
TEST(AppVersion, CurrentAndDistribution)
{
    const AppVersion::Current current = AppVersion::current();
    EXPECT_FALSE(current.version.isEmpty());
    EXPECT_FALSE(current.build.isEmpty());

    EXPECT_EQ(Distributions::fromSetting(QStringLiteral("direct")), Distribution::direct);
    EXPECT_EQ(Distributions::fromSetting(QStringLiteral("store")), Distribution::store);
    // The setting has to match exactly, in case and without spaces. Anything else, the empty
    // setting included, gives the developer distribution and not an error.
    for (const char *other : {"Direct", " direct", "developer", "", "STORE"})
        EXPECT_EQ(Distributions::fromSetting(QString::fromUtf8(other)), Distribution::developer) << other;
}

// Values may stand in double quotes, single quotes or none, and the keys may come in any order.
// NAME, PRETTY_NAME and VERSION_ID must not be mistaken for ID, and a commented ID line after the
// real one must not replace it. What is absent stays empty, so an empty text gives an empty
// system.
TEST(OperatingSystemRelease, ParsesIdAndVersion)
{
    EXPECT_EQ(OperatingSystem::parse("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                     "VERSION_ID=\"12\"\nID=debian\n"),
              (OperatingSystem{QStringLiteral("debian"), QStringLiteral("12")}));
    EXPECT_EQ(OperatingSystem::parse("ID='ubuntu'\nVERSION_ID=\"22.04\"\n# ID=other\n"),
              (OperatingSystem{QStringLiteral("ubuntu"), QStringLiteral("22.04")}));
    EXPECT_EQ(OperatingSystem::parse("ID=arch\n"), (OperatingSystem{QStringLiteral("arch"), QString()}));
    EXPECT_EQ(OperatingSystem::parse(""), OperatingSystem{});
}

// A note is taken whole or not at all: version, build and minimumOS must be there as strings,
// under exactly these names. The os key may be missing, but a value that is not a string refuses
// the note. Unknown keys do no harm.
TEST(UpdateNoteDecoding, Table)
{
    struct Case {
        const char *name;
        const char *json;
        std::optional<UpdateNote> note;
    };
    const UpdateNote full{QStringLiteral("2.4.1"), QStringLiteral("77"), QStringLiteral("12"), QString()};
    // An empty minimumOS is valid and a missing one is not, so a manifest without a minimum still
    // has to say so.
    const Case cases[] = {
        {"complete", R"({"version": "2.4.1", "build": "77", "minimumOS": "12"})", full},
        {"other keys ignored", R"({"version": "2.4.1", "build": "77", "minimumOS": "12", "notes": [1]})", full},
        {"with os", R"({"version": "2.4.1", "build": "77", "minimumOS": "12", "os": "debian"})",
         UpdateNote{full.version, full.build, full.minimumOS, QStringLiteral("debian")}},
        {"empty minimum", R"({"version": "2", "build": "1", "minimumOS": ""})",
         UpdateNote{QStringLiteral("2"), QStringLiteral("1"), QString(), QString()}},
        {"no minimumOS", R"({"version": "2", "build": "1"})", std::nullopt},
        {"build a number", R"({"version": "2", "build": 1, "minimumOS": ""})", std::nullopt},
        {"keys in other case", R"({"Version": "2", "build": "1", "minimumOS": ""})", std::nullopt},
        {"snake case", R"({"version": "2", "build": "1", "minimum_os": ""})", std::nullopt},
        {"os a number", R"({"version": "2", "build": "1", "minimumOS": "", "os": 12})", std::nullopt},
        {"an array", R"([{"version": "2", "build": "1", "minimumOS": ""}])", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateNote::fromJson(c.json), c.note);
    }
}

// Covers both steps of the store check: reading a listing from the lookup's answer, and turning it
// into an offer when it is newer than the running version.
TEST(StoreLookup, ListingsAndOffers)
{
    const QUrl page(QStringLiteral("https://apps.example/app/murvane/id1"));
    struct Case {
        const char *name;
        const char *json;
        std::optional<StoreListing> listing;
    };
    // The first result alone decides. If it lacks its page the answer holds no listing, even when
    // the second result is complete. The resultCount is not needed, as the second case shows by
    // leaving it out. A version given as a number or a page that is no valid URL also refuses the
    // listing.
    const Case cases[] = {
        {"one result", R"({"resultCount": 1, "results": [{"version": "3.0", "trackViewUrl": "https://apps.example/app/murvane/id1", "x": 1}]})",
         StoreListing{QStringLiteral("3.0"), page}},
        {"later results ignored", R"({"results": [{"version": "3.0", "trackViewUrl": "https://apps.example/app/murvane/id1"}, {"version": "9", "trackViewUrl": "https://x.example"}]})",
         StoreListing{QStringLiteral("3.0"), page}},
        {"empty results", R"({"resultCount": 0, "results": []})", std::nullopt},
        {"first lacks the page", R"({"results": [{"version": "3.0"}, {"version": "3.1", "trackViewUrl": "https://x.example"}]})",
         std::nullopt},
        {"version a number", R"({"results": [{"version": 3, "trackViewUrl": "https://x.example"}]})", std::nullopt},
        {"page not a URL", R"({"results": [{"version": "3", "trackViewUrl": "http://[bad"}]})", std::nullopt},
        {"no results", R"({"resultCount": 0})", std::nullopt},
        {"not JSON", "nope", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StoreListing::parse(c.json), c.listing);
    }

    const QByteArray listed =
        R"({"results": [{"version": "3.0", "trackViewUrl": "https://apps.example/app/murvane/id1"}]})";
    // The listing must be strictly newer: 3.0 is offered to 2.9.9, but not to 3.0 itself or to
    // 3.0.1. An answer without a listing gives no offer and raises no error.
    EXPECT_EQ(UpdateChecks::storeOffer(listed, QStringLiteral("2.9.9")),
              AppUpdateOffer::store(QStringLiteral("3.0"), page));
    EXPECT_EQ(UpdateChecks::storeOffer(listed, QStringLiteral("3.0")), std::nullopt);
    EXPECT_EQ(UpdateChecks::storeOffer(listed, QStringLiteral("3.0.1")), std::nullopt);
    EXPECT_EQ(UpdateChecks::storeOffer("{}", QStringLiteral("1")), std::nullopt);
}

// Settings come in the order site, place of the manifest, store. The first argument holds the
// run-time settings and the second those of the build, which fill in wherever a run-time one is
// empty or not accepted.
TEST(UpdateSources, AddressesFromSettings)
{
    // The middle setting is empty, so the manifest's address is built on the site, as the first
    // check below shows.
    const UpdateSource::Settings build{QStringLiteral("https://murvane.app"), QString(),
                                       QStringLiteral("https://itunes.apple.com")};
    const UpdateSource::Addresses plain = UpdateSource::from({}, build);
    EXPECT_EQ(plain.noteURL, QUrl(QStringLiteral("https://murvane.app/updates/linux.json")));
    EXPECT_EQ(plain.downloadURL, QUrl(QStringLiteral("https://murvane.app/download/Murvane-Linux-latest.zip")));
    EXPECT_EQ(plain.signatureURL, QUrl(QStringLiteral("https://murvane.app/download/Murvane-Linux-latest.zip.sig")));
    EXPECT_EQ(plain.settingsURL, QUrl(QStringLiteral("https://murvane.app/settings")));
    EXPECT_EQ(plain.storeLookupURL.toString(),
              QStringLiteral("https://itunes.apple.com/lookup?bundleId=com.quenharbor.murvane&entity=macSoftware"));

    // Run-time settings win when acceptable: https anywhere, http only to a loopback host.
    const UpdateSource::Addresses local = UpdateSource::from(
        {QStringLiteral("http://127.0.0.1:8765"), QStringLiteral("https://cdn.example/bucket/"),
         QStringLiteral("http://localhost:9")},
        build);
    // The setting ends in a slash, and the address must not contain two in a row. Moving the
    // manifest leaves the archive on the site, which the next check pins down.
    EXPECT_EQ(local.noteURL, QUrl(QStringLiteral("https://cdn.example/bucket/updates/linux.json")));
    EXPECT_EQ(local.downloadURL, QUrl(QStringLiteral("http://127.0.0.1:8765/download/Murvane-Linux-latest.zip")));
    EXPECT_EQ(local.storeLookupURL.host(), QStringLiteral("localhost"));

    // Each setting is refused for its own reason: http to a host that is not loopback, and two
    // schemes that are not accepted at all. All three fall back to the build's values, so the
    // result equals the one without run-time settings.
    const UpdateSource::Addresses refused = UpdateSource::from(
        {QStringLiteral("http://evil.example"), QStringLiteral("ftp://cdn.example"), QStringLiteral("file:///x")},
        build);
    EXPECT_EQ(refused, plain);
}

} // namespace
