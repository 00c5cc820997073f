#pragma once
// The one thread of the process that runs libatspi. libatspi is not thread-safe, and it
// dispatches the accessibility bus (and the private connections it opens to some
// applications) on the main context it is given: here a context of this thread's own,
// so the main thread never runs libatspi code, never dispatches its connections and
// never waits inside a call to another application. Tasks run on the thread one after
// the other, in posting order.
//
// One worker serves the whole process for as long as anyone holds it. libatspi is
// initialised once per process and never shut down (it cannot be started again
// cleanly); a later worker takes the bus over on a context of its own.

#include "native/platform/atspi/AtspiBus.h"
#include "native/platform/atspi/AtspiWorkQueue.h"

#include <functional>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace inkfold::host {

class AtspiWorker
{
public:
    using Task = std::function<void(AtspiBus &)>;

    // The worker of this process, started on first use.
    static std::shared_ptr<AtspiWorker> shared();
    ~AtspiWorker();
    AtspiWorker(const AtspiWorker &) = delete;
    AtspiWorker &operator=(const AtspiWorker &) = delete;

    // Runs the task on the worker thread after those posted before it. Any thread.
    void post(Task task);

    const AtspiCounters &counters() const { return _counters; }

private:
    AtspiWorker();
    void run();

    GMainContext *_context = nullptr;
    GMainLoop *_loop = nullptr;
    std::shared_ptr<AtspiWorkQueue> _queue;
    AtspiCounters _counters;
    // Made, used and destroyed on the worker thread.
    AtspiBus *_bus = nullptr;
    std::thread _thread;
};

} // namespace inkfold::host
