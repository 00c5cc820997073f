/*
 * Tests StandardCodec, which turns EncodableValue trees, method calls and method results into
 * bytes and back. The tests check that values survive a round trip with their kind and width, that
 * encoding writes fixed bytes, and that maps keep insertion order. They also check that every
 * malformed, truncated or too deeply nested input throws DecodeError, with a reason and a
 * FormatException text. nestedLists and nestedListBytes build the same nesting as a value and as
 * bytes, so the depth limit can be compared in both directions.
 */
#include "channel/StandardCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace inkfold;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

EncodableValue nestedLists(int depth)
{
    EncodableValue v = EncodableList{};
    // Each pass wraps the previous value in a one-element list, so depth 3 gives a list holding a
    // list holding an empty list.
    for (int i = 1; i < depth; ++i)
        v = EncodableList{v};
    return v;
}

QByteArray nestedListBytes(int depth)
{
    // Each outer level is the list tag with size 1, and the innermost is an empty list: depth 3
    // gives 0c01 0c01 0c00.
    return hex("0c01").repeated(depth - 1) + hex("0c00");
}

} // namespace

TEST(StandardCodec, RoundTripsEveryKindUnchanged)
{
    const std::int64_t i32max = std::numeric_limits<std::int32_t>::max();
    const std::int64_t i32min = std::numeric_limits<std::int32_t>::min();
    // The cases sit at the edges of each kind: both sides of the int32 range, signed zero,
    // infinity and NaN. They include strings with surrogate pairs, a leading byte-order mark or an
    // embedded NUL, empty containers, and sizes long enough to need a wider size prefix.
    const std::vector<EncodableValue> cases = {
        {},
        true,
        false,
        0,
        -1,
        i32max,
        i32min,
        i32max + 1,
        i32min - 1,
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
        0.0,
        -0.0,
        2.0,
        0.1,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        "",
        QStringLiteral("안녕하세요, 잉크폴드"),
        QString::fromUtf8("astral 😀 𝒳 and \xC2\xA0 nbsp"),
        QString::fromUtf8("\xEF\xBB\xBF" "leading BOM stays"),
        QString(QChar(0)) + QStringLiteral("nul inside"),
        QByteArray("\x00\xff\x10", 3),
        QByteArray(),
        EncodableList{},
        EncodableMap{},
        EncodableList{1, 2.5, "x", EncodableList{}, EncodableMap{{"k", {}}}},
        EncodableMap{{"zeta", 1}, {"alpha", 2}, {"mid", EncodableMap{{"b", true}, {"a", false}}}},
        QString(300, QLatin1Char('a')),   // two-byte size
        QString(70000, QLatin1Char('b')), // four-byte size
        EncodableList(300, EncodableValue(7)),
    };
    for (const auto &value : cases) {
        const QByteArray bytes = StandardCodec::encode(value);
        EXPECT_EQ(StandardCodec::decode(bytes), value) << value.displayText().left(80).toStdString();
    }
}

TEST(StandardCodec, IntegersAndDoublesKeepTheirKindAndWidth)
{
    struct Case
    {
        EncodableValue value;
        quint8 tag;
    };
    const std::int64_t i32max = std::numeric_limits<std::int32_t>::max();
    const std::int64_t i32min = std::numeric_limits<std::int32_t>::min();
    // Values inside the int32 range must be written with tag 3 and values outside it with tag 4.
    // Doubles must be written with tag 6 even when integral or negative zero.
    const Case cases[] = {
        {i32max, 3}, {i32min, 3}, {i32max + 1, 4}, {i32min - 1, 4}, {2.0, 6}, {-0.0, 6},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = StandardCodec::encode(c.value);
        EXPECT_EQ(quint8(bytes[0]), c.tag) << c.value.displayText().toStdString();
        const EncodableValue back = StandardCodec::decode(bytes);
        EXPECT_EQ(back.type(), c.value.type());
    }
    EXPECT_TRUE(StandardCodec::decode(StandardCodec::encode(2.0)).isDouble());
    EXPECT_TRUE(std::signbit(StandardCodec::decode(StandardCodec::encode(-0.0)).toDouble()));
    // An integer and a double of equal value are not equal, so a 2.0 that came back as an integer
    // would fail the round trips.
    EXPECT_FALSE(EncodableValue(2) == EncodableValue(2.0));
}

