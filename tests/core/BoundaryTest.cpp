/*
 * Exercises the lead-in splitter end to end. Boundary::detect splits an input into an instruction
 * head, a separator and a body; Boundary::plan caches those results; similarity and
 * keepsInstruction judge whether a corrected head still carries the instruction.
 * BoundaryTransformer is driven through ScriptedSegments, which records every Messages it receives
 * and answers expression calls from a per-expression script and body calls from a queue. Each
 * transformer test builds a fresh script and Cancellation, runs transform to completion with
 * runUntilDone, and then checks the joined text, the calls seen, the segment records, the traces,
 * or the Failure text thrown.
 */
#include "app/core/Boundary.h"
#include "app/support/Cancellation.h"
#include "app/core/Failure.h"
#include "app/support/Async.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Builds a QString from UTF-8 so that Hangul, emoji and escaped code points written in literals
// arrive as the intended code points.
QString u(const char *s) { return QString::fromUtf8(s); }

// One detect expectation; a nullopt plan means detect must find no boundary in input.
struct DetectCase {
    QString input;
    std::optional<BoundaryPlan> plan;
};

// Builds a verified rewrite prompt in which only the target language varies; the fixed system text
// "SYSTEM" and the request let tests recognise a body call among the recorded messages.
BuiltPrompt rewritePrompt(const QString &language)
{
    BuiltPrompt p;
    p.system = QStringLiteral("SYSTEM");
    p.request = QStringLiteral("Translate into natural American English.");
    p.language = language;
    p.toneKey = QStringLiteral("casual_professional");
    p.promptVersion = promptVersion::rewriteBase;
    p.verified = true;
    // The task must be rewrite, since VersionAndVerifiedForLeadIns shows that a compose prompt
    // never takes the boundary path.
    p.task = WritingTask::rewrite;
    return p;
}

// Answers expression calls from a script keyed by the expression, and body calls with a fixed text.
struct ScriptedSegments {
    std::map<QString, QStringList> expressions; // expression -> answers in order of asking
    // Body answers, handed out from the front; once the list is empty, each body call returns
    // "Body".
    QStringList bodies;
    // Every message passed to the call, in order, so tests can count calls and check which kind of
    // call came at which position.
    std::vector<Messages> seen;

    BoundaryTransformer::SegmentCall call()
    {
        // The lambda captures this, so the ScriptedSegments must outlive every transformer that
        // holds the call.
        return [this](Messages m) -> QCoro::Task<QString> {
            seen.push_back(m);
            QString user = m.user;
            // Drops the 12-character "Expression: " prefix that the linguist form of
            // expressionMessages adds, so both message forms reach the quote check below.
            if (user.startsWith(QStringLiteral("Expression: ")))
                user = user.mid(12);
            // A user text that starts with a quote is an expression call; its JSON string is
            // parsed back to the bare expression, which is then the script key.
            if (user.startsWith(QLatin1Char('"'))) {
                const QString expression = toQ(parseJson(user.toUtf8()).get<std::string>());
                QStringList &answers = expressions[expression];
                // With no scripted answer left, the expression is echoed back, which leaves the
                // head unchanged; for example, "Translate this" comes back as itself in
                // TranslatesLeadInAndBodySeparately.
                const QString answer = answers.isEmpty() ? expression : answers.takeFirst();
                co_return answer;
            }
            co_return bodies.isEmpty() ? QStringLiteral("Body") : bodies.takeFirst();
        };
    }
};

} // namespace

