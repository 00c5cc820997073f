#include "app/core/TargetFormat.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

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
    for (Target t : {Target::slack, Target::email, Target::plain})
        EXPECT_EQ(formatForTarget(markdown, QStringLiteral("text"), t), plain);
}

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
