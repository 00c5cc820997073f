#pragma once
// The rewrite prompt of one lane: fixed rules, tone and language direction in the
// system message; the Request line and the text between tags in the user message.

#include "app/core/WritingGuidance.h"
#include "app/core/WritingModel.h"

namespace inkfold {

// The input is used exactly as given (not trimmed). A null guidance counts as empty.
BuiltPrompt buildRewritePrompt(const QString &input, const OutputLanguage &language, int toneLevel, Target target,
                               GuidancePtr guidance);

} // namespace inkfold
