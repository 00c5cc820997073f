#pragma once
// What the threads share with the AT-SPI worker: the tasks posted to it and the libatspi
// object references dropped elsewhere, which only the worker may release while it runs.
// Any thread may post; the worker thread drains. Once the worker has stopped, a release
// happens on the spot (nothing else runs libatspi then) and tasks are dropped.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _AtspiAccessible AtspiAccessible;

namespace inkfold::host {

class AtspiWorkQueue
{
public:
    using Task = std::function<void()>;

    // Tasks wake the given context, whose thread calls drain().
    explicit AtspiWorkQueue(GMainContext *context);
    ~AtspiWorkQueue();
    AtspiWorkQueue(const AtspiWorkQueue &) = delete;
    AtspiWorkQueue &operator=(const AtspiWorkQueue &) = delete;

    void post(Task task);
    void release(AtspiAccessible *object);
    // Worker thread: runs the releases, then the tasks, posted so far.
    void drain();
    // Once the worker thread has ended: releases what is left; later releases happen at
    // once and tasks are dropped.
    void close();

private:
    void wakeLocked();

    std::mutex _mutex;
    GMainContext *_context;
    std::deque<Task> _tasks;
    std::vector<AtspiAccessible *> _releases;
    bool _open = true;
    bool _wakePending = false;
};

// A reference to one libatspi object that any thread may hold and drop; the object
// itself is only used on the worker thread.
class AtspiObjectRef
{
public:
    AtspiObjectRef() = default;
    // Takes over a reference the caller owns (worker thread).
    AtspiObjectRef(AtspiAccessible *adopted, std::shared_ptr<AtspiWorkQueue> queue);
    ~AtspiObjectRef() { reset(); }
    AtspiObjectRef(AtspiObjectRef &&other) noexcept;
    AtspiObjectRef &operator=(AtspiObjectRef &&other) noexcept;
    AtspiObjectRef(const AtspiObjectRef &) = delete;
    AtspiObjectRef &operator=(const AtspiObjectRef &) = delete;

    AtspiAccessible *get() const { return _object; }

private:
    void reset();

    AtspiAccessible *_object = nullptr;
    std::shared_ptr<AtspiWorkQueue> _queue;
};

} // namespace inkfold::host
