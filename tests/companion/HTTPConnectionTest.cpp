/*
 * Drives HTTPConnection with scripted input from a MemoryTransport and compares the parsed heads,
 * body pieces and written responses with exact expectations. A request is read in a fixed order:
 * readHead takes the head, makeBody uses it to choose the framing, and next or drain then consumes
 * the body through the same connection. Responses go the other way through write, and the
 * transport records each send as one message, so tests can see how the output was split. File
 * responses are also checked for closing their descriptor, and one test repeats the streaming over
 * a real socket pair.
 */
#include "HTTPConnection.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::MemoryTransport;

namespace {

// Copy of what an HTTPError carried, kept so that it can be compared after the catch block has
// ended.
struct Failure {
    int64_t status;
    std::string message;
};

// Gives nullopt both when a head was parsed and when the input ended before a request began,
// because readHead reports that second case without throwing.
std::optional<Failure> headFailure(const std::string &input)
{
    MemoryTransport transport(input);
    HTTPConnection connection(transport);
    try {
        connection.readHead();
    } catch (const HTTPError &error) {
        return Failure{error.status, error.message};
    }
    return std::nullopt;
}

// Reads a whole body; answers the piece sizes and the bytes, or the failure.
struct BodyRead {
    // Sizes in the order next() returned them, for checking the limit on a single piece.
    std::vector<size_t> pieces;
    // Keeps what was delivered before a failure, so a cut body shows both its bytes and its error.
    std::string bytes;
    std::optional<Failure> failure;
};

// The input must hold a complete head, since the result of readHead is used without a test. The
// read sizes go to the transport and vary how much arrives at a time.
BodyRead readBody(const std::string &input, std::vector<size_t> readSizes = {})
{
    MemoryTransport transport(input, std::move(readSizes));
    HTTPConnection connection(transport);
    BodyRead result;
    try {
        const auto head = connection.readHead();
        RequestBody body = connection.makeBody(*head);
        while (auto piece = body.next()) {
            // Nullopt is the end signal, so an empty piece would be a wasted turn that a caller
            // could mistake for the end.
            EXPECT_FALSE(piece->empty());
            result.pieces.push_back(piece->size());
            result.bytes.append(piece->begin(), piece->end());
        }
        EXPECT_FALSE(body.next().has_value()) << "nil stays nil";
    } catch (const HTTPError &error) {
        result.failure = Failure{error.status, error.message};
    }
    return result;
}

} // namespace

// The two leading line breaks are skipped rather than taken for an empty request line. The read
// may fetch more than the head, and those extra bytes must remain in the connection.
TEST(HTTPConnection, ParsesAHeadAfterStrayLineBreaks)
{
    MemoryTransport transport("\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\nNEXT");
    HTTPConnection connection(transport);
    const auto head = connection.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->target, "/");
    EXPECT_EQ(head->version, "HTTP/1.1");
    EXPECT_EQ(head->headers, (std::map<std::string, std::string>{{"host", "a"}}));
    EXPECT_EQ(connection.buffered(), 4u) << "bytes after the head stay for the next request";
}

// The method is turned to upper case and runs of spaces between the parts of a request line count
// as one. Header names are trimmed and put in lower case, keeping spaces within them, and a
// repeated header is joined with a comma and a space.
TEST(HTTPConnection, ParsesRequestLinesAndHeaders)
{
    MemoryTransport transport("get /x?a=1 HTTP/1.0\r\nX-A: 1\r\nX-A: 2\r\n  Spaced Name  :   v  \r\n\r\n"
                              "GET  /two   HTTP/1.1\r\n\r\n");
    HTTPConnection connection(transport);
    const auto first = connection.readHead();
    EXPECT_EQ(first->method, "GET");
    EXPECT_EQ(first->version, "HTTP/1.0");
    EXPECT_EQ(first->headers.at("x-a"), "1, 2");
    EXPECT_EQ(first->headers.at("spaced name"), "v");
    const auto second = connection.readHead();
    EXPECT_EQ(second->target, "/two");
    // Input that ends between two requests is a normal close, so the answer is nullopt and not an
    // error.
    EXPECT_EQ(connection.readHead(), std::nullopt);
}

