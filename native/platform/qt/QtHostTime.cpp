/*
 * Blocks the calling thread for a positive duration; zero or a negative duration returns at once.
 */
#include "native/platform/qt/QtHostTime.h"

#include <QThread>

namespace inkfold::host {

void QtHostTime::sleep(std::chrono::milliseconds duration)
{
    if (duration.count() > 0)
        QThread::msleep(static_cast<unsigned long>(duration.count()));
}

} // namespace inkfold::host
