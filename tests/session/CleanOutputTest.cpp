#include "app/session/CleanOutput.h"
#include "tests/fakes/SessionFixture.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(CleanOutput, ReasoningFencesAndQuotes)
{
    const struct
    {
        QString text;
        QString cleaned;
    } cases[] = {
        {"", ""},
        {"<think>weigh options</think>\n\nAnswer", "Answer"},
        {"half a thought</think>Answer", "Answer"},
        // Everything through the first closing tag goes before any block is removed.
        {"a</think>b<think>c</think>d", "bd"},
        {"x</think>Keep<think>line one\nline two</think> this<think>\nmore\n</think>", "Keep this"},
        {"<think>never closed", "<think>never closed"},
        {"```markdown\nHi\n```", "Hi"},
        {"```markdown\nHi", "Hi"},
        {"```\nHi\n```", "Hi"},
        {"```", ""},
        // White space of every kind around the fence is trimmed first.
        {"\u00A0```\nHi\n```\u3000", "Hi"},
        // Fence letters are ASCII only: the rest stays as text.
        {"```日本\nHi\n```", "日本\nHi"},
        {"```md\n  Hi  \n```", "Hi"},
        {"\"Hi\"", "Hi"},
        {"\u201CHi\u201D", "Hi"},
        {"\"'Hi'\"", "Hi"},
        {"\u201C'Hi'\u201D", "Hi"},
        // Pairs go in their order, each once: single quotes outside curly ones stay after them.
        {"'\u201CHi\u201D'", "\u201CHi\u201D"},
        {"\"\"Hi\"\"", "\"\"Hi\"\""},
        {"\"a\" and \"b\"", "\"a\" and \"b\""},
        {"\u201Ca\u201Cb\u201D", "\u201Ca\u201Cb\u201D"},
        {"\"", "\""},
        {"\"\"", ""},
        {"\" Hi \"", " Hi "},
        {"```\n\"Hi\"\n```", "Hi"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanOutput(c.text), c.cleaned) << c.text.toStdString();
}
