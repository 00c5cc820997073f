#pragma once
// Virtual time for the in-memory desktop. The clock moves only when the main thread
// sleeps or the test pumps. A sleep fires the world's scripted events that fall due
// (other applications keep running) but no main-queue task (the main thread is
// blocked), unless the clock stands for a host whose sleep runs its event loop (see
// SleepMode); pumping runs both in time order. Tasks may be posted from any thread.

#include "native/platform/HostTime.h"
#include "native/platform/MainQueue.h"

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace inkfold::host {

class MemoryClock final : public HostTime, public MainQueue
{
public:
    using ms = std::chrono::milliseconds;

    ms now() const override { return ms(_now.load()); }
    void sleep(ms duration) override;
    void post(Task task) override;
    void postAfter(ms delay, Task task) override;

    // Blocks: a sleep blocks the main thread. RunsEventLoop: a sleep runs the host's
    // event loop, as the X11 desktop's does: main-queue tasks that fall due run too, in
    // time order with world events, and eventLoop (the rest of that loop, such as the
    // channel's deliveries) runs before each of them and once the time is up. Hotkey
    // presses are not held back here.
    enum class SleepMode { Blocks, RunsEventLoop };
    SleepMode sleepMode = SleepMode::Blocks;
    std::function<void()> eventLoop;

    // --- The world: what happens outside this program, at a virtual time ---
    void at(ms time, std::function<void()> event);
    void after(ms delay, std::function<void()> event) { at(now() + delay, std::move(event)); }

    // --- Pumping (main thread) ---
    // Runs world events and main-queue tasks due within the duration, in time order
    // (at equal times in the order scheduled); the clock then stands at its end.
    void runFor(ms duration);
    // Runs queued tasks, advancing the clock to each one's time, until none is queued;
    // world events due on the way fire. False when the limit of virtual time passed first.
    bool runUntilIdle(ms limit = std::chrono::minutes(10));
    // Runs the earliest queued task, advancing the clock to its time; world events due
    // before it fire first. False when no task is queued.
    bool runNext();
    // Runs tasks as above, waiting in real time for posts from other threads, until
    // the condition holds; false when realLimit passed first.
    bool runUntil(const std::function<bool()> &condition, ms realLimit = std::chrono::seconds(10));

    // --- Records ---
    struct Sleep
    {
        ms at;
        ms duration;
    };
    std::vector<Sleep> sleeps;
    ms slept() const;
    std::size_t queuedTasks() const;
    std::size_t pendingWorldEvents() const { return _world.size(); }

private:
    struct Entry
    {
        ms due;
        quint64 order;
        std::function<void()> run;
    };

    void advanceTo(ms time);
    void fireWorldUntil(ms time);
    // Removes and returns the earliest entry due at or before limit.
    // isTask, when given, tells a main-queue task from a world event.
    bool takeNext(ms limit, Entry &out, bool *isTask = nullptr);

    void runEventLoop();

    std::atomic<qint64> _now{0};
    std::atomic<quint64> _order{0};
    mutable std::mutex _mutex;
    std::condition_variable _posted;
    std::vector<Entry> _tasks; // guarded by _mutex
    std::vector<Entry> _world; // main thread only
};

} // namespace inkfold::host
