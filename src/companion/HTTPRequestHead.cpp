/*
 * Answers questions about a parsed request head on demand, without changing it. The query is cut
 * into names and values while still encoded, and percentDecode runs on each part afterwards, so an
 * escaped separator such as "%26" stays data.
 */
#include "HTTPRequestHead.h"

#include "TextUtil.h"

std::string HTTPRequestHead::path() const
{
    const auto question = target.find('?');
    return question == std::string::npos ? target : target.substr(0, question);
}

const std::string *HTTPRequestHead::header(const std::string &lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? nullptr : &it->second;
}

namespace {

// A part that cannot be decoded comes back exactly as sent, plus signs included. Plus signs become
// spaces before the escapes are decoded, so "%2B" still yields a real plus.
std::string decodeQueryPart(const std::string &raw)
{
    std::string plus = raw;
    for (char &c : plus)
        if (c == '+') c = ' ';
    std::string decoded;
    return percentDecode(plus, decoded) ? decoded : raw;
}

} // namespace

std::map<std::string, std::string> HTTPRequestHead::queryItems() const
{
    std::map<std::string, std::string> items;
    const auto question = target.find('?');
    if (question == std::string::npos) return items;
    for (const std::string &piece : TextUtil::split(target.substr(question + 1), '&', false)) {
        const auto equals = piece.find('=');
        const std::string name = equals == std::string::npos ? piece : piece.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
        items.emplace(decodeQueryPart(name), decodeQueryPart(value)); // emplace keeps the first
    }
    return items;
}

bool percentDecode(const std::string &text, std::string &out)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // Two characters must follow the percent sign: "%4" is rejected, while "%41" gives 4 * 16
        // + 1 = 65, an "A".
        if (i + 2 >= text.size()) return false;
        const int high = TextUtil::hexDigit(text[i + 1]);
        const int low = TextUtil::hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The check runs on the whole result because one character may span several escapes, as in
    // "%C3%A9". On failure out keeps its old value.
    if (!TextUtil::isValidUtf8(result)) return false;
    out = std::move(result);
    return true;
}
