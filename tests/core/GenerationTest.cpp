/*
 * Covers the records a generation run leaves behind and its final classification. Messages
 * serialise as a system entry followed by a user entry. callRecord, segmentRecord and the trace
 * builders produce JSON objects with a fixed key order. Generation::classify picks one layoutSkip
 * reason from an ordered list of rules, and only when no rule applies does it restore the input's
 * line structure into the text.
 */
#include "app/core/Generation.h"
#include "app/core/Messages.h"
#include "app/core/WritingGuidance.h"
#include "app/core/WritingModel.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {
std::string compact(const Json &value) { return dumpCompact(value).toStdString(); }
} // namespace

TEST(Messages, ToJsonIsSystemThenUserWithRoleBeforeContent)
{
    const Messages m{QStringLiteral("Be \"brief\".\n"), QStringLiteral("안녕 – hi")};
    EXPECT_EQ(compact(m.toJson()),
              R"([{"role":"system","content":"Be \"brief\".\n"},{"role":"user","content":"안녕 – hi"}])");
    // Empty messages still produce both entries, each with empty content.
    EXPECT_EQ(compact(Messages{}.toJson()),
              R"([{"role":"system","content":""},{"role":"user","content":""}])");
}

// Only the error is a constructor argument; every other field starts empty, false or zero.
TEST(Generation, NewInstanceHasInitialValuesAndOnlyTheErrorCanBeGiven)
{
    const Generation g;
    EXPECT_TRUE(g.text.isEmpty());
    EXPECT_FALSE(g.error);
    EXPECT_FALSE(g.finishReason);
    EXPECT_FALSE(g.layoutSkip);
    EXPECT_FALSE(g.refused);
    EXPECT_FALSE(g.refusalReason);
    EXPECT_FALSE(g.truncated);
    EXPECT_TRUE(g.missingTerms.isEmpty());
    EXPECT_FALSE(g.firstTokenMs);
    EXPECT_EQ(g.elapsedMs, 0);
    EXPECT_TRUE(g.calls.empty() && g.segments.empty() && g.traces.empty());

    const Generation failed(QStringLiteral("cancelled"));
    EXPECT_EQ(failed.error, QStringLiteral("cancelled"));
    EXPECT_TRUE(failed.text.isEmpty());
}

TEST(Generation, RecordsKeepTheirKeyOrder)
{
    const Messages m{QStringLiteral("s"), QStringLiteral("u")};
    struct Case {
        Json record;
        const char *json;
    } cases[] = {
        {callRecord(m, QStringLiteral("out"), std::nullopt, 42, std::nullopt),
         R"({"messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"output":"out","finish_reason":"","ms":42,"error":""})"},
        {callRecord(m, QString(), QStringLiteral("length"), 7, QStringLiteral("too_long")),
         R"({"messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"output":"","finish_reason":"length","ms":7,"error":"too_long"})"},
        {segmentRecord(2, QStringLiteral("Tell him:"), QStringLiteral("Tell him"), QStringLiteral(": "),
                       QStringLiteral("ok"), QStringLiteral("OK.")),
         R"({"depth":2,"source_head":"Tell him:","head":"Tell him","separator":": ","source_body":"ok","body":"OK."})"},
        {implicitActorTrace(QStringLiteral("i"), QStringLiteral("b"), QStringLiteral("a")),
         R"({"kind":"implicit_actor","input":"i","before":"b","after":"a"})"},
        {protectedTermsTrace(QStringLiteral("b"), {QStringLiteral("Foo"), QStringLiteral("bar_baz")}),
         R"({"kind":"protected_terms","before":"b","missing":["Foo","bar_baz"]})"},
        {protectedTermsFallbackTrace({QStringLiteral("Foo")}, std::nullopt, true, std::nullopt),
         R"({"kind":"protected_terms_fallback","missing":["Foo"],"retry_error":null,"retry_refused":true,"retry_finish_reason":null})"},
        {protectedTermsFallbackTrace({}, QStringLiteral("cancelled"), false, QStringLiteral("stop")),
         R"({"kind":"protected_terms_fallback","missing":[],"retry_error":"cancelled","retry_refused":false,"retry_finish_reason":"stop"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compact(c.record), c.json);
}

