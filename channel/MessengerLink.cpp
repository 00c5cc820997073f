/*
 * Connects two in-process BinaryMessenger ends through one queue per direction. An End's send
 * appends a Message to the queue toward the other side and posts one queued event-loop turn. Each
 * turn takes the oldest message and either calls the receiving End's handler for that channel or,
 * for a reply, the pending callback stored under the message id. Replies travel back as Messages
 * with isReply set through the same queues. A direction's delivering flag and missed-turn count
 * defer turns that fire while that side is still handling a message.
 */
#include "channel/MessengerLink.h"

#include <QDebug>
#include <QPointer>

namespace inkfold {

class MessengerLink::End : public BinaryMessenger
{
public:
    End(MessengerLink *link, int side) : link(link), side(side) {}

    void send(const QString &channel, const QByteArray &message, BinaryReplyCallback onReply) override
    {
        Message m;
        m.channel = channel;
        m.payload = message;
        // Only sends with a reply callback get an id and a pending entry; ids are counted per End
        // starting at 1.
        m.wantsReply = bool(onReply);
        if (onReply) {
            m.id = nextId++;
            pending.insert(m.id, std::move(onReply));
        }
        link->enqueue(side, std::move(m));
    }

    void setMessageHandler(const QString &channel, BinaryMessageHandler handler) override
    {
        // An empty handler removes the channel; later messages to it get an empty reply.
        if (handler)
            handlers.insert(channel, std::move(handler));
        else
            handlers.remove(channel);
    }

    MessengerLink *link;
    int side;
    quint64 nextId = 1;
    QHash<QString, BinaryMessageHandler> handlers;
    QHash<quint64, BinaryReplyCallback> pending;
};

MessengerLink::MessengerLink(QObject *parent)
    : QObject(parent)
{
    // Each End is built with its own side, which send passes to enqueue as the sender.
    _ends[Library] = std::make_unique<End>(this, Library);
    _ends[Host] = std::make_unique<End>(this, Host);
}

MessengerLink::~MessengerLink() = default;

BinaryMessenger &MessengerLink::library()
{
    return *_ends[Library];
}

BinaryMessenger &MessengerLink::host()
{
    return *_ends[Host];
}

std::size_t MessengerLink::pendingToLibrary() const
{
    return _toward[Library].queue.size();
}

std::size_t MessengerLink::pendingToHost() const
{
    return _toward[Host].queue.size();
}

void MessengerLink::enqueue(int from, Message message)
{
    // 1 - from maps Library (0) to Host (1) and back, so the queue index is the receiving side.
    _toward[1 - from].queue.push_back(std::move(message));
    postTurn(1 - from);
}

void MessengerLink::postTurn(int to)
{
    // One posted turn per queued message keeps the count right; each turn takes the oldest.
    QMetaObject::invokeMethod(this, [this, to] { turn(to); }, Qt::QueuedConnection);
}

void MessengerLink::turn(int to)
{
    Direction &d = _toward[to];
    // A turn that fires during this side's delivery is counted rather than lost; its message stays
    // queued and a turn is reposted once delivery returns.
    if (d.delivering) {
        // A nested event loop inside this side's handler: hand over later.
        ++d.missedTurns;
        return;
    }
    if (d.queue.empty())
        return;
    Message m = std::move(d.queue.front());
    d.queue.pop_front();
    d.delivering = true;
    // If a handler destroys the link, nothing of this object may be touched after deliver returns.
    QPointer<MessengerLink> alive(this);
    deliver(to, std::move(m));
    if (!alive)
        return;
    d.delivering = false;
    // Example: two turns fire inside a nested loop, missedTurns reaches 2, and two turns are
    // reposted.
    for (; d.missedTurns > 0; --d.missedTurns)
        postTurn(to);
}

void MessengerLink::deliver(int to, Message message)
{
    End &receiver = *_ends[to];
    try {
        if (message.isReply) {
            // take removes the callback, so a second reply with the same id finds none and is
            // dropped.
            BinaryReplyCallback callback = receiver.pending.take(message.id);
            if (callback)
                callback(message.payload);
            return;
        }
        const auto it = receiver.handlers.constFind(message.channel);
        if (it == receiver.handlers.constEnd()) {
            // No handler: a wanted reply comes back empty, which decodeResult reads as not
            // implemented.
            if (message.wantsReply)
                enqueue(to, Message{message.channel, QByteArray(), message.id, true, false});
            return;
        }
        BinaryReply reply;
        if (message.wantsReply) {
            QPointer<MessengerLink> link(this);
            const QString channel = message.channel;
            const quint64 id = message.id;
            // The reply goes back through enqueue from the receiving side, so it lands in the
            // sender's queue; after the link is destroyed, answering does nothing.
            reply = BinaryReply([link, to, channel, id](const QByteArray &answer) {
                if (link)
                    link->enqueue(to, Message{channel, answer, id, true, false});
            });
        } else {
            reply = BinaryReply([](const QByteArray &) {});
        }
        // Copied: the handler may replace itself.
        BinaryMessageHandler handler = it.value();
        handler(message.payload, reply);
    } catch (const std::exception &e) {
        qWarning("channel: handler on %s threw: %s", qPrintable(message.channel), e.what());
    } catch (...) {
        qWarning("channel: handler on %s threw", qPrintable(message.channel));
    }
}

} // namespace inkfold
