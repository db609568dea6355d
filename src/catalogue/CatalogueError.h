#pragma once

#include "AudioError.h"

#include <string>

// Errors of the catalogue, in the "Catalogue" domain. A catalogue session throws one of these when
// it cannot answer at all; "no match" is never an error.
namespace CatalogueError {

inline constexpr const char *kDomain = "Catalogue";

enum class Code {
    missing = 1, // no catalogue at the path
    unreadable = 2, // the store exists but cannot be opened or read (corrupt, wrong version, access)
    locked = 3, // another writer holds the catalogue beyond the short wait
    badSignature = 4, // signature bytes that do not parse
    writeFailed = 5, // the store could not be written (disk full, map full, access)
    damaged = 6, // the store's files are damaged: a checksum or its structure does not hold
    outdated = 7, // made by an older version of the catalogue: to be made again from its files
};

// The error with a fixed English message for the code; `detail` carries the path or the store's own
// explanation.
AudioError make(Code code, std::string detail = {});

} // namespace CatalogueError
