#pragma once
// The program's main window as the application delegate sees it: whether the library
// can run its own quit, asking it to, and showing the window again.

namespace inkfold::host {

class ProgramWindow
{
public:
    virtual ~ProgramWindow() = default;

    // The library has introduced itself on the desktop channel.
    virtual bool canHandOffQuit() const = 0;
    // Asks the library to quit, or quits at once when it cannot be asked.
    virtual void requestQuit() = 0;
    virtual void reopen() = 0;
};

} // namespace inkfold::host
