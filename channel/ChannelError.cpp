#include "channel/ChannelError.h"

namespace inkfold {

namespace {

QString platformText(const QString &code, const std::optional<QString> &message, const EncodableValue &details)
{
    return QStringLiteral("PlatformException(%1, %2, %3)")
        .arg(code, message ? *message : QStringLiteral("null"), details.displayText());
}

QString missingText(const QString &method, const QString &channel)
{
    return QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
        .arg(method, channel);
}

} // namespace

DecodeError::DecodeError(const QString &reason, qsizetype offset)
    : std::runtime_error(QStringLiteral("FormatException: %1 (at byte %2)").arg(reason).arg(offset).toStdString())
    , reason(reason)
    , offset(offset)
{
}

EncodeError::EncodeError(const QString &reason)
    : std::runtime_error(QStringLiteral("Cannot encode: %1").arg(reason).toStdString())
{
}

ChannelError::ChannelError(QString code, std::optional<QString> message, EncodableValue details)
    : std::runtime_error(platformText(code, message, details).toStdString())
    , code(std::move(code))
    , message(std::move(message))
    , details(std::move(details))
{
}

QString ChannelError::text() const
{
    return platformText(code, message, details);
}

MissingImplementation::MissingImplementation(QString method, QString channel)
    : std::runtime_error(missingText(method, channel).toStdString())
    , method(std::move(method))
    , channel(std::move(channel))
{
}

QString MissingImplementation::text() const
{
    return missingText(method, channel);
}

} // namespace inkfold
