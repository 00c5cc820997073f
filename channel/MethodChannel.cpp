/*
 * Layers method calls over a BinaryMessenger. invokeMethod and call encode a MethodCall with
 * StandardCodec and decode the reply envelope, one into a callback and the other into a shared
 * PendingReply state a coroutine can await. setMethodCallHandler decodes incoming calls and hands
 * the handler a MethodReply that encodes whatever answer it sends. Not implemented travels as an
 * empty reply.
 */
#include "channel/MethodChannel.h"

#include "channel/StandardCodec.h"

namespace inkfold {

void MethodReply::success(const EncodableValue &value) const
{
    send(MethodResult::success(value));
}

void MethodReply::error(const QString &code, const std::optional<QString> &message, const EncodableValue &details) const
{
    send(MethodResult::error(code, message, details));
}

void MethodReply::notImplemented() const
{
    send(MethodResult::notImplemented());
}

void MethodReply::send(const MethodResult &result) const
{
    QByteArray bytes;
    try {
        // A result that cannot be encoded (too deep or too large) still yields an answer: an error
        // with code "error", the encoder's text and null details.
        bytes = StandardCodec::encodeResult(result);
    } catch (const EncodeError &e) {
        bytes = StandardCodec::encodeError(QStringLiteral("error"), QString::fromUtf8(e.what()), {});
    }
    _reply(bytes);
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, QString name)
    : _messenger(&messenger)
    , _name(std::move(name))
{
}

void MethodChannel::invokeMethod(const QString &method, const EncodableValue &arguments, MethodResultCallback onResult) const
{
    // Not caught here: an EncodeError from the arguments is thrown to the caller of invokeMethod,
    // unlike call.
    const QByteArray message = StandardCodec::encodeMethodCall(MethodCall{method, arguments});
    if (!onResult) {
        // No reply callback is passed; over MessengerLink the receiver's answer is then discarded.
        _messenger->send(_name, message);
        return;
    }
    _messenger->send(_name, message, [onResult = std::move(onResult)](const QByteArray &reply) {
        MethodResult result;
        try {
            result = StandardCodec::decodeResult(reply);
        } catch (const DecodeError &e) {
            result = MethodResult::error(QStringLiteral("bad_reply"), QString::fromUtf8(e.what()));
        }
        onResult(result);
    });
}

PendingReply MethodChannel::call(const QString &method, const EncodableValue &arguments) const
{
    auto state = std::make_shared<PendingReply::State>();
    state->method = method;
    state->channel = _name;
    QByteArray message;
    // call never throws on bad arguments: the state fails at once, nothing is sent, and awaiting
    // rethrows the exception.
    try {
        message = StandardCodec::encodeMethodCall(MethodCall{method, arguments});
    } catch (...) {
        state->fail(std::current_exception());
        return PendingReply(state);
    }
    _messenger->send(_name, message, [state](const QByteArray &reply) {
        MethodResult result;
        try {
            result = StandardCodec::decodeResult(reply);
        } catch (const DecodeError &) {
            // A garbled reply fails the state with the DecodeError, rethrown on await, instead of
            // becoming a "bad_reply" result as in invokeMethod.
            state->fail(std::current_exception());
            return;
        }
        state->complete(std::move(result));
    });
    return PendingReply(state);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const
{
    if (!handler) {
        _messenger->setMessageHandler(_name, {});
        return;
    }
    _messenger->setMessageHandler(_name, [handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
        MethodReply answer(reply);
        MethodCall call;
        try {
            call = StandardCodec::decodeMethodCall(message);
        } catch (const DecodeError &e) {
            answer.error(QStringLiteral("bad_call"), QString::fromUtf8(e.what()));
            return;
        }
        try {
            handler(call, answer);
        } catch (const std::exception &e) {
            // Only std::exception is caught; if the handler had already answered, the exception is
            // swallowed. Other exception types leave this handler.
            if (!answer.answered())
                answer.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
        }
    });
}

} // namespace inkfold
