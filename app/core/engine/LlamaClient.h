#pragma once
// One chat-completion call against an OpenAI-compatible server (a local llama-server or a
// remote one), read as a server-sent-event stream; plus the two reachability checks.

#include "app/support/Cancellation.h"
#include "app/core/Generation.h"
#include "app/core/Messages.h"
#include "app/core/engine/Engine.h"
#include "app/support/Json.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <optional>

namespace inkfold {

class LlamaClient
{
public:
    using Duration = std::chrono::milliseconds;

    static constexpr Duration kIdleTimeout = std::chrono::seconds(120);
    static constexpr Duration kConnectTimeout = std::chrono::seconds(120);
    static constexpr Duration kTotalTimeout = std::chrono::seconds(600);
    static constexpr Duration kHealthLimit = std::chrono::seconds(2);
    static constexpr Duration kProbeLimit = std::chrono::seconds(3);
    // Longest error body read from a failed answer.
    static constexpr qsizetype kErrorBodyLimit = 8192;

    QString url;        // the chat-completions endpoint
    QString model;      // empty: the "model" key is left out
    QString apiKey;     // empty: no "Authorization" header
    bool llama = false; // a local llama-server: send its extra parameters
    int maxTokens = 0;
    Duration idleTimeout = kIdleTimeout;       // longest silence, restarted per line
    Duration connectTimeout = kConnectTimeout; // until the request has been sent
    Duration totalTimeout = kTotalTimeout;     // the whole call

    // The compact request body, keys in the server's expected order.
    QByteArray requestBody(const Messages &messages) const;

    // Streams one answer; never throws. Pieces reach onDelta synchronously, in order.
    // The client is copied into the call, so it may be destroyed while the call runs.
    QCoro::Task<Generation> stream(Messages messages, CancellationPtr cancellation, OnDelta onDelta) const;

    // The failure for an error answer (status given) or an in-stream "error" (no status):
    // ContextTooLong for "exceed_context_size_error", otherwise an HttpFailure.
    static std::exception_ptr httpError(std::optional<int> status, const Json &body);

    // GET <url>/health (appended unless already there): true for status 200 with
    // {"status": "ok"}. Any failure, or no answer within the limit, gives false.
    static QCoro::Task<bool> health(QString url, Duration limit = kHealthLimit);

    // GET <url> with the bearer key when not empty: true for a 2xx status once the body is
    // read. Any failure, or no answer within the limit, gives false.
    static QCoro::Task<bool> probe(QString url, QString key, Duration limit = kProbeLimit);
};

} // namespace inkfold
