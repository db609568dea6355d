#include "Router.h"

#include "FileOps.h"
#include "ServedFolderRule.h"
#include "SiteOrigin.h"
#include "TextUtil.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each refusal names the rule that was not met, so that whoever reads it knows what to change.
const char kPairRefused[] = "Pairing only allowed from loopback";
const char kPairOtherUser[] = "Pairing only allowed from programs of the user running Murvane";
// The companion runs inside the application: its pairing window opens from the application's
// own "Pair with the website" (in the Local folder tab and the tray menu).
const char kPairClosed[] =
    "Pairing window is not open. Choose \"Pair with the website\" in Murvane to re-open it.";

std::string pairOtherOrigin(const std::string &siteOrigin)
{
    if (siteOrigin.empty()) return "Pairing only allowed from the website's pages";
    return "Pairing only allowed from pages of " + siteOrigin;
}

} // namespace

Router::Router(std::shared_ptr<CompanionStore> store, std::shared_ptr<FolderProvider> folders, std::string token,
               std::string version, std::function<void()> onAuthorized, Options options)
    : m_store(std::move(store)), m_folders(std::move(folders)), m_token(std::move(token)),
      m_version(std::move(version)), m_onAuthorized(std::move(onAuthorized)), m_port(options.port),
      m_siteOrigin(options.siteOrigin.empty() ? SiteOrigin::current() : options.siteOrigin),
      m_nowMs(std::move(options.nowMs))
{
    // The folder is taken when the server starts, before any request could have it replaced.
    (void)servedFolder();
}

std::shared_ptr<const Router::ServedFolder> Router::servedFolder()
{
    const auto folder = m_folders->folderURL();
    if (!folder) return nullptr;
    std::lock_guard guard(m_servedLock);
    if (!m_served || m_served->path != *folder) {
        m_served.reset();
        m_refused.reset();
        FileHandle handle;
        try {
            handle = FileOps::openFolder(*folder);
        } catch (const FileError &) {
            return nullptr;
        }
        // The stored path may lead elsewhere now (a link put in its place, a folder chosen before the
        // rule existed): what was opened is judged, by its descriptor, before anything is served.
        if (auto refusal = ServedFolderRule::folderRefusal(handle.fd(), ServedFolderRule::canonicalHome())) {
            m_refused = RefusedFolder{*folder, std::move(*refusal)};
            return nullptr;
        }
        m_served = std::make_shared<ServedFolder>(ServedFolder{*folder, std::move(handle)});
    }
    // A folder deleted since it was taken is not served again through whatever took its name.
    struct stat info{};
    if (::fstat(m_served->handle.fd(), &info) != 0 || info.st_nlink == 0) return nullptr;
    return m_served;
}

void Router::takeFolder(std::string path, FileHandle handle)
{
    std::lock_guard guard(m_servedLock);
    m_refused.reset();
    m_served = std::make_shared<ServedFolder>(ServedFolder{std::move(path), std::move(handle)});
}

std::optional<std::string> Router::servedFolderRefusal()
{
    // A folder not served yet (chosen since, or refused before) is opened and judged now.
    if (servedFolder()) return std::nullopt;
    const auto folder = m_folders->folderURL();
    std::lock_guard guard(m_servedLock);
    if (folder && m_refused && m_refused->path == *folder) return m_refused->reason;
    return std::nullopt;
}

std::optional<std::string> Router::configuredFolder()
{
    if (servedFolderRefusal()) return std::nullopt;
    return m_folders->folderURL();
}

