/*
 * Maps a lane's engine kind to a concrete engine, taking the token limit from the argument or else
 * from the configuration.
 */
#include "app/services/EngineFactory.h"

#include "app/core/engine/OpenAICompatibleEngine.h"
#include "app/core/engine/SystemModelEngine.h"

namespace inkfold {

EnginePtr createEngine(const LaneConfig &lane, const AppConfig &config, std::optional<int> maxTokens)
{
    // An explicit maxTokens, even 0, wins over config.maxTokens.
    const int tokens = maxTokens.value_or(config.maxTokens);
    switch (lane.engine()->kind()) {
    case EngineSpec::Kind::LlamaServer:
        return std::make_shared<OpenAICompatibleEngine>(
            OpenAICompatibleEngine::forLlamaServer(lane.modelTag(), *lane.llamaServer(), tokens));
    case EngineSpec::Kind::OpenAICompatible:
        return std::make_shared<OpenAICompatibleEngine>(OpenAICompatibleEngine::forOpenAI(
            lane.modelTag(), static_cast<const OpenAICompatibleSpec &>(*lane.engine()), tokens));
    case EngineSpec::Kind::System:
        break;
    }
    // System, or a kind the switch does not list, gets the on-device engine.
    return std::make_shared<SystemModelEngine>(tokens);
}

} // namespace inkfold
