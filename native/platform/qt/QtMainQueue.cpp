#include "native/platform/qt/QtMainQueue.h"

#include <QMetaObject>
#include <QTimer>

namespace inkfold::host {

QtMainQueue::QtMainQueue()
    : _context(new QObject)
{
}

QtMainQueue::~QtMainQueue()
{
    // Queued calls to a deleted context are discarded by Qt.
    delete _context;
}

void QtMainQueue::post(Task task)
{
    QMetaObject::invokeMethod(_context, std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::postAfter(std::chrono::milliseconds delay, Task task)
{
    QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), _context, std::move(task));
}

} // namespace inkfold::host
