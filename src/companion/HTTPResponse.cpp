/*
 * Builds response bodies and writes a whole response to the transport, head first. The body's own
 * length is what the head announces, and a file body is then streamed in pieces until that length
 * is reached. Since write closes the file handle, a response with a file body can be written only
 * once.
 */
#include "HTTPConnection.h"
#include "HTTPResponse.h"

#include "TextUtil.h"

#include <algorithm>
#include <unistd.h>

ResponseBody ResponseBody::bytes(std::string content)
{
    ResponseBody body;
    body.kind = Kind::data;
    body.data = std::move(content);
    return body;
}

// Takes ownership of the handle. The range is not compared with the file's size here; a range that
// is too long shows up in write, when sendFile has nothing left to send.
ResponseBody ResponseBody::file(FileHandle handle, uint64_t offset, uint64_t length)
{
    ResponseBody body;
    body.kind = Kind::file;
    body.handle = std::move(handle);
    body.offset = offset;
    body.length = length;
    return body;
}

uint64_t ResponseBody::byteLength() const
{
    switch (kind) {
    case Kind::data: return data.size();
    case Kind::file: return length;
    case Kind::none: return 0;
    }
    return 0;
}

// The result points into headers, so it is valid only until that vector changes.
const std::string *HTTPResponse::header(const std::string &name) const
{
    const std::string wanted = TextUtil::lower(name);
    for (const auto &[key, value] : headers)
        if (TextUtil::lower(key) == wanted) return &value;
    return nullptr;
}

const char *HTTPConnection::reason(int64_t status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    // An unlisted status still gets a phrase: 201 yields "OK", 502 yields "Internal Server Error".
    default: return status < 500 ? "OK" : "Internal Server Error";
    }
}

void HTTPConnection::write(HTTPResponse &response, const std::string &method, bool keepAlive)
{
    ResponseBody &body = response.body;
    const uint64_t length = body.byteLength();
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        // A caller's own length is dropped so that the head carries just the one computed from the
        // body.
        if (TextUtil::lower(name) == "content-length") continue;
        head += name + ": " + value + "\r\n";
    }
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += std::string("Connection: ") + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n";

    // The handle is closed on every way out, the body's destructor included.
    struct CloseOnExit {
        ResponseBody &body;
        ~CloseOnExit() { body.handle.close(); }
    } closeOnExit{body};

    // A HEAD answer has already announced the length the body would have had.
    if (method == "HEAD" || body.kind == ResponseBody::Kind::none) {
        send(head);
        return;
    }
    if (body.kind == ResponseBody::Kind::data) {
        send(head + body.data);
        return;
    }
    send(head);
    uint64_t position = body.offset;
    uint64_t remaining = body.length;
    // sendFile may send less than asked, so both counters move by what was sent. With full sends,
    // 600000 bytes go out as 262144, 262144 and 75712.
    while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, RequestBody::kPieceSize));
        const size_t sent = m_transport.sendFile(body.handle.fd(), position, want);
        // The head has already promised the full length, so the response can no longer be
        // completed.
        if (sent == 0) throw HTTPError(500, "File shrank while streaming");
        position += sent;
        remaining -= sent;
    }
}
