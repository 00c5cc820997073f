#include "native/platform/qt/QtMainQueue.h"

#include <QMetaObject>
#include <QTimerEvent>

#include <unordered_map>

namespace inkfold::host {

// Holds the timed tasks by timer: Qt's single-shot timers would keep a task alive,
// and destroy it whenever the event dispatcher goes, long after its queue.
class QtMainQueue::Context final : public QObject
{
public:
    void add(std::chrono::milliseconds delay, Task task)
    {
        // Precise: a task never runs before its delay has passed.
        const int id = startTimer(std::max(delay, std::chrono::milliseconds(0)), Qt::PreciseTimer);
        if (id != 0)
            _timed.emplace(id, std::move(task));
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        const auto found = _timed.find(event->timerId());
        if (found == _timed.end())
            return;
        killTimer(event->timerId());
        // Out of the map before it runs: the task may post others, or close the queue.
        const Task task = std::move(found->second);
        _timed.erase(found);
        task();
    }

private:
    std::unordered_map<int, Task> _timed;
};

QtMainQueue::QtMainQueue()
    : _context(new Context)
{
}

QtMainQueue::~QtMainQueue()
{
    close();
}

void QtMainQueue::close()
{
    Context *context = nullptr;
    {
        const std::lock_guard lock(_mutex);
        context = std::exchange(_context, nullptr);
    }
    // Its queued calls go with it. Without the lock: a dropped task's destructor may post.
    delete context;
}

void QtMainQueue::post(Task task)
{
    const std::lock_guard lock(_mutex);
    if (_context)
        QMetaObject::invokeMethod(_context, std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::postAfter(std::chrono::milliseconds delay, Task task)
{
    Context *context = nullptr;
    {
        const std::lock_guard lock(_mutex);
        context = _context;
    }
    if (context)
        context->add(delay, std::move(task));
}

} // namespace inkfold::host
