#pragma once
// The one way to start a task that nobody awaits. QCoro drops the exception of an
// unawaited task silently; launch() passes it with a context name to the failure
// handler (the error log installs one), or logs it when no handler is installed. A task
// that ends because its object was destroyed (ObjectGone, see Lifeline.h) ends quietly.

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace inkfold {

// Receives the context name and the failure text of every launched task that threw.
using LaunchFailureHandler = std::function<void(const QString &context, const QString &text)>;

// Installs the handler (an empty one removes it); returns the previous one.
LaunchFailureHandler setLaunchFailureHandler(LaunchFailureHandler handler);

// Hands the failure to the installed handler, or logs it with qCritical when there is none.
void reportLaunchFailure(const QString &context, std::exception_ptr error);

namespace detail {

// True for the failure that ends a task whose object was destroyed (ObjectGone): an
// expected end, not worth a report.
bool endedWithItsObject(std::exception_ptr error);

template<typename T>
QCoro::Task<void> watchLaunched(QString context, QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (...) {
        if (!endedWithItsObject(std::current_exception()))
            reportLaunchFailure(context, std::current_exception());
    }
}

} // namespace detail

// Lets the task run to its end; anything it throws is reported under `context`.
template<typename T>
void launch(QString context, QCoro::Task<T> task)
{
    detail::watchLaunched<T>(std::move(context), std::move(task));
}

} // namespace inkfold
