// libatspi's headers come before Qt's: Qt defines keywords (signals, slots) as macros.
#include <atspi/atspi.h>

#include "native/platform/atspi/AtspiWorkQueue.h"

#include <utility>

namespace inkfold::host {

// The queue holds its own reference to the context, so the idle sources it attaches keep a live
// context even after the creator drops its reference.
AtspiWorkQueue::AtspiWorkQueue(GMainContext *context)
    : _context(g_main_context_ref(context))
{
}

AtspiWorkQueue::~AtspiWorkQueue()
{
    // Releases any references still waiting; if the owner already called close(), this call
    // returns at once because _open is false.
    close();
    g_main_context_unref(_context);
}

void AtspiWorkQueue::wakeLocked()
{
    // At most one idle source is pending at a time: posts that arrive before drain() runs share
    // one wake-up, because drain() takes everything queued and clears the flag under the same
    // lock.
    if (_wakePending)
        return;
    _wakePending = true;
    // The source holds nothing of ours: the queue outlives the worker's context use.
    GSource *source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer queue) -> gboolean {
            static_cast<AtspiWorkQueue *>(queue)->drain();
            // The source runs once; the next post after drain() has cleared _wakePending attaches
            // a new one.
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(source, _context);
    g_source_unref(source);
}

void AtspiWorkQueue::post(Task task)
{
    const std::lock_guard lock(_mutex);
    // After close(), a task is dropped without being called.
    if (!_open)
        return;
    _tasks.push_back(std::move(task));
    wakeLocked();
}

void AtspiWorkQueue::release(AtspiAccessible *object)
{
    if (!object)
        return;
    {
        const std::lock_guard lock(_mutex);
        // While the queue is open, the unref waits for the worker thread. Once it is closed, the
        // unref happens here, on the caller's thread.
        if (_open) {
            _releases.push_back(object);
            wakeLocked();
            return;
        }
    }
    g_object_unref(object);
}

void AtspiWorkQueue::drain()
{
    for (;;) {
        std::vector<AtspiAccessible *> releases;
        std::deque<Task> tasks;
        {
            const std::lock_guard lock(_mutex);
            // The flag is cleared under the lock together with the swap. A post made while this
            // batch runs therefore either lands in the next swap of this loop or schedules a new
            // wake, and none is lost.
            _wakePending = false;
            releases.swap(_releases);
            tasks.swap(_tasks);
        }
        // The loop repeats until a swap finds both lists empty, so tasks posted by running tasks
        // run in the same dispatch.
        if (releases.empty() && tasks.empty())
            return;
        for (AtspiAccessible *object : releases)
            g_object_unref(object);
        for (Task &task : tasks)
            task();
    }
}

void AtspiWorkQueue::close()
{
    std::vector<AtspiAccessible *> releases;
    {
        const std::lock_guard lock(_mutex);
        if (!_open)
            return;
        _open = false;
        releases.swap(_releases);
        // Tasks that were queued but not run are discarded without being called.
        _tasks.clear();
    }
    for (AtspiAccessible *object : releases)
        g_object_unref(object);
}

AtspiObjectRef::AtspiObjectRef(AtspiAccessible *adopted, std::shared_ptr<AtspiWorkQueue> queue)
    : _object(adopted)
    , _queue(std::move(queue))
{
}

AtspiObjectRef::AtspiObjectRef(AtspiObjectRef &&other) noexcept
    : _object(std::exchange(other._object, nullptr))
    , _queue(std::move(other._queue))
{
}

AtspiObjectRef &AtspiObjectRef::operator=(AtspiObjectRef &&other) noexcept
{
    if (this != &other) {
        // The old object goes to its queue before the other's is taken over, and the moved-from
        // ref is left empty.
        reset();
        _object = std::exchange(other._object, nullptr);
        _queue = std::move(other._queue);
    }
    return *this;
}

void AtspiObjectRef::reset()
{
    // A default-constructed ref has neither an object nor a queue, so it only clears its fields.
    if (_object && _queue)
        _queue->release(_object);
    _object = nullptr;
    _queue.reset();
}

} // namespace inkfold::host
