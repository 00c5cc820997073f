/*
 * Gives the engine layer scripted engines for tests: each call becomes a ScriptedCall kept per
 * model tag, finished at once when that tag has a fixed answer or a responder, and otherwise left
 * for the test to finish, refuse or cancel. Each engine call returns a task that awaits its call's
 * result. localLane and remoteLane build lane configurations for a local server port or an
 * OpenAI-compatible endpoint.
 */
#include "tests/fakes/ScriptedEngines.h"

#include "app/core/engine/EngineSpec.h"

#include <gtest/gtest.h>

namespace inkfold::test {

void ScriptedCall::finish(const QString &text)
{
    Generation g;
    g.text = text;
    // A finish always reports "stop"; refuse sets refused and reports "refused".
    g.finishReason = QStringLiteral("stop");
    result.complete(std::move(g));
}

void ScriptedCall::refuse(const QString &reason)
{
    Generation g;
    g.refused = true;
    g.refusalReason = reason;
    g.finishReason = QStringLiteral("refused");
    result.complete(std::move(g));
}

namespace {

QCoro::Task<Generation> answer(CallPtr call)
{
    // Taking the CallPtr by value keeps the call alive while its result is awaited.
    co_return co_await call->result;
}

} // namespace

EngineFor ScriptedEngines::engineFor()
{
    return [this](const LaneConfig &lane) -> EngineCall {
        const QString tag = lane.modelTag();
        return [this, tag](Messages messages, CancellationPtr cancellation, OnDelta onDelta) {
            auto call = std::make_shared<ScriptedCall>();
            call->messages = std::move(messages);
            call->onDelta = std::move(onDelta);
            call->cancellation = cancellation;
            // Tags in deaf get no cancel hook, so a cancelled call stays pending until the test
            // ends it; otherwise the hook holds only a weak pointer and fails a call that still
            // exists with "cancelled".
            if (!deaf.count(tag))
                cancellation->onCancel([weak = std::weak_ptr<ScriptedCall>(call)] {
                    if (const CallPtr c = weak.lock())
                        c->fail(QStringLiteral("cancelled"));
                });
            calls[tag].push_back(call);
            // A fixed answer wins over a responder; with neither, the call waits for the test.
            if (const auto it = answers.find(tag); it != answers.end())
                call->finish(it->second);
            else if (const auto r = responders.find(tag); r != responders.end())
                call->finish(r->second(call->messages));
            return answer(call);
        };
    };
}

CallPtr ScriptedEngines::last(const QString &tag) const
{
    const auto it = calls.find(tag);
    // A missing call fails the test but still returns a fresh call, so the caller never gets a
    // null pointer.
    if (it == calls.end() || it->second.empty()) {
        ADD_FAILURE() << "no engine call for " << tag.toStdString();
        return std::make_shared<ScriptedCall>();
    }
    return it->second.back();
}

int ScriptedEngines::count(const QString &tag) const
{
    const auto it = calls.find(tag);
    return it == calls.end() ? 0 : int(it->second.size());
}

LaneConfig localLane(const QString &tag, int port)
{
    LaneConfig::Options options;
    options.modelPath = QStringLiteral("/models/") + tag + QStringLiteral(".gguf");
    options.port = port;
    return LaneConfig(tag, options);
}

LaneConfig remoteLane(const QString &tag)
{
    LaneConfig::Options options;
    options.engine = std::make_shared<OpenAICompatibleSpec>(QStringLiteral("http://127.0.0.1:9/v1"), tag, std::nullopt);
    return LaneConfig(tag, options);
}

} // namespace inkfold::test
