#pragma once
// Failures that cross engines, the pipeline and the session. Each has one fixed
// text form; generations carry that text, never the exception.

#include <QString>
#include <exception>
#include <string>

namespace inkfold {

class Failure : public std::exception
{
public:
    // The text a Generation records for this failure.
    virtual QString text() const = 0;
    const char *what() const noexcept override;

private:
    mutable std::string _what;
};

class Cancelled : public Failure
{
public:
    QString text() const override { return QStringLiteral("cancelled"); }
};

class ContextTooLong : public Failure
{
public:
    QString text() const override { return QStringLiteral("too_long"); }
    static const ContextTooLong &instance();
};

class EngineRefused : public Failure
{
public:
    explicit EngineRefused(QString reason) : reason(std::move(reason)) {}
    QString text() const override { return QStringLiteral("refused: ") + reason; }
    QString reason;
};

class BoundaryFailure : public Failure
{
public:
    explicit BoundaryFailure(QString message) : message(std::move(message)) {}
    QString text() const override { return message; }
    QString message;
};

// A state or format error: "Bad state: " + message ("empty response", ...).
class StateError : public Failure
{
public:
    explicit StateError(QString message) : message(std::move(message)) {}
    QString text() const override { return QStringLiteral("Bad state: ") + message; }
    QString message;
};

// An HTTP failure: "HttpException: " + message ("HTTP 500: ...").
class HttpFailure : public Failure
{
public:
    explicit HttpFailure(QString message) : message(std::move(message)) {}
    QString text() const override { return QStringLiteral("HttpException: ") + message; }
    QString message;
};

// A time limit: "TimeoutException: " + message ("response timed out").
class TimeoutFailure : public Failure
{
public:
    explicit TimeoutFailure(QString message) : message(std::move(message)) {}
    QString text() const override { return QStringLiteral("TimeoutException: ") + message; }
    QString message;
};

// The text form of any exception: a Failure's text, else what() of a standard exception,
// else "unknown error".
QString failureText(std::exception_ptr error);

} // namespace inkfold
