/*
 * MethodResult keeps one kind tag and shares its value field between a success value and error
 * details; code and message are meaningful only for an error.
 */
#pragma once
// A method call and the three kinds of answer a call can get.

#include "channel/EncodableValue.h"

#include <optional>

namespace inkfold {

struct MethodCall
{
    QString method;
    EncodableValue arguments;
};

class MethodResult
{
public:
    enum class Kind { Success, Error, NotImplemented };

    static MethodResult success(EncodableValue value = {});
    static MethodResult error(QString code, std::optional<QString> message = std::nullopt, EncodableValue details = {});
    static MethodResult notImplemented();

    Kind kind() const { return _kind; }
    bool isSuccess() const { return _kind == Kind::Success; }
    bool isError() const { return _kind == Kind::Error; }
    bool isNotImplemented() const { return _kind == Kind::NotImplemented; }

    // Success: the value. Error: the details.
    const EncodableValue &value() const { return _value; }
    const QString &errorCode() const { return _code; }
    const std::optional<QString> &errorMessage() const { return _message; }
    // Same field as value(), so value() on an error also returns the details.
    const EncodableValue &errorDetails() const { return _value; }

    // Compares every field, including the code and message left empty on non-error results.
    bool operator==(const MethodResult &other) const = default;

private:
    // Default kind is NotImplemented, so a default result equals notImplemented().
    Kind _kind = Kind::NotImplemented;
    EncodableValue _value;
    QString _code;
    std::optional<QString> _message;
};

} // namespace inkfold
