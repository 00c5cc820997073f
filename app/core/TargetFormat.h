#pragma once
// Converts a result's light Markdown for the target medium before it is pasted or
// copied: kept for targets that render it, Slack markup for Slack and direct messages,
// removed for plain text.

#include "app/core/WritingModel.h"

#include <QString>

namespace inkfold {

// format is "md" or "text"; any format other than "md" gives plain text.
QString formatForTarget(const QString &text, const QString &format, Target target);

} // namespace inkfold
