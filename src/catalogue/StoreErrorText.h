#pragma once

#include <string>

// How the store's failures read to the user.
namespace StoreErrorText {

// LMDB's own text of a result code.
std::string ofLmdb(int rc);
// The text of an errno, naming the usual causes plainly.
std::string ofSystem(int error);
// A failed write to the store in `folder`: LMDB reports a short write of a full disk as EIO, so
// the free space tells which it was.
std::string ofWriteFailure(const std::string &folder, int rc);

} // namespace StoreErrorText
