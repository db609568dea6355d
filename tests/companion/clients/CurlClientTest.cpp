/*
 * Runs the curl program against a live server and checks what a real client gets back from
 * downloads, kept-alive connections, uploads, moves and deletes. Each test has its own server over
 * an empty temporary music folder, and sends its requests through one helper that collects curl's
 * output. The answers are then compared with the expected text, and the files on disk with the
 * expected bytes. Where -o takes the body away, standard output is left for headers and the text
 * that -w prints. Later steps of a test can depend on files that earlier steps left behind.
 */
#include "CompanionServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

using testsupport::TempDir;

namespace {

// A real server on a free loopback port, driven by the curl program.
class CurlFixture : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, so the real number is known only after start.
    // That is why the base address is put together last.
    void SetUp() override
    {
        ASSERT_EQ(::access("/usr/bin/curl", X_OK), 0) << "curl is part of the test packages";
        auto store = std::make_shared<InMemoryCompanionStore>(std::nullopt, std::nullopt);
        folders = std::make_shared<PathFolderProvider>(music.path(), nullptr);
        CompanionServer::Options options;
        options.siteOrigin = "http://127.0.0.1:1";
        server = std::make_unique<CompanionServer>(0, store, folders, "0.3.0", false, options);
        server->start();
        port = server->status().port;
        base = "http://127.0.0.1:" + std::to_string(port);
        auth = "Authorization: Bearer " + server->token();
    }

    testsupport::RunResult curl(std::vector<std::string> args)
    {
        // The 60 seconds for a transfer are shorter than the 90 given to the whole run, so a
        // single stuck request ends with curl's own error text instead of being killed without
        // one.
        args.insert(args.begin(), {"curl", "--silent", "--show-error", "--max-time", "60"});
        return testsupport::run(args, std::chrono::seconds(90));
    }

    // Members are destroyed in reverse order, so the server goes before the folders it works on.
    TempDir music;
    TempDir work;
    std::shared_ptr<PathFolderProvider> folders;
    std::unique_ptr<CompanionServer> server;
    uint16_t port = 0;
    std::string base, auth;
};

} // namespace

TEST_F(CurlFixture, StreamsWholeFilesAndRanges)
{
    // The odd 17 bytes keep the size, 3145745, off any round block size, so the last piece of the
    // transfer is a partial one.
    const std::string content = testsupport::bytePattern(3 * 1024 * 1024 + 17, 11);
    testsupport::writeFile(music / "mix.flac", content);
    const std::string url = base + "/files/mix.flac/stream";

    const auto whole = curl({"-H", auth, "-o", work / "whole", "-w", "%{http_code} %{content_type}", url});
    EXPECT_EQ(whole.out, "200 audio/flac") << whole.err;
    EXPECT_TRUE(testsupport::readFile(work / "whole") == content);

    // Both ends of a range count, so 0-99 is 100 bytes. A leading minus asks for the last bytes:
    // -500 starts at 3145245. An end past the file is cut to the file, so the last case yields
    // 3144745 bytes, still with status 206.
    const struct {
        const char *range;
        size_t start, length;
    } ranges[] = {
        {"0-99", 0, 100},
        {"100-", 100, content.size() - 100},
        {"-500", content.size() - 500, 500},
        {"1000-99999999999", 1000, content.size() - 1000},
    };
    for (const auto &r : ranges) {
        SCOPED_TRACE(r.range);
        const auto part = curl({"-H", auth, "-r", r.range, "-o", work / "part", "-w", "%{http_code}", url});
        EXPECT_EQ(part.out, "206") << part.err;
        EXPECT_TRUE(testsupport::readFile(work / "part") == content.substr(r.start, r.length));
    }
    // The first offset past the end equals the size, as offsets count from zero, so this is the
    // smallest start that cannot be served. The headers go to standard output, followed by the
    // status from -w as the last three characters.
    const auto beyond = curl({"-H", auth, "-r", std::to_string(content.size()) + "-", "-o", "/dev/null", "-D", "-",
                              "-w", "%{http_code}", url});
    EXPECT_NE(beyond.out.find("Content-Range: bytes */" + std::to_string(content.size())), std::string::npos);
    EXPECT_EQ(beyond.out.substr(beyond.out.size() - 3), "416");

    // HEAD answers what GET would, without the body.
    const auto head = curl({"-I", "-H", auth, url});
    EXPECT_NE(head.out.find("HTTP/1.1 200 OK"), std::string::npos);
    EXPECT_NE(head.out.find("Content-Length: " + std::to_string(content.size())), std::string::npos);
    EXPECT_NE(head.out.find("Accept-Ranges: bytes"), std::string::npos);

    // The token as a query item, the way a media element asks.
    const auto query = curl({"-o", "/dev/null", "-w", "%{http_code}", url + "?token=" + server->token()});
    EXPECT_EQ(query.out, "200");
    const auto refused = curl({"-o", "/dev/null", "-w", "%{http_code}", url + "?token=wrong"});
    EXPECT_EQ(refused.out, "401");
}

