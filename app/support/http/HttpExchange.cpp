/*
 * Drives one QNetworkReply from coroutines. The constructor sends the request and hooks the
 * cancellation. A ReplyPump wakes the waiting coroutine on each reply signal, and head,
 * bodyAvailable and readBody re-check the reply's state on each pass before waiting again. Every
 * time limit shares one single-shot timer, armed for the earliest deadline on a monotonic clock.
 * When a limit is reached, its message is recorded and the reply is aborted, and the next check
 * throws it. The destructor disconnects and aborts before releasing the pump and then the manager.
 */
#include "app/support/http/HttpExchange.h"

#include <QNetworkRequest>

#include <algorithm>
#include <limits>

namespace inkfold {

namespace {

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Maps a Limit to its index in _deadlines; the four enumerators take slots 0 to 3.
std::size_t slot(HttpExchange::Limit limit)
{
    return std::size_t(limit);
}

} // namespace

HttpExchange::HttpExchange(HttpRequest request, CancellationPtr cancellation)
    : _followRedirects(request.followRedirects), _cancellation(std::move(cancellation))
{
    // Deadlines are stored as offsets from this start, measured in milliseconds.
    _clock.start();
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, [this] { onTimer(); });
    // A cancellation that fired before construction leaves _manager and _reply null, so nothing is
    // sent, and the first throwIfStopped in a wait throws Cancelled.
    if (_cancellation && _cancellation->cancelled()) {
        _cancelled = true;
        return;
    }

    _manager = httpClientFor(request.url);
    QNetworkRequest outgoing(request.url);
    if (request.followRedirects) {
        // This policy follows https to https and http to either, but refuses https to http.
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        outgoing.setMaximumRedirectsAllowed(request.maxRedirects);
    } else {
        // Qt follows redirects by default, and forwards the Authorization header with them.
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    // setRawHeader replaces an earlier value, so a name given twice keeps its last value.
    for (const auto &[name, value] : std::as_const(request.headers))
        outgoing.setRawHeader(name, value);
    if (request.method == "GET")
        _reply = _manager->get(outgoing);
    else if (request.method == "POST")
        _reply = _manager->post(outgoing, request.body);
    else
        _reply = _manager->sendCustomRequest(outgoing, request.method, request.body);
    // With 0, Qt's default, unbounded read-ahead is kept.
    if (request.readBufferSize > 0)
        _reply->setReadBufferSize(request.readBufferSize);
    _pump = std::make_unique<ReplyPump>(_reply);
    // The pump is the connection's context, so this hook dies with the pump.
    QObject::connect(_reply, &QNetworkReply::requestSent, _pump.get(), [this] { clearLimit(Limit::untilSent); });
    if (_cancellation) {
        // The hook only sets the flag and aborts the reply. The waiter sees the flag once the
        // abort's news resumes it.
        _listener = _cancellation->onCancel([this] {
            _cancelled = true;
            if (_reply && _reply->isRunning())
                _reply->abort();
        });
    }
}

HttpExchange::~HttpExchange()
{
    _timer.stop();
    if (_cancellation && _listener)
        _cancellation->removeListener(_listener);
    if (_reply) {
        // abort() reports the end synchronously; the pump's wake-up dies with the pump.
        QObject::disconnect(_reply, &QNetworkReply::requestSent, nullptr, nullptr);
        if (_reply->isRunning())
            _reply->abort();
    }
    // The pump goes first, taking any queued resume with it, and then the manager goes.
    _pump.reset();
    _manager.reset(); // and with it the reply
}

void HttpExchange::setLimit(Limit limit, std::chrono::milliseconds duration, QString timeoutMessage)
{
    // For a call at elapsed 1000 ms with 30 s, atMs is 31000. Setting the same limit again
    // overwrites its slot.
    _deadlines[slot(limit)] = Deadline{_clock.elapsed() + duration.count(), std::move(timeoutMessage)};
    armTimer();
}

void HttpExchange::clearLimit(Limit limit)
{
    _deadlines[slot(limit)].reset();
    armTimer();
}

void HttpExchange::armTimer()
{
    std::optional<qint64> earliest;
    for (const auto &deadline : _deadlines)
        if (deadline && (!earliest || deadline->atMs < *earliest))
            earliest = deadline->atMs;
    // With no deadline left, or once the exchange has stopped or never sent anything, the timer
    // stays off.
    if (!earliest || _timedOut || _cancelled || !_reply) {
        _timer.stop();
        return;
    }
    // For earliest 31000 and elapsed 30990, the timer fires in 10 ms. A deadline already past
    // gives 0, and the clamp keeps huge durations within int.
    _timer.start(int(std::clamp<qint64>(*earliest - _clock.elapsed(), 0, std::numeric_limits<int>::max())));
}

void HttpExchange::onTimer()
{
    const qint64 now = _clock.elapsed();
    const Deadline *reached = nullptr;
    for (const auto &deadline : _deadlines)
        if (deadline && deadline->atMs <= now && (!reached || deadline->atMs < reached->atMs))
            reached = &*deadline;
    if (!reached) {
        armTimer(); // a coarse timer woke early
        return;
    }
    // A limit bounds the wait for the network; an answer that is all there has none left.
    if (!_reply || !_reply->isRunning())
        return;
    // The message is recorded before the abort, so the woken waiter throws TimeoutFailure from
    // throwIfStopped instead of reading a transport failure.
    _timedOut = reached->message;
    if (_reply && _reply->isRunning())
        _reply->abort();
}

void HttpExchange::throwIfStopped() const
{
    if (_cancelled)
        throw Cancelled();
    if (_timedOut)
        throw TimeoutFailure(*_timedOut);
}

QCoro::Task<int> HttpExchange::head()
{
    for (;;) {
        throwIfStopped();
        // The status attribute becomes valid only once a head has arrived.
        if (const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); status.isValid()) {
            const int code = status.toInt();
            // The head of a redirect that Qt follows is not the answer.
            if (!(_followRedirects && isRedirectStatus(code) && _reply->isRunning())) {
                clearLimit(Limit::untilSent);
                clearLimit(Limit::untilHead);
                co_return code;
            }
        }
        // A reply that finished with no status never got an answer.
        if (_reply->isFinished())
            throw transportFailure(*_reply);
        // Returns at once when news arrived since the last wait; otherwise it suspends until the
        // pump resumes it.
        co_await _pump->news();
    }
}

