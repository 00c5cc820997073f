#include "app/services/LaneStatus.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(LaneStatus, EveryStateHasItsExactText)
{
    const struct
    {
        LaneStatus status;
        const char *text;
        bool usable;
    } cases[] = {
        {laneStatus(LaneState::starting), "starting", false},
        {laneStatus(LaneState::checking), "checking", false},
        {laneStatus(LaneState::ready), "ready", true},
        {laneStatus(LaneState::external), "external", true},
        {laneStatus(LaneState::stopped), "stopped", false},
        {laneStatus(LaneState::modelFileMissing), "Model file missing", false},
        {laneStatus(LaneState::serverFileMissing), "Server file missing", false},
        {laneStatus(LaneState::loadingTimedOut), "Model loading timed out", false},
        {LaneStatus::startFailed(16), "Model start failed (GPU layers 16)", false},
        {LaneStatus::exited(3), "exited (3)", false},
        {LaneStatus::exited(-9), "exited (-9)", false},
        {LaneStatus::couldNotStart("execve: Permission denied"), "Could not start model: execve: Permission denied", false},
        {LaneStatus::unavailable("unreachable (http://y/v1/models)"), "unavailable: unreachable (http://y/v1/models)", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.status.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.status.usable(), c.usable) << c.text;
    }
    // The detail is part of the status: two failures with other details differ.
    EXPECT_NE(LaneStatus::startFailed(16), LaneStatus::startFailed(0));
    EXPECT_EQ(LaneStatus::exited(1), LaneStatus::exited(1));
}
