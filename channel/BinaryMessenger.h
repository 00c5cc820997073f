#pragma once
// One end of the byte pipe between the library and the host. Messages go to a
// named channel; the other end's handler for that name receives them and may reply.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace inkfold {

// Answers one received message, at most once: later calls are ignored. A message
// may stay unanswered; its sender then never hears back.
class BinaryReply
{
public:
    BinaryReply() = default;
    explicit BinaryReply(std::function<void(const QByteArray &)> send);

    // An empty reply means "not implemented".
    void operator()(const QByteArray &reply) const;
    bool answered() const;

private:
    struct State
    {
        std::function<void(const QByteArray &)> send;
        bool answered = false;
    };
    std::shared_ptr<State> _state;
};

using BinaryMessageHandler = std::function<void(const QByteArray &message, BinaryReply reply)>;
using BinaryReplyCallback = std::function<void(const QByteArray &reply)>;

class BinaryMessenger
{
public:
    virtual ~BinaryMessenger() = default;

    // Sends a message; onReply (when set) receives the answer on a later turn. A
    // message to a channel without a handler is answered with the empty reply.
    virtual void send(const QString &channel, const QByteArray &message, BinaryReplyCallback onReply = {}) = 0;
    // Installs the receiver for a channel; an empty handler removes it.
    virtual void setMessageHandler(const QString &channel, BinaryMessageHandler handler) = 0;
};

} // namespace inkfold
