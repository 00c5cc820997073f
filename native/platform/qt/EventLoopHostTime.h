#pragma once
// Real time for a desktop session (X11 or Wayland). A sleep on the main thread runs the
// event loop, without user input, until its deadline: Qt's clipboard learns of another
// client's copy only from window-system events, so a wait for a copy that blocked the
// thread would never see it.
// Whatever else is ready runs during the sleep too (timers, queued calls, main-queue
// tasks): callers that must not be re-entered guard themselves; sleeping() tells them.
// Off the main thread a sleep blocks.
//
// A wait for another thread's answer is a sleep that its Wake ends early, so the window
// keeps painting while the answer is on its way and the wait never outlasts its limit.

#include "native/platform/HostTime.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <mutex>

class QEventLoop;

namespace inkfold::host {

// Ends one wait from any thread. A wake that comes before the wait starts is kept.
class Wake
{
public:
    void wake();
    bool woken() const;

private:
    friend class EventLoopHostTime;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _woken = false;
    // The loop of the main thread's wait while it runs.
    QEventLoop *_loop = nullptr;
};

class EventLoopHostTime final : public HostTime
{
public:
    EventLoopHostTime() { _clock.start(); }

    std::chrono::milliseconds now() const override { return std::chrono::milliseconds(_clock.elapsed()); }
    void sleep(std::chrono::milliseconds duration) override;
    // Sleeps until the wake or the limit, whichever comes first: true when woken.
    bool waitFor(Wake &wake, std::chrono::milliseconds limit);

    // A sleep of the main thread is under way (possibly several, nested).
    bool sleeping() const { return _depth > 0; }

private:
    bool wait(Wake *wake, std::chrono::milliseconds limit);

    QElapsedTimer _clock;
    int _depth = 0;
};

} // namespace inkfold::host
