#pragma once

#include <string>

// What identifies the state of a store's data.mdb: a writer that closes the store records it
// (after checking the store before its first write and writing only in transactions), and a
// reader that finds it unchanged need not check the store again. Anything else that changes the
// file changes it.
namespace CheckedStamp {

void record(const std::string &folder);
bool matches(const std::string &folder);

} // namespace CheckedStamp
