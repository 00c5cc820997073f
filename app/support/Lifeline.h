#pragma once
// "This object died while I was suspended", answered in one place. An object that runs
// member coroutines holds a Lifeline; each wait of such a coroutine goes through guard(),
// which throws ObjectGone at the resumption when the object has been destroyed meanwhile,
// so no code after the wait touches a dead `this`. ObjectGone is a Cancelled; launch()
// ends a task quietly on it, and catch (...) blocks that go on with `this` rethrow it.

#include "app/support/Completion.h"
#include "app/support/Failure.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace inkfold {

class ObjectGone : public Cancelled
{
};

namespace detail {

template<typename T>
using Guarded = std::conditional_t<std::is_void_v<T>, bool, T>;

template<typename T, typename Awaitable>
QCoro::Task<T> guarded(std::shared_ptr<const bool> alive, Awaitable awaited,
                       std::function<void(Guarded<T> &)> release = {})
{
    std::exception_ptr error;
    std::optional<Guarded<T>> value;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await awaited;
            value.emplace(true);
        } else {
            value.emplace(co_await awaited);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The owner's end comes first: its caller must not go on with what the wait gave.
    if (!*alive) {
        if (value && release)
            release(*value);
        throw ObjectGone();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*value);
}

} // namespace detail

class Lifeline
{
public:
    Lifeline() = default;
    ~Lifeline() { *_alive = false; }
    Lifeline(const Lifeline &) = delete;
    Lifeline &operator=(const Lifeline &) = delete;

    // The task's or the completion's result; ObjectGone when the owner died during the wait.
    template<typename T>
    QCoro::Task<T> guard(QCoro::Task<T> task) const
    {
        return detail::guarded<T>(_alive, std::move(task));
    }
    template<typename T>
    QCoro::Task<T> guard(Completion<T> done) const
    {
        return detail::guarded<T>(_alive, std::move(done));
    }
    // Same, and hands the value to `release` when the owner died during the wait (a process
    // it started, to be stopped), so nothing the wait produced is left behind.
    template<typename T, typename Release>
    QCoro::Task<T> guard(QCoro::Task<T> task, Release release) const
    {
        return detail::guarded<T>(_alive, std::move(task), std::function<void(T &)>(std::move(release)));
    }

    // `action`, made to do nothing once the owner has died (for a callback that may come late).
    std::function<void()> bind(std::function<void()> action) const
    {
        return [alive = std::weak_ptr<const bool>(_alive), action = std::move(action)] {
            const std::shared_ptr<const bool> held = alive.lock();
            if (held && *held)
                action();
        };
    }

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace inkfold