TEST(Boundary, DetectCases)
{
    // Each emoji is one code point but two UTF-16 units; with the 15-character prefix, 165 emoji
    // give a 180-code-point head and 166 give 181, so this pair pins a head limit counted in code
    // points.
    const QString astral180 = QStringLiteral("Translate this ") + u("😀").repeated(165);
    const QString astral181 = QStringLiteral("Translate this ") + u("😀").repeated(166);
    // Fields are head, separator, body, operation. The rows show that surrounding whitespace is
    // trimmed, heads without an instruction ("Hello there", "Answer") are rejected, and an empty
    // or whitespace-only body is rejected. The split lands after the last sentence, so "Fix this
    // in version 2. The rest is fine" stays whole. A quoted lead leaves only its last clause as
    // the operation, as with "fix this".
    const std::vector<DetectCase> cases{
        {u("Translate this: 안녕하세요"), BoundaryPlan{"Translate this", ": ", u("안녕하세요"), "Translate this"}},
        {u("  Translate this: 안녕하세요  "), BoundaryPlan{"Translate this", ": ", u("안녕하세요"), "Translate this"}},
        {"Translate the following. Hello there", std::nullopt},
        {"Please fix it, thanks for checking",
         BoundaryPlan{"Please fix it", ", ", "thanks for checking", "Please fix it"}},
        {"Return the summary, please", std::nullopt},
        {"Answer: yes", std::nullopt},
        {"Output this. Hello there", BoundaryPlan{"Output this", ". ", "Hello there", "Output this"}},
        {u("이거 번역해줘, 급해서"), std::nullopt},
        {u("이거 번역해줘\n\n안녕하세요 여러분"), BoundaryPlan{u("이거 번역해줘"), "\n\n", u("안녕하세요 여러분"), u("이거 번역해줘")}},
        {"Fix this in version 2. The rest is fine. Thanks",
         BoundaryPlan{"Fix this in version 2. The rest is fine", ". ", "Thanks", "Fix this in version 2. The rest is fine"}},
        {"The ticket says: fix this. Login fails",
         BoundaryPlan{"The ticket says: fix this", ". ", "Login fails", "fix this"}},
        {"Translate this:", std::nullopt},
        {"Translate this:   \n  ", std::nullopt},
        {u("Translate this:\u00a0Hallo"), BoundaryPlan{"Translate this", u(":\u00a0"), "Hallo", "Translate this"}},
        {u("Translate this:\u3000Hallo"), BoundaryPlan{"Translate this", u(":\u3000"), "Hallo", "Translate this"}},
        {u("Translate this\r\nHallo"), BoundaryPlan{"Translate this", "\r\n", "Hallo", "Translate this"}},
        {u("Translate this:\u0085Hallo"), std::nullopt}, // U+0085 is no whitespace here
        {astral180 + ": body", BoundaryPlan{astral180, ": ", "body", astral180}},
        {astral181 + ": body", std::nullopt},
        {"Hello there: how are you", std::nullopt},
        // With "iu" the long s and the Kelvin sign are word characters, as in JavaScript.
        {u("Fix thi\u017f: body"), BoundaryPlan{u("Fix thi\u017f"), ": ", "body", u("Fix thi\u017f")}},
        {u("Fix it\u212a: body"), std::nullopt},
    };
    // ASSERT ends the test at the first row whose presence differs, so the fields of an absent
    // plan are never read.
    for (const auto &c : cases) {
        const auto plan = Boundary::detect(c.input);
        ASSERT_EQ(plan.has_value(), c.plan.has_value()) << c.input.toStdString();
        if (plan) {
            EXPECT_EQ(plan->head, c.plan->head) << c.input.toStdString();
            EXPECT_EQ(plan->separator, c.plan->separator) << c.input.toStdString();
            EXPECT_EQ(plan->body, c.plan->body) << c.input.toStdString();
            EXPECT_EQ(plan->operation, c.plan->operation) << c.input.toStdString();
        }
    }
}

// "fix this" plus 29 "word"s makes 31 words and is skipped; with 28 it makes 30 words and is still
// detected.
TEST(Boundary, HeadLongerThanThirtyWordsIsSkipped)
{
    const QString words = QStringLiteral("fix this ") + QStringLiteral("word ").repeated(29);
    // trimmed removes the trailing space, so the head ends on its last word directly before ": ".
    EXPECT_FALSE(Boundary::detect(words.trimmed() + QStringLiteral(": body")).has_value());
    const QString fewer = QStringLiteral("fix this ") + QStringLiteral("word ").repeated(28);
    EXPECT_TRUE(Boundary::detect(fewer.trimmed() + QStringLiteral(": body")).has_value());
}

