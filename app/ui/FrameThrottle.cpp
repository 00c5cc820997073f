#include "app/ui/FrameThrottle.h"

#include <QPointer>

#include <algorithm>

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
    if (_timer.isActive())
        return; // the waiting run sees this request's change too
    const std::chrono::milliseconds since
        = _sinceRun.isValid() ? std::chrono::milliseconds(_sinceRun.elapsed()) : _interval;
    _timer.start(std::max(_interval - since, std::chrono::milliseconds(0)));
}

void FrameThrottle::ran()
{
    _timer.stop();
    _sinceRun.start();
}

} // namespace inkfold
