#pragma once

#include <string>

// Reads a store through, as a writer would follow it, to find damage before anything is written
// to it. Reading a damaged LMDB file can crash: call these in a child process (ChildProcess).
namespace StoreCheck {

// What is wrong with the store in `folder`, empty when nothing is; with `indexFiles` the index
// files' checksums are checked too. A store that is not a catalogue, or of another version, is
// left for Catalogue::open to name.
std::string problem(const std::string &folder, bool indexFiles);

// Writes to `fd` the path of every file the store lists, each ended by a NUL, as soon as it is
// read, in any version of the store and as far as a damaged one can be read.
void writePaths(const std::string &folder, int fd);

} // namespace StoreCheck
