/*
 * Implements both sides of an event stream over one channel name. The listening side installs a
 * raw message handler that decodes each envelope into EventListener callbacks, then sends "listen"
 * through a MethodChannel. The streaming side installs a method call handler that creates a fresh
 * EventSink state for each "listen" and deactivates the previous one. Copies of a sink share one
 * State through shared_ptr, so clearing its active flag silences every copy, including ones the
 * handler's user still holds.
 */
#include "channel/EventChannel.h"

#include "channel/StandardCodec.h"

#include <QDebug>

namespace inkfold {

void EventSink::success(const EncodableValue &event) const
{
    // Dropped without a trace when the sink was never bound (no state) or its listen was
    // cancelled, replaced or ended.
    if (active())
        _state->messenger->send(_state->channel, StandardCodec::encodeSuccess(event));
}

void EventSink::error(const QString &code, const std::optional<QString> &message, const EncodableValue &details) const
{
    if (active())
        _state->messenger->send(_state->channel, StandardCodec::encodeError(code, message, details));
}

void EventSink::endOfStream() const
{
    if (active()) {
        // An empty message is the end-of-stream marker; the listener's handler reads an empty
        // payload as done. Clearing active afterwards makes later success and error calls no-ops.
        _state->messenger->send(_state->channel, QByteArray());
        _state->active = false;
    }
}

bool EventSink::active() const
{
    // A default-constructed sink has no state and counts as inactive.
    return _state && _state->active;
}

EventChannel::EventChannel(BinaryMessenger &messenger, QString name)
    : _messenger(&messenger)
    , _name(std::move(name))
{
}

void EventChannel::listen(EventListener listener, const EncodableValue &arguments, MethodResultCallback onListened) const
{
    const QString name = _name;
    // The name is captured by value because the messenger keeps this handler after listen returns.
    _messenger->setMessageHandler(_name, [listener = std::move(listener), name](const QByteArray &message, BinaryReply reply) {
        // Answers at once with an empty reply; what the event carried reaches only the listener.
        reply(QByteArray());
        // Empty payload is the marker sent by endOfStream; the handler stays installed.
        if (message.isEmpty()) {
            if (listener.onDone)
                listener.onDone();
            return;
        }
        MethodResult result;
        try {
            // Events reuse the reply envelope: a success envelope is an event and an error
            // envelope is a stream error. Bytes that cannot be decoded become a "bad_event"
            // ChannelError.
            result = StandardCodec::decodeResult(message);
        } catch (const DecodeError &e) {
            qWarning("channel: undecodable event on %s: %s", qPrintable(name), e.what());
            if (listener.onError)
                listener.onError(ChannelError(QStringLiteral("bad_event"), QString::fromUtf8(e.what())));
            return;
        }
        // decodeResult returns not implemented only for empty bytes, which were handled above, so
        // here the result is either success or error.
        if (result.isSuccess()) {
            if (listener.onEvent)
                listener.onEvent(result.value());
        } else if (listener.onError) {
            listener.onError(ChannelError(result.errorCode(), result.errorMessage(), result.errorDetails()));
        }
    });
    // The event handler is already in place when "listen" goes out, so events sent in response
    // find it. An empty onListened is replaced by a no-op so the call still asks for a reply
    // instead of going one way.
    MethodChannel(*_messenger, _name).invokeMethod(QStringLiteral("listen"), arguments,
                                                   onListened ? std::move(onListened) : [](const MethodResult &) {});
}

void EventChannel::cancel(const EncodableValue &arguments, MethodResultCallback onCancelled) const
{
    // The event handler is removed before "cancel" is sent, so events arriving before the answer
    // are dropped.
    _messenger->setMessageHandler(_name, {});
    MethodChannel(*_messenger, _name).invokeMethod(QStringLiteral("cancel"), arguments,
                                                   onCancelled ? std::move(onCancelled) : [](const MethodResult &) {});
}

void EventChannel::setStreamHandler(StreamHandler handler) const
{
    MethodChannel channel(*_messenger, _name);
    // Both callbacks empty means stop serving: the method handler is removed and no sink is made.
    if (!handler.onListen && !handler.onCancel) {
        channel.setMethodCallHandler({});
        return;
    }
    // Shared by every run of the handler; it holds the sink of the latest listen, and assigning a
    // sink to it shares that sink's State.
    auto current = std::make_shared<EventSink>();
    BinaryMessenger *messenger = _messenger;
    const QString name = _name;
    channel.setMethodCallHandler([handler = std::move(handler), current, messenger, name](const MethodCall &call, MethodReply reply) {
        if (call.method == QLatin1String("listen")) {
            // A second listen while one is active first deactivates the old sink and runs onCancel
            // with null arguments; what onCancel returns is ignored here.
            if (current->active()) {
                current->_state->active = false;
                if (handler.onCancel)
                    handler.onCancel({});
            }
            EventSink sink;
            // Each listen gets a new State, so sinks from earlier listens stay inactive.
            sink._state = std::make_shared<EventSink::State>();
            sink._state->messenger = messenger;
            sink._state->channel = name;
            *current = sink;
            std::optional<MethodResult> failure;
            if (handler.onListen)
                failure = handler.onListen(call.arguments, sink);
            // Any returned result, even a success, deactivates the new sink and is sent as the
            // answer to "listen".
            if (failure) {
                sink._state->active = false;
                reply.send(*failure);
            } else {
                reply.success();
            }
        } else if (call.method == QLatin1String("cancel")) {
            // Covers never listened, already cancelled and ended by endOfStream, since each leaves
            // the current sink inactive.
            if (!current->active()) {
                reply.error(QStringLiteral("error"), QStringLiteral("No active stream to cancel"));
                return;
            }
            // Deactivated before onCancel runs, so events sent from inside onCancel are dropped.
            current->_state->active = false;
            std::optional<MethodResult> failure;
            if (handler.onCancel)
                failure = handler.onCancel(call.arguments);
            if (failure)
                reply.send(*failure);
            else
                reply.success();
        } else {
            // Any other method name is answered as not implemented.
            reply.notImplemented();
        }
    });
}

} // namespace inkfold
