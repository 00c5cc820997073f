#include "native/platform/x11/X11HostTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace inkfold::host {

void X11HostTime::sleep(std::chrono::milliseconds duration)
{
    if (duration.count() <= 0)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        QThread::msleep(static_cast<unsigned long>(duration.count()));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    ++_depth;
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    --_depth;
    // A loop told to quit early (the application is quitting, or an outer sleep's
    // timer ended it) leaves the rest to block.
    const qint64 left = duration.count() - clock.elapsed();
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
}

} // namespace inkfold::host
