#include "CompanionServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <unistd.h>

using testsupport::TempDir;

namespace {

// What the product web site's page does: pair, list the files, play one through an audio element
// from the stream route with the token as a query item, and report back to its own origin.
const char kSitePage[] = R"(<!doctype html><html><body><script>
const api = 'API';
async function run() {
  const out = {};
  try {
    const pair = await (await fetch(api + '/pair')).json();
    out.paired = typeof pair.token === 'string' && pair.token.length === 64;
    const list = await (await fetch(api + '/files', {headers: {Authorization: 'Bearer ' + pair.token}})).json();
    out.files = list.files.map(f => f.filename);
    const audio = document.createElement('audio');
    document.body.appendChild(audio);
    audio.src = api + '/files/' + encodeURIComponent('Sets/tone.wav') + '/stream?token=' + pair.token;
    await new Promise((resolve, reject) => {
      audio.addEventListener('timeupdate', () => { if (audio.currentTime > 0.2) resolve(); });
      audio.addEventListener('error', () => reject(new Error('media error ' + (audio.error && audio.error.code))));
      audio.play().catch(reject);
    });
    out.duration = audio.duration;
    out.played = audio.currentTime;
  } catch (e) {
    out.error = String(e);
  }
  await fetch('/result', {method: 'POST', body: JSON.stringify(out)});
}
run();
</script></body></html>)";

// A page of another origin tries to read the companion's answers.
const char kOtherPage[] = R"(<!doctype html><html><body><script>
const api = 'API';
async function attempt(path) {
  try { const r = await fetch(api + path); return 'read:' + (await r.text()); }
  catch (e) { return 'blocked:' + e.name; }
}
async function run() {
  const out = {health: await attempt('/health'), pair: await attempt('/pair')};
  await fetch('/result', {method: 'POST', body: JSON.stringify(out)});
}
run();
</script></body></html>)";

// Replaces only the first "API", which in both pages is the constant at the top of the script. In
// a page without it, find() returns npos and replace() throws std::out_of_range.
std::string withApi(std::string page, const std::string &api)
{
    page.replace(page.find("API"), 3, api);
    return page;
}

class BrowserFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::access("/usr/bin/chromium", X_OK), 0) << "chromium is part of the test packages";
        const char *old = std::getenv("MURVANE_SITE_URL");
        // A null must leave savedSiteUrl empty, so that TearDown unsets the variable instead of
        // setting it.
        if (old) savedSiteUrl = old;
        // The server under test learns the site's origin the way the application does.
        ::setenv("MURVANE_SITE_URL", site.origin().c_str(), 1);

        ::mkdir((music / "Sets").c_str(), 0755);
        testsupport::writeFile(music / "Sets/tone.wav", testsupport::sineWav(3.0, 440));
        testsupport::writeFile(music / "b.mp3", "not really audio");
        auto store = std::make_shared<InMemoryCompanionStore>(std::nullopt, std::nullopt);
        auto folders = std::make_shared<PathFolderProvider>(music.path(), nullptr);
        server = std::make_unique<CompanionServer>(0, store, folders, "0.3.0", true);
        server->start();
        // The server was given port 0, so the address takes the port from status() after start().
        api = "http://127.0.0.1:" + std::to_string(server->status().port);
    }

    void TearDown() override
    {
        if (savedSiteUrl)
            ::setenv("MURVANE_SITE_URL", savedSiteUrl->c_str(), 1);
        else
            ::unsetenv("MURVANE_SITE_URL");
    }

    // Opens the page in headless Chromium and waits (bounded) for the page's report.
    std::optional<nlohmann::json> visit(testsupport::StandInSite &from, const std::string &path)
    {
        // Declared before the browser and so destroyed after it. The browser's log lies in here
        // too, so it has to be read before visit() returns.
        TempDir profile;
        std::vector<std::string> argv = {"/usr/bin/chromium", "--headless", "--disable-gpu", "--disable-background-networking",
                                         "--disable-component-update", "--disable-sync", "--no-first-run",
                                         "--autoplay-policy=no-user-gesture-required", "--mute-audio",
                                         "--user-data-dir=" + profile.path()};
        // Chromium refuses to start as root with its sandbox on.
        if (::geteuid() == 0) argv.push_back("--no-sandbox");
        argv.push_back(from.origin() + path);
        // Reports add up on a site, so a new one shows as a higher count: with 1 already there,
        // the wait needs 2.
        const size_t before = from.results().size();
        testsupport::BackgroundProcess browser(argv, profile / "chromium.log");
        EXPECT_TRUE(browser.started());
        const bool reported = testsupport::waitFor([&] { return from.results().size() > before || !browser.running(); },
                                                   std::chrono::seconds(90));
        browser.stop();
        // The wait also ends when the browser exits, so a true result alone does not prove that a
        // report came; the count does.
        if (!reported || from.results().size() <= before) {
            ADD_FAILURE() << "no report from the page; chromium said:\n" << testsupport::readFile(profile / "chromium.log");
            return std::nullopt;
        }
        return nlohmann::json::parse(from.results().back(), nullptr, false);
    }

    // Members are destroyed in reverse order, so the server goes before the sites and the music
    // folder.
    TempDir music;
    testsupport::StandInSite site;
    testsupport::StandInSite otherSite;
    std::unique_ptr<CompanionServer> server;
    std::string api;
    std::optional<std::string> savedSiteUrl;
};

} // namespace

TEST_F(BrowserFixture, ThePageOfAnotherOriginCannotReadTheCompanion)
{
    otherSite.page("/other.html", withApi(kOtherPage, api));
    const auto report = visit(otherSite, "/other.html");
    ASSERT_TRUE(report);
    // The page reports "read:" and the body if it gets the answer; a fetch that the browser blocks
    // rejects with a TypeError.
    EXPECT_EQ((*report)["health"], "blocked:TypeError") << report->dump();
    EXPECT_EQ((*report)["pair"], "blocked:TypeError") << report->dump();
    EXPECT_TRUE(server->status().pairWindowOpen) << "a foreign page does not use up the pairing window";
}

TEST_F(BrowserFixture, TheSitePairsListsAndPlaysAFile)
{
    site.page("/site.html", withApi(kSitePage, api));
    const auto report = visit(site, "/site.html");
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->contains("error")) << report->dump();
    EXPECT_EQ((*report)["paired"], true);
    // JSON arrays compare element by element, so the order of the list is checked as well as the
    // names.
    EXPECT_EQ((*report)["files"], (nlohmann::json{"Sets/tone.wav", "b.mp3"}));
    EXPECT_NEAR((*report)["duration"].get<double>(), 3.0, 0.05);
    // The page waits until currentTime has passed 0.2 before it reports, so this shows that
    // playback moved on, not just that the file loaded.
    EXPECT_GT((*report)["played"].get<double>(), 0.2);
    EXPECT_TRUE(server->status().paired);
    EXPECT_FALSE(server->status().pairWindowOpen) << "one pairing per window";
}
