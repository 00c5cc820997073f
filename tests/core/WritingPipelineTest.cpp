/*
 * Drives WritingPipeline::generate end to end against a scripted engine that replays canned
 * replies, records the messages of each call, and can stream pieces, throw or cancel. run() takes
 * the coroutine to completion and gathers the deltas the pipeline passes on, so each test checks
 * both what the caller sees while streaming and the finished Generation. The cases cover the plain
 * path, restoring line breaks, the retry made when a protected term goes missing, cancellation
 * between attempts, and the lead-in path for "Translate this: <Korean text>", which takes two
 * calls.
 */
#include "app/support/Cancellation.h"
#include "app/core/Failure.h"
#include "app/core/WritingGuidance.h"
#include "app/core/WritingPipeline.h"
#include "app/support/Async.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Builds a QString from UTF-8 so that Hangul literals decode correctly.
QString u(const char *s) { return QString::fromUtf8(s); }

std::shared_ptr<const WritingGuidance> guidanceWithTerms(const QStringList &terms)
{
    return WritingGuidance::create(terms);
}

// A verified prompt with fixed system and user texts, so tests can compare the exact messages the
// engine receives; terms become the protected terms of its guidance.
BuiltPrompt prompt(const QStringList &terms = {}, const QString &language = QStringLiteral("en"))
{
    BuiltPrompt p;
    p.system = QStringLiteral("SYSTEM");
    p.user = QStringLiteral("USER");
    p.request = QStringLiteral("Correct grammar.");
    p.language = language;
    p.promptVersion = promptVersion::rewriteBase;
    p.verified = true;
    p.guidance = guidanceWithTerms(terms);
    return p;
}

// An engine that answers each call from a script and counts what happened.
struct ScriptedEngine {
    // One scripted answer: text and finish reason, an optional error string, a refusal, pieces
    // streamed through onDelta before the answer, a throw, or a cancel of the token the pipeline
    // passed in.
    struct Reply {
        QString text;
        QString finishReason = QStringLiteral("stop");
        std::optional<QString> error;
        bool refused = false;
        QStringList pieces; // streamed before the reply ends
        bool throws = false;
        bool cancelDuring = false;
    };
    // Replies are used in call order, and a call beyond the script gets a reply with the text
    // "fallback".
    std::vector<Reply> replies;
    // The messages of each call, in order, including calls that then throw.
    std::vector<Messages> calls;
    std::shared_ptr<Cancellation> cancellation;

    EngineCall call()
    {
        // The lambda keeps this, so the engine must outlive the pipeline run that calls it.
        return [this](Messages messages, CancellationPtr c, OnDelta onDelta) -> QCoro::Task<Generation> {
            calls.push_back(messages);
            // The call was pushed just before, so calls.size() - 1 is this call's index in the
            // script.
            const Reply reply = calls.size() <= replies.size() ? replies[calls.size() - 1] : Reply{.text = "fallback"};
            for (const QString &piece : reply.pieces)
                onDelta(piece);
            // Cancelling before the throw or the return lets the pipeline see a cancelled token
            // when it handles the outcome.
            if (reply.cancelDuring)
                c->cancel();
            if (reply.throws)
                throw HttpFailure(QStringLiteral("HTTP 500"));
            Generation g;
            g.text = reply.text;
            // A refusal overrides the scripted finish reason, and only a scripted "length" marks
            // the answer truncated.
            g.finishReason = reply.refused ? QStringLiteral("refused") : reply.finishReason;
            g.truncated = reply.finishReason == QStringLiteral("length");
            g.error = reply.error;
            g.refused = reply.refused;
            if (reply.refused)
                g.refusalReason = QStringLiteral("policy");
            // Each call reports 10 ms, so a run of two calls is expected to total 20.
            g.elapsedMs = 10;
            co_return g;
        };
    }
};

// What one run produced: the final Generation and each delta, in order.
struct PipelineRun {
    Generation generation;
    QStringList deltas;
};

