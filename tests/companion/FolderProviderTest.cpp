/*
 * Checks how PathFolderProvider finds its folder and how SiteOrigin settles on a site origin. The
 * folder tests work on temporary directories with an in-memory store, so both the file system and
 * the stored setting can be examined after a call. Preparing a folder and committing it are
 * separate steps, and the provider's current folder and the store change at the commit. The origin
 * tests first pin how a URL is reduced, then use that reduction to work out what the environment
 * override should give.
 */
#include "FolderProvider.h"
#include "SiteOrigin.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using testsupport::ScopedEnv;
using testsupport::TempDir;

// HOME points at a temporary directory, so the stored "~/Music" expands to a path inside it. The
// folder itself is created, yet the store must keep the text with its tilde.
TEST(PathFolderProvider, StartsFromTheStoredFolderWithTildeExpanded)
{
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    auto store = std::make_shared<InMemoryCompanionStore>(std::nullopt, "~/Music");
    PathFolderProvider provider(std::nullopt, store);
    EXPECT_EQ(provider.folderURL(), home / "Music");
    EXPECT_TRUE(testsupport::exists(home / "Music"));
    EXPECT_EQ(store->loadDataDir(), "~/Music") << "creating the provider writes nothing";

    EXPECT_EQ(PathFolderProvider::expandTilde("~"), home.path());
    // A name directly after the tilde means another user's home in shell notation, so the text
    // comes back unchanged.
    EXPECT_EQ(PathFolderProvider::expandTilde("~other/x"), "~other/x");
    EXPECT_EQ(PathFolderProvider(std::nullopt, nullptr).folderURL(), std::nullopt);
}

TEST(PathFolderProvider, PreparesAndCommitsFolders)
{
    TempDir dir;
    auto store = std::make_shared<InMemoryCompanionStore>(std::nullopt, std::nullopt);
    PathFolderProvider provider(dir / "a", store);
    ::symlink((dir / "real").c_str(), (dir / "link").c_str());
    ::mkdir((dir / "real").c_str(), 0755);
    // The directory x does not exist, so "x/.." has to be cancelled as text before the file system
    // is asked. The link then leads to real, and new is created below it.
    EXPECT_EQ(provider.prepareFolder(dir / "x/../link/new"), dir / "real/new") << "standardized, links resolved";
    EXPECT_TRUE(testsupport::exists(dir / "real/new"));

    testsupport::writeFile(dir / "file", "x");
    // A regular file stands where a directory is needed, so sub cannot be created under it.
    EXPECT_THROW(provider.prepareFolder(dir / "file/sub"), FolderError);
    // Neither the successful prepare nor the failed one has moved the provider from its folder.
    EXPECT_EQ(provider.folderURL(), dir / "a");

    provider.commitFolder(dir / "real/new");
    EXPECT_EQ(provider.folderURL(), dir / "real/new");
    EXPECT_EQ(store->loadDataDir(), dir / "real/new");
}

TEST(SiteOrigin, OriginsAndTheRunTimeOverride)
{
    // An empty origin marks a refused URL. Otherwise host letters become lower case, user name and
    // path go, and a port is dropped when it is the default of its scheme: 443 for https, 80 for
    // http.
    const struct {
        const char *url, *origin;
    } cases[] = {
        {"https://murvane.app", "https://murvane.app"},
        {"https://Murvane.App:443/path?q", "https://murvane.app"},
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"https://user@site.example:8443/x", "https://site.example:8443"},
        {"http://[::1]:80/", "http://[::1]"},
        {"ftp://site.example", ""},
        {"nonsense", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SiteOrigin::originOf(c.url), c.origin);
    }
    {
        // The override passes through the same reduction, so its path /app is lost.
        ScopedEnv env("MURVANE_SITE_URL", "http://127.0.0.1:4000/app");
        EXPECT_EQ(SiteOrigin::current(), "http://127.0.0.1:4000");
    }
    {
        // Plain http is taken only for a loopback host.
        ScopedEnv env("MURVANE_SITE_URL", "http://evil.example");
        EXPECT_EQ(SiteOrigin::current(), SiteOrigin::originOf(MURVANE_BUILD_SITE_URL));
    }
    {
        ScopedEnv env("MURVANE_SITE_URL", nullptr);
        EXPECT_EQ(SiteOrigin::current(), SiteOrigin::originOf(MURVANE_BUILD_SITE_URL));
    }
}

TEST(SiteOrigin, PlainHttpOnlyForHostsThatAreLoopbackAddresses)
{
    const std::string fallback = SiteOrigin::originOf(MURVANE_BUILD_SITE_URL);
    const struct {
        const char *url;
        // Tells whether current() takes the URL as override or falls back to the build's URL. The
        // host must be a loopback address as a whole: beginning with "127." is not enough.
        bool taken;
    } cases[] = {
        {"http://127.0.0.1:4000", true},
        {"http://127.1.2.3:4000", true},
        {"http://localhost:4000", true},
        {"http://[::1]:4000", true},
        {"http://[::ffff:127.0.0.1]:4000", true},
        {"http://127.0.0.1.evil.example", false},
        {"http://127.evil.example", false},
        {"http://1270.0.0.1", false},
        {"http://[::2]:4000", false},
        {"http://128.0.0.1", false},
        {"https://127.0.0.1.evil.example", true}, // https may name any host
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        ScopedEnv env("MURVANE_SITE_URL", c.url);
        EXPECT_EQ(SiteOrigin::current(), c.taken ? SiteOrigin::originOf(c.url) : fallback);
    }
}
