// Feeds arbitrary bytes to the multipart reader: the first line is the content type, the rest the
// body, delivered in reads whose sizes the first byte chooses. The file part goes to a scratch file.
#include "Multipart.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// Plays back a prepared byte string as the client's side of a connection and drops whatever is
// sent in reply.
class FuzzTransport final : public Transport {
public:
    FuzzTransport(std::string data, size_t step) : m_data(std::move(data)), m_step(step) {}
    // Gives at most one step of bytes for each call, and 0 once the data is used up, which the
    // reader takes as the end of the stream.
    size_t receive(uint8_t *into, size_t capacity) override
    {
        const size_t n = std::min({capacity, m_step, m_data.size() - m_position});
        std::memcpy(into, m_data.data() + m_position, n);
        m_position += n;
        return n;
    }
    void sendAll(const uint8_t *, size_t) override {}

private:
    std::string m_data;
    size_t m_step;
    size_t m_position = 0;
};

// The process id keeps fuzzers that run side by side from writing to the same file.
std::string scratchPath()
{
    static const std::string path = "/tmp/murvane-fuzz-multipart-" + std::to_string(::getpid()) + ".part";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // Byte 7 gives 1 + 7 * 3 = 22 and byte 5 gives 1 + 5 * 8192 = 40961, so both tiny and large
    // reads occur. The added 1 keeps the step above zero, since an empty read would look like the
    // end.
    const size_t step = 1 + (data[0] % 32) * (data[0] % 5 == 0 ? 8192 : 3);
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const auto newline = rest.find('\n');
    const std::string contentType = newline == std::string::npos ? rest : rest.substr(0, newline);
    // Without a newline the whole input is the content type and the body is empty.
    const std::string body = newline == std::string::npos ? std::string() : rest.substr(newline + 1);
    const auto boundary = Multipart::boundary(&contentType);
    if (!boundary) return 0;

    // The top bit picks the framing, so bytes from 128 up send the body as chunked.
    const bool chunked = data[0] & 0x80;
    std::string stream = "POST /files/upload HTTP/1.1\r\n";
    if (chunked)
        stream += "Transfer-Encoding: chunked\r\n\r\n" + body; // the body itself is then the chunked framing
    else
        stream += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    FuzzTransport transport(stream, step);
    HTTPConnection connection(transport);
    const std::string path = scratchPath();
    ::unlink(path.c_str());
    try {
        // The head was written above, complete with its blank line, so the result is used without
        // a check for an empty one.
        const auto head = connection.readHead();
        RequestBody requestBody = connection.makeBody(*head);
        const MultipartResult result = Multipart::parse(requestBody, *boundary, path);
        if (result.size < 0 || (result.size > 0 && !result.filename)) __builtin_trap();
        // Framing and part headers only add bytes, so the file part cannot be larger than the body
        // it came in.
        if (static_cast<size_t>(result.size) > body.size()) __builtin_trap();
    } catch (const HTTPError &error) {
        // Malformed input has to end in status 400. A system error is accepted too, as it concerns
        // the scratch file and not the parsing.
        if (error.status != 400) __builtin_trap();
    } catch (const std::system_error &) {
    }
    ::unlink(path.c_str());
    return 0;
}
