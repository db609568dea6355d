/*
 * Parses a multipart/form-data body as it streams in, writing the content of one file part to disk
 * and collecting the other named fields in memory. A state machine moves from the preamble to a
 * delimiter, then through a part's headers and content to the next delimiter, until the closing
 * one. Each phase works on a shared buffer and asks the request body for another piece only when
 * the buffered bytes cannot settle the phase. The boundary has to be taken from the Content-Type
 * header first, since parse searches for it.
 */
#include "Multipart.h"

#include "TextUtil.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace Multipart {

// The media type must come first, in any letter case. The first non-empty boundary parameter
// decides, with surrounding blanks and one pair of quotes removed; if the quotes hold nothing,
// there is no boundary.
std::optional<std::string> boundary(const std::string *contentType)
{
    if (!contentType) return std::nullopt;
    if (TextUtil::lower(*contentType).rfind("multipart/form-data", 0) != 0) return std::nullopt;
    const auto pieces = TextUtil::split(*contentType, ';', false);
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string &piece = pieces[i];
        const auto equals = piece.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = piece.substr(0, equals);
        std::string value = piece.substr(equals + 1);
        if (name.empty() || value.empty()) continue;
        if (TextUtil::lower(TextUtil::trimBlanks(name)) != "boundary") continue;
        value = TextUtil::trimBlanks(value);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// Finds a quoted parameter in one header line. Positions found in the lowered copy are used on the
// original line, so lowering must not change the byte length.
std::optional<std::string> param(const std::string &key, const std::string &line)
{
    const std::string pattern = TextUtil::lower(key + "=\"");
    const std::string lowered = TextUtil::lower(line);
    size_t from = 0;
    size_t hit = std::string::npos;
    while ((hit = lowered.find(pattern, from)) != std::string::npos) {
        // The character before the match must separate parameters; otherwise a search for name
        // would stop inside filename="a.txt", where the preceding character is "e".
        if (hit == 0 || line[hit - 1] == ' ' || line[hit - 1] == ';') break;
        from = hit + pattern.size();
    }
    if (hit == std::string::npos) return std::nullopt;
    std::string value;
    for (size_t i = hit + pattern.size(); i < line.size(); ++i) {
        const char c = line[i];
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (c == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (c == '"') {
            std::string replaced;
            for (size_t k = 0; k < value.size(); ++k) {
                // Browsers send a quote inside a name as %22. Only this escape is undone; other
                // percent sequences stay as sent.
                if (value.compare(k, 3, "%22") == 0) {
                    replaced += '"';
                    k += 2;
                } else {
                    replaced += value[k];
                }
            }
            return replaced;
        } else {
            value += c;
        }
    }
    // Without a closing quote, the rest of the line is the value, and %22 is left alone.
    return value;
}

namespace {

struct Disposition {
    std::optional<std::string> name;
    std::optional<std::string> filename;
};

// The first Content-Disposition line decides. A block without one yields neither name nor
// filename, so the part's content is later dropped.
Disposition dispositionParams(const std::string &block)
{
    size_t start = 0;
    for (;;) {
        const size_t at = block.find("\r\n", start);
        const std::string line = block.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (TextUtil::lower(line).rfind("content-disposition:", 0) == 0) return {param("name", line), param("filename", line)};
        if (at == std::string::npos) return {};
        start = at + 2;
    }
}

// Owns one descriptor, with -1 meaning none is open, so close may be called repeatedly. The
// destructor closes the descriptor when parse throws, but the file itself stays on disk.
class OutputFile {
public:
    ~OutputFile() { close(); }
    void create(int directory, const std::string &path)
    {
        close();
        // O_EXCL makes an existing path an error instead of overwriting it, and O_NOFOLLOW refuses
        // a symbolic link as the last path component.
        m_fd = ::openat(directory, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0) throw std::system_error(errno, std::generic_category(), "create upload file");
    }
    void write(const uint8_t *bytes, size_t count)
    {
        while (count > 0) {
            // A write may take only part of the bytes, so the loop goes on with the rest; an
            // interrupted call is simply repeated.
            const ssize_t written = ::write(m_fd, bytes, count);
            if (written < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "write upload file");
            }
            bytes += written;
            count -= static_cast<size_t>(written);
        }
    }
    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// The parse's unconsumed bytes; consumed bytes leave the front lazily.
struct Buffer {
    std::vector<uint8_t> bytes;
    size_t start = 0;

    const uint8_t *data() const { return bytes.data() + start; }
    size_t size() const { return bytes.size() - start; }
    void drop(size_t count)
    {
        start += count;
        // Erasing only once more than half is consumed avoids moving the remaining bytes on each
        // drop. With 10 bytes, dropping 4 just moves start to 4; dropping 2 more makes it 6, and
        // the 6 bytes are erased. Pointers from data() must not be used after a drop or an append.
        if (start > bytes.size() / 2 || start == bytes.size()) {
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
            start = 0;
        }
    }
    void keepLast(size_t count)
    {
        if (size() > count) drop(size() - count);
    }
    void append(const std::vector<uint8_t> &piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); }
    std::optional<size_t> find(const uint8_t *pattern, size_t length, size_t from = 0) const
    {
        return HTTPConnection::find(data(), size(), pattern, length, from);
    }
};

} // namespace

MultipartResult parse(RequestBody &body, const std::string &boundaryText, const std::string &filePath, int directory)
{
    enum class Phase { preamble, afterDelimiter, headers, content };
    Buffer buffer;
    // The delimiter pattern begins with a line break, but the first delimiter may open the body
    // without one. Seeding the buffer with a line break lets the same search find it.
    buffer.bytes = {'\r', '\n'};
    std::vector<uint8_t> delimiter = {'\r', '\n', '-', '-'};
    delimiter.insert(delimiter.end(), boundaryText.begin(), boundaryText.end());
    const uint8_t crlf[] = {'\r', '\n'};
    const uint8_t blankLine[] = {'\r', '\n', '\r', '\n'};

    MultipartResult result;
    Phase phase = Phase::preamble;
    std::string name;
    bool isFilePart = false;
    bool fileSeen = false;
    OutputFile file;
    std::string value;
    size_t headerSearched = 0;

    // Called only when the buffered bytes are not enough, so a body that has ended here lacks its
    // closing delimiter.
    const auto wait = [&] {
        if (body.finished()) throw HTTPError(400, "Truncated multipart body");
        auto piece = body.next();
        if (!piece) throw HTTPError(400, "Truncated multipart body");
        buffer.append(*piece);
    };
    // Content of a part that is neither the chosen file nor a named field matches no branch and is
    // dropped.
    const auto takeContent = [&](const uint8_t *bytes, size_t count) {
        if (isFilePart) {
            file.write(bytes, count);
            result.size += static_cast<int64_t>(count);
        } else if (!name.empty() && value.size() <= kFieldLimit) {
            // The limit is tested before appending, so the last append may carry the value past
            // it; later bytes of that field are ignored without an error.
            value.append(reinterpret_cast<const char *>(bytes), count);
        }
    };

    for (;;) {
        switch (phase) {
        case Phase::preamble:
            if (buffer.size() >= delimiter.size()) {
                if (const auto at = buffer.find(delimiter.data(), delimiter.size())) {
                    buffer.drop(*at + delimiter.size());
                    phase = Phase::afterDelimiter;
                    continue;
                }
            }
            // The tail may hold the start of a delimiter that continues in the next piece.
            buffer.keepLast(delimiter.size());
            wait();
            continue;
        case Phase::afterDelimiter:
            if (buffer.size() < 2) {
                wait();
                continue;
            }
            // Two dashes right after the boundary mark the closing delimiter. Whatever follows is
            // read and dropped so that it is not left in front of the connection's next request.
            if (buffer.data()[0] == '-' && buffer.data()[1] == '-') {
                body.drain(INT64_MAX);
                file.close();
                return result;
            }
            // Anything between the boundary and the line break is skipped, as long as the line
            // stays within its limit.
            if (const auto at = buffer.find(crlf, 2)) {
                buffer.drop(*at + 2);
                phase = Phase::headers;
                continue;
            }
            if (buffer.size() > kDelimiterLineLimit) throw HTTPError(400, "Bad multipart");
            wait();
            continue;
        case Phase::headers: {
            // Bytes already searched are not searched again while a header block trickles in.
            const size_t from = headerSearched > 3 ? headerSearched - 3 : 0;
            // Stepping back 3 bytes catches a blank line split between two pieces: after 10
            // searched bytes, the next search starts at 7. Nothing is dropped between these
            // searches, so the offset stays valid.
            headerSearched = buffer.size();
            if (const auto at = buffer.find(blankLine, 4, from)) {
                headerSearched = 0;
                const std::string block =
                    TextUtil::repairUtf8(std::string(reinterpret_cast<const char *>(buffer.data()), *at));
                buffer.drop(*at + 4);
                const Disposition disposition = dispositionParams(block);
                isFilePart = false;
                if (disposition.filename) {
                    // A part with a filename is never stored as a field. Only the first one named
                    // "file" is written to disk; clearing the name makes takeContent drop the
                    // others.
                    name.clear();
                    if (disposition.name && *disposition.name == "file" && !fileSeen) {
                        file.create(directory, filePath);
                        fileSeen = true;
                        result.filename = disposition.filename;
                        isFilePart = true;
                    }
                } else {
                    name = disposition.name.value_or("");
                }
                phase = Phase::content;
                continue;
            }
            if (buffer.size() > kHeaderBlockLimit) throw HTTPError(400, "Bad multipart");
            // A line break straight away means a part without headers. It has no name, so its
            // content is skipped.
            if (buffer.size() >= 2 && buffer.data()[0] == '\r' && buffer.data()[1] == '\n') {
                headerSearched = 0;
                buffer.drop(2);
                name.clear();
                isFilePart = false;
                phase = Phase::content;
                continue;
            }
            wait();
            continue;
        }
        case Phase::content:
            if (const auto at = buffer.find(delimiter.data(), delimiter.size())) {
                // The content must be taken before the drop below, which may move the buffer's
                // bytes.
                takeContent(buffer.data(), *at);
                if (isFilePart) {
                    file.close();
                    isFilePart = false;
                } else if (!name.empty() && !result.fields.count(name)) {
                    // The first value of a repeated field name is kept. UTF-8 is repaired only
                    // now, on the complete value, because a character may be split between pieces.
                    result.fields.emplace(name, TextUtil::repairUtf8(value));
                }
                value.clear();
                name.clear();
                buffer.drop(*at + delimiter.size());
                phase = Phase::afterDelimiter;
                continue;
            }
            if (buffer.size() >= delimiter.size()) {
                // With no full delimiter found, one can still begin in the last size - 1 bytes.
                // For boundary "abc" the delimiter has 7 bytes, so 6 are held back and everything
                // before them is certain to be content.
                const size_t keep = delimiter.size() - 1;
                takeContent(buffer.data(), buffer.size() - keep);
                buffer.keepLast(keep);
            }
            wait();
            continue;
        }
    }
}

} // namespace Multipart
