#pragma once
// A live route to one lane's model: whether it is reachable, and one streamed generation.

#include "app/support/Cancellation.h"
#include "app/core/Generation.h"
#include "app/core/Messages.h"
#include "app/core/engine/Availability.h"

#include <QString>
#include <QCoroTask>
#include <functional>
#include <memory>

namespace inkfold {

// Called synchronously with each new piece of text, in order.
using OnDelta = std::function<void(const QString &piece)>;

// One model call as the writing pipeline sees it; never fails (failures are in
// Generation::error). Parameters are taken by value so they live across suspensions.
using EngineCall = std::function<QCoro::Task<Generation>(Messages, CancellationPtr, OnDelta)>;

class Engine
{
public:
    virtual ~Engine() = default;

    // Never fails.
    virtual QCoro::Task<Availability> availability() const = 0;
    // Never fails. Implementations copy what they need before their first suspension, so the
    // engine may be destroyed while the call runs.
    virtual QCoro::Task<Generation> stream(Messages messages, CancellationPtr cancellation,
                                           OnDelta onDelta) const = 0;

    // stream() as a function that keeps this engine alive while it is held.
    static EngineCall callOf(std::shared_ptr<const Engine> engine)
    {
        return [engine](Messages messages, CancellationPtr cancellation, OnDelta onDelta) {
            return engine->stream(std::move(messages), std::move(cancellation), std::move(onDelta));
        };
    }
};

using EnginePtr = std::shared_ptr<const Engine>;

} // namespace inkfold