// runUntilDone takes the generate coroutine to its end; a fresh cancellation is made unless a test
// passes one it controls.
PipelineRun run(const BuiltPrompt &p, const QString &input, ScriptedEngine &engine,
        std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>())
{
    PipelineRun r;
    r.generation = runUntilDone(
        WritingPipeline::generate(p, input, engine.call(), cancellation, [&r](const QString &d) { r.deltas << d; }));
    return r;
}

} // namespace

TEST(WritingPipeline, PlainPathStreamsAndClassifiesAfterTheStream)
{
    ScriptedEngine engine;
    engine.replies = {{.text = "Hello world", .pieces = {"Hello", " world"}}};
    // A one-line input: the pieces pass straight through to the delta callback, and layoutSkip is
    // set to single_line.
    const PipelineRun r = run(prompt(), "hello world", engine);
    EXPECT_EQ(r.deltas, (QStringList{"Hello", " world"}));
    EXPECT_EQ(r.generation.text, "Hello world");
    EXPECT_EQ(r.generation.layoutSkip, QString("single_line"));
    ASSERT_EQ(engine.calls.size(), 1u);
    // Exactly one call, carrying the prompt's system and user texts.
    EXPECT_EQ(engine.calls[0], (Messages{"SYSTEM", "USER"}));
}

TEST(WritingPipeline, PlainPathRestoresLineStructureOnlyAfterTheStream)
{
    ScriptedEngine engine;
    engine.replies = {{.text = "Hi team. The build is green.", .pieces = {"Hi team. ", "The build is green."}}};
    const PipelineRun r = run(prompt(), "hi team.\nthe build is green.", engine);
    // The lane sees the pieces as they came; only the finished generation gets the break back.
    EXPECT_EQ(r.deltas, (QStringList{"Hi team. ", "The build is green."}));
    // The engine put both sentences on one line; the input's newline is restored between them in
    // the final text only, and layoutSkip stays unset.
    EXPECT_EQ(r.generation.text, "Hi team.\nThe build is green.");
    EXPECT_FALSE(r.generation.layoutSkip.has_value());
}

TEST(WritingPipeline, PlainPathTurnsAThrowIntoAnError)
{
    ScriptedEngine engine;
    engine.replies = {{.throws = true}};
    // A thrown HttpFailure becomes an error string instead of escaping the coroutine.
    EXPECT_EQ(run(prompt(), "x", engine).generation.error, QString("HttpException: HTTP 500"));
    ScriptedEngine cancelling;
    cancelling.replies = {{.throws = true, .cancelDuring = true}};
    // If the token was cancelled before the throw, the error reads "cancelled" in place of the
    // HTTP text.
    EXPECT_EQ(run(prompt(), "x", cancelling).generation.error, QString("cancelled"));
}

