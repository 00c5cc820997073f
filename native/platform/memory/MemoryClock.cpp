/*
 * A clock advanced by hand. It keeps two queues: world events scheduled with at(), which are
 * touched without the lock, and tasks that any thread may post under the mutex. Time moves only
 * forward, through advanceTo(). Every run method takes entries by due time and then by scheduling
 * order, so a world event and a task due at the same time run in the order they were scheduled.
 * sleep() either fires only world events up to its end, or runs both queues with an optional event
 * loop between them, depending on sleepMode.
 */
#include "native/platform/memory/MemoryClock.h"

#include <algorithm>

namespace inkfold::host {

namespace {

template<typename Entries>
auto earliest(Entries &entries)
{
    return std::min_element(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        // Ties on due time go to the lower order. One counter is shared by both queues, so order
        // is comparable across them.
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
}

} // namespace

void MemoryClock::advanceTo(ms time)
{
    // Time never moves backwards: advancing to an earlier time is ignored.
    if (time.count() > _now.load())
        _now.store(time.count());
}

void MemoryClock::sleep(ms duration)
{
    sleeps.push_back({now(), duration});
    const ms end = now() + std::max(duration, ms(0));
    if (sleepMode == SleepMode::Blocks) {
        fireWorldUntil(end);
        return;
    }
    // The event loop runs before, between and after entries, so whatever it posts can still be
    // picked up before the sleep ends.
    runEventLoop();
    Entry entry;
    while (takeNext(end, entry)) {
        advanceTo(entry.due);
        entry.run();
        runEventLoop();
    }
    advanceTo(end);
    runEventLoop();
}

void MemoryClock::runEventLoop()
{
    if (eventLoop)
        eventLoop();
}

void MemoryClock::post(Task task)
{
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back({now(), _order++, std::move(task)});
    }
    _posted.notify_all();
}

void MemoryClock::postAfter(ms delay, Task task)
{
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back({now() + std::max(delay, ms(0)), _order++, std::move(task)});
    }
    _posted.notify_all();
}

void MemoryClock::at(ms time, std::function<void()> event)
{
    // An event scheduled in the past becomes due now.
    _world.push_back({std::max(time, now()), _order++, std::move(event)});
}

void MemoryClock::fireWorldUntil(ms time)
{
    for (;;) {
        auto next = earliest(_world);
        if (next == _world.end() || next->due > time)
            break;
        Entry entry = std::move(*next);
        _world.erase(next);
        advanceTo(entry.due);
        entry.run();
    }
    advanceTo(time);
}

bool MemoryClock::takeNext(ms limit, Entry &out, bool *isTask)
{
    // The world queue is searched before the lock is taken; only the tasks need the mutex.
    auto world = earliest(_world);
    std::unique_lock lock(_mutex);
    auto task = earliest(_tasks);
    const bool worldDue = world != _world.end() && world->due <= limit;
    const bool taskDue = task != _tasks.end() && task->due <= limit;
    // When both are due, (due, order) decides. A world event at 10 with order 5 runs before a task
    // at 10 with order 7.
    if (worldDue && (!taskDue || std::pair(world->due, world->order) < std::pair(task->due, task->order))) {
        lock.unlock();
        out = std::move(*world);
        _world.erase(world);
        if (isTask)
            *isTask = false;
        return true;
    }
    if (taskDue) {
        out = std::move(*task);
        _tasks.erase(task);
        if (isTask)
            *isTask = true;
        return true;
    }
    return false;
}

void MemoryClock::runFor(ms duration)
{
    const ms end = now() + std::max(duration, ms(0));
    Entry entry;
    while (takeNext(end, entry)) {
        advanceTo(entry.due);
        entry.run();
    }
    advanceTo(end);
}

bool MemoryClock::runUntilIdle(ms limit)
{
    // The limit is clock time from now. The method returns true once no task is queued and false
    // when the next task falls after the end. World events due before each task also run, because
    // takeNext() draws from both queues.
    const ms end = now() + limit;
    for (;;) {
        ms nextTask;
        {
            std::lock_guard lock(_mutex);
            auto task = earliest(_tasks);
            if (task == _tasks.end())
                return true;
            // A task due in the past counts as due now, so time never goes back.
            nextTask = std::max(task->due, now());
        }
        if (nextTask > end)
            return false;
        Entry entry;
        if (!takeNext(nextTask, entry))
            continue;
        advanceTo(entry.due);
        entry.run();
    }
}

bool MemoryClock::runNext()
{
    ms nextTask;
    {
        std::lock_guard lock(_mutex);
        auto task = earliest(_tasks);
        if (task == _tasks.end())
            return false;
        nextTask = std::max(task->due, now());
    }
    Entry entry;
    bool isTask = false;
    // World events due up to the next task run as well; the loop stops right after the task
    // itself.
    while (!isTask && takeNext(nextTask, entry, &isTask)) {
        advanceTo(entry.due);
        entry.run();
    }
    return true;
}

bool MemoryClock::runUntil(const std::function<bool()> &condition, ms realLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + realLimit;
    for (;;) {
        if (condition())
            return true;
        // realLimit is wall-clock time, unlike the other limits, so it bounds how long to wait for
        // other threads to post.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        bool queued;
        {
            std::unique_lock lock(_mutex);
            // Only a posted task wakes this wait; world events alone do not end it.
            queued = !_tasks.empty()
                || _posted.wait_until(lock, deadline, [this] { return !_tasks.empty(); });
        }
        // When the wait times out with nothing queued, the condition gets one last check.
        if (!queued)
            return condition();
        ms nextTask;
        {
            std::lock_guard lock(_mutex);
            nextTask = std::max(earliest(_tasks)->due, now());
        }
        Entry entry;
        // One entry runs per pass, possibly a world event due before the task, and then the
        // condition is checked again.
        if (takeNext(nextTask, entry)) {
            advanceTo(entry.due);
            entry.run();
        }
    }
}

MemoryClock::ms MemoryClock::slept() const
{
    ms total{0};
    // The total of the requested durations over every recorded sleep.
    for (const Sleep &s : sleeps)
        total += s.duration;
    return total;
}

std::size_t MemoryClock::queuedTasks() const
{
    std::lock_guard lock(_mutex);
    return _tasks.size();
}

} // namespace inkfold::host
