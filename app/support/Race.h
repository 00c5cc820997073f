#pragma once
// Races a task against a cancellation and a time limit. The task itself cannot be
// stopped from here: when it loses, it runs on, its result is ignored and a failure it
// throws later is reported (a Cancelled it throws after the cancellation is expected and
// only noted).

#include "app/support/Cancellation.h"
#include "app/support/Failure.h"
#include "app/support/Completion.h"
#include "app/support/Launch.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace inkfold {

struct RaceLimits
{
    // May be null: the race then cannot be cancelled.
    CancellationPtr cancellation;
    // None: no time limit.
    std::optional<std::chrono::milliseconds> timeout;
    // The message of the TimeoutFailure thrown at the time limit.
    QString timeoutMessage = QStringLiteral("timed out");
    // Names the task when its late failure is reported.
    QString context = QStringLiteral("abandoned task");
};

namespace detail {

template<typename T>
QCoro::Task<void> settleFrom(QCoro::Task<T> task, Completion<T> outcome, QString context)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.complete();
        } else {
            outcome.complete(co_await task);
        }
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (outcome.fail(error))
        co_return;
    // The race was already decided: nobody will see this failure unless it is reported.
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled &) {
        qDebug().noquote() << context + QStringLiteral(": cancelled after the race ended");
    } catch (...) {
        reportLaunchFailure(context, error);
    }
}

} // namespace detail

// Ends with the task's value or error, or throws Cancelled when the cancellation fires
// first (or had already fired), or TimeoutFailure(limits.timeoutMessage) at the time
// limit. The listener and the timer are removed before this returns.
template<typename T>
QCoro::Task<T> race(QCoro::Task<T> task, RaceLimits limits)
{
    Completion<T> outcome;
    if (limits.cancellation && limits.cancellation->cancelled())
        outcome.fail(Cancelled());
    detail::settleFrom<T>(std::move(task), outcome, limits.context);

    Cancellation::ListenerHandle listener = 0;
    if (limits.cancellation && !outcome.isCompleted())
        listener = limits.cancellation->onCancel([outcome]() mutable { outcome.fail(Cancelled()); });
    std::optional<QTimer> timer;
    if (limits.timeout && !outcome.isCompleted()) {
        timer.emplace();
        timer->setSingleShot(true);
        QObject::connect(&*timer, &QTimer::timeout, [outcome, message = limits.timeoutMessage]() mutable {
            outcome.fail(TimeoutFailure(message));
        });
        timer->start(*limits.timeout);
    }

    struct Cleanup
    {
        CancellationPtr cancellation;
        Cancellation::ListenerHandle listener;
        std::optional<QTimer> &timer;
        ~Cleanup()
        {
            if (cancellation && listener)
                cancellation->removeListener(listener);
            if (timer)
                timer->stop();
        }
    } cleanup{limits.cancellation, listener, timer};

    co_return co_await outcome;
}

} // namespace inkfold