// plan memoizes detect, and a cached "no plan" counts as a cache entry, so each distinct input
// adds exactly one detect call no matter how often it is looked up.
TEST(Boundary, PlanCacheTellsNoEntryFromCachedNone)
{
    const QString none = QStringLiteral("Nothing to split here, 7f3a");
    // Counts are compared relative to this value, as other tests may already have called detect.
    const int before = Boundary::detectCount();
    EXPECT_FALSE(Boundary::plan(none).has_value());
    EXPECT_FALSE(Boundary::plan(none).has_value());
    EXPECT_EQ(Boundary::detectCount(), before + 1);
    EXPECT_TRUE(Boundary::plan(u("Translate this: 안녕")).has_value());
    EXPECT_TRUE(Boundary::plan(u("Translate this: 안녕")).has_value());
    EXPECT_EQ(Boundary::detectCount(), before + 2);
}

TEST(Boundary, SimilarityMatchesRatcliffObershelp)
{
    // Ratios as difflib's SequenceMatcher (autojunk off) computes them.
    struct Case {
        const char *a;
        const char *b;
        double ratio;
    } cases[] = {
        {"", "", 1.0},
        {"abc", "", 0.0},
        {"shorter", "short", 0.8333333333333334},
        {"rewrite", "rewritten", 0.875},
        {"abcd", "bcda", 0.75},
        {"summarize", "summary", 0.75},
        {"proofread", "proofreading", 0.8571428571428571},
        {"aaab", "abaa", 0.5},
        {"kitten", "sitting", 0.6153846153846154},
    };
    // The ratio is 2*M/T, with M the matched characters and T the combined length.
    // "shorter"/"short" matches 5 of 12, giving 10/12 = 0.8333…, and "abcd"/"bcda" matches "bcd",
    // giving 6/8. Two empty strings give 1.0, and one empty string gives 0.0.
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(Boundary::similarity(c.a, c.b), c.ratio) << c.a << " / " << c.b;
}

// operation is the source head and corrected is the model's version. A head is kept through a
// synonym group (shorter/concise, rephrase/reword), when it holds only stop words, when a close
// spelling passes similarity, or when at least half its content words survive.
TEST(Boundary, KeepsInstruction)
{
    struct Case {
        const char *operation;
        const char *corrected;
        bool kept;
    } cases[] = {
        {"Make it shorter", "It is short", false},
        {"Make it shorter", "Make it more concise", true}, // concise joins the "shorter" group
        {"Translate this", "Translate this.", true},
        {"this it", "anything", true},                       // nothing but stop words
        {"Please proofread this", "Please proofreading this", true}, // similar enough
        {"rephrase this", "Reword it", true},
        {"fix the grammar of this mail", "correct the grammar", true}, // fix and grammar kept: 2 of 3
        {"fix grammar", "fix spelling", true},                          // exactly half
        {"fix grammar mail", "fix", false},                             // one of three
    };
    for (const auto &c : cases)
        EXPECT_EQ(Boundary::keepsInstruction(c.operation, c.corrected), c.kept) << c.operation << " / " << c.corrected;
}

TEST(Boundary, CleanOutputAndStripEnd)
{
    // cleanOutput trims the text and, when it is a JSON string literal, decodes it and trims
    // again, so the escaped \n becomes a newline. A text that fails to parse, or that parses to a
    // non-string such as [1,2], is only trimmed.
    EXPECT_EQ(BoundaryTransformer::cleanOutput(u("  \"  quoted \\n text  \"  ")), u("quoted \n text"));
    EXPECT_EQ(BoundaryTransformer::cleanOutput(u(" \"not json ")), u("\"not json"));
    EXPECT_EQ(BoundaryTransformer::cleanOutput(u("[1,2]")), u("[1,2]"));
    // stripEnd removes a whole run of trailing punctuation, including the ideographic full stop,
    // but leaves punctuation inside the text alone.
    EXPECT_EQ(BoundaryTransformer::stripEnd(u("Fix this?!.")), u("Fix this"));
    EXPECT_EQ(BoundaryTransformer::stripEnd(u("번역해줘。")), u("번역해줘"));
    EXPECT_EQ(BoundaryTransformer::stripEnd(u("a.b")), u("a.b"));
    EXPECT_TRUE(hasHangul(u("abc 가")));
    EXPECT_FALSE(hasHangul(u("ㄱㄴ"))); // jamo are not syllables
}

