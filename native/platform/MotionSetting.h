#pragma once
// Whether the desktop asks applications to animate: GNOME's and GTK's enable-animations,
// which a user turns off to reduce motion. Read where it is needed, so a change on the
// desktop counts from the next animation on.

#include <optional>

namespace inkfold::host {

class MotionSetting
{
public:
    virtual ~MotionSetting() = default;

    // False when the desktop has turned animations off, true when it has them on; none
    // when it says nothing.
    virtual std::optional<bool> animationsEnabled() = 0;

    // Animations are off on the desktop; a desktop that says nothing animates.
    bool reducedMotion()
    {
        const std::optional<bool> enabled = animationsEnabled();
        return enabled.has_value() && !*enabled;
    }
};

} // namespace inkfold::host
