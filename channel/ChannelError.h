#pragma once
// Failures of channel traffic. Each has one text form (text(), and what() in UTF-8),
// which is what a caller records when a channel call fails:
//   error reply:         PlatformException(<code>, <message>, <details>)
//   no handler / not implemented:
//                        MissingPluginException(No implementation found for method <m> on channel <c>)
//   undecodable bytes:   FormatException: <reason> (at byte <offset>)
// An absent message or details reads "null".

#include "app/support/Failure.h"
#include "channel/EncodableValue.h"

#include <optional>

namespace inkfold {

// Bytes that are not a well-formed message.
class DecodeError : public Failure
{
public:
    DecodeError(const QString &reason, qsizetype offset);
    QString reason;
    qsizetype offset;
};

// A value that cannot be written (nested too deeply).
class EncodeError : public Failure
{
public:
    explicit EncodeError(const QString &reason);
};

// An error reply from the other side: code, optional message and details.
class ChannelError : public Failure
{
public:
    ChannelError(QString code, std::optional<QString> message, EncodableValue details = {});
    QString code;
    std::optional<QString> message;
    EncodableValue details;
};

// The other side has no handler for the channel, or answered "not implemented":
// callers cannot tell these apart and need not.
class MissingImplementation : public Failure
{
public:
    MissingImplementation(QString method, QString channel);

    QString method;
    QString channel;
};

} // namespace inkfold