TEST(WritingPipeline, ProtectedTermRegenerationMatrix)
{
    const QStringList terms{"Unreal"};
    // One row: a name, the script, the expected count of calls, the deltas, the final text, the
    // terms reported missing, and the kind of the last trace (empty when there is none).
    struct Case {
        const char *name;
        std::vector<ScriptedEngine::Reply> replies;
        size_t calls;
        QStringList deltas;
        QString text;
        QStringList missing;
        QString lastTrace;
    } cases[] = {
        {"term kept", {{.text = "Use Unreal"}}, 1, {"Use Unreal"}, "Use Unreal", {}, ""},
        {"second keeps it",
         {{.text = "Use UE"}, {.text = "Use Unreal"}},
         2, {"Use Unreal"}, "Use Unreal", {}, "protected_terms"},
        {"second still loses it",
         {{.text = "Use UE"}, {.text = "Use UE5"}},
         2, {"Use UE5"}, "Use UE5", {"Unreal"}, "protected_terms"},
        {"second refused",
         {{.text = "Use UE"}, {.refused = true}},
         2, {"Use UE"}, "Use UE", {"Unreal"}, "protected_terms_fallback"},
        {"first truncated", {{.text = "Use", .finishReason = "length"}}, 1, {}, "Use", {}, ""},
        {"first failed", {{.error = QString("HttpException: HTTP 500")}}, 1, {}, "", {}, ""},
    };
    // With protected terms, the caller gets the accepted text as one delta, and nothing when the
    // first attempt is truncated or fails. A lost term triggers one retry whose text is used
    // whether or not it kept the term. A refused retry falls back to the first text and records a
    // protected_terms_fallback trace. Single-call rows leave no traces.
    for (const auto &c : cases) {
        ScriptedEngine engine;
        engine.replies = c.replies;
        const PipelineRun r = run(prompt(terms), "Use Unreal", engine);
        EXPECT_EQ(engine.calls.size(), c.calls) << c.name;
        EXPECT_EQ(r.deltas, c.deltas) << c.name;
        EXPECT_EQ(r.generation.text, c.text) << c.name;
        EXPECT_EQ(r.generation.missingTerms, c.missing) << c.name;
        if (c.lastTrace.isEmpty()) {
            EXPECT_TRUE(r.generation.traces.empty()) << c.name;
        } else {
            ASSERT_FALSE(r.generation.traces.empty()) << c.name;
            EXPECT_EQ(toQ(r.generation.traces.back()["kind"].get<std::string>()), c.lastTrace) << c.name;
            // Rows with a trace made two calls, so the elapsed time is the sum of both 10 ms
            // calls.
            EXPECT_EQ(r.generation.elapsedMs, 20) << c.name;
        }
    }
}

TEST(WritingPipeline, RetryPromptCarriesTheMissingTermsAndIsNotVerified)
{
    ScriptedEngine engine;
    engine.replies = {{.text = "Use UE"}, {.refused = true}};
    const PipelineRun r = run(prompt({"Unreal", "C++"}), "Use Unreal and C++", engine);
    ASSERT_EQ(engine.calls.size(), 2u);
    // The retry appends the regeneration instruction to the original system text, listing the
    // missing terms as a JSON array in their given order.
    EXPECT_EQ(engine.calls[1].system,
              "SYSTEM\nThe previous result omitted protected spellings. Retain these literal terms: "
              "[\"Unreal\",\"C++\"]. Regenerate from the original text.");
    const Json &fallback = r.generation.traces.back();
    // The fallback trace records the terms still missing and how the retry ended; retry_error is
    // null because the refused retry carried no error string.
    EXPECT_EQ(dumpCompact(fallback),
              QByteArray(R"({"kind":"protected_terms_fallback","missing":["Unreal","C++"],"retry_error":null,)"
                         R"("retry_refused":true,"retry_finish_reason":"refused"})"));
    // For a compose task, the closing sentence of the instruction speaks of context and intent
    // instead of the original text.
    EXPECT_EQ(WritingPipeline::regenerationInstruction({"A"}, WritingTask::compose),
              "\nThe previous result omitted protected spellings. Retain these literal terms: [\"A\"]. Generate again "
              "from the same context and intent, revising the draft if supplied.");
}

TEST(WritingPipeline, CancelledBetweenAttemptsReturnsTheSecondWithoutDelta)
{
    ScriptedEngine engine;
    engine.replies = {{.text = "Use UE", .cancelDuring = false}};
    auto cancellation = std::make_shared<Cancellation>();
    // The first attempt's answer lost the term; cancel as soon as the second call starts.
    engine.replies.push_back({.error = QString("cancelled"), .cancelDuring = true});
    const PipelineRun r = run(prompt({"Unreal"}), "Use Unreal", engine, cancellation);
    EXPECT_EQ(engine.calls.size(), 2u);
    // Both calls happen and the cancelled error is returned; no delta is sent because no text was
    // accepted.
    EXPECT_EQ(r.generation.error, QString("cancelled"));
    EXPECT_TRUE(r.deltas.isEmpty());
}

