/*
 * Feeds multipart forms through a real HTTPConnection and RequestBody into Multipart::parse and
 * checks the fields, the file written to disk and the errors. The parser streams the file part to
 * a path chosen by the caller and returns the text fields, the file name and the size. The helper
 * functions build parts and gather the outcome while the temporary directory still exists. The
 * boundary and parameter parsing that a caller needs beforehand is tested on its own.
 */
#include "Multipart.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <system_error>
#include <unistd.h>

using testsupport::MemoryTransport;
using testsupport::TempDir;

namespace {

// Either the result or the failure is set. What was on disk is recorded beside them, because a
// failed parse may leave a file too.
struct Outcome {
    std::optional<MultipartResult> result;
    std::optional<std::string> failure;
    std::string written;
    bool fileExists = false;
};

// Content-Length matches the given body, even one cut short. The request itself is therefore
// complete, and a missing end is reported by the multipart parser and not by the body reader.
Outcome parseBody(const std::string &body, const std::string &boundary, std::vector<size_t> readSizes = {})
{
    TempDir dir;
    const std::string filePath = dir / "upload.part";
    MemoryTransport transport("POST /files/upload HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                              std::move(readSizes));
    HTTPConnection connection(transport);
    const auto head = connection.readHead();
    RequestBody requestBody = connection.makeBody(*head);
    Outcome outcome;
    try {
        outcome.result = Multipart::parse(requestBody, boundary, filePath);
    } catch (const HTTPError &error) {
        outcome.failure = error.message;
    }
    // The disk has to be looked at before returning, while the directory still exists.
    outcome.fileExists = testsupport::exists(filePath);
    outcome.written = testsupport::readFile(filePath);
    return outcome;
}

// The line break after the content belongs to the next delimiter and must not be counted as
// content.
std::string part(const std::string &boundary, const std::string &disposition, const std::string &content)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + content + "\r\n";
}

} // namespace

// The type and the word boundary match in either case, but the value keeps its own. Blanks around
// an unquoted value go, those within quotes stay, and an empty boundary counts as none.
TEST(Multipart, BoundaryFromContentType)
{
    const struct {
        std::optional<std::string> header;
        std::optional<std::string> expected;
    } cases[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"multipart/form-data; boundary=\"a b\"", "a b"},
        {"Multipart/Form-Data; BOUNDARY=AbC", "AbC"},
        {"multipart/form-data; charset=utf-8; boundary= x ", "x"},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
        {"multipart/form-data", std::nullopt},
        {"text/plain; boundary=abc", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header.value_or("(none)"));
        // A missing header is passed as a null pointer.
        EXPECT_EQ(Multipart::boundary(c.header ? &*c.header : nullptr), c.expected);
    }
}

// A search for name must not stop at the end of filename. Both \" and %22 stand for a quote inside
// a value, and a quote that is never closed takes the rest of the text.
TEST(Multipart, ParamReadsQuotedValues)
{
    EXPECT_EQ(Multipart::param("name", "form-data; filename=\"f.mp3\"; name=\"file\""), "file");
    EXPECT_EQ(Multipart::param("filename", "form-data; name=\"file\"; filename=\"f.mp3\""), "f.mp3");
    EXPECT_EQ(Multipart::param("filename", "form-data; filename=\"a\\\"b%22c\""), "a\"b\"c");
    EXPECT_EQ(Multipart::param("name", "form-data; NAME=\"x\""), "x");
    EXPECT_EQ(Multipart::param("name", "form-data; filename=\"x\""), std::nullopt);
    EXPECT_EQ(Multipart::param("name", "form-data; name=\"open"), "open");
    // The parameter is there with nothing in it, so the answer is an empty string and not nullopt.
    EXPECT_EQ(Multipart::param("name", "form-data; name=\""), "");
}