TEST(StandardCodec, WritesTheDocumentedBytes)
{
    EXPECT_EQ(StandardCodec::encode(EncodableMap{{"a", 1}}), hex("0d010701610301000000"));
    // Integers are written little-endian, so -2 becomes fe ff ff ff after the tag.
    EXPECT_EQ(StandardCodec::encode(-2), hex("03feffffff"));
    EXPECT_EQ(StandardCodec::encode(1.0), hex("06000000000000f03f"));
    EXPECT_EQ(StandardCodec::encode(QStringLiteral("한")), hex("0703ed959c"));
    // A length of 254 no longer fits a one-byte size: the marker fe is followed by a two-byte
    // size, fe00, which reads little-endian as 254. A length of 65536 takes the marker ff and four
    // bytes.
    EXPECT_EQ(StandardCodec::encode(QString(254, 'x')).left(4), hex("07fefe00"));
    EXPECT_EQ(StandardCodec::encode(QString(65536, 'x')).left(6), hex("07ff00000100"));
    // Non-minimal sizes are still read.
    EXPECT_EQ(StandardCodec::decode(hex("07fe0100") + "z"), EncodableValue("z"));
}

TEST(StandardCodec, MapsKeepInsertionOrderAndReplaceInPlace)
{
    EncodableMap m;
    m.insert("b", 1);
    m.insert("a", 2);
    // Inserting b again replaces its value where it stands, so the order stays b then a, with b
    // holding 3.
    m.insert("b", 3);
    const EncodableMap back = StandardCodec::decode(StandardCodec::encode(m)).toMap();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.entries()[0].first, "b");
    EXPECT_EQ(back.entries()[0].second, EncodableValue(3));
    EXPECT_EQ(back.entries()[1].first, "a");
    // Map equality depends on order, not only on the set of entries.
    EXPECT_FALSE((EncodableMap{{"a", 1}, {"b", 2}} == EncodableMap{{"b", 2}, {"a", 1}}));
}

TEST(StandardCodec, RejectsMalformedInputWithAClearError)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *reason;
    };
    // The trailing-bytes case shows that decode rejects input left over after a complete value.
    // The too-deep case goes one level past kMaxDepth.
    const Case cases[] = {
        {"empty", QByteArray(), "ends too early"},
        {"truncated int32", hex("030102"), "ends too early"},
        {"truncated int64", hex("0401020304"), "ends too early"},
        {"truncated double", hex("06000000"), "ends too early"},
        {"unknown tag 5", hex("05"), "unknown type tag 5"},
        {"unknown tag 255", hex("ff"), "unknown type tag 255"},
        {"string past end", hex("070561"), "runs past the end"},
        {"huge list size", hex("0cffffffffff"), "runs past the end"},
        {"huge map size", hex("0dff00000001"), "runs past the end"},
        {"truncated size", hex("07fe01"), "ends too early"},
        {"bytes past end", hex("0802ff"), "runs past the end"},
        {"invalid utf-8", hex("0702c328"), "not valid UTF-8"},
        {"utf-8 surrogate", hex("0703eda080"), "not valid UTF-8"},
        {"overlong utf-8", hex("0702c0af"), "not valid UTF-8"},
        {"map key not a string", hex("0d01030100000000"), "map key is not a string"},
        {"duplicate key", hex("0d020701610007016101"), "duplicate map key"},
        {"trailing bytes", hex("0000"), "unexpected bytes"},
        {"list element missing", hex("0c0200"), "runs past the end"},
        {"list element truncated", hex("0c02000301"), "ends too early"},
        {"too deep", nestedListBytes(StandardCodec::kMaxDepth + 1), "nested deeper"},
    };
    // Each case must throw. Its reason must contain the expected words, and its what() text must
    // begin with FormatException.
    for (const auto &c : cases) {
        try {
            StandardCodec::decode(c.bytes);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodeError &e) {
            EXPECT_TRUE(e.reason.contains(QLatin1String(c.reason))) << c.name << ": " << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("FormatException: ")) << c.name;
        }
    }
}

