/*
 * Reads HTTP requests from a transport and hands out their bodies piece by piece. Received bytes
 * collect in one buffer whose unread part begins at m_start; readHead takes a head off it and
 * leaves what follows for the body or the next request. makeBody decides from the headers how the
 * body is delimited, and RequestBody then pulls from the same connection through take and
 * takeLine. A body has to be read to its end before the next readHead, or its remaining bytes
 * would be parsed as a head; drain reports whether that end was reached.
 */
#include "HTTPConnection.h"

#include "TextUtil.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

const uint8_t kHeadEnd[] = {'\r', '\n', '\r', '\n'};
const uint8_t kLineEnd[] = {'\r', '\n'};

} // namespace

// ---- reading ----

void HTTPConnection::consume(size_t count)
{
    m_start += count;
    if (m_start == m_buffer.size()) consumedAll();
}

void HTTPConnection::consumedAll()
{
    // Clearing keeps the capacity, so requests of ordinary size reuse one allocation.
    m_buffer.clear();
    m_start = 0;
    // A connection that goes idle gives back what a large request made it hold.
    if (m_buffer.capacity() > kIdleBufferLimit) std::vector<uint8_t>().swap(m_buffer);
}

size_t HTTPConnection::nextReceiveSize(size_t wanted) const
{
    // Receives grow with what arrives: a peer that trickles costs a small area, one that fills
    // each receive gets larger ones, up to kReceiveSize.
    return std::min({wanted, kReceiveSize, m_receiveSize});
}

// Adapts the size of the next receive to the last one. With 16384 asked, getting all of it doubles
// the size, getting fewer than 4096 halves it, and anything between leaves it alone, within the
// two limits.
void HTTPConnection::noteReceived(size_t got, size_t asked)
{
    if (got == asked)
        m_receiveSize = std::min(kReceiveSize, m_receiveSize * 2);
    else if (got < asked / 4)
        m_receiveSize = std::max(kFirstReceiveSize, m_receiveSize / 2);
}

bool HTTPConnection::fill()
{
    if (m_eof) return false;
    // Consumed bytes leave the front of the buffer before it grows.
    if (m_start > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    const size_t held = m_buffer.size();
    const size_t asked = nextReceiveSize(kReceiveSize);
    m_buffer.resize(held + asked);
    size_t got = 0;
    try {
        got = m_transport.receive(m_buffer.data() + held, asked);
    } catch (...) {
        // Drops the area added for this receive; otherwise its zero bytes would count as received
        // data.
        m_buffer.resize(held);
        throw;
    }
    m_buffer.resize(held + got);
    noteReceived(got, asked);
    if (got == 0) {
        // The end is remembered, so later calls answer at once without asking the transport again.
        m_eof = true;
        return false;
    }
    return true;
}

std::optional<HTTPRequestHead> HTTPConnection::readHead()
{
    using Clock = std::chrono::steady_clock;
    // A peer that keeps the connection without finishing a head is let go on time.
    bool headStarted = !m_servedOne || buffered() > 0;
    auto deadlineFor = [&](bool started) -> std::optional<Clock::time_point> {
        const auto &limit = started ? m_timeouts.head : m_timeouts.idle;
        if (!limit) return std::nullopt;
        return Clock::now() + *limit;
    };
    // The deadline is a fixed point in time, so single bytes trickling in do not extend it.
    m_transport.setReadDeadline(deadlineFor(headStarted));
    // Runs on return and on throw alike, so reading the body does not inherit the deadline of the
    // head.
    struct ClearDeadline {
        Transport &transport;
        ~ClearDeadline() { transport.setReadDeadline(std::nullopt); }
    } clearDeadline{m_transport};

    // Bytes already searched are not searched again, so a head that trickles in costs linear time.
    size_t searched = 0;
    for (;;) {
        // Line breaks before the request line are dropped. While nothing else has arrived searched
        // stays 0, so this is repeated after each fill.
        if (searched == 0) {
            size_t skip = 0;
            while (skip < buffered() && (data()[skip] == '\r' || data()[skip] == '\n')) ++skip;
            consume(skip);
        }
        // The end mark may be split between two receives: after 100 searched bytes ending in
        // "\r\n\r", the search resumes at 97 and still finds it.
        const size_t from = searched > 3 ? searched - 3 : 0;
        searched = buffered();
        if (const auto at = find(data(), buffered(), kHeadEnd, sizeof kHeadEnd, from)) {
            // Parsing copies the text out first, because consume may clear the buffer or release
            // its memory.
            HTTPRequestHead head = parseHead(data(), *at);
            consume(*at + sizeof kHeadEnd);
            m_servedOne = true;
            return head;
        }
        if (buffered() > kHeadLimit) throw HTTPError(431, "Header too large");
        // The first bytes of a later request end the idle wait, and the limit for a head starts
        // from now.
        if (!headStarted && buffered() > 0) {
            headStarted = true;
            m_transport.setReadDeadline(deadlineFor(true));
        }
        if (!fill()) {
            // An end between requests is a normal close; an end inside a head is an error.
            if (buffered() == 0) return std::nullopt;
            throw HTTPError(400, "Truncated request");
        }
    }
}

HTTPRequestHead HTTPConnection::parseHead(const uint8_t *bytes, size_t count)
{
    std::string text(reinterpret_cast<const char *>(bytes), count);
    // Bytes that are not valid UTF-8 are read as Latin-1, which gives every byte a character, so
    // no head is refused for its encoding.
    if (!TextUtil::isValidUtf8(text)) text = TextUtil::latin1ToUtf8(text);

    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find("\r\n", start);
        lines.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 2;
    }
    const std::vector<std::string> parts = TextUtil::split(lines.front(), ' ', false);
    if (parts.size() != 3 || parts[2].rfind("HTTP/", 0) != 0) throw HTTPError(400, "Bad request line");

    HTTPRequestHead head;
    head.method = parts[0];
    for (char &c : head.method)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    head.target = parts[1];
    head.version = parts[2];
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const auto colon = line.find(':');
        if (colon == std::string::npos) throw HTTPError(400, "Bad header");
        const std::string name = TextUtil::lower(TextUtil::trimBlanks(line.substr(0, colon)));
        const std::string value = TextUtil::trimBlanks(line.substr(colon + 1));
        // A repeated header keeps its first value and gets the next one appended: "a" and then "b"
        // become "a, b".
        auto [it, inserted] = head.headers.emplace(name, value);
        if (!inserted) it->second += ", " + value;
    }
    return head;
}

