#pragma once
// The two handlers start-up gives DesktopIntegration::handler in turn.

#include "app/services/platform/DesktopIntegration.h"

#include <functional>
#include <optional>

namespace inkfold {

// Until the writing window shows: "quit" is answered at once with
// DesktopIntegration::quit so that the host terminates; every other message is dropped.
DesktopIntegration::Handler setupPhaseHandler(DesktopIntegration &desktop);

// Who asked for a quit: the user (the window, the menu, the keys), or the desktop session
// (the host's "quit" with "requester": "session", sent for a termination signal), which
// does not take no for an answer.
enum class QuitRequester {
    user,
    session,
};

// What the session does with each host message once the writing window shows.
struct DesktopEvents
{
    std::function<void(const Capture &capture)> capture;
    std::function<void()> close;
    std::function<void(QuitRequester requester)> quit;
    // "error" from the host; its "message" when that is a string.
    std::function<void(const std::optional<QString> &message)> error;
    // "nothing_to_capture": a capture found no application in front to read.
    std::function<void()> nothingToCapture;
};

// The full handling. A "capture" whose map cannot be read throws (the host's message
// is then answered with an error); unknown methods are dropped.
DesktopIntegration::Handler sessionPhaseHandler(DesktopEvents events);

} // namespace inkfold
