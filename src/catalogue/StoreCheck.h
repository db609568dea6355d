#pragma once

#include <string>
#include <vector>

// Reads a store through, as a writer would follow it, to find damage before anything is written
// to it. Reading a damaged LMDB file can crash: call these in a child process (ChildProcess).
namespace StoreCheck {

struct Finding {
    enum class Kind {
        sound, // nothing wrong found (also: not a catalogue, or of another version: open() names those)
        damaged, // a checksum, a table, a name or a number of the store does not hold
        unreadable, // a file of the store cannot be read for another reason (access)
    };
    Kind kind = Kind::sound;
    std::string text;
};

// What is wrong with the store in `folder`; with `indexFiles` the index files' checksums are
// checked too. Beyond LMDB's own structure, the store must hold together: all three tables and no
// other, only the header entries a catalogue writes, a next track number above every track's, and
// each file listed once, by the track read from it.
Finding problem(const std::string &folder, bool indexFiles);
// The finding as the child writes it to its parent, and read back.
std::string encode(const Finding &finding);
Finding decode(const std::string &bytes);

// Writes to `fd` the path of every file the store lists, each ended by a NUL, as soon as it is
// read, in any version of the store and as far as a damaged one can be read; false when its
// tables could not be read through.
bool writePaths(const std::string &folder, int fd);

// The paths of the track records of this version found anywhere in the store's file, read as
// plain bytes (each record's checksum tells a whole one): for a store whose structure cannot be
// followed. Records of tracks removed since may be among them.
std::vector<std::string> findPaths(const std::string &folder);

} // namespace StoreCheck
