#pragma once
// Runs an action at most once per interval however often it is asked for, and never inside
// request(). A request made when an interval has passed since the last run runs the action on
// the next turn of the event loop, so a burst within one turn runs it once. A request made
// sooner waits one interval, and each later request that comes sooner starts that wait again,
// until one finds an interval passed: a steady stream runs the action on the turns of its own
// requests and wakes nothing in between, and its last request runs at most an interval after
// it came. The interval counts from the end of the last run. An owner that does the work
// itself at some other moment calls ran(): the waiting request is dropped and a new interval
// starts.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace inkfold {

class FrameThrottle : public QObject
{
public:
    FrameThrottle(std::chrono::milliseconds interval, std::function<void()> action, QObject *parent = nullptr);

    void request();
    // The work was done now, outside the throttle.
    void ran();
    // Stops for good: no waiting request runs.
    void stop() { _timer.stop(); }

    bool pending() const { return _timer.isActive(); }
    // Until the waiting request runs; -1 when none waits.
    int remainingMs() const { return _timer.remainingTime(); }
    std::chrono::milliseconds interval() const { return _interval; }

private:
    std::chrono::milliseconds _interval;
    std::function<void()> _action;
    QTimer _timer;
    QElapsedTimer _sinceRun;
};

} // namespace inkfold
