#pragma once
// The desktop's animation setting as a test scripts it; it counts the questions.

#include "native/platform/MotionSetting.h"

namespace inkfold::host {

class MemoryMotionSetting final : public MotionSetting
{
public:
    std::optional<bool> enabled;
    int questions = 0;

    std::optional<bool> animationsEnabled() override
    {
        ++questions;
        return enabled;
    }
};

} // namespace inkfold::host