TEST(StandardCodec, NestingLimitIsTheSameBothWays)
{
    const int limit = StandardCodec::kMaxDepth;
    // Exactly kMaxDepth levels still decode and encode, and both directions agree on the bytes.
    EXPECT_EQ(StandardCodec::decode(nestedListBytes(limit)), nestedLists(limit));
    EXPECT_EQ(StandardCodec::encode(nestedLists(limit)), nestedListBytes(limit));
    // One level more is refused on encode, matching the decode limit.
    EXPECT_THROW(StandardCodec::encode(nestedLists(limit + 1)), EncodeError);
    // Far deeper input must not exhaust the stack.
    EXPECT_THROW(StandardCodec::decode(nestedListBytes(100000)), DecodeError);
}

TEST(StandardCodec, EveryTruncationOfAMessageIsADecodeError)
{
    const EncodableValue value = EncodableMap{
        {"request_id", "0123456789abcdef"},
        {"kind", "text"},
        {"text", QStringLiteral("안녕 😀")},
        {"n", std::int64_t(1) << 40},
        {"d", 0.5},
        {"list", EncodableList{true, false, {}, QByteArray("ab")}},
    };
    const QByteArray full = StandardCodec::encode(value);
    // Every proper prefix of an encoded map and of an encoded method call, down to the empty one,
    // must throw rather than decode to something shorter.
    for (qsizetype n = 0; n < full.size(); ++n)
        EXPECT_THROW(StandardCodec::decode(full.left(n)), DecodeError) << "prefix " << n;
    const QByteArray call = StandardCodec::encodeMethodCall({"respond", value});
    for (qsizetype n = 0; n < call.size(); ++n)
        EXPECT_THROW(StandardCodec::decodeMethodCall(call.left(n)), DecodeError) << "prefix " << n;
}

TEST(StandardCodec, MethodCallsAndEnvelopes)
{
    const MethodCall call{"initialize", EncodableMap{{"excluded_apps", EncodableList{"com.a"}}}};
    const MethodCall back = StandardCodec::decodeMethodCall(StandardCodec::encodeMethodCall(call));
    EXPECT_EQ(back.method, "initialize");
    EXPECT_EQ(back.arguments, call.arguments);
    // A call whose first value is an integer rather than a method name is refused.
    EXPECT_THROW(StandardCodec::decodeMethodCall(StandardCodec::encode(1) + StandardCodec::encode({})), DecodeError);

    const MethodResult results[] = {
        MethodResult::success(),
        MethodResult::success(EncodableMap{{"hotkey_registered", false}}),
        MethodResult::error("busy", QStringLiteral("A paste is already pending")),
        MethodResult::error("args", std::nullopt, EncodableList{1}),
        MethodResult::error("", QStringLiteral("")),
        MethodResult::notImplemented(),
    };
    for (const auto &r : results)
        EXPECT_EQ(StandardCodec::decodeResult(StandardCodec::encodeResult(r)), r);
    // A not-implemented result is written as no bytes at all.
    EXPECT_TRUE(StandardCodec::encodeResult(MethodResult::notImplemented()).isEmpty());

    // Each of these reply byte sequences must be refused rather than read as some result.
    EXPECT_THROW(StandardCodec::decodeResult(hex("02")), DecodeError);
    EXPECT_THROW(StandardCodec::decodeResult(hex("00")), DecodeError);
    EXPECT_THROW(StandardCodec::decodeResult(hex("01") + StandardCodec::encode(3) + hex("0000")), DecodeError);
    EXPECT_THROW(StandardCodec::decodeResult(hex("01") + StandardCodec::encode("c") + StandardCodec::encode(1) + hex("00")),
                 DecodeError);
}

TEST(ChannelErrors, HaveOneTextForm)
{
    // Every channel error has one text form, PlatformException(code, message, details), with null
    // written for an absent message or absent details and maps written as {k: "v"}.
    EXPECT_STREQ(ChannelError("args", QStringLiteral("request_id required")).what(),
                 "PlatformException(args, request_id required, null)");
    EXPECT_EQ(ChannelError("backup", std::nullopt, EncodableMap{{"k", "v"}}).text(),
              "PlatformException(backup, null, {k: \"v\"})");
    EXPECT_STREQ(MissingImplementation("respond", "inkFold.inkFold/system_model").what(),
                 "MissingPluginException(No implementation found for method respond on channel "
                 "inkFold.inkFold/system_model)");
}
