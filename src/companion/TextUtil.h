#pragma once

#include <string>
#include <vector>

// Small text helpers shared by the companion's parsers.
namespace TextUtil {

std::vector<std::string> split(const std::string &text, char separator, bool keepEmpty);
// Trims spaces and tabs.
std::string trimBlanks(const std::string &text);
// Trims ASCII white space and line breaks (space, tab, CR, LF, VT, FF) and the Unicode white-space
// and line-break characters written in UTF-8.
std::string trimWhitespace(const std::string &text);
std::string lower(std::string text);
int hexDigit(char c);
bool isValidUtf8(const std::string &text);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string repairUtf8(const std::string &text);
// Every byte read as ISO 8859-1, written as UTF-8.
std::string latin1ToUtf8(const std::string &text);
// A signed decimal integer (optional sign, at least one digit) within 64 bits.
bool parseInt64(const std::string &text, int base, long long &value);

} // namespace TextUtil
