#pragma once
// One HTTP request and its answer: the one way the program talks HTTP. Every exchange gets
// the same rules:
// - loopback hosts (127.0.0.0/8, ::1, "localhost") go direct, never through a proxy;
// - a redirect is an answer like any other unless the request asks to follow it; followed
//   redirects keep the request's headers (a Range among them) and never go from https to http;
// - one timer serves every time limit of the exchange; reaching a limit aborts the exchange
//   and its waits throw TimeoutFailure with that limit's message;
// - a cancellation aborts it and its waits throw Cancelled;
// - an exchange that never got an answer, or whose connection broke, throws TransportFailure
//   ("HttpException: connection failed: " + the network layer's description);
// - a body is read in pieces as they arrive, or whole up to a limit.
// Waits resume on a later turn of the event loop, never inside the reply's own signals.
// The exchange lives in the frame of the coroutine that uses it; destroying it aborts what
// still runs, and nothing of it fires afterwards.

#include "app/support/Cancellation.h"
#include "app/support/http/HttpClient.h"
#include "app/support/http/ReplyPump.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace inkfold {

struct HttpRequest
{
    QUrl url = {};
    QByteArray method = "GET";
    QByteArray body = {}; // sent with any method but GET
    QList<std::pair<QByteArray, QByteArray>> headers = {};
    // Follow redirects (at most maxRedirects), never from https to http.
    bool followRedirects = false;
    int maxRedirects = 10;
    // Bytes Qt reads ahead of the caller; 0: no bound.
    qint64 readBufferSize = 0;
};

class HttpExchange
{
public:
    enum class Limit {
        whole,     // the whole exchange
        untilSent, // until the request has been sent (connecting included); clears itself then
        untilHead, // until the answer's head; clears itself then
        silence,   // the caller moves it on whenever something arrives
    };

    // Sends the request at once; nothing is sent when the cancellation has already fired.
    explicit HttpExchange(HttpRequest request, CancellationPtr cancellation = nullptr);
    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // Sets the limit to end `duration` from now, moving it when it was set.
    void setLimit(Limit limit, std::chrono::milliseconds duration, QString timeoutMessage);
    void clearLimit(Limit limit);

    // The answer's status once its head is there (after the redirects that are followed).
    QCoro::Task<int> head();
    // True once body bytes are available; false at the end of the body.
    QCoro::Task<bool> bodyAvailable();
    // Body bytes available now.
    qint64 available() const;
    // Appends the available body bytes, at most `max` (-1: all), to `into`; returns how many.
    qint64 readAvailable(QByteArray &into, qint64 max = -1);
    // The body until it ends or `limit` bytes are read; the rest is not read (the exchange is
    // then closed).
    QCoro::Task<QByteArray> readBody(qint64 limit);

    // A header of the answer as Qt gives it (repeated headers joined by ", ").
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // True when a limit ended the exchange.
    bool timedOut() const { return _timedOut.has_value(); }
    // Ends the exchange now; waits then throw TransportFailure.
    void abort();
    // The reply, for what the exchange does not cover; null when nothing was sent.
    QNetworkReply *reply() const { return _reply; }

private:
    struct Deadline
    {
        qint64 atMs;
        QString message;
    };

    void armTimer();
    void onTimer();
    // Throws what ended the exchange when a limit or the cancellation did.
    void throwIfStopped() const;

    std::unique_ptr<QNetworkAccessManager> _manager;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<ReplyPump> _pump;
    bool _followRedirects = false;
    CancellationPtr _cancellation;
    Cancellation::ListenerHandle _listener = 0;
    bool _cancelled = false;
    std::optional<QString> _timedOut;
    QElapsedTimer _clock;
    QTimer _timer;
    std::array<std::optional<Deadline>, 4> _deadlines;
};

} // namespace inkfold
