#pragma once
// The engine of a local llama-server lane and of a remote OpenAI-compatible lane.

#include "app/core/engine/Engine.h"
#include "app/core/engine/EngineSpec.h"
#include "app/core/engine/LlamaClient.h"

#include <QString>

namespace inkfold {

class OpenAICompatibleEngine : public Engine
{
public:
    // Remote server: <base>/chat/completions, checked with an authenticated GET of <base>/models.
    // The key is read from the variable named by api_key_env; unset means no key.
    // The model tag is not used.
    static OpenAICompatibleEngine forOpenAI(const QString &modelTag, const OpenAICompatibleSpec &spec,
                                            int maxTokens);
    // Local llama-server: <base>/v1/chat/completions with the local server key, checked with
    // its /health endpoint. The model tag is not used.
    static OpenAICompatibleEngine forLlamaServer(const QString &modelTag, const LlamaServerSpec &spec,
                                                 int maxTokens);

    QCoro::Task<Availability> availability() const override;
    QCoro::Task<Generation> stream(Messages messages, CancellationPtr cancellation,
                                   OnDelta onDelta) const override;
    // The client one stream() call uses.
    LlamaClient client() const;

    QString chatUrl;
    QString statusUrl;
    QString model;        // empty: none
    QString apiKey;       // empty: none
    bool llama = false;
    int maxTokens = 0;
    bool useHealth = false; // true: health endpoint; false: authenticated probe

    // Time limits; only tests change them.
    LlamaClient::Duration idleTimeout = LlamaClient::kIdleTimeout;
    LlamaClient::Duration connectTimeout = LlamaClient::kConnectTimeout;
    LlamaClient::Duration totalTimeout = LlamaClient::kTotalTimeout;
    LlamaClient::Duration healthLimit = LlamaClient::kHealthLimit;
    LlamaClient::Duration probeLimit = LlamaClient::kProbeLimit;
};

} // namespace inkfold
