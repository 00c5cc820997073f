#pragma once
// The engine of system-model lanes: one request per stream over the host's bridge.

#include "app/core/engine/Engine.h"
#include "app/core/engine/MethodChannelSystemModel.h"

#include <chrono>
#include <random>

namespace inkfold {

class SystemModelEngine final : public Engine
{
public:
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(120);

    explicit SystemModelEngine(int maxTokens,
                               std::shared_ptr<SystemModelChannel> channel = MethodChannelSystemModel::shared(),
                               std::chrono::milliseconds timeout = kTimeout);

    // "available", else unavailable with the host's reason ("not_supported" when it
    // gives none) and detail. Never fails.
    QCoro::Task<Availability> availability() const override;
    // Never fails. The time limit covers the answer to "respond" and the events.
    QCoro::Task<Generation> stream(Messages messages, CancellationPtr cancellation, OnDelta onDelta) const override;

    // Sixteen lower-case hex digits from eight pseudo-random bytes.
    QString nextRequestId() const;

private:
    std::shared_ptr<SystemModelChannel> _channel;
    int _maxTokens;
    std::chrono::milliseconds _timeout;
    // Not cryptographic; seeded from the system so that two engines draw different ids.
    mutable std::mt19937_64 _random;
};

} // namespace inkfold
