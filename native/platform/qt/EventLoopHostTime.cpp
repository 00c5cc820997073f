#include "native/platform/qt/EventLoopHostTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <thread>

namespace inkfold::host {

void Wake::wake()
{
    const std::lock_guard lock(_mutex);
    _woken = true;
    if (_loop)
        QMetaObject::invokeMethod(_loop, &QEventLoop::quit, Qt::QueuedConnection);
    _changed.notify_all();
}

bool Wake::woken() const
{
    const std::lock_guard lock(_mutex);
    return _woken;
}

void EventLoopHostTime::sleep(std::chrono::milliseconds duration)
{
    wait(nullptr, duration);
}

bool EventLoopHostTime::waitFor(Wake &wake, std::chrono::milliseconds limit)
{
    return wait(&wake, limit);
}

bool EventLoopHostTime::wait(Wake *wake, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::max(limit, std::chrono::milliseconds(0));
    QCoreApplication *app = QCoreApplication::instance();
    const bool mainThread = app && QThread::currentThread() == app->thread();
    if (mainThread && limit.count() > 0) {
        ++_depth;
        {
            QEventLoop loop;
            bool run = true;
            if (wake) {
                const std::lock_guard lock(wake->_mutex);
                run = !wake->_woken;
                if (run)
                    wake->_loop = &loop;
            }
            if (run) {
                QTimer::singleShot(limit, Qt::PreciseTimer, &loop, &QEventLoop::quit);
                loop.exec(QEventLoop::ExcludeUserInputEvents);
            }
            if (wake) {
                // Detached before the loop goes: a later wake posts to nothing.
                const std::lock_guard lock(wake->_mutex);
                wake->_loop = nullptr;
            }
        }
        --_depth;
    }
    // Off the main thread, or a loop told to quit early (the application is quitting,
    // or an outer sleep's timer ended it): the rest of the time blocks.
    if (!wake) {
        std::this_thread::sleep_until(deadline);
        return false;
    }
    std::unique_lock lock(wake->_mutex);
    wake->_changed.wait_until(lock, deadline, [wake] { return wake->_woken; });
    return wake->_woken;
}

} // namespace inkfold::host
