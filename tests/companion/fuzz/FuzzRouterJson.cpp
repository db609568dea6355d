// Feeds arbitrary bytes to the router as the JSON bodies of the routes that read one (folder change,
// modification times, move): the first byte picks the route, the rest is the body. The served
// folder is a temporary one, and the folder change can never create anything: its provider refuses.
// A move that succeeded is undone before the next input, so every input meets the same folder and
// the folder stays small however long the run.
#include "CompanionStore.h"
#include "FolderProvider.h"
#include "HTTPConnection.h"
#include "Router.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

class RefusingFolders final : public FolderProvider {
public:
    explicit RefusingFolders(std::string root) : m_root(std::move(root)) {}
    std::optional<std::string> folderURL() const override { return m_root; }
    std::string prepareFolder(const std::string &) override { throw FolderError("refused while fuzzing"); }
    void commitFolder(const std::string &) override { __builtin_trap(); }

private:
    std::string m_root;
};

class MemoryTransport final : public Transport {
public:
    explicit MemoryTransport(std::string bytes) : m_bytes(std::move(bytes)) {}
    size_t receive(uint8_t *into, size_t capacity) override
    {
        const size_t n = std::min(capacity, m_bytes.size() - m_position);
        std::copy_n(m_bytes.data() + m_position, n, into);
        m_position += n;
        return n;
    }
    void sendAll(const uint8_t *, size_t) override {}

private:
    std::string m_bytes;
    size_t m_position = 0;
};

const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char *const kFiles[] = {"a.mp3", "b.mp3"};

std::string &servedFolder()
{
    static std::string folder;
    return folder;
}

void removeServedFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(servedFolder(), ignored);
}

// Puts the folder back to its two empty files when an input changed what it holds.
void restoreServedFolder()
{
    namespace fs = std::filesystem;
    const fs::path root = servedFolder();
    std::error_code error;
    bool changed = false;
    for (const auto &entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (name != kFiles[0] && name != kFiles[1]) {
            fs::remove_all(entry.path(), error);
            changed = true;
        }
    }
    for (const char *name : kFiles) {
        if (changed || !fs::exists(root / name, error)) {
            const int fd = ::open((root / name).c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
}

Router &router()
{
    static Router *made = [] {
        char folder[] = "/tmp/murvane-fuzz-router-XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        servedFolder() = folder;
        std::atexit(removeServedFolder);
        restoreServedFolder();
        const std::string root = folder;
        auto store = std::make_shared<InMemoryCompanionStore>(kToken, std::nullopt);
        Router::Options options;
        options.port = 5006;
        options.siteOrigin = "https://site.example";
        return new Router(store, std::make_shared<RefusingFolders>(root), kToken, "fuzz", nullptr, options);
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    static const char *const targets[] = {"/folder", "/files/mtimes", "/files/a.mp3/mtime", "/files/b.mp3/move"};
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string raw = std::string("POST ") + targets[data[0] % 4] + " HTTP/1.1\r\nHost: 127.0.0.1:5006\r\n" +
                            "Authorization: Bearer " + kToken + "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body;
    MemoryTransport transport(raw);
    HTTPConnection connection(transport);
    const auto head = connection.readHead();
    if (!head) __builtin_trap();
    RequestBody requestBody = connection.makeBody(*head);
    try {
        const HTTPResponse response = router().route(*head, requestBody, Router::Peer{});
        if (response.status < 200 || response.status > 599) __builtin_trap();
        if (response.body.kind == ResponseBody::Kind::data &&
            nlohmann::json::parse(response.body.data, nullptr, false).is_discarded())
            __builtin_trap();
    } catch (const HTTPError &error) {
        if (error.status < 400 || error.message.empty()) __builtin_trap();
    }
    restoreServedFolder();
    return 0;
}
