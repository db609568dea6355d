#pragma once

#include "CompanionStore.h"
#include "FolderProvider.h"
#include "HTTPConnection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

// Turns one parsed request of the companion into one response: the Host check, CORS preflight, the
// open routes (/health, /pair), the bearer-token check and the folder and file routes.
class Router {
public:
    // What the router may learn about the peer of a request.
    struct Peer {
        bool remoteIsLoopback = false;
        // The user owning the peer's socket; asked only for pairing.
        std::function<std::optional<uid_t>()> uid;
    };

    struct Options {
        uint16_t port = 0;       // the listener's port: the only one a Host header may name
        std::string siteOrigin;  // the product web site's origin; empty means SiteOrigin::current()
        std::function<int64_t()> nowMs; // the clock; empty means the system clock
    };

    Router(std::shared_ptr<CompanionStore> store, std::shared_ptr<FolderProvider> folders, std::string token,
           std::string version, std::function<void()> onAuthorized, Options options);

    // Throws HTTPError (answered with its status) or anything else (answered 500) from body reads and handlers.
    HTTPResponse route(const HTTPRequestHead &head, RequestBody &body, const Peer &peer);
    // Puts the CORS headers at the front of a response to this request (head may be null when the
    // request head could not be read).
    void addCorsHeaders(const HTTPRequestHead *head, HTTPResponse &response) const;

    // Why the provider's folder is not served, or nullopt: the folder, opened, breaks the folder rule
    // (ServedFolderRule). A folder not served yet is opened and judged first; one refused is judged
    // again at each call, so a folder put right (or chosen again) is served without a restart.
    std::optional<std::string> servedFolderRefusal();

    bool isAuthorized(const HTTPRequestHead &head) const;
    bool pairWindowOpen();
    const std::string &siteOrigin() const { return m_siteOrigin; }

    static HTTPResponse json(const nlohmann::json &value, int64_t status);
    static HTTPResponse errorBody(int64_t status, const std::string &message);
    static bool constantTimeEquals(const std::string &a, const std::string &b);
    static std::optional<std::string> wrapped(const std::string &path, const std::string &suffix);

    // The file routes, with `root` the served folder's descriptor: every path is resolved beneath it.
    HTTPResponse upload(int root, const HTTPRequestHead &head, RequestBody &body);
    HTTPResponse mtimes(int root, RequestBody &body);
    HTTPResponse stream(int root, const std::string &rel, const HTTPRequestHead &head);
    HTTPResponse setMtime(int root, const std::string &rel, RequestBody &body);
    HTTPResponse move(int root, const std::string &raw, RequestBody &body);
    HTTPResponse remove(int root, const std::string &rel);

    static constexpr size_t kJsonBodyLimit = 33554432;
    // A JSON body nests at most this deep and holds at most about this many values (arrays, objects
    // and elements counted), so that parsing one costs a bounded amount of memory.
    static constexpr size_t kJsonDepthLimit = 64;
    static constexpr size_t kJsonValueLimit = 1000000;
    // Why a JSON text may not be parsed (too deep, too many values), or nullopt.
    static std::optional<HTTPError> jsonShapeRefusal(const std::string &text);

private:
    // The served folder as the router took it: the provider's path then and the folder's descriptor,
    // held so that the folder replaced by a link (or moved) afterwards is never followed.
    struct ServedFolder {
        std::string path;
        FileHandle handle;
    };
    // The folder to serve now: the one taken before while the provider names the same path, else
    // the provider's folder opened afresh and judged by the folder rule; null when there is none, it
    // is gone or it is refused.
    std::shared_ptr<const ServedFolder> servedFolder();
    void takeFolder(std::string path, FileHandle handle);
    // The provider's folder unless it is refused: what the site is told is configured.
    std::optional<std::string> configuredFolder();

    bool hostAllowed(const HTTPRequestHead &head) const;
    HTTPResponse pair(const HTTPRequestHead &head, const Peer &peer);
    HTTPResponse health();
    HTTPResponse changeFolder(RequestBody &body);
    // Why the folder `next` (canonical) may not be served in place of the old one, or nullopt when it may.
    static std::optional<std::string> folderRefusal(const std::optional<std::string> &next,
                                                    const std::optional<std::string> &oldCanonical);
    static std::optional<std::string> nestingRefusal(const std::string &next, const std::optional<std::string> &oldCanonical);
    static nlohmann::json jsonObject(RequestBody &body);
    int64_t now() const;

    std::shared_ptr<CompanionStore> m_store;
    std::shared_ptr<FolderProvider> m_folders;
    std::string m_token;
    std::string m_version;
    std::function<void()> m_onAuthorized;
    uint16_t m_port;
    std::string m_siteOrigin;
    std::function<int64_t()> m_nowMs;
    // A provider's folder that broke the folder rule when it was opened, and why.
    struct RefusedFolder {
        std::string path;
        std::string reason;
    };
    std::mutex m_servedLock;
    std::shared_ptr<const ServedFolder> m_served;
    std::optional<RefusedFolder> m_refused;
};