TEST(Multipart, WritesTheFilePartAndKeepsFields)
{
    // The tail begins like the delimiter "\r\n--XYZ" but departs from it after XY. Those bytes may
    // be held back while the match is open and must then still reach the file.
    const std::string content = testsupport::bytePattern(300000, 9) + "\r\n--XY-not-quite\r\n-";
    const std::string body = "preamble text\r\n" + part("XYZ", "name=\"folder\"", "Sets") +
                             part("XYZ", "filename=\"song.mp3\"; name=\"file\"", content) +
                             part("XYZ", "name=\"folder\"", "Second") + "--XYZ--\r\nepilogue";
    // Reads as small as one byte spread a delimiter over several reads, so a match has to carry on
    // from one read to the next.
    for (size_t readSize : {size_t(1), size_t(3), size_t(17), size_t(511), size_t(4096), size_t(262144)}) {
        SCOPED_TRACE(readSize);
        const Outcome outcome = parseBody(body, "XYZ", {readSize});
        ASSERT_TRUE(outcome.result) << outcome.failure.value_or("");
        EXPECT_EQ(outcome.result->fields.at("folder"), "Sets") << "the first value stays";
        EXPECT_EQ(outcome.result->filename, "song.mp3");
        EXPECT_EQ(outcome.result->size, static_cast<int64_t>(content.size()));
        EXPECT_TRUE(outcome.written == content) << "written " << outcome.written.size() << " bytes";
    }
}

// A form without a file part is valid and creates no file. Of several parts with a file name the
// first named file is stored; the others are dropped and do not turn up as fields either.
TEST(Multipart, EdgeCasesOfParts)
{
    {
        SCOPED_TRACE("no preamble, only a text field");
        const Outcome outcome = parseBody(part("b", "name=\"mtime\"", "2024") + "--b--", "b");
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.result->filename, std::nullopt);
        EXPECT_EQ(outcome.result->fields.at("mtime"), "2024");
        EXPECT_FALSE(outcome.fileExists);
    }
    {
        SCOPED_TRACE("two file parts");
        const Outcome outcome = parseBody(part("b", "name=\"file\"; filename=\"one\"", "first") +
                                              part("b", "name=\"file\"; filename=\"two\"", "second") +
                                              part("b", "name=\"other\"; filename=\"three\"", "third") + "--b--",
                                          "b");
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.result->filename, "one");
        EXPECT_EQ(outcome.written, "first");
        EXPECT_TRUE(outcome.result->fields.empty());
    }
    {
        SCOPED_TRACE("a part without headers is ignored");
        // The blank line follows the delimiter directly, so the part has no name under which its
        // content could be kept. Parsing goes on with the next part.
        const Outcome outcome = parseBody("--b\r\n\r\nignored\r\n" + part("b", "name=\"k\"", "v") + "--b--", "b");
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.result->fields, (std::map<std::string, std::string>{{"k", "v"}}));
    }
}

// The 60 bytes of the first case end inside its Content-Disposition line, before the content
// begins. The last two cases never finish a line or a header block, and their length gives "Bad
// multipart" before the end of input can be reported as a truncation.
TEST(Multipart, ReportsBrokenForms)
{
    const struct {
        const char *name;
        std::string body;
        const char *failure;
    } cases[] = {
        {"cut in the file part", part("b", "name=\"file\"; filename=\"f\"", "abcdef").substr(0, 60), "Truncated multipart body"},
        {"no delimiter at all", "just some bytes", "Truncated multipart body"},
        {"empty body", "", "Truncated multipart body"},
        {"long delimiter line", "--b" + std::string(2000, 'x'), "Bad multipart"},
        {"huge header block", "--b\r\nX: " + std::string(70000, 'h'), "Bad multipart"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = parseBody(c.body, "b");
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.failure, c.failure);
    }
    // What arrived of a cut-off file part is on disk for the caller to remove.
    const std::string cut = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n" +
                            std::string(5000, 'z');
    const Outcome outcome = parseBody(cut, "b");
    EXPECT_EQ(outcome.failure, "Truncated multipart body");
    EXPECT_TRUE(outcome.fileExists);
    // The check is loose on purpose of the rule it tests: most of the 5000 bytes must have
    // arrived, with room for a tail not yet written when the input ended.
    EXPECT_GT(outcome.written.size(), 4000u);
}

// The target name is already taken by a link to another file. Parsing must fail with a system
// error instead of following the link, which would replace the text "keep".
TEST(Multipart, NeverWritesThroughAnExistingNameOrLink)
{
    TempDir dir;
    const std::string victim = dir / "victim";
    testsupport::writeFile(victim, "keep");
    ::symlink(victim.c_str(), (dir / "upload.part").c_str());
    const std::string body = part("b", "name=\"file\"; filename=\"f\"", "evil") + "--b--";
    MemoryTransport transport("POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    HTTPConnection connection(transport);
    RequestBody requestBody = connection.makeBody(*connection.readHead());
    // This is not an HTTPError, so a caller that catches only that type will not see it.
    EXPECT_THROW(Multipart::parse(requestBody, "b", dir / "upload.part"), std::system_error);
    EXPECT_EQ(testsupport::readFile(victim), "keep");
}
