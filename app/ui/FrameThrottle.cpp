#include "app/ui/FrameThrottle.h"

#include <QPointer>

namespace inkfold {

FrameThrottle::FrameThrottle(std::chrono::milliseconds interval, std::function<void()> action, QObject *parent)
    : QObject(parent), _interval(interval), _action(std::move(action))
{
    _timer.setSingleShot(true);
    // A coarse timer may fire a little early, which would let two runs into one interval.
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] {
        QPointer<FrameThrottle> alive(this);
        _action();
        if (alive) // the action may have destroyed its owner, and this with it
            ran();
    });
}

void FrameThrottle::request()
{
    if (_timer.isActive() && _timer.interval() == 0)
        return; // the run on the next turn sees this request too
    const bool due = !_sinceRun.isValid() || _sinceRun.elapsed() >= _interval.count();
    _timer.start(due ? std::chrono::milliseconds(0) : _interval);
}

void FrameThrottle::ran()
{
    _timer.stop();
    _sinceRun.start();
}

} // namespace inkfold
