/*
 * Tests TextLayout::restore, which puts the input's line breaks back into a model's output when
 * the two can be aligned and otherwise returns the output unchanged. It also tests the helpers
 * sentenceEnds, sameTokens, lines and collapseWhitespace. Restore cases fall into sentence
 * alignment, equal line counts, anchor alignment, and inputs or outputs that are left alone. A
 * size test fixes the limit at 16000 UTF-16 units for each text.
 */
#include "app/core/TextLayout.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

struct RestoreCase
{
    const char *name;
    QString input;
    QString output;
    QString expected;
};

// Shorthand for building a QString from a UTF-8 literal with non-ASCII characters.
QString q(const char *utf8) { return QString::fromUtf8(utf8); }

} // namespace

TEST(TextLayout, Restore)
{
    // Each case gives the input, the model output and what restore must return; where no alignment
    // holds, the expected text is the output. For example, "3" becoming "three" or "2.1" becoming
    // "2.2" changes the tokens, so no break comes back.
    const RestoreCase cases[] = {
        // Sentence alignment: one paragraph gets the break back at the sentence end.
        {"one paragraph", q("we shipped 3 fixes.\nrelease is friday."), q("We shipped 3 fixes. The release is on Friday."),
         q("We shipped 3 fixes.\nThe release is on Friday.")},
        {"blank line", q("Hi team.\n\nThe build is green."), q("Hi team. The build is green."),
         q("Hi team.\n\nThe build is green.")},
        {"crlf input", q("Hi team.\r\n\r\nThe build is green."), q("Hi team. The build is green."),
         q("Hi team.\r\n\r\nThe build is green.")},
        {"nbsp after the full stop", q("Hi team.\nThe build is green."), q("Hi team.\u00A0The build is green."),
         q("Hi team.\nThe build is green.")},
        {"three lines, right to left", q("First 1.\nSecond 2.\n\nThird 3."), q("First 1. Second 2. Third 3."),
         q("First 1.\nSecond 2.\n\nThird 3.")},
        // A break the model put after a sentence the input writes inside a line becomes a space.
        {"break inside an input line", q("We fixed it. The build is green.\nShip it today. Thanks all."),
         q("We fixed it.\nThe build is green.\nShip it today.\nThanks all."),
         q("We fixed it. The build is green.\nShip it today. Thanks all.")},
        {"number written as a word", q("We fixed 3 bugs.\nThe build is green."), q("We fixed three bugs. The build is green."),
         q("We fixed three bugs. The build is green.")},
        {"renamed identifier", q("Call parseJson first.\nThen run it."), q("Call parse_json first. Then run it."),
         q("Call parse_json first. Then run it.")},
        // Equal line counts: the input's blank lines come back.
        {"equal lines", q("Version 2.1 is out\n\nthanks everyone"), q("Version 2.1 is out\nThanks, everyone"),
         q("Version 2.1 is out\n\nThanks, everyone")},
        {"equal lines, changed number", q("Version 2.1 is out\n\nthanks everyone"), q("Version 2.2 is out\nThanks, everyone"),
         q("Version 2.2 is out\nThanks, everyone")},
        {"equal lines, sentence count differs", q("Done. Merged\n\nthanks"), q("Done and merged\nThanks"),
         q("Done and merged\nThanks")},
        // Anchor alignment: the next line's first two words start a clause in the output.
        {"anchor", q("thanks for the quick update\nplease send the report"),
         q("Thanks for the quick update. Please send the report."),
         q("Thanks for the quick update.\nPlease send the report.")},
        {"ambiguous anchor", q("thanks for the quick update\nplease send the report"),
         q("Thanks for the quick update. Please send the report. Please send it today."),
         q("Thanks for the quick update. Please send the report. Please send it today.")},
        {"anchor not after a clause end", q("thanks for the quick update\nplease send the report"),
         q("Thanks for the quick update and please send the report."),
         q("Thanks for the quick update and please send the report.")},
        {"previous line not before the anchor", q("thanks for the quick update\nplease send the report"),
         q("Hello there. Please send the report."), q("Hello there. Please send the report.")},
        {"anchor of one word", q("thanks for the update\nok"), q("Thanks for the update. Ok."),
         q("Thanks for the update. Ok.")},
        // Nothing to do or nothing safe to do.
        {"single line", q("Hi team. The build is green."), q("Hi team.\nThe build is green."),
         q("Hi team.\nThe build is green.")},
        {"one non-blank line", q("Hi team.\n\n"), q("Hi team. Bye."), q("Hi team. Bye.")},
        {"code fence", q("See:\n```\nx\n```"), q("See: x."), q("See: x.")},
        {"tab", q("Hi team.\nThe\tbuild."), q("Hi team. The build."), q("Hi team. The build.")},
        {"indented line", q("Hi team.\n  The build."), q("Hi team. The build."), q("Hi team. The build.")},
        {"table row", q("Hi team.\n| a | b |"), q("Hi team. a b."), q("Hi team. a b.")},
        {"lone brace", q("Hi team.\n},\nok."), q("Hi team. ok."), q("Hi team. ok.")},
        {"structured output", q("Hi team.\nThe build is green."), q("Hi team.\n    The build is green."),
         q("Hi team.\n    The build is green.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextLayout::restore(c.input, c.output), c.expected) << c.name;
}

TEST(TextLayout, SizeLimitIsSixteenThousandUnitsEach)
{
    const QString head = QStringLiteral("Hi team.\nThe build is green");
    const QString out = QStringLiteral("Hi team. The build is green");
    // Pads with 'x' and ends with '.' to reach exactly the given size. The 27-character head
    // becomes "Hi team.\nThe build is green", then 15972 'x', then '.', for 16000 in all.
    const auto padded = [](const QString &s, qsizetype size) { return s + QString(size - s.size() - 1, u'x') + u'.'; };
    // Padding the last word keeps both texts a pair of sentences.
    const QString input16000 = padded(head, 16000);
    const QString output16000 = padded(out, 16000);
    // "Hi team. " is 9 characters, so restoring swaps the space after the first sentence for the
    // input's newline.
    const QString restored = QStringLiteral("Hi team.\n") + output16000.mid(9);
    EXPECT_EQ(TextLayout::restore(input16000, output16000), restored);

    const QString input16001 = padded(head, 16001);
    const QString output16001 = padded(out, 16001);
    // One unit over the limit on either side returns the output unchanged.
    EXPECT_EQ(TextLayout::restore(input16001, output16000), output16000);
    EXPECT_EQ(TextLayout::restore(input16000, output16001), output16001);
}

// Each end is the index just past a sentence's closing punctuation, and a closing quote counts as
// part of it. A final sentence with nothing after it adds no end. Abbreviations, initials, list
// numbers, code spans and URLs are not ends, and a run such as "..." or "?!" counts once. For
// example, "One. Two!" gives 4 and 9.
TEST(TextLayout, SentenceEnds)
{
    struct Case {
        QString text;
        std::vector<qsizetype> ends;
    } cases[] = {
        {q("One. Two! Three? Four"), {4, 9, 16}},
        {q("He said \"done.\" Then left."), {15}},
        {q("끝났어요。 다음"), {5}},
        {q("Ends here."), {}},
        {q("Use a tool, e.g. grep. Then stop."), {22}},
        {q("Ask Dr. Kim. Then Mr. Lee."), {12}},
        {q("John F. Kennedy spoke. Then"), {22}},
        {q("1. Install it. Then\n2. Run it."), {14}},
        {q("Run `a. b` now. See https://x.io/a. b"), {15}},
        {q("Wait... what?! Yes"), {7, 14}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextLayout::sentenceEnds(c.text), c.ends) << c.text.toStdString();
}

// Numbers, code spans and identifier-like words must match exactly, case included; ordinary words
// may change freely. For example, "2.1" against "2.10", or a code span losing its backticks, makes
// the texts differ.
TEST(TextLayout, SameTokens)
{
    struct Case {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"ship v2.1 on day 3", "Ship v2.1 on day 3.", true},
        {"ship 2.1", "ship 2.10", false},
        {"ship 21", "ship 2.1", false},
        {"run `make test` now", "Run `make test` now.", true},
        {"run `make test` now", "Run make test now.", false},
        {"ask JohnSmith about max_retries", "Ask JohnSmith about max_retries.", true},
        {"ask JohnSmith", "Ask johnsmith", false},
        {"ask JohnSmith", "Ask JohnSmithson", false},
        {"set max_retries", "set max_retries_total", false},
        {"plain words only", "Different words entirely", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextLayout::sameTokens(q(c.a), q(c.b)), c.same) << c.a << " / " << c.b;
}

TEST(TextLayout, LinesAreTrimmedAndBlankOnesLeftOut)
{
    // Each Line holds the start and end, exclusive, of a line's trimmed text. Here " ab " gives 1
    // to 3, the line of a space and an ideographic space is left out, and "cd" gives 10 to 12.
    const std::vector<TextLayout::Line> expected{{1, 3}, {10, 12}};
    EXPECT_EQ(TextLayout::lines(q(" ab \r\n \u3000\r\ncd\n")), expected);
    // Leading and trailing whitespace is dropped, and each inner run of any whitespace, no-break
    // and ideographic spaces and newlines included, becomes one space.
    EXPECT_EQ(TextLayout::collapseWhitespace(q(" a \u00A0\n b\u3000")), q("a b"));
}
