#pragma once
// A named stream of events over a messenger. The listening side sends "listen" and
// "cancel" as method calls on the channel's name; the streaming side sends each event
// as a success envelope, an error as an error envelope and the end of the stream as an
// empty message, all on the same name.

#include "channel/BinaryMessenger.h"
#include "channel/ChannelError.h"
#include "channel/MethodChannel.h"

#include <functional>
#include <optional>

namespace inkfold {

// The streaming side's handle for one listen. It goes quiet once that listen is
// cancelled or replaced.
class EventSink
{
public:
    EventSink() = default;

    void success(const EncodableValue &event) const;
    void error(const QString &code, const std::optional<QString> &message = std::nullopt,
               const EncodableValue &details = {}) const;
    void endOfStream() const;
    bool active() const;

private:
    friend class EventChannel;
    struct State
    {
        BinaryMessenger *messenger = nullptr;
        QString channel;
        bool active = true;
    };
    std::shared_ptr<State> _state;
};

// The streaming side's behaviour. A returned error is sent back as the answer to
// "listen" or "cancel".
struct StreamHandler
{
    std::function<std::optional<MethodResult>(const EncodableValue &arguments, const EventSink &sink)> onListen;
    std::function<std::optional<MethodResult>(const EncodableValue &arguments)> onCancel;
};

// The listening side's callbacks.
struct EventListener
{
    std::function<void(const EncodableValue &event)> onEvent;
    std::function<void(const ChannelError &error)> onError;
    std::function<void()> onDone;
};

class EventChannel
{
public:
    EventChannel(BinaryMessenger &messenger, QString name);

    const QString &name() const { return _name; }

    // Listening side: receives events from now on and sends "listen". onListened
    // gets the answer to "listen" (an error, or not implemented when nobody streams).
    void listen(EventListener listener, const EncodableValue &arguments = {}, MethodResultCallback onListened = {}) const;
    // Stops receiving at once and sends "cancel"; onCancelled gets its answer.
    void cancel(const EncodableValue &arguments = {}, MethodResultCallback onCancelled = {}) const;

    // Streaming side: serves "listen" and "cancel". A second "listen" cancels the first.
    // An empty handler stops serving.
    void setStreamHandler(StreamHandler handler) const;

private:
    BinaryMessenger *_messenger;
    QString _name;
};

} // namespace inkfold
