#pragma once
// A result that several coroutines can await. It is completed once, with a value or an
// error; waiters that come later get the result at once. Waiters that were suspended are
// resumed on a later turn of their thread's event loop, never inside complete(), so a
// signal handler that completes it cannot have its emitter deleted under it.

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace inkfold {

namespace detail {

// Resumes a coroutine on a later turn of the event loop of the thread it suspended in.
class LaterResumer
{
public:
    explicit LaterResumer(std::coroutine_handle<> handle)
        : _handle(handle), _dispatcher(QAbstractEventDispatcher::instance(QThread::currentThread()))
    {
    }
    void post() const
    {
        if (!_dispatcher) { // a thread without an event loop: nothing to defer to
            _handle.resume();
            return;
        }
        QMetaObject::invokeMethod(
            _dispatcher, [handle = _handle] { handle.resume(); }, Qt::QueuedConnection);
    }

private:
    std::coroutine_handle<> _handle;
    QAbstractEventDispatcher *_dispatcher;
};

} // namespace detail

template<typename T = void>
class Completion
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State
    {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<detail::LaterResumer> waiters;
        std::vector<std::function<void()>> callbacks;
        bool completed() const { return value.has_value() || error; }
    };

public:
    Completion() : _state(std::make_shared<State>()) {}

    // Copies share one result: completing any copy completes them all.
    bool isCompleted() const { return _state->completed(); }

    // Completes with a value; returns false (and changes nothing) when already completed.
    template<typename... Args>
    bool complete(Args &&...args)
    {
        if (_state->completed())
            return false;
        if constexpr (std::is_void_v<T>)
            _state->value.emplace(true);
        else
            _state->value.emplace(std::forward<Args>(args)...);
        wakeWaiters();
        return true;
    }

    // Completes with an error; returns false (and changes nothing) when already completed.
    bool fail(std::exception_ptr error)
    {
        if (_state->completed() || !error)
            return false;
        _state->error = std::move(error);
        wakeWaiters();
        return true;
    }

    template<typename E>
    bool fail(E error)
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    // The value it was completed with; none while pending or after a failure.
    const Stored *value() const { return _state->value ? &*_state->value : nullptr; }

    // Calls `callback` once the result is there: at once when it already is, else inside
    // complete() or fail(). Meant for relaying to another Completion (whose own waiters
    // then resume later); the callback must not do more than that.
    void onSettled(std::function<void()> callback)
    {
        if (_state->completed())
            callback();
        else
            _state->callbacks.push_back(std::move(callback));
    }

    auto operator co_await() const noexcept
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->completed(); }
            void await_suspend(std::coroutine_handle<> handle)
            {
                state->waiters.emplace_back(handle);
            }
            T await_resume() const
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return *state->value; // every waiter gets its own copy
            }
        };
        return Awaiter{_state};
    }

private:
    void wakeWaiters()
    {
        auto waiters = std::move(_state->waiters);
        _state->waiters.clear();
        for (const auto &waiter : waiters)
            waiter.post();
        auto callbacks = std::move(_state->callbacks);
        _state->callbacks.clear();
        for (const auto &callback : callbacks)
            callback();
    }

    std::shared_ptr<State> _state;
};

} // namespace inkfold
