#pragma once
// Lane engines that a test or a picture drives piece by piece: every engine call is kept,
// and answers with what the script says (pieces, a finished text, a failure, a refusal).

#include "app/core/Generation.h"
#include "app/core/Messages.h"
#include "app/services/AppConfig.h"
#include "app/session/EngineFor.h"
#include "app/support/Cancellation.h"
#include "app/support/Completion.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace inkfold::test {

// One engine call of one lane, answered by the test.
struct ScriptedCall
{
    Messages messages;
    OnDelta onDelta;
    CancellationPtr cancellation;
    Completion<Generation> result;

    void piece(const QString &text) const { onDelta(text); }
    void finish(const QString &text);
    void fail(const QString &error) { result.complete(Generation(error)); }
    void refuse(const QString &reason);
};
using CallPtr = std::shared_ptr<ScriptedCall>;

// Engine calls by model tag. A call answers "cancelled" when its cancellation fires,
// unless its tag is in `deaf`: then it answers only when the test says so.
struct ScriptedEngines
{
    std::map<QString, std::vector<CallPtr>> calls;
    std::set<QString> deaf;
    // Lanes whose every call answers at once with this text.
    std::map<QString, QString> answers;
    // Lanes whose every call answers at once with what this makes of the messages.
    std::map<QString, std::function<QString(const Messages &)>> responders;

    EngineFor engineFor();
    // The latest call of a lane; fails the test when there is none.
    CallPtr last(const QString &tag) const;
    int count(const QString &tag) const;
};

LaneConfig localLane(const QString &tag, int port);
LaneConfig remoteLane(const QString &tag);

} // namespace inkfold::test