int64_t Router::now() const
{
    if (m_nowMs) return m_nowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

HTTPResponse Router::json(const nlohmann::json &value, int64_t status)
{
    HTTPResponse response;
    response.status = status;
    std::string encoded;
    try {
        // File names need not be UTF-8: invalid bytes are written as U+FFFD rather than failing.
        encoded = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception &) {
        encoded = "{}";
    }
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = ResponseBody::bytes(std::move(encoded));
    return response;
}

HTTPResponse Router::errorBody(int64_t status, const std::string &message)
{
    return json({{"error", message}}, status);
}

void Router::addCorsHeaders(const HTTPRequestHead *head, HTTPResponse &response) const
{
    std::vector<std::pair<std::string, std::string>> cors;
    // Only the product web site's pages may read answers; any other page gets none of them.
    const std::string *origin = head ? head->header("origin") : nullptr;
    if (origin && !m_siteOrigin.empty() && *origin == m_siteOrigin)
        cors.emplace_back("Access-Control-Allow-Origin", m_siteOrigin);
    cors.emplace_back("Access-Control-Allow-Methods", "GET, POST, DELETE, HEAD, OPTIONS");
    cors.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type, Range");
    cors.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
    cors.emplace_back("Access-Control-Allow-Private-Network", "true");
    cors.emplace_back("Vary", "Origin");
    response.headers.insert(response.headers.begin(), cors.begin(), cors.end());
}

bool Router::constantTimeEquals(const std::string &a, const std::string &b)
{
    const size_t longest = std::max(a.size(), b.size());
    size_t accumulator = a.size() ^ b.size();
    for (size_t i = 0; i < longest; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        accumulator |= static_cast<size_t>(x ^ y);
    }
    return accumulator == 0;
}

std::optional<std::string> Router::wrapped(const std::string &path, const std::string &suffix)
{
    static const std::string prefix = "/files/";
    if (path.rfind(prefix, 0) != 0 || path.size() < suffix.size()) return std::nullopt;
    if (path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
    if (path.size() <= prefix.size() + suffix.size()) return std::nullopt;
    std::string inner = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (inner.empty() || inner.find('\n') != std::string::npos) return std::nullopt;
    return inner;
}

bool Router::isAuthorized(const HTTPRequestHead &head) const
{
    if (const std::string *authorization = head.header("authorization")) {
        if (authorization->rfind("Bearer ", 0) == 0 && constantTimeEquals(authorization->substr(7), m_token)) return true;
    }
    if ((head.method == "GET" || head.method == "HEAD") && wrapped(head.path(), "/stream")) {
        const auto query = head.queryItems();
        if (const auto it = query.find("token"); it != query.end() && constantTimeEquals(it->second, m_token)) return true;
    }
    return false;
}

bool Router::pairWindowOpen()
{
    const auto deadline = m_store->loadPairWindowUntil();
    if (!deadline) return false;
    if (now() < *deadline) return true;
    m_store->savePairWindowUntil(std::nullopt);
    return false;
}

bool Router::hostAllowed(const HTTPRequestHead &head) const
{
    // A page of another site that re-points its own name at 127.0.0.1 still sends its own name here.
    const std::string *host = head.header("host");
    if (!host) return false;
    const std::string value = TextUtil::lower(*host);
    const std::string port = std::to_string(m_port);
    return value == "127.0.0.1:" + port || value == "localhost:" + port;
}

HTTPResponse Router::health()
{
    const auto dir = configuredFolder();
    return json({{"status", "ok"}, {"dataDir", dir.value_or("")}, {"configured", dir.has_value()}, {"version", m_version}},
                200);
}

HTTPResponse Router::pair(const HTTPRequestHead &head, const Peer &peer)
{
    if (!peer.remoteIsLoopback) return errorBody(403, kPairRefused);
    const std::string *origin = head.header("origin");
    if (!origin || m_siteOrigin.empty() || *origin != m_siteOrigin) return errorBody(403, pairOtherOrigin(m_siteOrigin));
    // The Origin header can be written by any local program: the token goes only to the user's own.
    const auto uid = peer.uid ? peer.uid() : std::nullopt;
    if (!uid || *uid != ::geteuid()) return errorBody(403, kPairOtherUser);
    // Checking and closing the window is one step, so one window hands the token out once.
    if (!m_store->takePairWindow(now())) return errorBody(404, kPairClosed);
    if (m_onAuthorized) m_onAuthorized();
    return json({{"token", m_token}, {"dataDir", configuredFolder().value_or("")}, {"version", m_version}}, 200);
}

std::optional<HTTPError> Router::jsonShapeRefusal(const std::string &text)
{
    size_t depth = 0;
    size_t values = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > kJsonDepthLimit) return HTTPError(400, "JSON nested too deeply");
            ++values;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        case ',': ++values; break;
        default: break;
        }
        if (values > kJsonValueLimit) return HTTPError(413, "Payload too large");
    }
    return std::nullopt;
}

