#include "app/core/Generation.h"
#include "app/core/Messages.h"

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
    EXPECT_EQ(compact(Messages{}.toJson()),
              R"([{"role":"system","content":""},{"role":"user","content":""}])");
}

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
