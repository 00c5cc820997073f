#pragma once
// Errors of reading stored data: a format error carries an exact message meant for the
// user; a type error names a key whose value has the wrong JSON type.

#include <QString>
#include <stdexcept>

namespace inkfold {

class FormatError : public std::runtime_error
{
public:
    explicit FormatError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

class TypeError : public std::runtime_error
{
public:
    explicit TypeError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

    // "<key>" must be <expected> (got <JSON type name>).
    static TypeError forKey(const char *key, const char *expected, const char *actualType);

private:
    QString _message;
};

} // namespace inkfold
