/*
 * Pins down the Unicode rules of the text helpers: whitespace is the ECMAScript set, which
 * includes U+FEFF and excludes U+0085, and trimming, blank tests and collapsing all use it;
 * grapheme counts keep accents, flags, ZWJ sequences, jamo syllables and CRLF together;
 * canonicallyEqual compares canonical forms only; isValidUtf8 refuses overlong, surrogate and
 * out-of-range sequences.
 */
#include "app/support/Text.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(Text, WhitespaceIsTheEcmaScriptClass)
{
    const std::vector<char32_t> space = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x2005,
                                         0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
    // U+0085, U+180E and the zero-width characters count as space under some other definitions but
    // are outside this set.
    const std::vector<char32_t> notSpace = {0x85, 0x200B, 0x180E, 0x1F, 0x2060, 0x00, 0x1FFF, 0x200C, 'a', 0x1F600};
    for (char32_t c : space)
        EXPECT_TRUE(isWhitespace(c)) << std::hex << uint(c);
    for (char32_t c : notSpace)
        EXPECT_FALSE(isWhitespace(c)) << std::hex << uint(c);
}

TEST(Text, TrimAndBlank)
{
    struct Case
    {
        QString in, both, start, end;
    };
    const QString bom(QChar(0xFEFF)), nel(QChar(0x85)), ideo(QChar(0x3000)), nbsp(QChar(0xA0));
    // Each case gives the input and its expected trim, trimStart and trimEnd; U+0085 is not
    // whitespace and so survives all three.
    const std::vector<Case> cases = {
        {bom + QStringLiteral("hi") + bom, QStringLiteral("hi"), QStringLiteral("hi") + bom, bom + QStringLiteral("hi")},
        {nel + QStringLiteral("x") + nel, nel + QStringLiteral("x") + nel, nel + QStringLiteral("x") + nel, nel + QStringLiteral("x") + nel},
        {ideo + nbsp + QStringLiteral(" a b\r\n"), QStringLiteral("a b"), QStringLiteral("a b\r\n"), ideo + nbsp + QStringLiteral(" a b")},
        {QStringLiteral(" \t\n"), QString(), QString(), QString()},
        {QString(), QString(), QString(), QString()},
        {QStringLiteral("\U0001F600 "), QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600 "), QStringLiteral("\U0001F600")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(trim(c.in), c.both);
        EXPECT_EQ(trimmedView(c.in), c.both);
        EXPECT_EQ(trimStart(c.in), c.start);
        EXPECT_EQ(trimEnd(c.in), c.end);
        // Blank means nothing is left after a full trim, so the empty string is blank.
        EXPECT_EQ(isBlank(c.in), c.both.isEmpty());
        // Counted in UTF-16 units: the length of the whitespace that trimStart removes.
        EXPECT_EQ(leadingWhitespace(c.in), c.in.size() - c.start.size());
    }
    // Qt's own trim keeps U+FEFF and drops U+0085; ours is the other way round.
    EXPECT_NE(trim(bom + QStringLiteral("a")), (bom + QStringLiteral("a")).trimmed());
    EXPECT_FALSE(isBlank(nel));
    // U+FEFF followed by U+3000 is all whitespace, so the string is blank.
    EXPECT_TRUE(isBlank(bom + ideo));
}

TEST(Text, CollapseTurnsEveryRunIntoOneSpace)
{
    // Each run, whatever it mixes, becomes one space, and the ends are kept as single spaces
    // rather than trimmed, giving " a b c ".
    EXPECT_EQ(collapseWhitespace(QStringLiteral("  a \t\r\n b") + QChar(0xFEFF) + QChar(0x3000) + QStringLiteral("c ")),
              QStringLiteral(" a b c "));
    // U+0085 is not whitespace, so it is left in place.
    EXPECT_EQ(collapseWhitespace(QStringLiteral("a") + QChar(0x85) + QStringLiteral("b")), QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"));
    EXPECT_EQ(collapseWhitespace(QString()), QString());
}

TEST(Text, CountsGraphemesAndCodePoints)
{
    struct Case
    {
        QString text;
        qsizetype graphemes, codePoints;
    };
    // graphemeCount counts user-perceived characters and codePointCount counts code points, where
    // a surrogate pair is one; a lone surrogate counts as one of each.
    const std::vector<Case> cases = {
        {QString(), 0, 0},
        {QStringLiteral("abc"), 3, 3},
        {QStringLiteral("e\u0301"), 1, 2},                                       // combining accent
        {QStringLiteral("\U0001F1F0\U0001F1F7"), 1, 2},                           // flag
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1, 5},     // ZWJ family
        {QStringLiteral("\u1100\u1161\u11A8"), 1, 3},                             // Hangul jamo syllable
        {QStringLiteral("\r\n"), 1, 2},
        {QStringLiteral("\U0001F600x"), 2, 2},
        {QString(QChar(0xD800)) + QStringLiteral("a") + QChar(0xDC00), 3, 3},   // lone surrogates count once each
    };
    for (const Case &c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.graphemes) << c.text.toStdString();
        EXPECT_EQ(codePointCount(c.text), c.codePoints) << c.text.toStdString();
    }
}

TEST(Text, GraphemePrefixEndsBetweenClusters)
{
    struct Case
    {
        QString text;
        // length is in UTF-16 units, not clusters.
        qsizetype count, length;
    };
    // Three astral characters of two units each plus two ZWJs, so family.size() is 8.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // A count of 0 gives 0; asking for more clusters than there are, or any count on empty text,
    // gives the whole length.
    const std::vector<Case> cases = {
        {QStringLiteral("abc"), 0, 0},
        {QStringLiteral("abc"), 2, 2},
        {QStringLiteral("abc"), 5, 3},                       // fewer clusters than asked: all of it
        {QStringLiteral("e\u0301x"), 1, 2},                  // the accent stays with its letter
        {family + QStringLiteral("!"), 1, family.size()},    // never inside a ZWJ sequence
        {QStringLiteral("\r\nz"), 1, 2},
        {QString(), 3, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(graphemePrefixLength(c.text, c.count), c.length) << c.text.toStdString() << " / " << c.count;
}

TEST(Text, CanonicalEquivalence)
{
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("\u00E9"), QStringLiteral("e\u0301")));
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("\u212B"), QStringLiteral("\u00C5")));          // Angstrom sign
    EXPECT_TRUE(canonicallyEqual(QStringLiteral("\uAC01"), QStringLiteral("\u1100\u1161\u11A8"))); // Hangul
    // The ligature decomposes only under compatibility normalization, so it is not canonically
    // equal to "fi".
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("\uFB01"), QStringLiteral("fi")));              // compatibility only
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("a"), QStringLiteral("A")));
}

TEST(Text, Utf8Validity)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        // NUL and a leading byte order mark are valid; overlong forms, UTF-16 surrogates, values
        // above U+10FFFF and an invalid byte after a NUL are each refused.
        bool valid;
    } cases[] = {
        {"empty", QByteArray(), true},
        {"ASCII", "{\"a\": 1}", true},
        {"Hangul, CJK and an astral character", QString::fromUtf8("한국어 中文 😀").toUtf8(), true},
        {"a NUL is a character", QByteArray("a\0b", 3), true},
        {"byte order mark", "\xEF\xBB\xBF{}", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"stray continuation byte", "a\x80" "b", false},
        {"0xFF", "{}\xFF", false},
        {"lead byte without its continuation", "\xC3(", false},
        {"sequence cut off at the end", "ok\xE2\x82", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong NUL", "\xC0\x80", false},
        {"UTF-16 surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"invalid after a NUL", QByteArray("{}\0\xFF", 4), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
}