// There are three system forms: a Latin-script expression gets the proofreader prompt, and a
// Hangul expression into English gets the dictionary prompt. The third argument selects the
// linguist prompt, whose user text gains an "Expression: " prefix. The user text is the expression
// encoded as a JSON string.
TEST(Boundary, ExpressionMessages)
{
    const Messages proofread = expressionMessages("Translate this", "en");
    EXPECT_TRUE(proofread.system.startsWith("You are a proofreader for a book about writing."));
    EXPECT_EQ(proofread.user, "\"Translate this\"");
    const Messages dictionary = expressionMessages(u("이거 번역해줘"), "en");
    EXPECT_EQ(dictionary.system,
              "You are a Korean-English dictionary. Give the English translation of the quoted expression, preserving "
              "its entire meaning. Keep the form of the passage exactly as written: an imperative stays an "
              "imperative, a question stays a question, and no word is added or dropped unless it is wrong. Return "
              "only the translation, without surrounding quotation marks.");
    const Messages linguist = expressionMessages(u("say \"hi\""), "ko", true);
    EXPECT_EQ(linguist.system,
              "You are a linguist. Give the Korean wording of the quoted expression. Preserve its meaning and speech "
              "act. Keep the form of the passage exactly as written: an imperative stays an imperative, a question "
              "stays a question, and no word is added or dropped unless it is wrong. Return only the Korean "
              "expression.");
    // JSON encoding escapes the inner quotes, which is why the script parses expressions back with
    // parseJson.
    EXPECT_EQ(linguist.user, "Expression: \"say \\\"hi\\\"\"");
}

// Only the head goes through an expression call. The body is sent with the prompt's system text
// and a "Request: … <text>…</text>" user message, and the echoed head is rejoined with the
// original separator.
TEST(BoundaryTransformer, TranslatesLeadInAndBodySeparately)
{
    BuiltPrompt prompt = rewritePrompt("en");
    ScriptedSegments script;
    script.bodies = {"Hello"};
    auto cancellation = std::make_shared<Cancellation>();
    BoundaryTransformer transformer(prompt, script.call(), cancellation);
    const QString result = runUntilDone(transformer.transform(u("Translate this: 안녕하세요")));
    EXPECT_EQ(result, "Translate this: Hello");
    ASSERT_EQ(script.seen.size(), 2u);
    EXPECT_EQ(script.seen[0], expressionMessages("Translate this", "en"));
    EXPECT_EQ(script.seen[1].system, "SYSTEM");
    EXPECT_EQ(script.seen[1].user, u("Request: Translate into natural American English.\n<text>\n안녕하세요\n</text>"));
    // Each split yields one segment record, with depth 0 at top level, holding both the source and
    // the output of the head and the body.
    ASSERT_EQ(transformer.segments().size(), 1u);
    EXPECT_EQ(dumpCompact(transformer.segments()[0]),
              u("{\"depth\":0,\"source_head\":\"Translate this\",\"head\":\"Translate this\",\"separator\":\": \","
                "\"source_body\":\"안녕하세요\",\"body\":\"Hello\"}")
                  .toUtf8());
}

// Each row fixes the head answer and the body answer. The expected outputs show that the separator
// and the body's first letter follow the corrected head rather than the source. An unchanged head
// after a comma joins with "; " and a lower-case body, while "Fix this." before a space
// capitalises the body.
TEST(BoundaryTransformer, SeparatorAndCaseRules)
{
    struct Case {
        const char *input;
        const char *headAnswer;
        const char *body;
        const char *expected;
    } cases[] = {
        {"Please fix it, the build is red", "Please fix it", "The build is red", "Please fix it; the build is red"},
        {"Please fix it, the build is red", "Could you fix it?", "The build is red", "Could you fix it? The build is red"},
        {"Fix this\n\nthe build is red", "Fix this?", "the build is red", "Fix this\n\nthe build is red"},
        {"Fix this.\n\nthe build is red", "Fix this?", "the build is red", "Fix this? the build is red"},
        {"Fix this. the build is red", "Fix this.", "the build is red", "Fix this. The build is red"},
    };
    for (const auto &c : cases) {
        ScriptedSegments script;
        // The script key must be the detected operation, because expression answers are looked up
        // by the exact quoted text.
        const QString operation = Boundary::detect(c.input)->operation;
        script.expressions[operation] = {c.headAnswer};
        script.bodies = {c.body};
        BoundaryTransformer transformer(rewritePrompt("en"), script.call(), std::make_shared<Cancellation>());
        EXPECT_EQ(runUntilDone(transformer.transform(c.input)), QString(c.expected)) << c.input << " / " << c.headAnswer;
    }
}

