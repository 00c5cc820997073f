/*
 * Builds MethodResult values; an error's details reuse the field that holds a success value.
 */
#include "channel/MethodCall.h"

namespace inkfold {

MethodResult MethodResult::success(EncodableValue value)
{
    MethodResult r;
    r._kind = Kind::Success;
    r._value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, std::optional<QString> message, EncodableValue details)
{
    MethodResult r;
    r._kind = Kind::Error;
    r._code = std::move(code);
    r._message = std::move(message);
    r._value = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    // A default-constructed result already has kind NotImplemented and empty fields.
    return MethodResult();
}

} // namespace inkfold
