/*
 * Splits, trims, lower-cases, checks and converts byte strings without using the locale. Text is
 * taken as UTF-8 where characters matter: the white-space helpers recognise whole sequences from
 * either end, and validSequenceAt is the one judge of validity behind both isValidUtf8 and
 * repairUtf8. The functions keep no state between calls.
 */
#include "TextUtil.h"

#include <cstdint>
#include <limits>

namespace TextUtil {

// "a//b" split at '/' gives "a", "", "b" with keepEmpty and "a", "b" without. Empty text gives one
// empty piece or none.
std::vector<std::string> split(const std::string &text, char separator, bool keepEmpty)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        const std::string piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return pieces;
}

std::string trimBlanks(const std::string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

namespace {

// Length of a Unicode white-space or line-break character at `i` (UTF-8), or 0.
size_t whitespaceAt(const std::string &t, size_t i)
{
    // A position past the end reads as 0, which matches no pattern, so a sequence cut off by the
    // end of the text is not taken for white space.
    const auto b = [&](size_t k) { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0u; };
    const unsigned c = b(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && (b(i + 1) == 0x85 || b(i + 1) == 0xa0)) return 2;
    if (c == 0xe1 && b(i + 1) == 0x9a && b(i + 2) == 0x80) return 3;
    if (c == 0xe2 && b(i + 1) == 0x80 && ((b(i + 2) >= 0x80 && b(i + 2) <= 0x8a) || b(i + 2) == 0xa8 ||
                                          b(i + 2) == 0xa9 || b(i + 2) == 0xaf))
        return 3;
    if (c == 0xe2 && b(i + 1) == 0x81 && b(i + 2) == 0x9f) return 3;
    if (c == 0xe3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;
    return 0;
}

// Tries the last one, two and three bytes and accepts a character that fills them exactly. For "a"
// followed by C2 A0, the byte A0 alone fails and the pair matches with length 2.
size_t whitespaceEndingAt(const std::string &t, size_t end)
{
    for (size_t length = 1; length <= 3 && length <= end; ++length)
        if (whitespaceAt(t, end - length) == length) return length;
    return 0;
}

} // namespace

std::string trimWhitespace(const std::string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end) {
        const size_t n = whitespaceAt(text, begin);
        if (n == 0 || begin + n > end) break;
        begin += n;
    }
    while (end > begin) {
        const size_t n = whitespaceEndingAt(text, end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::string lower(std::string text)
{
    // Bytes outside A to Z stay as they are, so UTF-8 sequences are not damaged.
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0.
size_t validSequenceAt(const std::string &t, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(t[k]); };
    const unsigned c = byte(i);
    if (c < 0x80) return 1;
    size_t length;
    uint32_t cp;
    // Lead bytes C0 and C1 are left out because they could only begin overlong forms.
    if (c >= 0xc2 && c <= 0xdf) { length = 2; cp = c & 0x1f; }
    else if (c >= 0xe0 && c <= 0xef) { length = 3; cp = c & 0x0f; }
    else if (c >= 0xf0 && c <= 0xf4) { length = 4; cp = c & 0x07; }
    else return 0;
    if (i + length > t.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned cc = byte(i + k);
        if ((cc & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3f);
    }
    // Refuses values written with more bytes than they need: E0 80 AF decodes to 0x2F, which is
    // below 0x800.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10ffff))) return 0;
    if (cp >= 0xd800 && cp <= 0xdfff) return 0;
    return length;
}

} // namespace

bool isValidUtf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t n = validSequenceAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repairUtf8(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = validSequenceAt(text, i);
        // Moves on by a single byte, so a valid character right after a broken one is kept. A
        // cut-off E2 82 gives two replacement characters.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string latin1ToUtf8(const std::string &text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The top two bits go into the first byte and the low six into the second: E9 becomes
            // C3 A9.
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Writes value on success alone. Digits come from hexDigit, so bases above 16 gain no further
// digits.
bool parseInt64(const std::string &text, int base, long long &value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    // Accumulate as a negative number so that the smallest 64-bit value fits.
    long long result = 0;
    const long long minimum = std::numeric_limits<long long>::min();
    for (; i < text.size(); ++i) {
        int digit = hexDigit(text[i]);
        if (base == 10 && (text[i] < '0' || text[i] > '9')) digit = -1;
        if (digit < 0 || digit >= base) return false;
        // Checks before multiplying. In base 10, after 922337203685477580 a digit 8 still fits and
        // reaches the minimum, while a digit 9 is refused.
        if (result < (minimum + digit) / base) return false;
        result = result * base - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
        if (result == minimum) return false;
        result = -result;
    }
    value = result;
    return true;
}

} // namespace TextUtil
