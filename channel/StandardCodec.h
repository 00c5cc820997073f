#pragma once
// The binary message codec shared by the library and the host. The format is
// described in channel/README.md. Decoding never trusts its input: any malformed
// message throws DecodeError and nothing else.

#include "channel/ChannelError.h"
#include "channel/EncodableValue.h"
#include "channel/MethodCall.h"

namespace inkfold::StandardCodec {

// Containers may nest this deep; deeper values are refused both ways.
inline constexpr int kMaxDepth = 128;

QByteArray encode(const EncodableValue &value);
// The whole input must be exactly one value.
EncodableValue decode(const QByteArray &bytes);

QByteArray encodeMethodCall(const MethodCall &call);
MethodCall decodeMethodCall(const QByteArray &bytes);

// Reply envelopes. Not-implemented is the empty envelope.
QByteArray encodeSuccess(const EncodableValue &value);
QByteArray encodeError(const QString &code, const std::optional<QString> &message, const EncodableValue &details);
QByteArray encodeResult(const MethodResult &result);
MethodResult decodeResult(const QByteArray &bytes);

} // namespace inkfold::StandardCodec