TEST(WritingPipeline, LeadInPathDeliversOnceAndRecordsCalls)
{
    ScriptedEngine engine;
    engine.replies = {{.text = "Translate this"}, {.text = "Hello"}};
    // The engine replies "Translate this" and then "Hello", and the result joins them with ": " in
    // the shape of the input.
    const PipelineRun r = run(prompt(), u("Translate this: 안녕하세요"), engine);
    EXPECT_EQ(r.generation.text, "Translate this: Hello");
    // Unlike the plain path, the whole result arrives as one delta after both calls.
    EXPECT_EQ(r.deltas, QStringList{"Translate this: Hello"});
    EXPECT_EQ(r.generation.finishReason, QString("stop"));
    // Each engine call is recorded in calls, while the single translated part counts as one
    // segment.
    EXPECT_EQ(r.generation.calls.size(), 2u);
    EXPECT_EQ(r.generation.segments.size(), 1u);
    EXPECT_TRUE(r.generation.firstTokenMs.has_value());
}

TEST(WritingPipeline, LeadInPathFailures)
{
    struct Case {
        // One row: a name, the script, the expected error, whether it ends refused, and the count
        // of engine calls.
        const char *name;
        std::vector<ScriptedEngine::Reply> replies;
        std::optional<QString> error;
        bool refused;
        size_t calls;
    } cases[] = {
        {"segment truncated", {{.text = "Translate this"}, {.text = "Hel", .finishReason = "length"}},
         QString("Bad state: incomplete segment (length)"), false, 2},
        {"segment too long", {{.text = "Translate this"}, {.error = QString("too_long")}}, QString("too_long"), false, 2},
        {"segment timed out",
         {{.text = "Translate this"}, {.error = QString("TimeoutException: response timed out")}},
         QString("TimeoutException: response timed out"), false, 2},
        {"segment http error", {{.text = "Translate this"}, {.error = QString("HttpException: HTTP 500")}},
         QString("Bad state: HttpException: HTTP 500"), false, 2},
        {"segment refused", {{.text = "Translate this"}, {.refused = true}}, std::nullopt, true, 2},
        {"cancelled during a segment", {{.text = "Translate this"}, {.error = QString("cancelled"), .cancelDuring = true}},
         QString("cancelled"), false, 2},
        {"engine throws", {{.throws = true}}, QString("Bad state: HttpException: HTTP 500"), false, 1},
    };
    // A truncated segment or an HTTP error from the segment call comes back prefixed "Bad state:
    // ", as does a throw from the first call, while too_long, timeout and cancelled strings pass
    // through unchanged. A refusal sets refused with no error. Each failure leaves the text empty
    // and sends no delta.
    for (const auto &c : cases) {
        ScriptedEngine engine;
        engine.replies = c.replies;
        const PipelineRun r = run(prompt(), u("Translate this: 안녕하세요"), engine);
        EXPECT_EQ(r.generation.error, c.error) << c.name;
        EXPECT_EQ(r.generation.refused, c.refused) << c.name;
        EXPECT_TRUE(r.generation.text.isEmpty()) << c.name;
        EXPECT_TRUE(r.deltas.isEmpty()) << c.name;
        EXPECT_EQ(engine.calls.size(), c.calls) << c.name;
        // Every call made is still on record, the failed one included.
        ASSERT_EQ(r.generation.calls.size(), c.calls) << c.name;
        // The last record holds the messages sent on the failing call, as the engine received
        // them.
        const Json &last = r.generation.calls.back();
        EXPECT_EQ(last["messages"], engine.calls.back().toJson()) << c.name;
        // A truncated segment call keeps its "length" finish reason in its record.
        if (c.replies.back().finishReason == QStringLiteral("length"))
            EXPECT_EQ(last["finish_reason"], "length") << c.name;
        if (c.refused) {
            // A refusal carries the engine's reason and the refused finish reason into the
            // Generation.
            EXPECT_EQ(r.generation.refusalReason, QString("policy"));
            EXPECT_EQ(r.generation.finishReason, QString("refused"));
        }
    }
}
