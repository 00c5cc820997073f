/*
 * Copies of a BinaryReply share one State, so the first call through any copy sends the reply and
 * later calls only warn.
 */
#include "channel/BinaryMessenger.h"

#include <QDebug>

namespace inkfold {

BinaryReply::BinaryReply(std::function<void(const QByteArray &)> send)
    : _state(std::make_shared<State>())
{
    _state->send = std::move(send);
}

void BinaryReply::operator()(const QByteArray &reply) const
{
    // A default-constructed reply has no state and does nothing.
    if (!_state)
        return;
    if (_state->answered) {
        qWarning("channel: a message was answered twice; the second answer is dropped");
        return;
    }
    _state->answered = true;
    auto send = std::move(_state->send);
    _state->send = nullptr;
    if (send)
        send(reply);
}

bool BinaryReply::answered() const
{
    return _state && _state->answered;
}

} // namespace inkfold