QCoro::Task<bool> HttpExchange::bodyAvailable()
{
    for (;;) {
        throwIfStopped();
        if (_reply->bytesAvailable() > 0)
            co_return true;
        if (_reply->isFinished()) {
            // Errors that Qt derives from a status only mean the body has ended, so they return
            // false rather than throw.
            if (isTransportError(_reply->error()))
                throw transportFailure(*_reply);
            co_return false;
        }
        co_await _pump->news();
    }
}

qint64 HttpExchange::available() const
{
    return _reply ? _reply->bytesAvailable() : 0;
}

qint64 HttpExchange::readAvailable(QByteArray &into, qint64 max)
{
    // With 500 bytes available and max 200, 200 are read; with max -1, all 500 are read.
    const qint64 wanted = max < 0 ? available() : std::min(available(), max);
    if (wanted <= 0)
        return 0;
    // Read straight into the caller's bytes: a fresh array per chunk costs an mmap and page
    // faults for every large chunk.
    const qsizetype held = into.size();
    into.resize(held + qsizetype(wanted));
    // A read of -1 is taken as 0, so the resize below drops the room reserved for it.
    const qint64 read = std::max<qint64>(_reply->read(into.data() + held, wanted), 0);
    into.resize(held + qsizetype(read));
    return read;
}

QCoro::Task<QByteArray> HttpExchange::readBody(qint64 limit)
{
    QByteArray body;
    // Each pass reads at most the room left, so the body never exceeds limit.
    while (body.size() < limit && co_await bodyAvailable())
        readAvailable(body, limit - body.size());
    // Reaching the limit aborts the reply so the rest is not fetched; a body exactly limit bytes
    // long is aborted too.
    if (body.size() >= limit)
        abort();
    co_return body;
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    return _reply ? _reply->rawHeader(name) : QByteArray();
}

bool HttpExchange::hasHeader(const QByteArray &name) const
{
    return _reply && _reply->hasRawHeader(name);
}

void HttpExchange::abort()
{
    if (_reply && _reply->isRunning())
        _reply->abort();
}

} // namespace inkfold
