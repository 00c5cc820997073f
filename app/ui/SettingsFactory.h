#pragma once
// How the writing screen gets its settings dialog: a function that makes a new dialog for
// the session and the servers each time the gear or Cmd+, asks for it. The screen opens it
// in the window's overlay host (which owns it from then on) and waits until it closes. An
// empty factory opens nothing.

#include <functional>

namespace inkfold {

class OverlayDialog;
class Servers;
class Session;

// `servers` may be null (a window without local servers).
using SettingsFactory = std::function<OverlayDialog *(Session &session, Servers *servers)>;

} // namespace inkfold