nlohmann::json Router::jsonObject(RequestBody &body)
{
    std::string collected;
    while (auto piece = body.next()) {
        collected.append(reinterpret_cast<const char *>(piece->data()), piece->size());
        if (collected.size() > kJsonBodyLimit) throw HTTPError(413, "Payload too large");
    }
    // What a body may cost is bounded before it is parsed: deep nesting or a flood of tiny values
    // would cost many times the body's size in memory and time.
    if (const auto refusal = jsonShapeRefusal(collected)) throw *refusal;
    nlohmann::json parsed = nlohmann::json::parse(collected, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

std::optional<std::string> Router::folderRefusal(const std::optional<std::string> &next,
                                                 const std::optional<std::string> &oldCanonical)
{
    if (!next) return "Cannot create folder: the path cannot be resolved";
    if (auto refusal = ServedFolderRule::pathRefusal(*next, ServedFolderRule::canonicalHome())) return refusal;
    return nestingRefusal(*next, oldCanonical);
}

std::optional<std::string> Router::nestingRefusal(const std::string &next, const std::optional<std::string> &oldCanonical)
{
    if (oldCanonical && *oldCanonical != next &&
        (FileOps::sameOrInside(*oldCanonical, next) || FileOps::sameOrInside(next, *oldCanonical)))
        return "New folder cannot be inside the old folder (or vice versa)";
    return std::nullopt;
}

HTTPResponse Router::changeFolder(RequestBody &body)
{
    const nlohmann::json obj = jsonObject(body);
    std::string requested;
    if (const auto it = obj.find("path"); it != obj.end() && it->is_string()) requested = it->get<std::string>();
    requested = TextUtil::trimWhitespace(requested);
    if (requested.empty()) return errorBody(400, "path is required");

    // The old folder is the one served: its descriptor is the copy's source, whatever its path names now.
    const auto old = servedFolder();
    const auto oldCanonical = old ? FileOps::pathOf(old->handle.fd()) : std::nullopt;
    // Every refusal comes before anything is created, so a refused change leaves no folder behind.
    if (const auto refusal = folderRefusal(FileOps::plannedPath(m_folders->absoluteFolder(requested)), oldCanonical))
        return errorBody(400, *refusal);
    std::string next;
    FileHandle nextFolder;
    try {
        next = m_folders->prepareFolder(requested);
        nextFolder = FileOps::openFolder(next);
    } catch (const FileError &error) {
        return errorBody(400, std::string("Cannot create folder: ") +
                                  (error.kind == FileError::Kind::posix ? std::strerror(error.code) : "No such file or directory"));
    } catch (const std::exception &error) {
        return errorBody(400, std::string("Cannot create folder: ") + error.what());
    }

    // Checked again on the folder actually opened, before anything is written in it: a link made
    // meanwhile may have pointed elsewhere, and only now is there a folder whose owner can be seen.
    if (const auto refusal = ServedFolderRule::folderRefusal(nextFolder.fd(), ServedFolderRule::canonicalHome()))
        return errorBody(400, *refusal);
    const std::string nextCanonical = FileOps::pathOf(nextFolder.fd()).value_or(next);
    if (const auto refusal = nestingRefusal(nextCanonical, oldCanonical)) return errorBody(400, *refusal);

    const char probe[] = ".companion-write-probe";
    ::unlinkat(nextFolder.fd(), probe, 0); // a stale probe or a planted link goes; a link's target is untouched
    const int fd = ::openat(nextFolder.fd(), probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errorBody(400, std::string("Folder is not writable: ") + std::strerror(errno));
    ::close(fd);
    ::unlinkat(nextFolder.fd(), probe, 0);
    FileOps::CopyCounts counts;
    if (old && oldCanonical && *oldCanonical != nextCanonical) {
        std::optional<std::set<std::string>> allowList;
        if (const auto it = obj.find("playlistFolders"); it != obj.end() && it->is_array()) {
            allowList.emplace();
            for (const auto &element : *it)
                if (element.is_string() && !element.get<std::string>().empty()) allowList->insert(element.get<std::string>());
        }
        counts = FileOps::copyTree(old->handle.fd(), nextFolder.fd(), allowList);
    }
    m_folders->commitFolder(next);
    m_store->saveDataDir(next);
    takeFolder(next, std::move(nextFolder));
    return json({{"dataDir", next}, {"copied", counts.copied}, {"skipped", counts.skipped}}, 200);
}

HTTPResponse Router::route(const HTTPRequestHead &head, RequestBody &body, const Peer &peer)
{
    if (!hostAllowed(head)) return errorBody(403, "Host not allowed");
    const std::string path = head.path();
    const std::string &method = head.method;
    if (method == "OPTIONS") {
        HTTPResponse response;
        response.status = 204;
        return response;
    }
    if (method == "GET" && path == "/health") return health();
    if (method == "GET" && path == "/pair") return pair(head, peer);
    if (!isAuthorized(head)) return errorBody(401, "Unauthorized");
    if (m_onAuthorized) m_onAuthorized();
    if (method == "POST" && path == "/folder") return changeFolder(body);
    if (path != "/files" && path.rfind("/files/", 0) != 0) return errorBody(404, "Not found");

    // Held for the whole request: the handlers act beneath this descriptor.
    const auto served = servedFolder();
    if (!served) return errorBody(503, "No folder configured");
    const int root = served->handle.fd();

    if (method == "GET" && path == "/files") {
        nlohmann::json files = nlohmann::json::array();
        for (const FileOps::ListEntry &entry : FileOps::listAll(root))
            files.push_back({{"filename", entry.filename},
                             {"size", entry.size},
                             {"createdAt", entry.createdAt},
                             {"modifiedAt", entry.modifiedAt}});
        return json({{"files", std::move(files)}}, 200);
    }
    if (method == "POST" && path == "/files/upload") return upload(root, head, body);
    if (method == "POST" && path == "/files/mtimes") return mtimes(root, body);
    std::string decoded;
    if (const auto inner = wrapped(path, "/stream"); inner && (method == "GET" || method == "HEAD")) {
        if (!percentDecode(*inner, decoded)) return errorBody(400, "Invalid path");
        return stream(root, decoded, head);
    }
    if (const auto inner = wrapped(path, "/mtime"); inner && method == "POST") {
        if (!percentDecode(*inner, decoded) || !FileOps::isSafe(decoded)) return errorBody(400, "Invalid path");
        return setMtime(root, decoded, body);
    }
    if (const auto inner = wrapped(path, "/move"); inner && method == "POST") return move(root, *inner, body);
    if (method == "DELETE" && path.size() >= 8) {
        if (!percentDecode(path.substr(7), decoded) || !FileOps::isSafe(decoded)) return errorBody(400, "Invalid path");
        return remove(root, decoded);
    }
    return errorBody(404, "Not found");
}
