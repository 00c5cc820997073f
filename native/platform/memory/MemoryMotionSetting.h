#pragma once
// The desktop's motion settings as a test scripts them; it counts the questions.

#include "native/platform/MotionSetting.h"

namespace inkfold::host {

class MemoryMotionSetting final : public MotionSetting
{
public:
    std::optional<bool> enabled;
    std::optional<std::chrono::milliseconds> caretCycle;
    int questions = 0;

    std::optional<bool> animationsEnabled() override
    {
        ++questions;
        return enabled;
    }

    std::optional<std::chrono::milliseconds> caretBlinkCycle() override
    {
        ++questions;
        return caretCycle;
    }
};

} // namespace inkfold::host
