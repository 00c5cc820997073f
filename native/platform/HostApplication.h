#pragma once
// The running program as the platform sees it: termination requests, which its delegate
// answers at once or holds open until a later reply, the user re-opening the running
// program, and the main menu. The application holds its delegate weakly.

#include <memory>

class QMenuBar;

namespace inkfold::host {

// Who asked the program to end: the user (the window, the menu, its keys), or the desktop
// session (a termination signal, as at logout or shutdown), which does not take no for an
// answer.
enum class TerminationCause {
    user,
    session,
};

enum class TerminateReply {
    Now,   // the process ends
    Later, // the request is held until replyToTermination
};

class ApplicationDelegate
{
public:
    virtual ~ApplicationDelegate() = default;

    virtual TerminateReply applicationShouldTerminate(TerminationCause cause) = 0;
    // The user re-opened the running program.
    virtual bool applicationShouldHandleReopen() = 0;
};

class HostApplication
{
public:
    virtual ~HostApplication() = default;

    // Starts a termination request: the delegate decides, and without a delegate the
    // process ends.
    virtual void terminate(TerminationCause cause = TerminationCause::user) = 0;
    // Answers the request the delegate holds: true ends the process, false cancels the
    // request and the program keeps running.
    virtual void replyToTermination(bool terminate) = 0;
    // The user re-opens the running program; the delegate is told.
    virtual void reopen() = 0;

    // None when the program has no main menu.
    virtual QMenuBar *mainMenu() const = 0;
    virtual void setMainMenu(QMenuBar *menu) = 0;

    std::shared_ptr<ApplicationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { _delegate = std::move(delegate); }

private:
    std::weak_ptr<ApplicationDelegate> _delegate;
};

} // namespace inkfold::host
