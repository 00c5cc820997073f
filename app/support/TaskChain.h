#pragma once
// Runs task factories one after another, in the order they were queued: each task
// starts only after the previous one ended. A failed task fails its own caller only;
// the chain goes on with the next.

#include "app/support/Completion.h"

#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

namespace inkfold {

class TaskChain
{
public:
    TaskChain() { _tail.complete(); }

    // Queues `factory` (a callable returning QCoro::Task<T>) and returns a task that ends
    // with its result. The returned task must be awaited or launched, or its failure is lost.
    // The factory and its captures must not refer to the chain (it may be gone by then).
    template<typename Factory>
    auto enqueue(Factory factory) -> std::invoke_result_t<Factory &>
    {
        Completion<void> previous = _tail;
        Completion<void> ended;
        _tail = ended;
        return runAfter(std::move(previous), std::move(ended), std::move(factory));
    }

    // Ends when every task queued so far has ended (whatever their outcome).
    QCoro::Task<void> drain() const { return waitFor(_tail); }

    bool idle() const { return _tail.isCompleted(); }

private:
    static QCoro::Task<void> waitFor(Completion<void> tail) { co_await tail; }

    template<typename Factory>
    static auto runAfter(Completion<void> previous, Completion<void> ended, Factory factory)
        -> std::invoke_result_t<Factory &>
    {
        co_await previous;
        // Marks this task as ended however it leaves, so the next one starts.
        struct EndMark
        {
            Completion<void> ended;
            ~EndMark() { ended.complete(); }
        } mark{std::move(ended)};
        co_return co_await factory();
    }

    Completion<void> _tail;
};

} // namespace inkfold
