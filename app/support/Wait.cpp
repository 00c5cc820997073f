/*
 * Bounds a wait by its time limit and its cancellation, and builds sleepFor on the same pieces.
 * Every source completes one shared Completion<bool>: the awaited event completes it with true, a
 * limit or a cancel with false.
 */
#include "app/support/Wait.h"

namespace inkfold {

namespace detail {

WaitBounds::WaitBounds(Completion<bool> ended, const WaitLimits &limits) : _cancellation(limits.cancellation)
{
    if (_cancellation)
        _listener = _cancellation->onCancel([ended]() mutable { ended.complete(false); });
    // When an already-fired cancellation has ended the wait, no timer is started.
    if (limits.timeout && !ended.isCompleted()) {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [ended]() mutable { ended.complete(false); });
        _timer.start(*limits.timeout);
    }
}

WaitBounds::~WaitBounds()
{
    _timer.stop();
    // Removing the listener keeps a later cancel from reaching a wait that has already ended.
    if (_cancellation && _listener)
        _cancellation->removeListener(_listener);
}

} // namespace detail

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationPtr cancellation)
{
    Completion<bool> ended;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [ended]() mutable { ended.complete(true); });
    timer.start(duration);
    // The bounds get no timeout. The timer above supplies true, and the cancellation supplies
    // false.
    detail::WaitBounds bounds(ended, {std::nullopt, std::move(cancellation)});
    co_return co_await ended;
}

} // namespace inkfold
