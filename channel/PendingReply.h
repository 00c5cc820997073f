#pragma once
// The awaitable answer of one method call. co_await gives the success value or
// throws ChannelError (an error reply), MissingImplementation (no handler or not
// implemented) or DecodeError (a garbled reply). The call is sent when the
// PendingReply is made, whether or not anyone awaits it.

#include "channel/ChannelError.h"
#include "channel/MethodCall.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace inkfold {

class PendingReply
{
public:
    struct State
    {
        std::optional<MethodResult> result;
        std::exception_ptr failure;
        std::coroutine_handle<> waiter;
        QString method;
        QString channel;

        void complete(MethodResult r);
        void fail(std::exception_ptr e);
    };

    explicit PendingReply(std::shared_ptr<State> state) : _state(std::move(state)) {}

    bool isFinished() const { return _state->result || _state->failure; }

    bool await_ready() const noexcept { return isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { _state->waiter = waiter; }
    EncodableValue await_resume() const;

private:
    std::shared_ptr<State> _state;
};

} // namespace inkfold
