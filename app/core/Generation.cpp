/*
 * Builds JSON records of model calls, split segments and retry traces. It also classifies a
 * finished generation to decide whether the input's line layout is restored onto the text.
 */
#include "app/core/Generation.h"

#include "app/core/TextLayout.h"
#include "app/core/WritingGuidance.h"
#include "app/core/WritingModel.h"
#include "app/support/Text.h"

namespace inkfold {

namespace {

Json stringList(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(toStd(s));
    return out;
}

Json stringOrNull(const std::optional<QString> &value)
{
    return value ? Json(toStd(*value)) : Json(nullptr);
}

} // namespace

// Stores in layoutSkip the first reason that applies. Only when no reason applies is layoutSkip
// cleared and the text rebuilt from the input's layout. A compose result, a rewrite with an
// editing request, or a single-line input keeps the model text as returned.
void Generation::classify(const BuiltPrompt &prompt, const QString &input)
{
    // Order matters: a cut-off result is "incomplete" even when it is also marked truncated.
    if (error)
        layoutSkip = QStringLiteral("generation_error");
    else if (refused)
        layoutSkip = QStringLiteral("refused");
    else if (truncated || finishReason != QStringLiteral("stop"))
        layoutSkip = QStringLiteral("incomplete");
    else if (prompt.task == WritingTask::compose)
        layoutSkip = QStringLiteral("composition");
    else if (prompt.guidance && !isBlank(prompt.guidance->request()))
        layoutSkip = QStringLiteral("editing_request");
    else if (!input.contains(u'\n'))
        layoutSkip = QStringLiteral("single_line");
    else {
        layoutSkip.reset();
        text = TextLayout::restore(input, text);
    }
}

// A missing finish reason or error is written as an empty string, whereas the protected-terms
// fallback trace writes missing retry values as null.
Json callRecord(const Messages &messages, const QString &output,
                const std::optional<QString> &finishReason, qint64 ms,
                const std::optional<QString> &error)
{
    Json record = Json::object();
    record["messages"] = messages.toJson();
    record["output"] = toStd(output);
    record["finish_reason"] = toStd(finishReason.value_or(QString()));
    record["ms"] = ms;
    record["error"] = toStd(error.value_or(QString()));
    return record;
}

// BoundaryTransformer::transform pushes one of these records per split, pairing each source head
// and body with its output.
Json segmentRecord(qint64 depth, const QString &sourceHead, const QString &head,
                   const QString &separator, const QString &sourceBody, const QString &body)
{
    Json record = Json::object();
    record["depth"] = depth;
    record["source_head"] = toStd(sourceHead);
    record["head"] = toStd(head);
    record["separator"] = toStd(separator);
    record["source_body"] = toStd(sourceBody);
    record["body"] = toStd(body);
    return record;
}

Json implicitActorTrace(const QString &input, const QString &before, const QString &after)
{
    Json record = Json::object();
    // The kind string names the case each trace record belongs to; protectedTermsTrace and
    // protectedTermsFallbackTrace set their own kinds.
    record["kind"] = "implicit_actor";
    record["input"] = toStd(input);
    record["before"] = toStd(before);
    record["after"] = toStd(after);
    return record;
}

Json protectedTermsTrace(const QString &before, const QStringList &missing)
{
    Json record = Json::object();
    record["kind"] = "protected_terms";
    record["before"] = toStd(before);
    record["missing"] = stringList(missing);
    return record;
}

Json protectedTermsFallbackTrace(const QStringList &missing,
                                 const std::optional<QString> &retryError, bool retryRefused,
                                 const std::optional<QString> &retryFinishReason)
{
    Json record = Json::object();
    record["kind"] = "protected_terms_fallback";
    record["missing"] = stringList(missing);
    // stringOrNull writes an absent retry error or finish reason as JSON null, not as an empty
    // string.
    record["retry_error"] = stringOrNull(retryError);
    record["retry_refused"] = retryRefused;
    record["retry_finish_reason"] = stringOrNull(retryFinishReason);
    return record;
}

} // namespace inkfold
