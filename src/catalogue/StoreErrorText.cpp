/*
 * Turns failure codes into text for the user, with a failed write settled by the free space where
 * the code alone is ambiguous.
 */
#include "StoreErrorText.h"

#include <lmdb.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace StoreErrorText {

std::string ofLmdb(int rc) { return mdb_strerror(rc); }

std::string ofSystem(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return "the disk is full";
    if (error == EACCES || error == EPERM)
        return "permission denied";
    if (error == EROFS)
        return "the file system is read-only";
    return std::strerror(error);
}

std::string ofWriteFailure(const std::string &folder, int rc)
{
    // ENOSPC is taken at its word; the other two count as a full disk only if under 4 MiB (4194304
    // bytes) is free and that query succeeded.
    if (rc == EIO || rc == ENOSPC || rc == MDB_MAP_FULL) {
        std::error_code ec;
        const auto space = fs::space(folder, ec);
        if (rc == ENOSPC || (!ec && space.available < (std::uintmax_t(4) << 20)))
            return "the disk is full";
    }
    // LMDB passes on errno values as positive numbers, while its own codes are negative.
    if (rc > 0)
        return ofSystem(rc);
    return ofLmdb(rc);
}

} // namespace StoreErrorText
