/*
 * Checks the JSON layer: parsing keeps key order and the integer or float kind of each number, the
 * compact and indented writers produce exact bytes, malformed input throws JsonError from
 * parseJson and gives nullopt from tryParseJson, a raw NUL and nesting past kMaxJsonDepth are
 * malformed, and the lookup helpers treat null as absent.
 */
#include "app/support/Json.h"
#include "tests/testkit/QStringPrinting.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(Json, KeepsKeyOrderAndNumberKinds)
{
    const Json v = parseJson(QByteArray(R"({"schema":1,"b":8091.0,"a":8091,"z":null})"));
    EXPECT_TRUE(v["b"].is_number_float());
    EXPECT_TRUE(v["a"].is_number_integer());
    // Keys come back in the order written, not sorted, and 8091.0 keeps its decimal point.
    EXPECT_EQ(dumpCompact(v), QByteArray(R"({"schema":1,"b":8091.0,"a":8091,"z":null})"));
}

TEST(Json, TopLevelScalars)
{
    EXPECT_EQ(parseJson(QByteArray("42")).get<int>(), 42);
    EXPECT_TRUE(parseJson(QByteArray("\"x\"")).is_string());
    EXPECT_TRUE(parseJson(QByteArray("null")).is_null());
}

TEST(Json, CompactWriterEscapesLikeJavaScript)
{
    Json v = Json::object();
    v["t"] = toStd(QString::fromUtf8("\"\\\b\f\n\r\t") + QChar(0x01) + QChar(0x1F) + QChar(0x7F) +
                   QString::fromUtf8("한/\u2028😀"));
    EXPECT_EQ(dumpCompact(v),
              QByteArray("{\"t\":\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f") +
                  QString::fromUtf8("한/\u2028😀").toUtf8() + "\"}");
}

TEST(Json, IndentedWriterUsesTwoSpaces)
{
    Json v = Json::object();
    v["schema"] = 1;
    v["lanes"] = Json::array({Json::object({{"port", 58940}})});
    v["empty"] = Json::object();
    EXPECT_EQ(dumpIndented(v), QByteArray("{\n  \"schema\": 1,\n  \"lanes\": [\n    {\n      \"port\": 58940\n    }\n  ],\n  \"empty\": {}\n}"));
}

TEST(Json, MalformedInputIsAnError)
{
    // Covers empty input, truncation, a missing value, a trailing comma, invalid UTF-8 inside a
    // string and text after a complete document.
    for (const char *bad : {"", "{", "{\"a\":}", "[1,]", "\"\xff\"", "{} x"}) {
        EXPECT_THROW(parseJson(QByteArray(bad)), JsonError) << bad;
        EXPECT_FALSE(tryParseJson(QByteArray(bad)).has_value()) << bad;
    }
}

// The parser stops at a NUL as if the input ended there; a document followed by a NUL and
// anything at all must not count as that document.
TEST(Json, ANulByteAnywhereIsMalformed)
{
    const auto bytes = [](const char *text, std::size_t size) { return QByteArray(text, qsizetype(size)); };
    const struct
    {
        const char *name;
        QByteArray bytes;
        qsizetype at; // offset of the NUL
    } cases[] = {
        {"after an object, then junk", bytes("{\"uiLanguage\":\"ko\"}\0<junk>", 26), 19},
        {"after an object, then invalid UTF-8", bytes("{}\0\xff\xfe", 5), 2},
        {"at the very end", bytes("[1,2]\0", 6), 5},
        {"alone", bytes("\0", 1), 0},
        {"first, then a document", bytes("\0{}", 3), 0},
        {"inside a string", bytes("{\"a\":\"x\0y\"}", 11), 7},
        {"after a top-level number", bytes("42\0 7", 5), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes.indexOf('\0'), c.at);
        EXPECT_FALSE(tryParseJson(c.bytes).has_value());
        try {
            parseJson(c.bytes);
            ADD_FAILURE() << "parsed";
        } catch (const JsonError &e) {
            // The position is one-based: a NUL at offset 0 is reported at byte 1, one at offset 19
            // at byte 20.
            EXPECT_EQ(e.text(), QStringLiteral("[json.exception.parse_error.101] parse error at byte %1: syntax error - NUL byte")
                                    .arg(c.at + 1));
        }
    }
    // The escaped form is a character like any other.
    EXPECT_EQ(parseJson(QByteArray(R"({"a":"x\u0000y"})"))["a"].get<std::string>(), std::string("x\0y", 3));
}

TEST(Json, NestingBeyondTheLimitIsMalformed)
{
    // depth brackets of each kind, so arrays(2) is [[]] and objects(2) is {"a":{"a":1}}.
    const auto arrays = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    const auto objects = [](int depth) { return QByteArray("{\"a\":").repeated(depth) + "1" + QByteArray(depth, '}'); };
    // Input of 100,000 levels must fail with a parse error whether or not it is closed; brackets
    // inside a string add no depth, so 5000 of them, and an escaped quote, still parse.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool parses;
    } cases[] = {
        {"arrays at the limit", arrays(kMaxJsonDepth), true},
        {"objects at the limit", objects(kMaxJsonDepth), true},
        {"arrays one level beyond", arrays(kMaxJsonDepth + 1), false},
        {"objects one level beyond", objects(kMaxJsonDepth + 1), false},
        {"100,000 levels", arrays(100000), false},
        {"100,000 levels, never closed", QByteArray(100000, '['), false},
        {"brackets inside a string", "[\"" + QByteArray(5000, '[') + "\\\"{\"]", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tryParseJson(c.bytes).has_value(), c.parses);
        if (c.parses) {
            EXPECT_NO_THROW(parseJson(c.bytes));
            continue;
        }
        try {
            parseJson(c.bytes);
            ADD_FAILURE() << "parsed";
        } catch (const JsonError &e) {
            // Only the prefix is checked, since the byte position differs between cases.
            EXPECT_TRUE(e.text().startsWith("[json.exception.parse_error.101] parse error at byte ")) << e.what();
        }
    }
}

TEST(Json, NullCountsAsAbsent)
{
    const Json v = parseJson(QByteArray(R"({"a":null,"b":"x","c":3})"));
    // A key holding null counts the same as a key that is not there.
    EXPECT_FALSE(hasValue(v, "a"));
    EXPECT_FALSE(hasValue(v, "missing"));
    EXPECT_EQ(stringAt(v, "b"), QString("x"));
    // stringAt gives nullopt for a value that is not a string rather than converting it.
    EXPECT_FALSE(stringAt(v, "c").has_value());
}

TEST(Json, StringsKeepALeadingByteOrderMark)
{
    const QString text = QString(QChar(0xFEFF)) + QStringLiteral("keep me");
    Json v = Json::object();
    v["t"] = toStd(text);
    const Json back = parseJson(dumpCompact(v));
    EXPECT_EQ(stringAt(back, "t"), text);
    // Decoding keeps a leading byte order mark: the three UTF-8 bytes become one U+FEFF.
    EXPECT_EQ(toQ(std::string("\xEF\xBB\xBF")).size(), 1);
}
