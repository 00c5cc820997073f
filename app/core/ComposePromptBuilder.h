#pragma once
// The compose prompt of one lane: the writer describes a situation and what they
// want to say, and the model drafts a short message; a chosen draft can be revised.

#include "app/core/WritingGuidance.h"
#include "app/core/WritingModel.h"
#include "app/support/Json.h"

#include <optional>

namespace inkfold {

// The message chosen for revision and where it came from.
class CompositionDraft
{
public:
    CompositionDraft(QString text, QString originalIntent, QString sourceLane, QString sourceRequestId, bool inputIsRequest);

    const QString &text() const { return _text; }
    const QString &originalIntent() const { return _originalIntent; }
    const QString &sourceLane() const { return _sourceLane; }
    const QString &sourceRequestId() const { return _sourceRequestId; }
    // In that request the input itself was the request (no separate situation).
    bool inputIsRequest() const { return _inputIsRequest; }

    // {"text", "original_intent", "source_request_id", "source_lane", "input_is_request"}
    Json toJson() const;
    bool operator==(const CompositionDraft &) const = default;

private:
    QString _text;
    QString _originalIntent;
    QString _sourceLane;
    QString _sourceRequestId;
    bool _inputIsRequest = false;
};

// The model tag is given only for lanes served by a local llama-server. A null guidance counts as empty.
BuiltPrompt buildComposePrompt(const QString &input, const OutputLanguage &language, int toneLevel, Target target,
                               const std::optional<CompositionDraft> &draft, GuidancePtr guidance,
                               const std::optional<QString> &modelTag);

} // namespace inkfold