std::optional<size_t> HTTPConnection::find(const uint8_t *bytes, size_t count, const uint8_t *pattern,
                                           size_t patternLength, size_t from)
{
    // The order of the tests matters: from is known to be below count before the unsigned
    // subtraction, which could otherwise wrap.
    if (patternLength == 0 || from >= count || count - from < patternLength) return std::nullopt;
    const void *hit = ::memmem(bytes + from, count - from, pattern, patternLength);
    if (!hit) return std::nullopt;
    // The offset counts from bytes, not from where the search began.
    return static_cast<size_t>(static_cast<const uint8_t *>(hit) - bytes);
}

RequestBody HTTPConnection::makeBody(const HTTPRequestHead &head)
{
    // Chunked coding is looked for first, so a Content-Length sent along with it is not used.
    if (const std::string *coding = head.header("transfer-encoding")) {
        if (TextUtil::lower(*coding).find("chunked") != std::string::npos) return RequestBody(*this, 0, true, false);
    }
    if (const std::string *lengthText = head.header("content-length")) {
        long long length = 0;
        if (!TextUtil::parseInt64(TextUtil::trimWhitespace(*lengthText), 10, length) || length < 0)
            throw HTTPError(400, "Bad Content-Length");
        return RequestBody(*this, length, false, length == 0);
    }
    return RequestBody(*this, 0, false, true);
}

// Answers at most upTo bytes, often fewer, so callers subtract the size they really got; nullopt
// means the peer has ended. The receive is bounded by upTo too, so bytes of a following request
// are not swallowed.
std::optional<std::vector<uint8_t>> HTTPConnection::take(size_t upTo)
{
    if (upTo == 0) return std::vector<uint8_t>();
    if (buffered() == 0) {
        if (m_eof) return std::nullopt;
        // Large bodies: receive straight into the piece instead of going through the buffer.
        std::vector<uint8_t> piece(nextReceiveSize(upTo));
        const size_t got = m_transport.receive(piece.data(), piece.size());
        noteReceived(got, piece.size());
        if (got == 0) {
            m_eof = true;
            return std::nullopt;
        }
        piece.resize(got);
        return piece;
    }
    // Buffered bytes are handed out alone: with 1000 held and 5000 wanted the piece has 1000, and
    // later calls receive the rest.
    const size_t n = std::min(upTo, buffered());
    std::vector<uint8_t> piece(data(), data() + n);
    consume(n);
    return piece;
}

