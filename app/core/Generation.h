#pragma once
// What one model call, or one pipeline run, came back with: the text, its timings,
// the failure text and the diagnostic records. Filled in by whoever produces it.

#include "app/core/Messages.h"
#include "app/support/Json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace inkfold {

struct BuiltPrompt;

struct Generation
{
    Generation() = default;
    explicit Generation(std::optional<QString> error) : error(std::move(error)) {}

    QString text;
    // Set means the call failed; the fixed text form of the failure.
    std::optional<QString> error;
    // "stop", "length", "refused" or what the server reported.
    std::optional<QString> finishReason;
    // Why the input's line structure was not put back (see classify).
    std::optional<QString> layoutSkip;
    bool refused = false;
    std::optional<QString> refusalReason;
    // Stopped at the token limit but usable.
    bool truncated = false;
    // Protected terms absent from the final text.
    QStringList missingTerms;
    std::optional<qint64> firstTokenMs;
    qint64 elapsedMs = 0;
    // Diagnostic records, kept in memory only (see the record builders below).
    std::vector<Json> calls;
    std::vector<Json> segments;
    std::vector<Json> traces;

    // Sets layoutSkip to why the input's line structure is not put back ("generation_error",
    // "refused", "incomplete", "composition", "editing_request", "single_line"), or leaves it
    // none and restores the structure into text.
    void classify(const BuiltPrompt &prompt, const QString &input);
};

// One engine call made for an instruction lead-in.
Json callRecord(const Messages &messages, const QString &output,
                const std::optional<QString> &finishReason, qint64 ms,
                const std::optional<QString> &error);

// One split lead-in.
Json segmentRecord(qint64 depth, const QString &sourceHead, const QString &head,
                   const QString &separator, const QString &sourceBody, const QString &body);

// A retry because the output named an implicit actor.
Json implicitActorTrace(const QString &input, const QString &before, const QString &after);

// A retry because protected terms were missing.
Json protectedTermsTrace(const QString &before, const QStringList &missing);

// The retry for protected terms did not help; the first output was kept.
Json protectedTermsFallbackTrace(const QStringList &missing,
                                 const std::optional<QString> &retryError, bool retryRefused,
                                 const std::optional<QString> &retryFinishReason);

} // namespace inkfold
