/*
 * Answers the requests that act on files in a served folder: storing an upload, setting
 * modification times singly or in a batch, sending a file whole or in part, moving and deleting.
 * The handlers get the folder as an open descriptor and reach files through FileOps, which gives
 * back a descriptor, or a folder descriptor plus a name where the entry itself is changed.
 * Failures arrive as FileError and are mapped to a status in the handler; some handlers rethrow
 * the kinds they do not map.
 */
#include "FileOps.h"
#include "ISODate.h"
#include "Multipart.h"
#include "Router.h"
#include "SecureRandom.h"
#include "TextUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string fileErrorText(const FileError &error)
{
    switch (error.kind) {
    case FileError::Kind::posix: return std::strerror(error.code);
    case FileError::Kind::notFound: return "Not found";
    case FileError::Kind::invalidPath: return "Invalid path";
    case FileError::Kind::exists: return "Destination already exists";
    }
    return "Internal server error";
}

// Removes the upload's temporary file on every way out of the handler.
struct RemoveOnExit {
    int folder;
    std::string name;
    // After a successful rename the temporary name is gone, so this call fails with ENOENT; the
    // result is ignored.
    ~RemoveOnExit() { ::unlinkat(folder, name.c_str(), 0); }
};

std::string lastPathComponent(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b.mp3" gives "a"; a path without a slash gives an empty string, which move passes on to
// ensureDirectory as the parent.
std::string parentPath(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Both ends are inclusive, so the length is end - start + 1 and an empty range cannot be
// expressed; satisfiableRange answers nullopt instead.
struct ByteRange {
    uint64_t start = 0, end = 0;
};

// Moves i past the digits and returns false when there are none. On overflow the remaining digits
// are still consumed, so the caller can look at the character after them, but value has wrapped
// and must not be used.
bool readDigits(const std::string &text, size_t &i, uint64_t &value, bool &overflow)
{
    const size_t begin = i;
    value = 0;
    overflow = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before multiplying, because the product would wrap unnoticed. After
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a digit 6 lowers
        // the limit to 1844674407370955160 and sets the flag.
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        value = value * 10 + digit;
        ++i;
    }
    return i > begin;
}

// The first byte range of a "Range" value, shortened to the file the way HTTP asks: an end past the
// last byte means the last byte, "-n" means the last n bytes; nullopt when it cannot be satisfied.
std::optional<ByteRange> satisfiableRange(const std::string &value, uint64_t size)
{
    // A malformed occurrence is skipped and the search goes on one character later. Text after the
    // first well-formed range is ignored, so "bytes=0-1,5-6" gives bytes 0 to 1.
    for (size_t at = value.find("bytes="); at != std::string::npos; at = value.find("bytes=", at + 1)) {
        size_t i = at + 6;
        uint64_t first = 0, last = 0;
        bool overflow = false;
        if (i < value.size() && value[i] == '-') {
            ++i;
            if (!readDigits(value, i, last, overflow)) continue;
            if (overflow) last = UINT64_MAX;
            if (last == 0 || size == 0) return std::nullopt;
            // For 2000 bytes, "-500" gives 1500 to 1999 and "-5000" gives the whole file. The zero
            // check above keeps size - 1 from wrapping.
            return ByteRange{last >= size ? 0 : size - last, size - 1};
        }
        if (!readDigits(value, i, first, overflow) || i >= value.size() || value[i] != '-') continue;
        // An empty file ends here too, because first >= 0 holds, so size - 1 below cannot wrap.
        if (overflow || first >= size) return std::nullopt;
        ++i;
        uint64_t end = size - 1;
        bool lastOverflow = false;
        // With no digits, as in "500-", or with an end too large for 64 bits, the range runs to
        // the last byte; "5-2" is refused.
        if (readDigits(value, i, last, lastOverflow)) {
            if (!lastOverflow && last < first) return std::nullopt;
            if (!lastOverflow && last < end) end = last;
        }
        return ByteRange{first, end};
    }
    return std::nullopt;
}

} // namespace