namespace {

// error, refused, truncated and finishReason go onto the Generation, task and request go onto the
// prompt, and layoutSkip is the expected reason or nullopt.
struct ClassifyCase
{
    const char *name;
    std::optional<QString> error;
    bool refused;
    bool truncated;
    std::optional<QString> finishReason;
    WritingTask task;
    QString request;
    QString input;
    std::optional<QString> layoutSkip;
};

} // namespace

TEST(Generation, ClassifyTakesTheFirstRuleThatApplies)
{
    const QString twoLines = QStringLiteral("Hi team.\n\nThe build is green.");
    const QString paragraph = QStringLiteral("Hi team. The build is green.");
    const QString stop = QStringLiteral("stop");
    const auto rewrite = WritingTask::rewrite;
    // Rows follow the rule order. An error outranks a refusal, then comes refusal, then incomplete
    // for a length finish, any truncation or a missing finish reason. After that come compose, a
    // non-blank editing request, and a single-line input. A request made only of spaces,
    // ideographic space and BOM counts as blank.
    const ClassifyCase cases[] = {
        {"cancelled", QStringLiteral("cancelled"), false, false, std::nullopt, rewrite, {}, twoLines, QStringLiteral("generation_error")},
        {"error before refusal", QStringLiteral("Bad state: x"), true, false, stop, rewrite, {}, twoLines, QStringLiteral("generation_error")},
        {"refused", std::nullopt, true, false, QStringLiteral("refused"), rewrite, {}, twoLines, QStringLiteral("refused")},
        {"length even when truncated", std::nullopt, false, true, QStringLiteral("length"), rewrite, {}, twoLines, QStringLiteral("incomplete")},
        {"truncated stop", std::nullopt, false, true, stop, rewrite, {}, twoLines, QStringLiteral("incomplete")},
        {"no finish reason", std::nullopt, false, false, std::nullopt, rewrite, {}, twoLines, QStringLiteral("incomplete")},
        {"compose", std::nullopt, false, false, stop, WritingTask::compose, {}, twoLines, QStringLiteral("composition")},
        {"editing request", std::nullopt, false, false, stop, rewrite, QStringLiteral(" shorter "), twoLines, QStringLiteral("editing_request")},
        {"single line", std::nullopt, false, false, stop, rewrite, {}, paragraph, QStringLiteral("single_line")},
        {"blank request", std::nullopt, false, false, stop, rewrite, QStringLiteral(" \u3000\uFEFF"), twoLines, std::nullopt},
        {"clean rewrite", std::nullopt, false, false, stop, rewrite, {}, twoLines, std::nullopt},
    };
    for (const auto &c : cases) {
        Generation g(c.error);
        // The text starts as one paragraph, so a restored layout shows up as the two-line input.
        g.text = paragraph;
        g.refused = c.refused;
        g.truncated = c.truncated;
        g.finishReason = c.finishReason;
        BuiltPrompt prompt;
        prompt.task = c.task;
        prompt.guidance = WritingGuidance::create({}, {}, c.request);
        g.classify(prompt, c.input);
        EXPECT_EQ(g.layoutSkip, c.layoutSkip) << c.name;
        // Only a clean rewrite of a multi-line input gets the structure back.
        EXPECT_EQ(g.text, c.layoutSkip ? paragraph : twoLines) << c.name;
    }

    // A prompt without guidance counts as no editing request.
    Generation g;
    g.text = paragraph;
    g.finishReason = stop;
    // A default BuiltPrompt has no guidance.
    g.classify(BuiltPrompt{}, twoLines);
    EXPECT_FALSE(g.layoutSkip);
    EXPECT_EQ(g.text, twoLines);
}
