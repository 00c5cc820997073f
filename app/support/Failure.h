#pragma once
// The root of the project's own failures. Each failure has one fixed text, given when it is
// made: what a generation, a status, a log line or a test records. what() is that text in
// UTF-8 (or the exact bytes it was made from). Failures of one layer derive from this root
// in that layer; the ones below are shared by every layer.

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace inkfold {

class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &text);
    // Keeps `what` byte for byte as what(); the text is its UTF-8 reading.
    explicit Failure(const std::string &what);
    explicit Failure(const char *what) : Failure(std::string(what)) {}

    // The text a generation, a status or a log line records for this failure.
    const QString &text() const { return _text; }

private:
    QString _text;
};

// A stop asked for by whoever started the work.
class Cancelled : public Failure
{
public:
    Cancelled() : Failure(QStringLiteral("cancelled")) {}
};

// A state or format error: "Bad state: " + message ("empty response", ...).
class StateError : public Failure
{
public:
    explicit StateError(QString message)
        : Failure(QStringLiteral("Bad state: ") + message), message(std::move(message)) {}
    QString message;
};

// An HTTP failure: "HttpException: " + message ("HTTP 500: ...").
class HttpFailure : public Failure
{
public:
    explicit HttpFailure(QString message)
        : Failure(QStringLiteral("HttpException: ") + message), message(std::move(message)) {}
    QString message;
};

// A time limit: "TimeoutException: " + message ("response timed out").
class TimeoutFailure : public Failure
{
public:
    explicit TimeoutFailure(QString message)
        : Failure(QStringLiteral("TimeoutException: ") + message), message(std::move(message)) {}
    QString message;
};

// The text form of any exception: a Failure's text, else what() of a standard exception,
// else "unknown error".
QString failureText(std::exception_ptr error);

} // namespace inkfold
