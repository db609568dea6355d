// Feeds arbitrary bytes to the request reader as one connection's stream: heads, framing and bodies
// of as many requests as the bytes hold, in reads whose sizes the first byte chooses.
#include "HTTPConnection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Reads straight from the fuzzer's buffer without a copy, so it must not outlive the call that
// owns the data.
class FuzzTransport final : public Transport {
public:
    FuzzTransport(const uint8_t *data, size_t size, size_t step) : m_data(data), m_size(size), m_step(step) {}
    size_t receive(uint8_t *into, size_t capacity) override
    {
        // The position never passes the size, so the subtraction cannot wrap, and at the end the
        // result is 0.
        const size_t n = std::min({capacity, m_step, m_size - m_position});
        std::memcpy(into, m_data + m_position, n);
        m_position += n;
        return n;
    }
    void sendAll(const uint8_t *, size_t) override {}

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_step;
    size_t m_position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // Byte 10 gives steps of 11 bytes and byte 7 gives 1 + 7 * 4096 = 28673. The step is at least
    // 1, as 0 would mean the end of the stream.
    const size_t step = 1 + (data[0] % 64) * (data[0] % 7 == 0 ? 4096 : 1);
    FuzzTransport transport(data + 1, size - 1, step);
    HTTPConnection connection(transport);
    try {
        // The limit bounds the time that one input full of tiny requests can take.
        for (int requests = 0; requests < 64; ++requests) {
            const auto head = connection.readHead();
            if (!head) break;
            (void)head->path();
            (void)head->queryItems();
            RequestBody body = connection.makeBody(*head);
            size_t total = 0;
            // The body is read to its end before the next head, because both come from the same
            // stream.
            while (auto piece = body.next()) {
                if (piece->empty() || piece->size() > RequestBody::kPieceSize) __builtin_trap();
                total += piece->size();
            }
            (void)total;
            // Running out of pieces without an error must mean that the whole body was read.
            if (!body.finished()) __builtin_trap();
        }
    } catch (const HTTPError &error) {
        // A refusal needs an error status and a message. Any other exception escapes and stops the
        // fuzzer.
        if (error.status < 400 || error.message.empty()) __builtin_trap();
    }
    return 0;
}
