#pragma once

#include <string>
#include <string_view>

// A file name or tag as the tool prints it for people: its control characters (C0, DEL, C1 and
// the line and paragraph separators) written as escapes ("\n", "\r", "\t", "\xHH", "\uHHHH", as
// the program's log writes them), so that a name always stays on its line and in its column and
// never sends a terminal its own commands. Other bytes, also those that are not UTF-8, are kept.
std::string shown(std::string_view text);
