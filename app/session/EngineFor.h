#pragma once
// The engine call of a lane, as the request run hands it to the writing pipeline.

#include "app/core/engine/Engine.h"
#include "app/services/AppConfig.h"
#include "app/services/LaneStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace inkfold {

class Servers;

// Gives the engine call of one configured lane.
using EngineFor = std::function<EngineCall(const LaneConfig &lane)>;

// The call waits until the lane's server is ready (or cancelled, or out of time), then
// streams from the engine of the lane as Servers runs it, with the configuration's token
// limit. A lane whose server never became usable fails with LocalAiUnavailable, in the UI
// language read at that moment (also when the servers are gone).
EngineFor serverEngineFor(Servers &servers, std::shared_ptr<AppConfig> config, std::function<QString()> uiLanguage);

// The localised reason of a lane whose server is not usable, by its status.
QString localAiUnavailableText(const std::optional<LaneStatus> &status, const QString &uiLanguage);

} // namespace inkfold
