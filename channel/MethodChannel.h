#pragma once
// A named channel of method calls over a messenger, encoded with StandardCodec.

#include "channel/BinaryMessenger.h"
#include "channel/MethodCall.h"
#include "channel/PendingReply.h"

#include <functional>

namespace inkfold {

// Answers one call at most once; a second answer is dropped.
class MethodReply
{
public:
    explicit MethodReply(BinaryReply reply) : _reply(std::move(reply)) {}

    void success(const EncodableValue &value = {}) const;
    void error(const QString &code, const std::optional<QString> &message = std::nullopt,
               const EncodableValue &details = {}) const;
    void notImplemented() const;
    void send(const MethodResult &result) const;
    bool answered() const { return _reply.answered(); }

private:
    BinaryReply _reply;
};

using MethodCallHandler = std::function<void(const MethodCall &call, MethodReply reply)>;
using MethodResultCallback = std::function<void(const MethodResult &result)>;

class MethodChannel
{
public:
    MethodChannel(BinaryMessenger &messenger, QString name);

    const QString &name() const { return _name; }
    BinaryMessenger &messenger() const { return *_messenger; }

    // Sends the call; onResult gets the answer on a later turn. A reply that cannot be
    // decoded arrives as an error with code "bad_reply". Without onResult the call is
    // sent one way and its answer ignored.
    void invokeMethod(const QString &method, const EncodableValue &arguments = {}, MethodResultCallback onResult = {}) const;
    // Sends the call and returns its awaitable answer.
    PendingReply call(const QString &method, const EncodableValue &arguments = {}) const;

    // Installs the receiver of calls; an empty handler removes it. A handler that
    // throws answers with an error of code "error" and the exception's text. A call
    // that cannot be decoded is answered with an error of code "bad_call".
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    BinaryMessenger *_messenger;
    QString _name;
};

} // namespace inkfold