TEST(HTTPConnection, ReportsBrokenHeads)
{
    const struct {
        const char *name;
        std::string input;
        // Nullopt means that readHead must not throw.
        std::optional<int64_t> status;
        const char *message;
    } cases[] = {
        {"four parts", "GET / HTTP/1.1 extra\r\n\r\n", 400, "Bad request line"},
        {"not http", "GET / FTP/1.0\r\n\r\n", 400, "Bad request line"},
        {"no version", "GET /\r\n\r\n", 400, "Bad request line"},
        {"header without colon", "GET / HTTP/1.1\r\nnocolon\r\n\r\n", 400, "Bad header"},
        {"too large", std::string(70000, 'a'), 431, "Header too large"},
        {"truncated", "GET / HT", 400, "Truncated request"},
        {"closed at once", "", std::nullopt, ""},
        {"only line breaks", "\r\n", std::nullopt, ""},
    };
    // The 70000 letters have no line end, yet they give 431 and not "Truncated request": the size
    // limit strikes before the end of input matters. Skipped line breaks count as nothing
    // received, so "\r\n" alone is a quiet close.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = headFailure(c.input);
        // Stops the test on a mismatch, because the status is dereferenced below.
        ASSERT_EQ(failure.has_value(), c.status.has_value());
        if (failure) {
            EXPECT_EQ(failure->status, *c.status);
            EXPECT_EQ(failure->message, c.message);
        }
    }
    // A large head that arrives with its end is parsed whatever its size.
    const std::string big = "GET / HTTP/1.1\r\nX: " + std::string(100000, 'v') + "\r\n\r\n";
    EXPECT_FALSE(headFailure(big).has_value());
}

// A lone 0xE9 is not valid UTF-8, so the head is read as Latin-1 and converted: 0xE9 is U+00E9,
// which UTF-8 writes as C3 A9. In the same way 0xFF becomes C3 BF.
TEST(HTTPConnection, InvalidUtf8HeadsDecodeAsLatin1)
{
    MemoryTransport transport("GET /\xe9 HTTP/1.1\r\nX: \xff\r\n\r\n");
    HTTPConnection connection(transport);
    const auto head = connection.readHead();
    EXPECT_EQ(head->target, "/\xc3\xa9");
    EXPECT_EQ(head->headers.at("x"), "\xc3\xbf");
}

// Path and query come from the target alone, so no connection is needed. The first of two equal
// names wins, a plus becomes a space, %41 becomes A, and the invalid %ZZ stays as it is. Nothing
// is asserted about the empty item or the one without a name.
TEST(HTTPRequestHead, DecodesQueryItemsButNotThePath)
{
    HTTPRequestHead head;
    head.target = "/files?a=1&a=2&b=x+y&c=%41&d=%ZZ&e&&=v";
    EXPECT_EQ(head.path(), "/files");
    const auto items = head.queryItems();
    EXPECT_EQ(items.at("a"), "1");
    EXPECT_EQ(items.at("b"), "x y");
    EXPECT_EQ(items.at("c"), "A");
    EXPECT_EQ(items.at("d"), "%ZZ");
    EXPECT_EQ(items.at("e"), "");
    // The path keeps its escapes, so a caller that wants a file name has to decode it. A target
    // without a question mark has no query items.
    head.target = "/a%20b";
    EXPECT_EQ(head.path(), "/a%20b");
    EXPECT_TRUE(head.queryItems().empty());
}