std::string HTTPConnection::takeLine()
{
    size_t searched = 0;
    for (;;) {
        if (buffered() >= 2) {
            // Steps back one byte, as a "\r" seen last time may now be followed by its "\n".
            const size_t from = searched > 1 ? searched - 1 : 0;
            searched = buffered();
            if (const auto at = find(data(), buffered(), kLineEnd, sizeof kLineEnd, from)) {
                std::string line = TextUtil::repairUtf8(std::string(reinterpret_cast<const char *>(data()), *at));
                consume(*at + 2);
                return line;
            }
        }
        if (buffered() > kLineLimit) throw HTTPError(400, "Bad chunk");
        // Tested before fill, whose result can then be ignored: after an end the loop searches
        // once more and throws here.
        if (m_eof) throw HTTPError(400, "Truncated body");
        fill();
    }
}

void HTTPConnection::send(const std::string &bytes)
{
    m_transport.sendAll(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// ---- the body ----

std::optional<std::vector<uint8_t>> RequestBody::next()
{
    // After a failure the position in the stream is unknown, so every later call throws again
    // instead of reading on.
    if (m_failure) throw *m_failure;
    try {
        return nextPiece();
    } catch (const HTTPError &error) {
        m_failure = error;
        throw;
    } catch (...) {
        // The first caller sees the original exception; later calls get this one in its place.
        m_failure = HTTPError(400, "Truncated body");
        throw;
    }
}

std::optional<std::vector<uint8_t>> RequestBody::nextPiece()
{
    if (m_finished) return std::nullopt;
    if (!m_chunked) {
        // With 10 bytes remaining and 30 buffered, this takes 10 and leaves 20 for the next
        // request.
        auto piece = m_conn->take(static_cast<size_t>(std::min<int64_t>(m_remaining, kPieceSize)));
        if (!piece) throw HTTPError(400, "Truncated body");
        m_remaining -= static_cast<int64_t>(piece->size());
        if (m_remaining == 0) m_finished = true;
        return piece;
    }
    if (m_chunkLeft == 0) {
        const std::string line = m_conn->takeLine();
        std::string sizeText;
        // Only the part before the first ";" is the size, in hexadecimal: "1A;name=value"
        // announces 26 bytes.
        for (const std::string &piece : TextUtil::split(line, ';', false)) {
            sizeText = piece;
            break;
        }
        long long size = 0;
        if (!TextUtil::parseInt64(TextUtil::trimWhitespace(sizeText), 16, size) || size < 0)
            throw HTTPError(400, "Bad chunk size");
        if (size == 0) {
            // Trailer lines after the last chunk are read and dropped up to the empty line, which
            // leaves the connection at the next request.
            while (!m_conn->takeLine().empty()) {
            }
            m_finished = true;
            return std::nullopt;
        }
        m_chunkLeft = size;
    }
    auto piece = m_conn->take(static_cast<size_t>(std::min<int64_t>(m_chunkLeft, kPieceSize)));
    if (!piece) throw HTTPError(400, "Truncated body");
    m_chunkLeft -= static_cast<int64_t>(piece->size());
    // The data of a chunk is followed by a line break, which must go before the next size line can
    // be read.
    if (m_chunkLeft == 0) m_conn->takeLine();
    return piece;
}

bool RequestBody::drain(int64_t limit)
{
    if (m_finished) return true;
    // A known length above the limit is refused without reading; a chunked body has to be counted
    // as it arrives.
    if (m_failure || (!m_chunked && m_remaining > limit)) return false;
    int64_t total = 0;
    try {
        while (auto piece = next()) {
            total += static_cast<int64_t>(piece->size());
            if (total > limit) return false;
        }
    } catch (...) {
        // Errors while draining are not passed on; the caller only learns that the end was not
        // reached.
        return m_finished;
    }
    return m_finished;
}