// For an English target, the quotation lead is kept verbatim and never sent. For Korean, it is
// sent as its own expression first, and its answer comes back without the trailing full stop
// before the ": " that follows.
TEST(BoundaryTransformer, QuotationLeadIsTranslatedOnlyForKorean)
{
    {
        ScriptedSegments script;
        script.bodies = {"Login fails"};
        BoundaryTransformer transformer(rewritePrompt("en"), script.call(), std::make_shared<Cancellation>());
        EXPECT_EQ(runUntilDone(transformer.transform("The ticket says: fix this. Login fails")),
                  "The ticket says: fix this. Login fails");
        EXPECT_EQ(script.seen.size(), 2u); // operation and body only
    }
    {
        ScriptedSegments script;
        script.expressions["The ticket says: "] = {u("티켓 내용.")};
        script.expressions["fix this"] = {u("이것을 고쳐 주세요")};
        script.bodies = {u("로그인 실패")};
        BoundaryTransformer transformer(rewritePrompt("ko"), script.call(), std::make_shared<Cancellation>());
        EXPECT_EQ(runUntilDone(transformer.transform("The ticket says: fix this. Login fails")),
                  u("티켓 내용: 이것을 고쳐 주세요. 로그인 실패"));
        ASSERT_EQ(script.seen.size(), 3u);
        // The lead is sent first, with its trailing ": " still attached, as the script key shows.
        EXPECT_EQ(script.seen[0], expressionMessages("The ticket says: ", "ko"));
    }
}

TEST(BoundaryTransformer, Failures)
{
    // Runs one transform and returns the Failure text, or "no failure" if the transform completes;
    // script is passed by reference so the caller can inspect seen afterwards.
    auto failureOf = [](const QString &input, const QString &language, ScriptedSegments &script) -> QString {
        BoundaryTransformer transformer(rewritePrompt(language), script.call(), std::make_shared<Cancellation>());
        try {
            runUntilDone(transformer.transform(input));
        } catch (const Failure &f) {
            return f.text();
        }
        return QStringLiteral("no failure");
    };
    {
        ScriptedSegments script;
        // Both answers lose the instruction, so the single retry also fails keepsInstruction, and
        // the second call carries the "Expression: " form.
        script.expressions["Make it shorter"] = {"It is short", "It is short"};
        EXPECT_EQ(failureOf("Make it shorter: long text here", "en", script),
                  "opening clause lost during isolated correction");
        EXPECT_EQ(script.seen.size(), 2u);
        EXPECT_TRUE(script.seen[1].user.startsWith("Expression: "));
    }
    {
        ScriptedSegments script;
        // A retry that restores the instruction is accepted, and the body then takes the default
        // "Body" answer.
        script.expressions["Make it shorter"] = {"It is short", "Make it shorter"};
        BoundaryTransformer transformer(rewritePrompt("en"), script.call(), std::make_shared<Cancellation>());
        EXPECT_EQ(runUntilDone(transformer.transform("Make it shorter: long text here")), "Make it shorter: Body");
    }
    {
        ScriptedSegments script;
        // The body after each lead is split again, so five nested leads exceed the depth limit
        // while four (below) still pass.
        EXPECT_EQ(failureOf("Fix this: fix this: fix this: fix this: fix this: body", "en", script),
                  "nested text-operation depth exceeded");
    }
    {
        ScriptedSegments script;
        EXPECT_EQ(failureOf("Fix this: fix this: fix this: fix this: body", "en", script), "no failure");
    }
    {
        ScriptedSegments script;
        // Both the first answer and its retry refuse, so the segment fails as a refusal.
        script.expressions["Fix this"] = {"I'm sorry, no", "I'm sorry, no"};
        EXPECT_EQ(failureOf("Fix this: body", "en", script), "refusal in isolated segment");
    }
    {
        ScriptedSegments script;
        // A whitespace-only body answer counts as empty.
        script.bodies = {"  "};
        EXPECT_EQ(failureOf("Fix this: body", "en", script), "empty segment");
    }
    {
        ScriptedSegments script;
        // Hangul in a body for an English target fails, and a body without any Hangul for a Korean
        // target (below) fails too.
        script.bodies = {u("한국어")};
        EXPECT_EQ(failureOf("Fix this: body", "en", script), "Korean output in English-target segment");
    }
    {
        ScriptedSegments script;
        script.expressions[u("이거 번역해줘")] = {u("이것을 번역해 주세요")};
        script.bodies = {"English only"};
        EXPECT_EQ(failureOf(u("이거 번역해줘\n\nhello"), "ko", script), "no Korean in Korean-target segment");
    }
}

