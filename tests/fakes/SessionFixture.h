#pragma once
// The test fixture over SessionRig: a real Session with scripted lane engines, plus the
// steps the session's tests share (start and await a run, find a lane, read the queue).

#include "app/support/Async.h"
#include "app/support/Lifeline.h"
#include "tests/fakes/SessionRig.h"
#include "tests/testkit/EventLoop.h"
#include "tests/testkit/QStringPrinting.h"

#include <gtest/gtest.h>

namespace inkfold::test {

class SessionTest : public ::testing::Test, public SessionRig
{
protected:
    // Starts a run and lets its lanes call their engines.
    void startRun(const QString &trigger = QStringLiteral("edit"));
    // Ends the run started last (its lanes must have returned).
    void awaitRun();
    LanePtr lane(const QString &id) const;
    // What the queue holds for the current session, as parsed envelopes.
    std::vector<Json> queuedEvents() const;
};

} // namespace inkfold::test
