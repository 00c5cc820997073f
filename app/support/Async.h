#pragma once
// Drives the event loop until a task ends. For tests and command-line tools only:
// QCoro::waitFor hangs forever when the task throws, this helper rethrows instead.

#include "app/support/Failure.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace inkfold {

// Thrown by runUntilDone when the task is still running at the time limit.
class RunTimedOut : public Failure
{
public:
    using Failure::Failure;
};

namespace detail {

template<typename T>
struct RunState
{
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    QEventLoop *loop = nullptr;
};

// Owns the task until it ends, even after runUntilDone gave up on it.
template<typename T>
QCoro::Task<void> driveToEnd(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->value.emplace(true);
        } else {
            state->value.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace detail

// Runs the event loop until the task finishes; returns its value or rethrows its
// exception. Throws RunTimedOut when it has not finished within the limit.
template<typename T>
T runUntilDone(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    auto state = std::make_shared<detail::RunState<T>>();
    auto driver = detail::driveToEnd<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        state->loop = &loop;
        timer.start(limit);
        if (!state->done)
            loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw RunTimedOut("runUntilDone: task still running after "
                          + std::to_string(limit.count()) + " ms");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

} // namespace inkfold