TEST(HTTPConnection, FramesBodies)
{
    const struct {
        const char *name;
        std::string input;
        // What must be delivered, including the bytes that come before a failure.
        std::string bytes;
        std::optional<std::string> failure;
    } cases[] = {
        {"fixed", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "hello", std::nullopt},
        {"plus sign", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhelloEXTRA", "hello", std::nullopt},
        {"truncated", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel", "hel", "Truncated body"},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nWiki\r\n0\r\nT: x\r\n\r\n", "Wiki",
         std::nullopt},
        {"chunked wins", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 10\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "abc", std::nullopt},
        {"two chunks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n2\r\nab\r\n0\r\n\r\n",
         "0123456789ab", std::nullopt},
        {"bad size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "", "Bad chunk size"},
        {"empty size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", "", "Bad chunk size"},
        {"negative size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n", "", "Bad chunk size"},
        {"long size line", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(9000, '1'), "", "Bad chunk"},
        {"cut in chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", "abc", "Truncated body"},
        {"cut in size line", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n9", "", "Truncated body"},
        {"no body", "GET / HTTP/1.1\r\n\r\n", "", std::nullopt},
    };
    // Chunk sizes are hexadecimal, so "A" announces ten bytes. An extension after the semicolon
    // and the trailer lines are passed over. When chunked is among the transfer encodings it
    // decides the framing: the Content-Length of 10 is ignored and the body is the three bytes
    // abc. The 9000 digits without a line end fail on the length of the line, hence "Bad chunk"
    // and not "Bad chunk size".
    for (const auto &c : cases) {
        // Small reads split line ends, size lines and data at many different places, and the
        // outcome must not depend on where a read stops.
        for (size_t readSize : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(std::string(c.name) + " in reads of " + std::to_string(readSize));
            const BodyRead read = readBody(c.input, {readSize});
            EXPECT_EQ(read.bytes, c.bytes);
            EXPECT_EQ(read.failure.has_value(), c.failure.has_value());
            // The check above lets the test go on after a mismatch, so both values are tested
            // before they are dereferenced.
            if (read.failure && c.failure) {
                EXPECT_EQ(read.failure->status, 400);
                EXPECT_EQ(read.failure->message, *c.failure);
            }
        }
    }
}

// A header that is present but empty is refused, while a missing one means no body. The twenty
// nines exceed even an unsigned 64-bit number, and "1 2" shows that a number followed by something
// else is not cut short to 1.
TEST(HTTPConnection, RefusesBadContentLengths)
{
    for (const char *value : {"abc", "-1", "", "99999999999999999999", "1 2"}) {
        SCOPED_TRACE(value);
        MemoryTransport transport(std::string("POST / HTTP/1.1\r\nContent-Length: ") + value + "\r\n\r\n");
        HTTPConnection connection(transport);
        const auto head = connection.readHead();
        try {
            // The refusal comes from makeBody itself, before a piece of the body is asked for.
            connection.makeBody(*head);
            ADD_FAILURE() << "accepted";
        } catch (const HTTPError &error) {
            EXPECT_EQ(error.status, 400);
            EXPECT_EQ(error.message, "Bad Content-Length");
        }
    }
}

// One piece holds at most 262144 bytes, so 600000 bytes need at least three. Both framings must
// keep this bound, whatever length the peer announces.
TEST(HTTPConnection, HandsOutLargeBodiesInBoundedPieces)
{
    const std::string payload = testsupport::bytePattern(600000, 1);
    const BodyRead fixed = readBody("POST / HTTP/1.1\r\nContent-Length: 600000\r\n\r\n" + payload);
    // Compared inside EXPECT_TRUE so that a failure does not print both 600000-byte strings.
    EXPECT_TRUE(fixed.bytes == payload);
    for (size_t piece : fixed.pieces) EXPECT_LE(piece, 262144u);

    std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    // Writes the size in hexadecimal: 600000 becomes 927c0. The whole payload is one chunk, so the
    // reader has to split a chunk that is larger than a piece.
    std::snprintf(size, sizeof size, "%zx\r\n", payload.size());
    chunked += size + payload + "\r\n0\r\n\r\n";
    const BodyRead read = readBody(chunked);
    EXPECT_TRUE(read.bytes == payload);
    for (size_t piece : read.pieces) EXPECT_LE(piece, 262144u);
}

// drain reports whether the rest of the body could be consumed within the limit.
TEST(HTTPConnection, DrainObeysItsLimit)
{
    {
        MemoryTransport transport("POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n01234567890");
        HTTPConnection connection(transport);
        RequestBody body = connection.makeBody(*connection.readHead());
        // The length of 11 is known from the head, so drain can refuse without reading, and the
        // bytes that arrived with the head stay buffered.
        EXPECT_FALSE(body.drain(10));
        EXPECT_EQ(connection.buffered(), 11u) << "nothing was read";
    }
    {
        MemoryTransport transport("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n");
        HTTPConnection connection(transport);
        RequestBody body = connection.makeBody(*connection.readHead());
        // The framed body takes 15 bytes on the wire but carries 5, so the limit of 10 counts body
        // bytes and not the framing.
        EXPECT_TRUE(body.drain(10));
        EXPECT_TRUE(body.finished());
    }
    {
        MemoryTransport transport("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n01234567890\r\n0\r\n\r\n");
        HTTPConnection connection(transport);
        RequestBody body = connection.makeBody(*connection.readHead());
        // Here the size is known once the chunk line has been read: b is 11, one more than
        // allowed.
        EXPECT_FALSE(body.drain(10));
    }
}

// Positions count from the start of the text, not from the search start: "abc" sought from 1 is
// found at 3. For "abcd" the match begun at 0 breaks at the fourth letter and the search must go
// on. A start at 7, the length of the text, leaves nothing to look at.
TEST(HTTPConnection, FindsPatterns)
{
    const std::string hay = "abcabcd";
    const auto find = [&](const std::string &pattern, size_t from) {
        return HTTPConnection::find(reinterpret_cast<const uint8_t *>(hay.data()), hay.size(),
                                    reinterpret_cast<const uint8_t *>(pattern.data()), pattern.size(), from);
    };
    EXPECT_EQ(find("abcd", 0), 3u);
    EXPECT_EQ(find("abc", 1), 3u);
    EXPECT_EQ(find("x", 0), std::nullopt);
    EXPECT_EQ(find("abc", 7), std::nullopt);
}

TEST(Transport, LoopbackAddresses)
{
    // Builds a zeroed address with its family set, since the family says which layout the storage
    // holds.
    const auto v4 = [](const char *text) {
        sockaddr_storage storage{};
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        inet_pton(AF_INET, text, &a->sin_addr);
        return storage;
    };
    const auto v6 = [](const char *text) {
        sockaddr_storage storage{};
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a->sin6_addr);
        return storage;
    };
    EXPECT_TRUE(isLoopbackAddress(v4("127.0.0.1")));
    EXPECT_FALSE(isLoopbackAddress(v4("127.0.0.2")));
    EXPECT_FALSE(isLoopbackAddress(v4("10.0.0.1")));
    EXPECT_TRUE(isLoopbackAddress(v6("::1")));
    EXPECT_TRUE(isLoopbackAddress(v6("::ffff:127.0.0.1")));
    EXPECT_FALSE(isLoopbackAddress(v6("::ffff:127.0.0.2")));
    // A zeroed address has no IP family and must not pass as loopback.
    EXPECT_FALSE(isLoopbackAddress(sockaddr_storage{}));
}

// ---- the response writer ----

namespace {

// The transport belongs to the caller, so the single messages can still be examined after the
// connection is gone.
std::string writeResponse(HTTPResponse &response, const std::string &method, bool keepAlive, MemoryTransport &transport)
{
    HTTPConnection connection(transport);
    connection.write(response, method, keepAlive);
    return transport.sent();
}

// Returns the bare descriptor. The tests hand it to a FileHandle and keep the number to ask later
// whether it was closed.
int openFileWith(const std::string &path, const std::string &content)
{
    testsupport::writeFile(path, content);
    return ::open(path.c_str(), O_RDONLY);
}

// F_GETFD fails on a number that is not open. The answer holds only until another open reuses the
// number, so ask before opening the next file.
bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1; }

} // namespace

TEST(HTTPResponseWriter, WritesHeadAndDataInOneSend)
{
    // The response brings its own content-length of 99. The writer drops it despite the different
    // case and announces the real 5 bytes after the other headers.
    HTTPResponse response{200, {{"A", "1"}, {"B", "2"}, {"content-length", "99"}}, ResponseBody::bytes("hello")};
    MemoryTransport transport("");
    const std::string sent = writeResponse(response, "GET", true, transport);
    EXPECT_EQ(sent, "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nhello");
    EXPECT_EQ(transport.messages.size(), 1u);

    // An empty body still announces its zero length, which tells the client not to wait for one.
    HTTPResponse notFound{404, {}, ResponseBody::empty()};
    MemoryTransport other("");
    EXPECT_EQ(writeResponse(notFound, "GET", false, other),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// 201 and 405 share the phrase OK, and 502 uses that of 500, so the number and not the phrase
// identifies a status.
TEST(HTTPResponseWriter, ReasonPhrases)
{
    const std::pair<int, const char *> cases[] = {{201, "OK"},  {500, "Internal Server Error"}, {502, "Internal Server Error"},
                                                  {431, "Request Header Fields Too Large"}, {405, "OK"}, {416, "Range Not Satisfiable"},
                                                  {100, "Continue"}};
    for (const auto &[status, reason] : cases) EXPECT_STREQ(HTTPConnection::reason(status), reason) << status;
}

TEST(HTTPResponseWriter, HeadAnnouncesTheLengthAndSendsNoBody)
{
    testsupport::TempDir dir;
    HTTPResponse data{200, {}, ResponseBody::bytes("0123456789")};
    MemoryTransport transport("");
    EXPECT_EQ(writeResponse(data, "HEAD", true, transport),
              "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: keep-alive\r\n\r\n");

    const int fd = openFileWith(dir / "f", "abcdefghij");
    // The range starts at 2 and is 5 long, so HEAD must announce 5 and not the file's 10 bytes.
    // The descriptor is released although nothing is read from it.
    HTTPResponse file{200, {}, ResponseBody::file(FileHandle(fd), 2, 5)};
    MemoryTransport fileTransport("");
    EXPECT_EQ(writeResponse(file, "HEAD", false, fileTransport),
              "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(isClosed(fd));
}

// The head goes out as its own message before a file body. The rest follows in pieces of at most
// 262144 bytes: 600000 is two full pieces, 524288 bytes together, and a last one of 75712.
TEST(HTTPResponseWriter, StreamsFileRangesInPieces)
{
    testsupport::TempDir dir;
    const std::string content = testsupport::bytePattern(700000, 3);
    const int fd = openFileWith(dir / "f", content);
    HTTPResponse response{200, {}, ResponseBody::file(FileHandle(fd), 100, 600000)};
    MemoryTransport transport("");
    writeResponse(response, "GET", true, transport);
    // Stops here on a wrong count, because the messages are indexed below.
    ASSERT_EQ(transport.messages.size(), 4u);
    EXPECT_EQ(transport.messages[1].size(), 262144u);
    EXPECT_EQ(transport.messages[2].size(), 262144u);
    EXPECT_EQ(transport.messages[3].size(), 75712u);
    EXPECT_TRUE(transport.messages[1] + transport.messages[2] + transport.messages[3] == content.substr(100, 600000));
    EXPECT_TRUE(isClosed(fd));

    // A range of no bytes sends the head alone and must still close the file.
    const int empty = openFileWith(dir / "g", "abc");
    HTTPResponse none{200, {}, ResponseBody::file(FileHandle(empty), 0, 0)};
    MemoryTransport noneTransport("");
    writeResponse(none, "GET", true, noneTransport);
    EXPECT_EQ(noneTransport.messages.size(), 1u);
    EXPECT_TRUE(isClosed(empty));
}

// The file has 199900 bytes after offset 100, but 600000 are announced. By the time this shows,
// the head is already sent, so the failure can reach the caller only as an exception.
TEST(HTTPResponseWriter, AFileThatShrankFailsAndIsClosed)
{
    testsupport::TempDir dir;
    const int fd = openFileWith(dir / "f", testsupport::bytePattern(200000, 4));
    HTTPResponse response{200, {}, ResponseBody::file(FileHandle(fd), 100, 600000)};
    MemoryTransport transport("");
    HTTPConnection connection(transport);
    try {
        connection.write(response, "GET", true);
        ADD_FAILURE() << "no failure";
    } catch (const HTTPError &error) {
        EXPECT_EQ(error.status, 500);
        EXPECT_EQ(error.message, "File shrank while streaming");
    }
    // Leaving out the head, what the file did hold was sent before the failure.
    EXPECT_EQ(transport.sent().size() - transport.messages[0].size(), 199900u);
    // The response is still alive at this point, so it was the failed write that let go of the
    // file.
    EXPECT_TRUE(isClosed(fd));
}

TEST(HTTPResponseWriter, StreamsFilesOverARealSocket)
{
    testsupport::TempDir dir;
    const std::string content = testsupport::bytePattern(1000000, 5);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int fd = openFileWith(dir / "f", content);
    std::string received;
    // The response may be larger than the socket's buffer, so another thread has to read while it
    // is written. Otherwise the write could block for good.
    std::thread reader([&] {
        char chunk[65536];
        ssize_t got;
        while ((got = ::read(pair[1], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<size_t>(got));
    });
    {
        // Once the response is out, the writing side is shut down. That gives the reader its end
        // of input; without it the join below would not return.
        SocketTransport transport(pair[0]);
        HTTPConnection connection(transport);
        HTTPResponse response{206, {}, ResponseBody::file(FileHandle(fd), 10, content.size() - 10)};
        connection.write(response, "GET", false);
        ::shutdown(pair[0], SHUT_WR);
    }
    // The reader fills the string without a lock, so it must have finished before the string is
    // examined.
    reader.join();
    ::close(pair[0]);
    ::close(pair[1]);
    const auto bodyStart = received.find("\r\n\r\n") + 4;
    EXPECT_TRUE(received.substr(bodyStart) == content.substr(10));
    EXPECT_NE(received.find("Content-Length: 999990\r\n"), std::string::npos);
}

// What a connection holds grows with what arrives and is given back once a large request is done.
TEST(HTTPConnectionMemory, BuffersGrowWithWhatArrives)
{
    {
        const std::string head = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
        MemoryTransport transport(head, {1});
        HTTPConnection connection(transport);
        ASSERT_TRUE(connection.readHead());
        EXPECT_LE(connection.bufferCapacity(), 2 * HTTPConnection::kFirstReceiveSize)
            << "a trickling peer costs a small area, not a whole receive size";
    }
    {
        const std::string big = "GET /a HTTP/1.1\r\nX: " + std::string(60000, 'a') + "\r\n\r\n";
        const std::string small = "GET /b HTTP/1.1\r\n\r\n";
        // The read sizes make the large head arrive by itself and the small one in a read of its
        // own.
        MemoryTransport transport(big + small, {big.size(), small.size()});
        HTTPConnection connection(transport);
        ASSERT_EQ(connection.readHead()->target, "/a");
        // The buffer is measured after the second head, by which time the memory for the first
        // must have been given back.
        ASSERT_EQ(connection.readHead()->target, "/b");
        EXPECT_LE(connection.bufferCapacity(), HTTPConnection::kIdleBufferLimit)
            << "an idle connection keeps what a large head made it hold";
    }
    {
        // A body from a peer that sends little at a time comes in small pieces.
        const std::string request = "POST /x HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b');
        MemoryTransport transport(request, {50});
        HTTPConnection connection(transport);
        const auto head = connection.readHead();
        RequestBody body = connection.makeBody(*head);
        size_t total = 0;
        while (auto piece = body.next()) {
            // Capacity is what the piece really occupies; checking its size alone would miss a
            // large area allocated for 50 bytes.
            EXPECT_LE(piece->capacity(), 2 * HTTPConnection::kFirstReceiveSize);
            total += piece->size();
        }
        EXPECT_EQ(total, 1000u);
    }
}
