/*
 * Builds type-error messages: forKey("port", "a number", "string") gives "port" must be a number,
 * not string.
 */
#include "app/support/FormatError.h"

namespace inkfold {

TypeError TypeError::forKey(const char *key, const char *expected, const char *actualType)
{
    return TypeError(QStringLiteral("\"%1\" must be %2, not %3")
                         .arg(QString::fromUtf8(key), QString::fromUtf8(expected),
                              QString::fromUtf8(actualType)));
}

} // namespace inkfold
