#pragma once
// The one way to wait: for a time, for a completion, or until a condition holds (checked
// at once and again on every emission of a signal), each within an optional time limit and
// an optional cancellation. Running out of time or being cancelled is an answer, not a
// failure: the result says whether the awaited thing happened. Waiters resume on a later
// turn of the event loop, never inside the signal, timer or cancel that ended the wait.

#include "app/support/Cancellation.h"
#include "app/support/Completion.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace inkfold {

struct WaitLimits
{
    // None: no time limit.
    std::optional<std::chrono::milliseconds> timeout;
    // May be null: the wait then cannot be cancelled.
    CancellationPtr cancellation;
};

namespace detail {

// Completes `ended` with false at the time limit or when the cancellation fires (at once
// when it already has); stops both when destroyed.
class WaitBounds
{
public:
    WaitBounds(Completion<bool> ended, const WaitLimits &limits);
    ~WaitBounds();
    WaitBounds(const WaitBounds &) = delete;
    WaitBounds &operator=(const WaitBounds &) = delete;

private:
    QTimer _timer;
    CancellationPtr _cancellation;
    Cancellation::ListenerHandle _listener = 0;
};

} // namespace detail

// Waits `duration`: true when it passed, false when cancelled first (or before).
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationPtr cancellation = nullptr);

// Waits for `done`: true once it completed, false at the limit or on cancel. A failure of
// `done` is rethrown. Its value, when wanted, is then read with co_await done.
template<typename T>
QCoro::Task<bool> waitFor(Completion<T> done, WaitLimits limits = {})
{
    if (!done.isCompleted()) {
        Completion<bool> ended;
        done.onSettled([ended]() mutable { ended.complete(true); });
        detail::WaitBounds bounds(ended, limits);
        if (!co_await ended)
            co_return false;
    }
    co_await done;
    co_return true;
}

// Waits until `condition` holds: true when it does (at once, or after an emission of
// `signal` by `sender`), false at the limit or on cancel. A sender destroyed meanwhile
// emits nothing more; the limit still ends the wait.
template<typename Sender, typename Signal>
QCoro::Task<bool> waitUntil(const Sender *sender, Signal signal, std::function<bool()> condition,
                            WaitLimits limits = {})
{
    if (condition())
        co_return true;
    Completion<bool> ended;
    detail::WaitBounds bounds(ended, limits);
    QObject context;
    QObject::connect(sender, signal, &context, [condition, ended]() mutable {
        if (!ended.isCompleted() && condition())
            ended.complete(true);
    });
    co_return co_await ended;
}

} // namespace inkfold
