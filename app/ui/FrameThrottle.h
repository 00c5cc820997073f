#pragma once
// Runs an action at most once per interval however often it is asked for. A request after a
// quiet interval runs the action on the next turn of the event loop, never inside request(),
// so a burst within one turn runs it once; a request within the interval runs it once that
// interval has passed, together with every request made meanwhile. The interval counts from
// the end of the last run. An owner that does the work itself at some other moment calls
// ran(): the waiting request is dropped and a new interval starts.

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
