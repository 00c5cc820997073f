#pragma once
// The two handlers start-up gives DesktopIntegration::handler in turn.

#include "app/services/platform/DesktopIntegration.h"

#include <functional>
#include <optional>

namespace inkfold {

// Until the writing window shows: "quit" is answered at once with
// DesktopIntegration::quit so that the host terminates; every other message is dropped.
DesktopIntegration::Handler setupPhaseHandler(DesktopIntegration &desktop);

// What the session does with each host message once the writing window shows.
struct DesktopEvents
{
    std::function<void(const Capture &capture)> capture;
    std::function<void()> close;
    std::function<void()> quit;
    // "error" from the host; its "message" when that is a string.
    std::function<void(const std::optional<QString> &message)> error;
};

// The full handling. A "capture" whose map cannot be read throws (the host's message
// is then answered with an error); unknown methods are dropped.
DesktopIntegration::Handler sessionPhaseHandler(DesktopEvents events);

} // namespace inkfold
