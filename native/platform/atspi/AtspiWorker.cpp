// libatspi's headers come before Qt's: Qt defines keywords (signals, slots) as macros.
#include <atspi/atspi.h>

#include "native/platform/atspi/AtspiWorker.h"

#include <mutex>

namespace inkfold::host {

// The static weak_ptr keeps no worker alive: when every holder lets go, the worker is destroyed
// and the next call starts a new one. The mutex makes concurrent first calls share one worker.
std::shared_ptr<AtspiWorker> AtspiWorker::shared()
{
    static std::mutex mutex;
    static std::weak_ptr<AtspiWorker> current;
    const std::lock_guard lock(mutex);
    std::shared_ptr<AtspiWorker> worker = current.lock();
    if (!worker) {
        worker = std::shared_ptr<AtspiWorker>(new AtspiWorker);
        current = worker;
    }
    return worker;
}

AtspiWorker::AtspiWorker()
    : _context(g_main_context_new())
    , _loop(g_main_loop_new(_context, FALSE))
    , _queue(std::make_shared<AtspiWorkQueue>(_context))
{
    // The thread starts last, after the context, loop and queue exist, because run() uses all
    // three.
    _thread = std::thread([this] { run(); });
}

AtspiWorker::~AtspiWorker()
{
    GMainLoop *loop = _loop;
    // Quitting is posted as a task, so it runs after every task posted before it.
    _queue->post([loop] { g_main_loop_quit(loop); });
    _thread.join();
    // What is dropped from now on is released where it is dropped.
    _queue->close();
    g_main_loop_unref(_loop);
    g_main_context_unref(_context);
}

void AtspiWorker::post(Task task)
{
    _queue->post([this, task = std::move(task)] {
        // A task that runs while _bus is null is skipped without being called.
        if (_bus)
            task(*_bus);
    });
}

void AtspiWorker::run()
{
    g_main_context_push_thread_default(_context);
    {
        AtspiBus bus(_context, _queue, _counters);
        bus.connect();
        // _bus is set only after connect() and cleared when the loop returns, so every task that
        // runs sees a connected bus.
        _bus = &bus;
        g_main_loop_run(_loop);
        _bus = nullptr;
    }
    g_main_context_pop_thread_default(_context);
}

} // namespace inkfold::host
