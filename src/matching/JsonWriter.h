#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

// A small streaming JSON writer for the records that go to disk and to the web site. Qt's own
// document type sorts keys and prints 32-bit floats through double (0.8 becomes
// 0.800000011920929); this one writes keys in the order they are given and every number in its
// shortest decimal form, so a float reads back equal and a file stays in the records' field order.
//
// A number that is not finite cannot be written in JSON: the writer then marks itself failed, and
// the caller must not use the text (see failed()).
class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The key of the next value in the current object.
    void key(QStringView name);

    void value(QStringView text);
    void value(const QString &text) { value(QStringView(text)); }
    void value(const char *) = delete; // say QStringLiteral: no implicit encoding guesses
    void value(double number);
    void value(float number);
    void value(std::int64_t number);
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    void value(bool truth);
    void nullValue();

    // True once a value could not be written (a number that is not finite, a key outside an
    // object, unbalanced nesting); the text is then not valid and must be dropped.
    bool failed() const { return m_failed; }

    // The text written so far (valid JSON once every object and array is closed and !failed()).
    const QByteArray &bytes() const { return m_out; }

    // True when every object and array is closed and nothing failed.
    bool isComplete() const { return !m_failed && m_stack.empty() && !m_out.isEmpty(); }

private:
    enum class Scope { object, array };
    struct Frame {
        Scope scope;
        bool empty = true;
        bool keyPending = false;
    };

    void beforeValue();
    void writeString(QStringView text);

    QByteArray m_out;
    std::vector<Frame> m_stack;
    bool m_failed = false;
};
