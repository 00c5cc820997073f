/*
 * Settles the shared state of one call exactly once and turns the stored outcome into co_await's
 * value or exception.
 */
#include "channel/PendingReply.h"

namespace inkfold {

void PendingReply::State::complete(MethodResult r)
{
    // The first outcome wins; any later complete or fail is ignored.
    if (result || failure)
        return;
    result = std::move(r);
    // Clearing waiter before resuming means it is resumed only once; with no waiter yet, a later
    // await_ready sees the state finished.
    if (auto w = std::exchange(waiter, {}))
        w.resume();
}

void PendingReply::State::fail(std::exception_ptr e)
{
    if (result || failure)
        return;
    failure = std::move(e);
    if (auto w = std::exchange(waiter, {}))
        w.resume();
}

EncodableValue PendingReply::await_resume() const
{
    if (_state->failure)
        std::rethrow_exception(_state->failure);
    // await_resume runs only once the state is finished, so without a failure the result is set.
    const MethodResult &r = *_state->result;
    switch (r.kind()) {
    case MethodResult::Kind::Success:
        return r.value();
    case MethodResult::Kind::Error:
        throw ChannelError(r.errorCode(), r.errorMessage(), r.errorDetails());
    case MethodResult::Kind::NotImplemented:
        break;
    }
    // Not implemented, including an empty reply for a missing handler, throws
    // MissingImplementation naming the method and channel.
    throw MissingImplementation(_state->method, _state->channel);
}

} // namespace inkfold
