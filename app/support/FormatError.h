#pragma once
// Errors of reading stored data: a format error carries an exact message meant for the
// user; a type error names a key whose value has the wrong JSON type.

#include "app/support/Failure.h"

#include <QString>

namespace inkfold {

class FormatError : public Failure
{
public:
    explicit FormatError(const QString &message) : Failure(message) {}
    const QString &message() const { return text(); }
};

class TypeError : public Failure
{
public:
    explicit TypeError(const QString &message) : Failure(message) {}
    const QString &message() const { return text(); }

    // "<key>" must be <expected> (got <JSON type name>).
    static TypeError forKey(const char *key, const char *expected, const char *actualType);
};

} // namespace inkfold
