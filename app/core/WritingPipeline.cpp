/*
 * Produces one lane's Generation from a BuiltPrompt. generateOnce picks a path: the lead-in path
 * hands the input to a BoundaryTransformer whose segment calls all go through segmentCall and are
 * recorded on one shared Generation, while the plain path makes one streamed engine call. When the
 * guidance has protected terms, generate holds back deltas until it knows which attempt's text it
 * keeps, and regenerates once with regenerationInstruction if terms are missing. Failures become
 * error text rather than exceptions.
 */
#include "app/core/WritingPipeline.h"

#include "app/core/Boundary.h"
#include "app/support/Cancellation.h"
#include "app/core/Failure.h"
#include "app/core/WritingGuidance.h"
#include "app/support/Json.h"

#include <QElapsedTimer>

namespace inkfold {

namespace {

// Only a result that finished with "stop" and has no error, refusal or truncation is checked for
// missing terms or replaced by a retry.
bool cleanStop(const Generation &g)
{
    return !g.error && !g.refused && !g.truncated && g.finishReason == QStringLiteral("stop");
}

QStringList missingTermsOf(const BuiltPrompt &prompt, const QString &text)
{
    return prompt.guidance ? prompt.guidance->missingTerms(text) : QStringList();
}

// Texts the session localises must reach it unwrapped, whichever path produced them.
[[noreturn]] void throwSegmentError(const QString &error)
{
    // Only these two exact texts map to their own failure types; any other text becomes a
    // StateError carrying it unchanged.
    if (error == QStringLiteral("too_long"))
        throw ContextTooLong();
    if (error == QStringLiteral("TimeoutException: response timed out"))
        throw TimeoutFailure(QStringLiteral("response timed out"));
    throw StateError(error);
}

} // namespace

// Lists the missing terms as a JSON array and ends with a task-specific request: compose asks to
// generate again from the same context and intent, rewrite to regenerate from the original text.
// The leading newline keeps it apart from the existing system message.
QString WritingPipeline::regenerationInstruction(const QStringList &missing, WritingTask task)
{
    Json list = Json::array();
    for (const QString &term : missing)
        list.push_back(toStd(term));
    return QStringLiteral("\nThe previous result omitted protected spellings. Retain these literal terms: ") +
           QString::fromUtf8(dumpCompact(list)) + QStringLiteral(". ") +
           (task == WritingTask::compose
                ? QStringLiteral("Generate again from the same context and intent, revising the draft if supplied.")
                : QStringLiteral("Regenerate from the original text."));
}

QCoro::Task<QString> WritingPipeline::segmentCall(Messages messages, EngineCall call,
                                                  std::shared_ptr<Cancellation> cancellation,
                                                  std::shared_ptr<Generation> attempt)
{
    cancellation->throwIfCancelled();
    // An engine call that throws counts as a call that failed with that text.
    std::optional<Generation> reply;
    std::exception_ptr thrown;
    try {
        // Segments pass a no-op delta callback, so nothing streams per segment; generateOnce
        // delivers the finished text in one piece.
        reply = co_await call(messages, cancellation, [](const QString &) {});
    } catch (...) {
        thrown = std::current_exception();
    }
    Generation r = thrown ? Generation(failureText(thrown)) : std::move(*reply);
    // Recorded before the outcome is inspected, so refused and failed calls also appear in the
    // attempt's calls.
    attempt->calls.push_back(callRecord(messages, r.text, r.finishReason, r.elapsedMs, r.error));
    if (r.refused)
        throw EngineRefused(r.refusalReason.value_or(QStringLiteral("refused")));
    if (r.error)
        throwSegmentError(*r.error);
    if (r.finishReason == QStringLiteral("stop"))
        co_return r.text;
    // Any other finish reason fails the segment, so a truncated segment (finish reason "length")
    // is an error here although the plain path keeps it; an absent reason gives "incomplete
    // segment ()".
    throw StateError(QStringLiteral("incomplete segment (") + r.finishReason.value_or(QString()) + QLatin1Char(')'));
}

QCoro::Task<Generation> WritingPipeline::generateOnce(BuiltPrompt prompt, QString input, EngineCall call,
                                                      std::shared_ptr<Cancellation> cancellation, OnDelta onDelta)
{
    if (prompt.usesBoundary(input)) {
        // Shared by every segment call, which appends its call record here; text and outcome are
        // filled in after transform returns.
        auto generation = std::make_shared<Generation>();
        QElapsedTimer stopwatch;
        stopwatch.start();
        BoundaryTransformer transformer(
            prompt,
            [call, cancellation, generation](Messages messages) {
                return segmentCall(std::move(messages), call, cancellation, generation);
            },
            cancellation);
        std::exception_ptr failure;
        bool refused = false;
        QString refusalReason;
        try {
            QString text = co_await transformer.transform(input, 0);
            cancellation->throwIfCancelled();
            generation->text = text;
            generation->finishReason = QStringLiteral("stop");
            generation->classify(prompt, input);
            generation->firstTokenMs = stopwatch.elapsed();
            onDelta(generation->text);
        } catch (const EngineRefused &e) {
            refused = true;
            refusalReason = e.reason;
        } catch (...) {
            failure = std::current_exception();
        }
        // A refusal is reported with finish reason "refused" instead of an error; in both cases
        // any partial text is dropped, while segment and trace records are still copied below.
        if (refused) {
            generation->text.clear();
            generation->refused = true;
            generation->refusalReason = refusalReason;
            generation->finishReason = QStringLiteral("refused");
        } else if (failure) {
            generation->text.clear();
            generation->error = cancellation->cancelled() ? QStringLiteral("cancelled") : failureText(failure);
        }
        for (const Json &record : transformer.segments())
            generation->segments.push_back(record);
        for (const Json &record : transformer.traces())
            generation->traces.push_back(record);
        generation->elapsedMs = stopwatch.elapsed();
        co_return *generation;
    }

    std::optional<Generation> result;
    std::exception_ptr failure;
    try {
        result = co_await call(Messages{prompt.system, prompt.user}, cancellation, onDelta);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return Generation(cancellation->cancelled() ? QStringLiteral("cancelled") : failureText(failure));
    // A cancelled call is returned as the engine gave it, without classify.
    if (cancellation->cancelled())
        co_return *result;
    result->classify(prompt, input);
    co_return *result;
}

QCoro::Task<Generation> WritingPipeline::generate(BuiltPrompt prompt, QString input, EngineCall call,
                                                  std::shared_ptr<Cancellation> cancellation, OnDelta onDelta)
{
    if (!prompt.guidance || prompt.guidance->terms().isEmpty())
        co_return co_await generateOnce(prompt, input, call, cancellation, onDelta);

    const auto ignore = [](const QString &) {};
    // The first attempt streams nowhere; onDelta gets one full text once the kept result is known.
    // A cancelled or unclean first attempt returns without calling onDelta at all.
    Generation a = co_await generateOnce(prompt, input, call, cancellation, ignore);
    if (cancellation->cancelled() || !cleanStop(a))
        co_return a;

    const QStringList missing = missingTermsOf(prompt, a.text);
    if (missing.isEmpty()) {
        onDelta(a.text);
        co_return a;
    }

    BuiltPrompt retry = prompt;
    retry.system += regenerationInstruction(missing, prompt.task);
    // The amended system message is not one of the verified prompts, so the retry is marked
    // unverified.
    retry.verified = false;
    Generation b = co_await generateOnce(retry, input, call, cancellation, ignore);
    b.elapsedMs += a.elapsedMs;
    b.traces.push_back(protectedTermsTrace(a.text, missing));
    if (cancellation->cancelled())
        co_return b;
    if (cleanStop(b)) {
        // The retry keeps its text even if terms are still missing; they are measured against the
        // original guidance. Elapsed time already covers both attempts.
        b.missingTerms = missingTermsOf(prompt, b.text);
        onDelta(b.text);
        co_return b;
    }
    // When the retry is not clean, the first text is kept with the combined time, a fallback trace
    // of why, and the terms it lacked.
    a.elapsedMs = b.elapsedMs;
    a.traces.push_back(protectedTermsFallbackTrace(missing, b.error, b.refused, b.finishReason));
    a.missingTerms = missing;
    onDelta(a.text);
    co_return a;
}

} // namespace inkfold