TEST(BoundaryTransformer, ImplicitActorRetry)
{
    {
        ScriptedSegments script;
        script.bodies = {"I will deploy it", "It will be deployed"};
        BoundaryTransformer transformer(rewritePrompt("en"), script.call(), std::make_shared<Cancellation>());
        EXPECT_EQ(runUntilDone(transformer.transform(u("Translate this: 배포 예정"))), "Translate this: It will be deployed");
        ASSERT_EQ(script.seen.size(), 3u);
        EXPECT_TRUE(script.seen[2].system.endsWith(" Use an impersonal or passive construction; do not introduce I or we."));
        ASSERT_EQ(transformer.traces().size(), 1u);
        EXPECT_EQ(transformer.traces()[0]["kind"], "implicit_actor");
        EXPECT_EQ(transformer.traces()[0]["after"], "It will be deployed");
    }
    {
        ScriptedSegments script;
        script.bodies = {"I will deploy it", "I deploy"};
        BoundaryTransformer transformer(rewritePrompt("en"), script.call(), std::make_shared<Cancellation>());
        // The retry answer still uses "I", so the whole transform throws.
        EXPECT_THROW(runUntilDone(transformer.transform(u("Translate this: 배포 예정"))), BoundaryFailure);
    }
    {
        // The source names its speaker: no retry.
        ScriptedSegments script;
        script.bodies = {"I will deploy it"};
        BoundaryTransformer transformer(rewritePrompt("en"), script.call(), std::make_shared<Cancellation>());
        EXPECT_EQ(runUntilDone(transformer.transform(u("Translate this: 제가 배포 예정"))), "Translate this: I will deploy it");
    }
}

// A lead-in under an English rewrite takes the boundary path, which appends a boundary part to the
// version string and clears the verified flag. Plain text keeps the base version and stays
// verified. A French target or a compose task turns the path off.
TEST(BuiltPrompt, VersionAndVerifiedForLeadIns)
{
    BuiltPrompt prompt = rewritePrompt("en");
    const QString leadIn = u("Translate this: 안녕하세요");
    EXPECT_TRUE(prompt.usesBoundary(leadIn));
    EXPECT_EQ(prompt.versionFor(leadIn), "eval500-v7.2-strip-rule5+boundary-v8b");
    EXPECT_FALSE(prompt.isVerifiedFor(leadIn));
    EXPECT_EQ(prompt.versionFor("plain text"), "eval500-v7.2-strip-rule5");
    EXPECT_TRUE(prompt.isVerifiedFor("plain text"));
    BuiltPrompt french = rewritePrompt("fr");
    EXPECT_FALSE(french.usesBoundary(leadIn));
    BuiltPrompt compose = rewritePrompt("en");
    compose.task = WritingTask::compose;
    EXPECT_FALSE(compose.usesBoundary(leadIn));
}
