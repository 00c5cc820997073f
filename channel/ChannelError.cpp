/*
 * Builds each failure's single text form at construction and keeps the parts it came from as
 * fields beside it, so callers can read either the text or the pieces.
 */
#include "channel/ChannelError.h"

namespace inkfold {

namespace {

QString platformText(const QString &code, const std::optional<QString> &message, const EncodableValue &details)
{
    // An absent message prints as null, and details use displayText, so a string detail appears
    // unquoted, e.g. PlatformException(busy, null, 3).
    return QStringLiteral("PlatformException(%1, %2, %3)")
        .arg(code, message ? *message : QStringLiteral("null"), details.displayText());
}

QString missingText(const QString &method, const QString &channel)
{
    return QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
        .arg(method, channel);
}

} // namespace

// For example, reason "bad tag" at offset 7 reads FormatException: bad tag (at byte 7).
DecodeError::DecodeError(const QString &reason, qsizetype offset)
    : Failure(QStringLiteral("FormatException: %1 (at byte %2)").arg(reason).arg(offset))
    , reason(reason)
    , offset(offset)
{
}

EncodeError::EncodeError(const QString &reason)
    : Failure(QStringLiteral("Cannot encode: %1").arg(reason))
{
}

ChannelError::ChannelError(QString code, std::optional<QString> message, EncodableValue details)
    : Failure(platformText(code, message, details))
    , code(std::move(code))
    , message(std::move(message))
    , details(std::move(details))
{
}

MissingImplementation::MissingImplementation(QString method, QString channel)
    : Failure(missingText(method, channel))
    , method(std::move(method))
    , channel(std::move(channel))
{
}

} // namespace inkfold
