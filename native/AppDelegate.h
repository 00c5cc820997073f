#pragma once
// The quit handshake. Before the library has introduced itself a termination request
// is granted at once; afterwards the first request is held, the library is asked to
// quit, and the request ends with the library's answer (quit: granted, cancelQuit:
// refused) or, when it does not answer, with a watchdog after 15 s. A request of the
// session (a termination signal) while one is held is granted at once. Each watchdog
// belongs to the request that armed it and acts only while that request is held, so a
// request the library cancelled cannot cut a later one short. Main thread only.
//
// Quitting when the last window closes is Qt's quitOnLastWindowClosed, which the program
// turns off: it would end the process around the handshake. Restorable window state has
// no Linux counterpart.

#include "native/ProgramWindow.h"
#include "native/platform/HostApplication.h"
#include "native/platform/MainQueue.h"

#include <QtGlobal>
#include <chrono>
#include <memory>

namespace inkfold::host {

class AppDelegate final : public ApplicationDelegate, public std::enable_shared_from_this<AppDelegate>
{
public:
    static constexpr std::chrono::milliseconds kWatchdog{15000};

    // The watchdogs hold the delegate weakly: one that fires after it is gone does nothing.
    static std::shared_ptr<AppDelegate> create(HostApplication &application, MainQueue &mainQueue,
                                               std::chrono::milliseconds watchdog = kWatchdog);

    // Once true, every termination request is granted at once; never reset.
    bool allowQuit() const { return _allowQuit; }
    void setAllowQuit(bool allow) { _allowQuit = allow; }
    // A termination request is held open until the library answers or its watchdog fires.
    bool terminationPending() const { return _terminationPending; }

    // None: the program has no main window (yet), and requests are granted at once.
    // The window clears itself when it goes.
    ProgramWindow *mainWindow() const { return _mainWindow; }
    void setMainWindow(ProgramWindow *window) { _mainWindow = window; }

    TerminateReply applicationShouldTerminate(TerminationCause cause) override;
    // Always true; shows the window.
    bool applicationShouldHandleReopen() override;

    // The library's quit (or the watchdog): grants the held request, or starts one that
    // is granted at once.
    void finishQuit();
    // The library's cancelQuit: refuses the held request; nothing when none is held.
    void cancelQuit();

private:
    AppDelegate(HostApplication &application, MainQueue &mainQueue, std::chrono::milliseconds watchdog);
    void watchdogFired(quint64 request);

    HostApplication &_application;
    MainQueue &_mainQueue;
    std::chrono::milliseconds _watchdog;
    ProgramWindow *_mainWindow = nullptr;
    bool _allowQuit = false;
    bool _terminationPending = false;
    // Requests held so far; the held one is the last, while _terminationPending.
    quint64 _requests = 0;
};

} // namespace inkfold::host
