/*
 * Tests formatForTarget, which turns Markdown into what a target shows. Email, plain, PR comment
 * and speaking targets keep "md" text unchanged, Slack and DM get Slack markup, and the "text"
 * format strips markup. Edge cases cover emphasis that would cross a line, underscores inside
 * identifiers, CRLF, heading depth, and replacement text holding "$" or backslash sequences. A
 * seeded random test compares list-marker handling with ECMAScript patterns run through EcmaRegex,
 * and a timing test bounds long blank-line runs.
 */
#include "app/core/TargetFormat.h"
#include "app/support/EcmaRegex.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Sample with one of each construct: a heading, bold, star and underscore italics, code,
// strikethrough, a link, three bullet styles and a nested item.
const QString markdown = QStringLiteral("## Release notes\n"
                                        "**Bold** and *italic* and _under_ and `code` and ~~gone~~.\n"
                                        "See [the docs](https://example.com/docs).\n"
                                        "- one\n"
                                        "* two\n"
                                        "+ three\n"
                                        "  * nested");

} // namespace

TEST(TargetFormat, MarkdownTargetsKeepTheText)
{
    for (Target t : {Target::email, Target::plain, Target::prComment, Target::speaking})
        EXPECT_EQ(formatForTarget(markdown, QStringLiteral("md"), t), markdown);
}

TEST(TargetFormat, SlackMarkup)
{
    const QString slack = QString::fromUtf8("*Release notes*\n"
                                            "*Bold* and *italic* and _under_ and `code` and ~gone~.\n"
                                            "See <https://example.com/docs|the docs>.\n"
                                            "• one\n"
                                            "• two\n"
                                            "• three\n"
                                            "  • nested");
    // Slack and DM give the same markup. The heading and "**" become single stars, "~~" becomes
    // "~", the link becomes <url|text>, and every marker, nested too, becomes "•".
    EXPECT_EQ(formatForTarget(markdown, QStringLiteral("md"), Target::slack), slack);
    EXPECT_EQ(formatForTarget(markdown, QStringLiteral("md"), Target::dm), slack);
}

TEST(TargetFormat, PlainText)
{
    const QString plain = QStringLiteral("Release notes\n"
                                         "Bold and italic and under and code and gone.\n"
                                         "See the docs (https://example.com/docs).\n"
                                         "- one\n"
                                         "- two\n"
                                         "- three\n"
                                         "  - nested");
    // With "text" the Slack, email and plain targets give the same result. Links become "text
    // (url)" and the "*" and "+" markers become "-".
    for (Target t : {Target::slack, Target::email, Target::plain})
        EXPECT_EQ(formatForTarget(markdown, QStringLiteral("text"), t), plain);
}

// For example, "2 * 3 * 4" is untouched because each star is followed by a space. "__init__"
// becomes Slack bold, while snake_case is kept because its underscores sit inside a word. Seven
// hashes are not a heading.
TEST(TargetFormat, EdgeCases)
{
    struct Case {
        const char *text;
        const char *slack;
        const char *plain;
    } cases[] = {
        {"2 * 3 * 4", "2 * 3 * 4", "2 * 3 * 4"},
        {"call __init__ first", "call *init* first", "call init first"},
        {"snake_case_name stays", "snake_case_name stays", "snake_case_name stays"},
        {"**start\nend**", "**start\nend**", "**start\nend**"},
        {"_start\nend_", "_start\nend_", "_start\nend_"},
        {"## Title\r\nBody", "*Title*\r\nBody", "Title\r\nBody"},
        {"###### Six\n####### Seven", "*Six*\n####### Seven", "Six\n####### Seven"},
        // Replacement text comes from the matches, never read as a template.
        {"[$1 off](https://x.io/$&)", "<https://x.io/$&|$1 off>", "$1 off (https://x.io/$&)"},
        {"**\\1** and ~~$2~~", "*\\1* and ~$2~", "\\1 and $2"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatForTarget(QString::fromUtf8(c.text), QStringLiteral("md"), Target::slack), QString::fromUtf8(c.slack))
            << c.text;
        EXPECT_EQ(formatForTarget(QString::fromUtf8(c.text), QStringLiteral("text"), Target::slack), QString::fromUtf8(c.plain))
            << c.text;
    }
}

// List markers are replaced as the pattern /^(\s*)[-*+]\s+/m (Slack) or /^(\s*)[*+]\s+/m
// (plain text) replaces them in JavaScript, checked against that pattern on many texts of
// blank runs, line ends and markers that no earlier step touches.
TEST(TargetFormat, ListMarkersAsThePatternReplacesThem)
{
    // The plain-text pattern leaves "-" out because a dash marker is already its plain form.
    const EcmaRegex slackItem(QStringLiteral(R"(^(\s*)[-*+]\s+)"), QStringLiteral("m"));
    const EcmaRegex plainItem(QStringLiteral(R"(^(\s*)[*+]\s+)"), QStringLiteral("m"));
    // Matches bold or single-star italic; texts it matches are skipped, since the list step would
    // no longer see them as written.
    const EcmaRegex emphasis(QStringLiteral(R"(\*\*|(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*]))"), QStringLiteral("m"));
    // Line breaks including "\r", U+2028 and U+2029, tab, ordinary, no-break and ideographic
    // spaces, and the three markers. These probe what ECMAScript "\s" and "^" under the m flag
    // treat as space and line start.
    const QString alphabet = QString::fromUtf16(u"\n\n\r  \t-+*a\u2028\u2029\u00a0\u3000");
    // A fixed seed gives the same 4000 texts on each run, so a failing text can be reproduced.
    QRandomGenerator random(20260501);
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(int(alphabet.size()))];
        if (emphasis.test(text))
            continue; // an earlier step would change it first
        ++compared;
        EXPECT_EQ(formatForTarget(text, QStringLiteral("md"), Target::slack),
                  slackItem.replaceAll(text, [](const EcmaMatch &m) { return m.text(1) + QStringLiteral("• "); }))
            << text.toStdString();
        EXPECT_EQ(formatForTarget(text, QStringLiteral("text"), Target::plain),
                  plainItem.replaceAll(text, [](const EcmaMatch &m) { return m.text(1) + QStringLiteral("- "); }))
            << text.toStdString();
    }
    // Makes sure the emphasis filter skipped few enough texts for the comparison to mean
    // something.
    EXPECT_GT(compared, 1000);
}

// Long runs of line breaks and blank lines take time in proportion to their length (a
// pattern that rescanned the run from each line start took seconds for 64 KiB).
TEST(TargetFormat, LongRunsOfBlankLinesAreFormattedInLinearTime)
{
    // 2^20 line breaks (1,048,576 characters) with nothing to change, so the output must equal the
    // input.
    const QString breaks(1 << 20, QLatin1Char('\n'));
    // 2^18 copies of "\n \t" (786,432 characters), then one list item on the last line.
    const QString blankLines = QStringLiteral("\n \t").repeated(1 << 18) + QStringLiteral("- last");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(formatForTarget(breaks, QStringLiteral("md"), Target::slack), breaks);
    EXPECT_EQ(formatForTarget(breaks, QStringLiteral("text"), Target::plain), breaks);
    // The last line is " \t- last". Its indent stays and "- " becomes "• ", so the expected text
    // swaps the final "- last" for "• last".
    EXPECT_EQ(formatForTarget(blankLines, QStringLiteral("md"), Target::slack), blankLines.chopped(6) + QStringLiteral("\n \t• last").mid(3));
    // A loose bound, in milliseconds, for all three calls together.
    EXPECT_LT(clock.elapsed(), 20000);
}
