#pragma once
// What the desktop asks of things that move: whether applications animate (GNOME's and
// GTK's enable-animations, which a user turns off to reduce motion) and how the text caret
// blinks (GNOME's cursor-blink and cursor-blink-time). Read where it is needed, so a change
// on the desktop counts from the next animation on.

#include <chrono>
#include <optional>

namespace inkfold::host {

class MotionSetting
{
public:
    virtual ~MotionSetting() = default;

    // False when the desktop has turned animations off, true when it has them on; none
    // when it says nothing.
    virtual std::optional<bool> animationsEnabled() = 0;

    // The caret's whole blink cycle (on, then off); zero for a caret that does not blink;
    // none when the desktop says nothing.
    virtual std::optional<std::chrono::milliseconds> caretBlinkCycle() = 0;

    // Animations are off on the desktop; a desktop that says nothing animates.
    bool reducedMotion()
    {
        const std::optional<bool> enabled = animationsEnabled();
        return enabled.has_value() && !*enabled;
    }
};

} // namespace inkfold::host
