#include "app/support/Launch.h"

#include "app/support/Failure.h"
#include "app/support/Lifeline.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

namespace inkfold {

namespace {

QMutex &handlerMutex()
{
    static QMutex mutex;
    return mutex;
}

LaunchFailureHandler &installedHandler()
{
    static LaunchFailureHandler handler;
    return handler;
}

} // namespace

namespace detail {

bool endedWithItsObject(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ObjectGone &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace detail

LaunchFailureHandler setLaunchFailureHandler(LaunchFailureHandler handler)
{
    QMutexLocker lock(&handlerMutex());
    return std::exchange(installedHandler(), std::move(handler));
}

void reportLaunchFailure(const QString &context, std::exception_ptr error)
{
    const QString text = failureText(error);
    LaunchFailureHandler handler;
    {
        QMutexLocker lock(&handlerMutex());
        handler = installedHandler();
    }
    // With a handler installed (the error log), the failure goes there once; qCritical would
    // reach the same log a second time through the message handler.
    if (!handler) {
        qCritical().noquote() << context + QStringLiteral(": ") + text;
        return;
    }
    try {
        handler(context, text);
    } catch (...) {
        // A failing handler must not take the reporting task down with it.
        qCritical().noquote() << QStringLiteral("launch failure handler threw: ")
                                     + failureText(std::current_exception());
    }
}

} // namespace inkfold
