#pragma once
// Two connected messenger ends in one process: the library's and the host's.
// Every message and reply is copied as bytes and handed over on a later turn of
// the event loop, first in first out per direction across all channels. A side
// never receives a message while one of its handlers (or reply callbacks) is still
// running, even when that handler spins a nested event loop.

#include "channel/BinaryMessenger.h"

#include <QHash>
#include <QObject>
#include <deque>
#include <memory>

namespace inkfold {

class MessengerLink : public QObject
{
    Q_OBJECT
public:
    explicit MessengerLink(QObject *parent = nullptr);
    ~MessengerLink() override;

    BinaryMessenger &library();
    BinaryMessenger &host();

    // Messages queued towards each side and not yet handed over (for tests).
    std::size_t pendingToLibrary() const;
    std::size_t pendingToHost() const;

private:
    enum Side { Library = 0, Host = 1 };
    class End;
    struct Message
    {
        QString channel;
        QByteArray payload;
        quint64 id = 0;
        bool isReply = false;
        bool wantsReply = false;
    };
    struct Direction
    {
        std::deque<Message> queue;
        bool delivering = false;
        int missedTurns = 0;
    };

    void enqueue(int from, Message message);
    void postTurn(int from);
    void turn(int from);
    void deliver(int to, Message message);

    std::unique_ptr<End> _ends[2];
    Direction _toward[2]; // indexed by the receiving side
};

} // namespace inkfold
