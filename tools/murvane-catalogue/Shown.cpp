/*
 * Copies the text byte by byte, putting visible escapes for control characters; those of two or
 * three bytes are recognised by looking ahead and consumed whole.
 */
#include "Shown.h"

#include <cstdio>

std::string shown(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    auto hex = [&](const char *format, unsigned value) {
        char escape[8];
        std::snprintf(escape, sizeof escape, format, value);
        out += escape;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Past the end the look-ahead is 0, which fits no sequence, so one cut short is copied as
        // it stands.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0u;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            hex("\\x%02x", c);
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // U+0080 to U+009F in UTF-8: the C1 controls (0x9b starts a terminal command).
            hex("\\x%02x", next);
            ++i;
        } else if (c == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)) {
            hex("\\u%04x", 0x2000u + (third - 0x80u));
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}
