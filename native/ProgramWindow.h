#pragma once
// The program's main window as the application delegate sees it: whether the library
// can run its own quit, asking it to, and showing the window again.

#include "native/platform/HostApplication.h"

namespace inkfold::host {

class ProgramWindow
{
public:
    virtual ~ProgramWindow() = default;

    // The library has introduced itself on the desktop channel.
    virtual bool canHandOffQuit() const = 0;
    // Asks the library to quit, or quits at once when it cannot be asked. The library
    // refuses a quit of the user's while it cannot save; the session's it does not.
    virtual void requestQuit(TerminationCause cause = TerminationCause::user) = 0;
    virtual void reopen() = 0;
};

} // namespace inkfold::host
