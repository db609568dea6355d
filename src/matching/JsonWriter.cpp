/*
 * Writes compact JSON piece by piece into one byte array. Values and opening brackets first pass
 * through beforeValue, which checks that a value may stand there and sets the commas of arrays;
 * key sets those of objects. A stack with one frame per open object or array carries this state. A
 * misplaced call or a number that is not finite sets m_failed while later calls still append, so
 * the bytes are valid only if it was never set.
 */
#include "JsonWriter.h"

#include <charconv>
#include <cmath>

void JsonWriter::beforeValue()
{
    if (m_stack.empty()) {
        // One top-level value per document.
        if (!m_out.isEmpty())
            m_failed = true;
        return;
    }
    Frame &frame = m_stack.back();
    if (frame.scope == Scope::object) {
        // Each value uses up the pending key, so a second value without a new key fails.
        if (!frame.keyPending)
            m_failed = true;
        frame.keyPending = false;
        return;
    }
    // Only later elements get a comma: 1, 2 and 3 come out as [1,2,3].
    if (!frame.empty)
        m_out.append(',');
    frame.empty = false;
}

void JsonWriter::beginObject()
{
    // Must come before the push: the check and the comma concern the parent's frame, not the new
    // one.
    beforeValue();
    m_out.append('{');
    m_stack.push_back({ Scope::object });
}

void JsonWriter::endObject()
{
    // A pending key here would leave a name without a value, as in {"a":}.
    if (m_stack.empty() || m_stack.back().scope != Scope::object || m_stack.back().keyPending) {
        m_failed = true;
        return;
    }
    m_stack.pop_back();
    m_out.append('}');
}

void JsonWriter::beginArray()
{
    beforeValue();
    m_out.append('[');
    m_stack.push_back({ Scope::array });
}

void JsonWriter::endArray()
{
    if (m_stack.empty() || m_stack.back().scope != Scope::array) {
        m_failed = true;
        return;
    }
    m_stack.pop_back();
    m_out.append(']');
}

void JsonWriter::key(QStringView name)
{
    if (m_stack.empty() || m_stack.back().scope != Scope::object || m_stack.back().keyPending) {
        m_failed = true;
        return;
    }
    Frame &frame = m_stack.back();
    if (!frame.empty)
        m_out.append(',');
    frame.empty = false;
    frame.keyPending = true;
    writeString(name);
    m_out.append(':');
}

void JsonWriter::value(QStringView text)
{
    beforeValue();
    writeString(text);
}

namespace {

template <typename Number> void appendShortest(QByteArray &out, Number number)
{
    // Without a precision, to_chars writes the shortest text that reads back as the same number.
    // That is at most some 24 characters for a double, so the buffer suffices.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

} // namespace

void JsonWriter::value(double number)
{
    beforeValue();
    // JSON has no form for these; to_chars would write "nan" or "inf".
    if (!std::isfinite(number)) {
        m_failed = true;
        return;
    }
    appendShortest(m_out, number);
}

void JsonWriter::value(float number)
{
    beforeValue();
    if (!std::isfinite(number)) {
        m_failed = true;
        return;
    }
    // Passed on as a float: 0.1f is written as 0.1, but widened to double it would be
    // 0.10000000149011612.
    appendShortest(m_out, number);
}

void JsonWriter::value(std::int64_t number)
{
    beforeValue();
    appendShortest(m_out, number);
}

void JsonWriter::value(bool truth)
{
    beforeValue();
    m_out.append(truth ? "true" : "false");
}

void JsonWriter::nullValue()
{
    beforeValue();
    m_out.append("null");
}

void JsonWriter::writeString(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    m_out.reserve(m_out.size() + utf8.size() + 2);
    m_out.append('"');
    for (const char c : utf8) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative and be taken for a control
        // character.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            m_out.append("\\\"");
            break;
        case '\\':
            m_out.append("\\\\");
            break;
        case '\n':
            m_out.append("\\n");
            break;
        case '\r':
            m_out.append("\\r");
            break;
        case '\t':
            m_out.append("\\t");
            break;
        case '\b':
            m_out.append("\\b");
            break;
        case '\f':
            m_out.append("\\f");
            break;
        default:
            if (byte < 0x20) {
                m_out.append("\\u00");
                m_out.append(hex[byte >> 4]);
                m_out.append(hex[byte & 0xf]);
            } else {
                m_out.append(c);
            }
        }
    }
    m_out.append('"');
}
