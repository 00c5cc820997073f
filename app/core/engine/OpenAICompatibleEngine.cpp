/*
 * Sets up engines for a remote OpenAI-compatible server or a local llama-server from their specs,
 * then delegates the work. availability copies its settings into a free coroutine that uses
 * LlamaClient's health or probe check. stream builds a fresh LlamaClient from the fields for each
 * call.
 */
#include "app/core/engine/OpenAICompatibleEngine.h"

#include "app/core/engine/LocalServerKey.h"

#include <QtGlobal>

namespace inkfold {

namespace {

QCoro::Task<Availability> check(bool useHealth, QString statusUrl, QString key,
                                LlamaClient::Duration healthLimit, LlamaClient::Duration probeLimit)
{
    // Local llama-server lanes use the health check; remote lanes use the probe with the key. Both
    // give false on any failure, so the check reports only reachable or not.
    const bool reachable = useHealth ? co_await LlamaClient::health(statusUrl, healthLimit)
                                     : co_await LlamaClient::probe(statusUrl, key, probeLimit);
    if (reachable)
        co_return Available{};
    // The detail is the URL that was checked.
    co_return Unavailable{QStringLiteral("unreachable"), statusUrl};
}

} // namespace

OpenAICompatibleEngine OpenAICompatibleEngine::forOpenAI(const QString &, const OpenAICompatibleSpec &spec,
                                                         int maxTokens)
{
    OpenAICompatibleEngine engine;
    engine.chatUrl = spec.baseUrl + QStringLiteral("/chat/completions");
    engine.statusUrl = spec.baseUrl + QStringLiteral("/models");
    engine.model = spec.model;
    // An unset or empty variable name leaves apiKey empty, so no Authorization header is sent.
    if (spec.apiKeyEnv && !spec.apiKeyEnv->isEmpty())
        engine.apiKey = qEnvironmentVariable(spec.apiKeyEnv->toLocal8Bit().constData());
    engine.llama = false;
    engine.maxTokens = maxTokens;
    engine.useHealth = false;
    return engine;
}

OpenAICompatibleEngine OpenAICompatibleEngine::forLlamaServer(const QString &, const LlamaServerSpec &spec,
                                                              int maxTokens)
{
    OpenAICompatibleEngine engine;
    engine.chatUrl = spec.baseUrl() + QStringLiteral("/v1/chat/completions");
    engine.statusUrl = QStringLiteral("http://127.0.0.1:") + QString::number(spec.port) + QStringLiteral("/health");
    // The per-process key that the servers this process starts expect.
    engine.apiKey = localServerKey();
    engine.llama = true;
    engine.maxTokens = maxTokens;
    engine.useHealth = true;
    return engine;
}

LlamaClient OpenAICompatibleEngine::client() const
{
    LlamaClient client;
    client.url = chatUrl;
    client.model = model;
    client.apiKey = apiKey;
    client.llama = llama;
    client.maxTokens = maxTokens;
    client.idleTimeout = idleTimeout;
    client.connectTimeout = connectTimeout;
    client.totalTimeout = totalTimeout;
    return client;
}

QCoro::Task<Availability> OpenAICompatibleEngine::availability() const
{
    // Everything is copied in, so the engine may go away while the check runs.
    return check(useHealth, statusUrl, apiKey, healthLimit, probeLimit);
}

QCoro::Task<Generation> OpenAICompatibleEngine::stream(Messages messages, CancellationPtr cancellation,
                                                       OnDelta onDelta) const
{
    // client() returns a temporary; LlamaClient::stream copies the client into the call, so the
    // temporary may end here.
    return client().stream(std::move(messages), std::move(cancellation), std::move(onDelta));
}

} // namespace inkfold
