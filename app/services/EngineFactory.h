#pragma once
// The one place an engine is made for a lane: a local llama-server, a remote
// OpenAI-compatible server or the on-device system model.

#include "app/core/engine/Engine.h"
#include "app/services/AppConfig.h"

#include <optional>

namespace inkfold {

// The engine of a lane, with the configuration's token limit unless `maxTokens` is given.
// Callers pass the effective lane (a port override is not applied here).
EnginePtr createEngine(const LaneConfig &lane, const AppConfig &config, std::optional<int> maxTokens = {});

} // namespace inkfold
