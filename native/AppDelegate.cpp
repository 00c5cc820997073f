/*
 * Implements the quit handshake as a small state machine over _allowQuit, _terminationPending and
 * the request counter _requests. applicationShouldTerminate grants at once, holds a new request
 * and asks the main window to pass it on, or keeps the held one waiting. finishQuit and cancelQuit
 * end the held request through the host application, and a watchdog posted on the main queue calls
 * finishQuit when neither arrives in time.
 */
#include "native/AppDelegate.h"

#include "native/HostLog.h"

namespace inkfold::host {

std::shared_ptr<AppDelegate> AppDelegate::create(HostApplication &application, MainQueue &mainQueue,
                                                 std::chrono::milliseconds watchdog)
{
    // The constructor is private so that every delegate is owned by a shared_ptr; weak_from_this
    // on an object not owned that way gives an empty pointer, and its watchdogs would never act.
    return std::shared_ptr<AppDelegate>(new AppDelegate(application, mainQueue, watchdog));
}

AppDelegate::AppDelegate(HostApplication &application, MainQueue &mainQueue, std::chrono::milliseconds watchdog)
    : _application(application)
    , _mainQueue(mainQueue)
    , _watchdog(watchdog)
{
}

TerminateReply AppDelegate::applicationShouldTerminate(TerminationCause cause)
{
    // Granted at once when quitting is already allowed, when there is no window, or when the
    // window cannot hand the quit to the library.
    if (_allowQuit || !_mainWindow || !_mainWindow->canHandOffQuit()) {
        qCInfo(lcQuit, "termination granted now");
        return TerminateReply::Now;
    }
    if (_terminationPending && cause == TerminationCause::session) {
        // The session asks again: it will not wait for the library any longer.
        qCInfo(lcQuit, "the session asked again while termination request %llu is held: granted now",
               static_cast<unsigned long long>(_requests));
        _terminationPending = false;
        _allowQuit = true;
        return TerminateReply::Now;
    }
    if (_terminationPending) {
        qCInfo(lcQuit, "termination request %llu is already held", static_cast<unsigned long long>(_requests));
        return TerminateReply::Later;
    }
    _terminationPending = true;
    // Pre-incremented, so the first held request is number 1; the watchdog captures this number to
    // compare later.
    const quint64 request = ++_requests;
    qCInfo(lcQuit, "termination request %llu held: asking the library to quit",
           static_cast<unsigned long long>(request));
    _mainWindow->requestQuit(cause);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    _mainQueue.postAfter(_watchdog, [weak, request] {
        if (const std::shared_ptr<AppDelegate> self = weak.lock())
            self->watchdogFired(request);
    });
    return TerminateReply::Later;
}

void AppDelegate::watchdogFired(quint64 request)
{
    // Example: request 1 is cancelled and request 2 is held; request 1's watchdog then sees
    // _requests == 2 and returns.
    if (!_terminationPending || _requests != request)
        return;
    qCInfo(lcQuit, "the library did not answer termination request %llu in time",
           static_cast<unsigned long long>(request));
    finishQuit();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    if (_mainWindow)
        _mainWindow->reopen();
    return true;
}

void AppDelegate::finishQuit()
{
    // Set first so that any termination request reaching applicationShouldTerminate from here on
    // is granted at once.
    _allowQuit = true;
    if (_terminationPending) {
        _terminationPending = false;
        _application.replyToTermination(true);
    } else {
        _application.terminate();
    }
}

void AppDelegate::cancelQuit()
{
    if (!_terminationPending)
        return;
    _terminationPending = false;
    _application.replyToTermination(false);
}

} // namespace inkfold::host
