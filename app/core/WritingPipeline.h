#pragma once
// Runs one lane's prompt against its engine: the plain path streams, the lead-in path
// processes an instruction lead-in apart from its text; a result that lost protected
// terms is generated once more.

#include "app/core/Generation.h"
#include "app/core/Messages.h"
#include "app/core/WritingModel.h"
#include "app/core/engine/Engine.h"

#include <QCoroTask>
#include <functional>
#include <memory>

namespace inkfold {

// The lane's engine call (EngineCall) should report failures in Generation::error, but a
// throw is tolerated and becomes the generation's error.
class WritingPipeline
{
public:
    // Never throws: every failure ends in a Generation with an error text or a refusal.
    static QCoro::Task<Generation> generate(BuiltPrompt prompt, QString input, EngineCall call,
                                            std::shared_ptr<Cancellation> cancellation, OnDelta onDelta);
    static QCoro::Task<Generation> generateOnce(BuiltPrompt prompt, QString input, EngineCall call,
                                                std::shared_ptr<Cancellation> cancellation, OnDelta onDelta);
    // One lead-in segment's engine call; records the call in `attempt` and returns its text.
    static QCoro::Task<QString> segmentCall(Messages messages, EngineCall call,
                                            std::shared_ptr<Cancellation> cancellation,
                                            std::shared_ptr<Generation> attempt);
    // The instruction appended to the system message for the one regeneration.
    static QString regenerationInstruction(const QStringList &missing, WritingTask task);
};

} // namespace inkfold
