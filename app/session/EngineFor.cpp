/*
 * Builds a two-level factory: serverEngineFor returns a function of a lane, and that function
 * returns the engine call. Each call runs callThroughServers, which waits on Servers for the
 * lane's model tag, then creates an engine and streams from it. Servers is held by QPointer, so a
 * destroyed Servers reads as null instead of being used.
 */
#include "app/session/EngineFor.h"

#include "app/l10n/Localizations.h"
#include "app/services/EngineFactory.h"
#include "app/services/Servers.h"

#include <QPointer>

namespace inkfold {

namespace {

QCoro::Task<Generation> callThroughServers(QPointer<Servers> servers, std::shared_ptr<AppConfig> config,
                                           std::function<QString()> uiLanguage, LaneConfig lane, Messages messages,
                                           CancellationPtr cancellation, OnDelta onDelta)
{
    const QString tag = lane.modelTag();
    bool ready = false;
    // A null Servers skips the wait and leaves ready false.
    if (servers)
        ready = co_await servers->waitReady(tag, cancellation);
    // A cancellation during the wait throws here first, so it takes precedence over the
    // unavailable error.
    if (cancellation)
        cancellation->throwIfCancelled();
    if (!ready || !servers) {
        // The status is read only while Servers is alive; without it, the text falls back to the
        // starting-state message.
        const std::optional<LaneStatus> status = servers ? servers->status(tag) : std::nullopt;
        throw LocalAiUnavailable(localAiUnavailableText(status, uiLanguage()));
    }
    // The engine is built from the lane that servers->effectiveLane returns for this lane, with
    // the configuration's maxTokens as the limit.
    const EnginePtr engine = createEngine(servers->effectiveLane(lane), *config, config->maxTokens);
    co_return co_await engine->stream(std::move(messages), std::move(cancellation), std::move(onDelta));
}

} // namespace

QString localAiUnavailableText(const std::optional<LaneStatus> &status, const QString &uiLanguage)
{
    const auto strings = localizationsFor(uiLanguage);
    // A missing status counts as starting, which, like every unlisted state, gives the
    // could-not-start text.
    switch (status ? status->state : ServerState::starting) {
    case ServerState::modelFileMissing:
        return strings->aiModelFilesMissing();
    case ServerState::serverFileMissing:
        return strings->aiRuntimeMissing();
    case ServerState::stopped:
        return strings->localAiStopped();
    default:
        return strings->localAiCouldNotStart();
    }
}

EngineFor serverEngineFor(Servers &servers, std::shared_ptr<AppConfig> config, std::function<QString()> uiLanguage)
{
    QPointer<Servers> watched(&servers);
    return [watched, config = std::move(config), uiLanguage = std::move(uiLanguage)](const LaneConfig &lane) -> EngineCall {
        // Each engine call captures its own copies of the lane, the config pointer and the
        // language getter, so it works independently of the factory.
        return [watched, config, uiLanguage, lane](Messages messages, CancellationPtr cancellation, OnDelta onDelta) {
            return callThroughServers(watched, config, uiLanguage, lane, std::move(messages), std::move(cancellation),
                                      std::move(onDelta));
        };
    };
}

} // namespace inkfold
