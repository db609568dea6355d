/*
 * Checks the streaming JSON writer by its exact bytes and by reading its output back through Qt's
 * parser. Calls must follow the document's structure: a key before each value in an object, and an
 * end for every begin. Misuse and unwritable numbers are reported through failed() and
 * isComplete(), which callers have to consult before using the bytes.
 */
#include "JsonWriter.h"

#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

// QJsonObject sorts its keys, so parsing the output would hide a wrong order; only the raw bytes
// show that zeta stays ahead of alpha.
TEST(JsonWriter, KeepsKeysInTheOrderWritten)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key(u"zeta");
    writer.value(1);
    writer.key(u"alpha");
    writer.beginArray();
    writer.value(true);
    writer.nullValue();
    writer.beginObject();
    writer.endObject();
    writer.endArray();
    writer.key(u"mid");
    writer.value(QStringLiteral("x"));
    writer.endObject();
    ASSERT_TRUE(writer.isComplete());
    EXPECT_EQ(writer.bytes(), QByteArray(R"({"zeta":1,"alpha":[true,null,{}],"mid":"x"})"));
}

TEST(JsonWriter, FloatsAndDoublesUseTheirShortestForm)
{
    // A float needs its own formatting: 0.8f widened to double would print as 0.800000011920929.
    const struct {
        const char *name;
        float number;
        const char *expected;
    } floats[] = {
        { "0.8", 0.8f, "0.8" },
        { "one", 1.0f, "1" },
        { "0.1", 0.1f, "0.1" },
        { "0.95", 0.95f, "0.95" },
        { "negative", -0.25f, "-0.25" },
        { "zero", 0.0f, "0" },
    };
    for (const auto &row : floats) {
        SCOPED_TRACE(row.name);
        JsonWriter writer;
        writer.value(row.number);
        EXPECT_EQ(writer.bytes(), QByteArray(row.expected));
    }
    JsonWriter writer;
    writer.value(12.5);
    EXPECT_EQ(writer.bytes(), QByteArray("12.5"));
}

// Every float and double written must read back bit-equal through Qt's parser, the reader of our
// files; a printf-style "%g" loses digits and a float printed as double gains them.
TEST(JsonWriter, NumbersReadBackEqualThroughTheParser)
{
    // A fixed seed keeps a failure repeatable.
    std::mt19937 random(20260301);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach all float exponents, including the subnormal ones, which a
        // uniform range of values would hardly touch. Patterns for NaN and infinity are skipped
        // below, as JSON has no form for them.
        std::uint32_t raw = bits(random);
        float f;
        std::memcpy(&f, &raw, sizeof f);
        if (!std::isfinite(f))
            continue;
        // Divides a 32-bit integer by a power of two from 2^0 to 2^63, which is exact in a double:
        // 3 with exponent -1 gives 1.5.
        const double d = std::ldexp(static_cast<double>(bits(random)), -int(bits(random) % 64));

        JsonWriter writer;
        writer.beginArray();
        writer.value(f);
        writer.value(d);
        writer.endArray();
        const QJsonArray array = QJsonDocument::fromJson(writer.bytes()).array();
        ASSERT_EQ(array.size(), 2) << writer.bytes().constData();
        EXPECT_EQ(static_cast<float>(array.at(0).toDouble()), f) << writer.bytes().constData();
        EXPECT_EQ(array.at(1).toDouble(), d) << writer.bytes().constData();
    }
}

// Failure sticks: closing the array properly afterwards does not make the document complete.
TEST(JsonWriter, NumbersThatAreNotFiniteFailTheDocument)
{
    for (const double bad : { std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() }) {
        JsonWriter writer;
        writer.beginArray();
        writer.value(bad);
        writer.endArray();
        EXPECT_TRUE(writer.failed());
        EXPECT_FALSE(writer.isComplete());
    }
    JsonWriter writer;
    writer.value(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(writer.failed());
}

TEST(JsonWriter, MisuseFails)
{
    {
        JsonWriter writer; // a value in an object without its key
        writer.beginObject();
        writer.value(1);
        EXPECT_TRUE(writer.failed());
    }
    {
        JsonWriter writer; // unclosed
        writer.beginArray();
        EXPECT_FALSE(writer.isComplete());
    }
    {
        JsonWriter writer; // a key outside an object
        writer.beginArray();
        writer.key(u"k");
        EXPECT_TRUE(writer.failed());
    }
}

TEST(JsonWriter, EscapesTextSoThatItReadsBackUnchanged)
{
    // The zero character sits in the middle, so code that stops at a terminator would lose the
    // rest of the text.
    const QString text = QStringLiteral("quote \" backslash \\ line\nfeed tab\t bell\a nul")
        + QChar(0) + QStringLiteral(" é ×1.04 😀 / end");
    JsonWriter writer;
    writer.beginArray();
    writer.value(text);
    writer.endArray();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(writer.bytes(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << writer.bytes().constData();
    EXPECT_EQ(document.array().at(0).toString(), text);
    // A raw line feed inside a JSON string is invalid, so it has to appear as an escape.
    EXPECT_FALSE(writer.bytes().contains('\n'));
}
