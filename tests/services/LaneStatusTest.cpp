/*
 * Checks that each lane status, whether built from a server state or from a failure factory that
 * carries a detail, gives one exact display text and usable flag, and that equality takes the
 * detail into account.
 */
#include "app/services/LaneStatus.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(LaneStatus, EveryStateHasItsExactText)
{
    // Each row pairs a status with the exact text it must show and whether a lane in that status
    // may be used; only ready and external are expected to be usable.
    const struct
    {
        LaneStatus status;
        const char *text;
        bool usable;
    } cases[] = {
        {laneStatus(ServerState::starting), "starting", false},
        {laneStatus(ServerState::checking), "checking", false},
        {laneStatus(ServerState::ready), "ready", true},
        {laneStatus(ServerState::external), "external", true},
        {laneStatus(ServerState::stopped), "stopped", false},
        {laneStatus(ServerState::modelFileMissing), "Model file missing", false},
        {laneStatus(ServerState::serverFileMissing), "Server file missing", false},
        {laneStatus(ServerState::loadingTimedOut), "Model loading timed out", false},
        {LaneStatus::startFailed(16), "Model start failed (GPU layers 16)", false},
        {LaneStatus::exited(3), "exited (3)", false},
        {LaneStatus::exited(-9), "exited (-9)", false},
        {LaneStatus::couldNotStart("execve: Permission denied"), "Could not start model: execve: Permission denied", false},
        {LaneStatus::unavailable("unreachable (http://y/v1/models)"), "unavailable: unreachable (http://y/v1/models)", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.status.text(), QString::fromUtf8(c.text));
        // Streaming the text names the failing row, since every row's failure is otherwise
        // reported from the same source line.
        EXPECT_EQ(c.status.usable(), c.usable) << c.text;
    }
    // The detail is part of the status: two failures with other details differ.
    EXPECT_NE(LaneStatus::startFailed(16), LaneStatus::startFailed(0));
    EXPECT_EQ(LaneStatus::exited(1), LaneStatus::exited(1));
}