HTTPResponse Router::upload(int root, const HTTPRequestHead &head, RequestBody &body)
{
    const auto boundary = Multipart::boundary(head.header("content-type"));
    if (!boundary) return errorBody(400, "Bad multipart");

    const std::string uuid = SecureRandom::uuid();
    if (uuid.empty()) return errorBody(500, "Internal server error");
    // Created in the served folder through its descriptor, and moved into place through descriptors.
    RemoveOnExit temporary{root, ".upload-" + uuid + ".part"};

    // The guard already exists here, so a partly written file is removed as well when the parser
    // throws.
    const MultipartResult result = Multipart::parse(body, *boundary, temporary.name, root);
    if (!result.filename) return errorBody(400, "No file provided");

    std::optional<int64_t> ms;
    if (const auto it = result.fields.find("mtime"); it != result.fields.end()) {
        ms = ISODate::parse(it->second);
        if (!ms) return errorBody(400, "Invalid mtime");
    }

    FileHandle dir;
    std::string prefix;
    if (const auto it = result.fields.find("folder"); it != result.fields.end() && !it->second.empty()) {
        if (!FileOps::isSafe(it->second)) return errorBody(400, "Invalid folder");
        try {
            dir = FileOps::ensureDirectory(root, it->second);
        } catch (const FileError &error) {
            // A folder that names a file (or leads through one), or a name longer than the file
            // system takes, is the client's error, not the server's.
            const bool posixRefusal =
                error.kind == FileError::Kind::posix && (error.code == ENOTDIR || error.code == ENAMETOOLONG);
            if (error.kind == FileError::Kind::invalidPath || posixRefusal) return errorBody(400, "Invalid folder");
            throw;
        }
        prefix = it->second + "/";
    } else {
        dir = FileOps::ensureDirectory(root, "");
    }

    std::string name;
    {
        std::string sent = *result.filename;
        // Backslashes count as separators, so "C:\Music\a.mp3" gives "a.mp3". This works on a copy
        // because the answer returns the name as sent.
        for (char &c : sent)
            if (c == '\\') c = '/';
        const auto pieces = TextUtil::split(sent, '/', false);
        if (!pieces.empty()) name = pieces.back();
        if (name.empty() || name == "." || name == "..") name = "upload";
        std::erase(name, '\0');
    }
    if (ms) {
        // Done before the rename, so that the file already has its time when it appears under its
        // final name. O_PATH needs no read permission and O_NOFOLLOW keeps the open on the entry
        // itself. Failure to open it or set the time does not fail the upload.
        const FileHandle placed(::openat(root, temporary.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        try {
            if (placed.isOpen()) FileOps::setTimes(placed.fd(), *ms);
        } catch (const FileError &) {
        }
    }
    const std::string extension = FileOps::extname(name);
    const std::string base = name.substr(0, name.size() - extension.size());
    std::string candidate = base + extension;
    // Trying the rename is itself the test for a free name, so two uploads of the same name do not
    // replace one another. With ".mp3" as extension the tries are song.mp3, song_1.mp3, song_2.mp3
    // and so on, without an upper limit.
    for (int n = 1;; ++n) {
        try {
            FileOps::renameNoReplace(root, temporary.name, dir.fd(), candidate);
            break;
        } catch (const FileError &error) {
            if (error.kind == FileError::Kind::posix && error.code == ENAMETOOLONG)
                return errorBody(400, "File name too long");
            if (error.kind != FileError::Kind::exists) throw;
        }
        candidate = base + "_" + std::to_string(n) + extension;
    }
    nlohmann::json answer = {
        {"filename", prefix + candidate}, {"originalname", *result.filename}, {"size", result.size}};
    if (ms) answer["mtime"] = ISODate::format(*ms);
    return json(answer, 200);
}

// A bad entry is added to failed and the loop goes on, so the answer is 200 even when no entry
// could be updated; updated plus the length of failed equals the number of entries.
HTTPResponse Router::mtimes(int root, RequestBody &body)
{
    const nlohmann::json obj = jsonObject(body);
    const auto files = obj.find("files");
    if (files == obj.end() || !files->is_array()) return errorBody(400, "files array is required");
    int updated = 0;
    nlohmann::json failed = nlohmann::json::array();
    for (const auto &element : *files) {
        std::string path;
        if (element.is_object()) {
            if (const auto it = element.find("path"); it != element.end() && it->is_string()) path = it->get<std::string>();
        }
        if (!FileOps::isSafe(path)) {
            failed.push_back({{"path", path}, {"error", "Invalid path"}});
            continue;
        }
        std::optional<int64_t> ms;
        if (const auto it = element.find("mtime"); it != element.end() && it->is_string()) ms = ISODate::parse(it->get<std::string>());
        if (!ms) {
            failed.push_back({{"path", path}, {"error", "Invalid mtime"}});
            continue;
        }
        try {
            // The handle returned by resolve lives until the end of this statement, which keeps
            // the descriptor open during setTimes.
            FileOps::setTimes(FileOps::resolve(root, path, O_PATH).fd(), *ms);
            ++updated;
        } catch (const FileError &error) {
            failed.push_back({{"path", path}, {"error", fileErrorText(error)}});
        }
    }
    return json({{"updated", updated}, {"failed", std::move(failed)}}, 200);
}

HTTPResponse Router::stream(int root, const std::string &rel, const HTTPRequestHead &head)
{
    if (!FileOps::isSafe(rel)) return errorBody(400, "Invalid path");
    // The file is opened where the resolution ends and then only read through that descriptor.
    // Non-blocking so that a special file met there cannot stall the open.
    FileHandle handle;
    try {
        handle = FileOps::resolve(root, rel, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    } catch (const FileError &error) {
        return error.kind == FileError::Kind::invalidPath ? errorBody(400, "Invalid path") : errorBody(404, "Not found");
    }
    struct stat info{};
    // Asked of the open descriptor, so type and size belong to the file that will be sent.
    if (::fstat(handle.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return errorBody(404, "Not found");
    const uint64_t size = static_cast<uint64_t>(info.st_size);

    // The type follows the name the link chain ends on, as the path of the opened file shows it.
    const std::string path = FileOps::pathOf(handle.fd()).value_or(rel);
    const auto type = FileOps::mime().find(TextUtil::lower(FileOps::extname(path)));
    const std::string contentType = type == FileOps::mime().end() ? "application/octet-stream" : type->second;

    // HEAD takes the same way as GET: the writer announces the length and leaves the body out.
    HTTPResponse response;
    const std::string *range = head.header("range");
    if (!range) {
        response.status = 200;
        response.headers = {{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
        // The body takes the descriptor over; handle must not be used after the move, so path and
        // size are read before it.
        response.body = ResponseBody::file(std::move(handle), 0, size);
        return response;
    }
    const auto satisfiable = satisfiableRange(*range, size);
    if (!satisfiable) {
        response.status = 416;
        response.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
        return response;
    }
    response.status = 206;
    // For "bytes=500-999" of a 2000-byte file this is "bytes 500-999/2000", and the body is 999 -
    // 500 + 1 = 500 bytes long.
    response.headers = {{"Content-Range", "bytes " + std::to_string(satisfiable->start) + "-" +
                                              std::to_string(satisfiable->end) + "/" + std::to_string(size)},
                        {"Accept-Ranges", "bytes"},
                        {"Content-Type", contentType}};
    response.body = ResponseBody::file(std::move(handle), satisfiable->start, satisfiable->end - satisfiable->start + 1);
    return response;
}

HTTPResponse Router::setMtime(int root, const std::string &rel, RequestBody &body)
{
    const nlohmann::json obj = jsonObject(body);
    std::string text;
    if (const auto it = obj.find("mtime"); it != obj.end() && it->is_string()) text = it->get<std::string>();
    if (TextUtil::trimWhitespace(text).empty()) return errorBody(400, "mtime is required");
    const auto ms = ISODate::parse(text);
    if (!ms) return errorBody(400, "Invalid mtime");
    try {
        FileOps::setTimes(FileOps::resolve(root, rel, O_PATH).fd(), *ms);
    } catch (const FileError &error) {
        if (error.kind == FileError::Kind::notFound) return errorBody(404, "Not found");
        if (error.kind == FileError::Kind::invalidPath) return errorBody(400, "Invalid path");
        throw;
    }
    return json({{"filename", rel}, {"mtime", ISODate::format(*ms)}}, 200);
}

HTTPResponse Router::move(int root, const std::string &raw, RequestBody &body)
{
    std::string src;
    // Decoding comes first so that isSafe judges the path that is used, not its encoded form.
    if (!percentDecode(raw, src) || !FileOps::isSafe(src)) return errorBody(400, "Invalid source path");
    const nlohmann::json obj = jsonObject(body);
    std::string dest;
    if (const auto it = obj.find("to"); it != obj.end() && it->is_string()) dest = it->get<std::string>();
    dest = TextUtil::trimWhitespace(dest);
    if (dest.empty() || !FileOps::isSafe(dest)) return errorBody(400, "Invalid destination path");

    FileOps::Entry from;
    try {
        from = FileOps::resolveEntry(root, src);
    } catch (const FileError &error) {
        return error.kind == FileError::Kind::invalidPath ? errorBody(400, "Invalid source path")
                                                          : errorBody(404, "Source not found");
    }
    struct stat info{};
    // Looks at the entry itself, so a link whose target is gone still counts as present. It runs
    // before ensureDirectory, so a missing source is answered before the destination folder is
    // touched.
    if (::fstatat(from.folder.fd(), from.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errorBody(404, "Source not found");
    try {
        const FileHandle dir = FileOps::ensureDirectory(root, parentPath(dest));
        FileOps::renameNoReplace(from.folder.fd(), from.name, dir.fd(), lastPathComponent(dest));
    } catch (const FileError &error) {
        switch (error.kind) {
        case FileError::Kind::invalidPath: return errorBody(400, "Invalid destination path");
        case FileError::Kind::exists: return errorBody(409, "Destination already exists");
        case FileError::Kind::notFound: return errorBody(500, "Move failed: Not found");
        case FileError::Kind::posix: return errorBody(500, std::string("Move failed: ") + std::strerror(error.code));
        }
    }
    return json({{"from", src}, {"to", dest}}, 200);
}

HTTPResponse Router::remove(int root, const std::string &rel)
{
    FileOps::Entry entry;
    try {
        entry = FileOps::resolveEntry(root, rel);
    } catch (const FileError &error) {
        return error.kind == FileError::Kind::invalidPath ? errorBody(400, "Invalid path") : errorBody(404, "Not found");
    }
    // Flag 0 removes files and links but not folders, whose refusal ends as 500. A link is removed
    // itself, not its target.
    if (::unlinkat(entry.folder.fd(), entry.name.c_str(), 0) != 0) {
        return errno == ENOENT ? errorBody(404, "Not found") : errorBody(500, "Internal server error");
    }
    return json({{"deleted", rel}}, 200);
}
