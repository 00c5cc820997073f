/*
 * Builds a lane's state and answers two queries: whether the lane finished cleanly, from done and
 * the generation's flags, and which prompt version to report.
 */
#include "app/session/LaneState.h"

namespace inkfold {

LaneState::LaneState(QString id, LaneConfig config, BuiltPrompt prompt, QString requestId)
    : id(std::move(id)), requestId(std::move(requestId)), config(std::move(config)), prompt(std::move(prompt))
{
}

bool LaneState::finishedCleanly() const
{
    return done && !generation.error && !generation.refused;
}

QString LaneState::promptVersionFor(const QString &input) const
{
    // Only rewrite lanes use the configured version; compose lanes always take the prompt's
    // version for the input.
    if (prompt.task == WritingTask::rewrite && config.promptVersion())
        return *config.promptVersion();
    return prompt.versionFor(input);
}

} // namespace inkfold