TEST_F(CurlFixture, ReusesKeptAliveConnections)
{
    testsupport::writeFile(music / "a.mp3", "abc");
    // One curl process fetches three addresses in turn, which lets it keep the connection. The log
    // goes to standard error and the bodies to standard output, so the streamed file's "abc" comes
    // last.
    const auto both = curl({"-v", "-H", auth, base + "/files", base + "/health", base + "/files/a.mp3/stream"});
    EXPECT_NE(both.err.find("Re-using existing connection"), std::string::npos) << both.err;
    // The first and the last match are at the same place only if the text does not occur twice.
    EXPECT_EQ(both.err.find("Connected to 127.0.0.1"), both.err.rfind("Connected to 127.0.0.1")) << "one connection only";
    EXPECT_NE(both.out.find("\"status\":\"ok\""), std::string::npos);
    EXPECT_EQ(both.out.substr(both.out.size() - 3), "abc");
}

TEST_F(CurlFixture, UploadsWithContinueAndChunkedBodies)
{
    const std::string big = testsupport::bytePattern(5 * 1024 * 1024 + 3, 21);
    testsupport::writeFile(work / "big.mp3", big);
    // curl asks for "100 Continue" before sending a large form and waits for it.
    const auto expect = curl({"-v", "-H", auth, "-H", "Expect: 100-continue", "-F", "file=@" + (work / "big.mp3"), "-F",
                              "folder=Sets/Live", "-F", "mtime=2024-03-10T12:00:00Z", base + "/files/upload"});
    EXPECT_NE(expect.err.find("HTTP/1.1 100 Continue"), std::string::npos) << expect.err;
    const auto answer = nlohmann::json::parse(expect.out, nullptr, false);
    // The test never makes Sets/Live, so the upload has to create it. The answer names the file
    // relative to the music folder.
    EXPECT_EQ(answer["filename"], "Sets/Live/big.mp3") << expect.out;
    EXPECT_EQ(answer["size"], big.size());
    // Sent in whole seconds, the time comes back with milliseconds.
    EXPECT_EQ(answer["mtime"], "2024-03-10T12:00:00.000Z");
    EXPECT_TRUE(testsupport::readFile(music / "Sets/Live/big.mp3") == big);

    // With this header curl sends the form in chunks instead of announcing its length. No folder
    // is given, so the file lands at the top, where the name is still free.
    const auto chunked = curl({"-v", "-H", auth, "-H", "Transfer-Encoding: chunked", "-F", "file=@" + (work / "big.mp3"),
                               base + "/files/upload"});
    EXPECT_NE(chunked.err.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(chunked.out, nullptr, false)["filename"], "big.mp3") << chunked.out << chunked.err;
    EXPECT_TRUE(testsupport::readFile(music / "big.mp3") == big);

    // The same name again takes the next free name; nothing is replaced.
    const auto again = curl({"-H", auth, "-F", "file=@" + (work / "big.mp3"), base + "/files/upload"});
    EXPECT_EQ(nlohmann::json::parse(again.out, nullptr, false)["filename"], "big_1.mp3");

    // The explicit header replaces the one curl would write for a form, so the boundary is absent.
    const auto noBoundary = curl({"-H", auth, "-H", "Content-Type: multipart/form-data", "--data-binary", "x",
                                  "-w", " %{http_code}", base + "/files/upload"});
    EXPECT_EQ(noBoundary.out, R"({"error":"Bad multipart"} 400)");
}

TEST_F(CurlFixture, MovesAndDeletes)
{
    testsupport::writeFile(music / "a.mp3", "abc");
    // The data option turns the request into a POST. Crates does not exist before the move.
    const auto moved = curl({"-H", auth, "-H", "Content-Type: application/json", "--data", R"({"to": "Crates/b.mp3"})",
                             base + "/files/a.mp3/move"});
    EXPECT_EQ(nlohmann::json::parse(moved.out), (nlohmann::json{{"from", "a.mp3"}, {"to", "Crates/b.mp3"}}));
    // The slash is escaped so that the nested name stays a single segment of the address.
    const auto deleted = curl({"-H", auth, "-X", "DELETE", base + "/files/Crates%2Fb.mp3"});
    EXPECT_EQ(nlohmann::json::parse(deleted.out), (nlohmann::json{{"deleted", "Crates/b.mp3"}}));
    EXPECT_FALSE(testsupport::exists(music / "Crates/b.mp3"));
}
