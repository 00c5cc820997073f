/*
 * A scripted HTTP/1.1 server for tests. TestHttpServer accepts loopback connections and gives each
 * one an HttpServerConnection. The connection parses requests from its buffer, records each
 * through the server, asks responseFor for a response and plays it. Only one response is written
 * at a time per connection, and later pipelined requests wait in the buffer until endResponse
 * resumes parsing. Writing pauses for timers, for a high-water mark of unsent bytes (resumed on
 * bytesWritten), and for stall settings, and it can stop early at a byte cut-off. A generation
 * counter makes timers from an earlier response or a finished connection do nothing.
 */
#include "tests/fakes/TestHttpServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <optional>

namespace inkfold {

namespace {

// Above this many unsent bytes the writer waits for the client to read.
constexpr qint64 kHighWater = 1024 * 1024;

// This is the phrase for the status line when the response sets no reason. Any unlisted code gets
// the generic "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Names compare case-insensitively. The same check serves recorded requests and writeHead's choice
// of which headers to add itself.
bool hasHeaderIn(const HttpHeaderList &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// The first match in arrival order wins, so a repeated header yields its first value. An absent
// header gives the same empty array as an empty value.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    return hasHeaderIn(headers, name);
}

// The body goes out as one piece with ContentLength framing, so writeHead adds the Content-Length.
ScriptedResponse ScriptedResponse::text(QByteArray body, int status, QByteArray contentType)
{
    ScriptedResponse r;
    r.status = status;
    r.headers.append({"Content-Type", std::move(contentType)});
    r.pieces.append(std::move(body));
    return r;
}

ScriptedResponse ScriptedResponse::json(QByteArray body, int status)
{
    return text(std::move(body), status, "application/json");
}

// No Content-Type is set here. With a zero delay, pump writes all pieces in one pass.
ScriptedResponse ScriptedResponse::inPieces(QList<QByteArray> pieces, Framing framing,
                                            std::chrono::milliseconds delay)
{
    ScriptedResponse r;
    r.pieces = std::move(pieces);
    r.framing = framing;
    r.pieceDelay = delay;
    return r;
}

// The pieces stay empty. Once a generator is set, bodyLength and bodyLeft follow generatedLength
// instead.
ScriptedResponse ScriptedResponse::generated(qint64 length,
                                             std::function<QByteArray(qint64, qint64)> generator)
{
    ScriptedResponse r;
    r.generator = std::move(generator);
    r.generatedLength = length;
    return r;
}

// Returns *this so that calls chain onto the factory results. Headers are appended, so a name
// added twice is sent twice.
ScriptedResponse &ScriptedResponse::withHeader(QByteArray name, QByteArray value)
{
    headers.append({std::move(name), std::move(value)});
    return *this;
}

// For pieces the length is the sum of their sizes: "ab" and "cde" give 5. writeHead uses it for
// Content-Length.
qint64 ScriptedResponse::bodyLength() const
{
    if (generator)
        return generatedLength;
    qint64 total = 0;
    for (const auto &p : pieces)
        total += p.size();
    return total;
}

// One accepted connection: reads requests one after another and plays their responses.
class HttpServerConnection : public QObject
{
public:
    // The connection is parented to the server and the socket to the connection. Both therefore go
    // away through finish's deleteLater or with the server.
    HttpServerConnection(TestHttpServer *server, QTcpSocket *socket, int index)
        : QObject(server), _server(server), _socket(socket), _index(index)
    {
        _socket->setParent(this);
        connect(_socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        // pump resumes only when it stopped at the high-water mark. Other writes finishing do not
        // re-enter it.
        connect(_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (_waitingForDrain) {
                _waitingForDrain = false;
                pump();
            }
        });
        connect(_socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        // A remote close can arrive as this error as well as through disconnected. finish ignores
        // the second call.
        connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                finish();
        });
    }

    bool open() const { return !_finished; }

    // abort discards unsent bytes immediately. closeAllConnections uses this, including from the
    // server's destructor.
    void closeNow()
    {
        _socket->abort();
        finish();
    }

private:
    // ---- reading ----
    void onReadable()
    {
        _in += _socket->readAll();
        // While a response is being written, incoming bytes only accumulate. endResponse later
        // calls parseNext for them.
        if (!_responding)
            parseNext();
    }

    void parseNext()
    {
        while (!_responding && !_finished) {
            std::optional<RecordedRequest> request = takeRequest();
            if (!request)
                return;
            request->connection = _index;
            // The connection closes after the response when the client sends "Connection: close".
            // HTTP/1.0 requests also close it unless they ask for keep-alive.
            _closeRequested = request->header("Connection").toLower().contains("close")
                              || (request->version == "HTTP/1.0"
                                  && !request->header("Connection").toLower().contains("keep-alive"));
            const int number = _server->record(std::move(*request));
            // responseFor may run the test's handler, which can run any code. If this connection
            // is destroyed meanwhile, the QPointer turns null and the loop stops before touching
            // members.
            QPointer<HttpServerConnection> alive(this);
            ScriptedResponse response = _server->responseFor(number);
            if (!alive)
                return;
            startResponse(std::move(response));
        }
    }

    std::optional<RecordedRequest> takeRequest()
    {
        // Nothing is parsed until the whole head has arrived. Returning nullopt leaves _in
        // untouched, so the next readyRead retries from the start.
        const int headEnd = _in.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        RecordedRequest request;
        // Lines are split on LF and trimmed, which also drops the CR of each CRLF. Header lines
        // with no colon, or with a colon first, are skipped.
        const QList<QByteArray> lines = _in.left(headEnd).split('\n');
        request.requestLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = request.requestLine.split(' ');
        request.method = parts.value(0);
        request.path = parts.value(1);
        request.version = parts.value(2);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        qsizetype consumed = headEnd + 4;
        // Each chunk is a hex size (extensions after ';' ignored), CRLF, the data and CRLF, until
        // a zero size. "3\r\nabc\r\n0\r\n\r\n" gives the body "abc". Any part not yet received
        // returns nullopt without consuming anything.
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            qsizetype pos = consumed;
            QByteArray body;
            for (;;) {
                const qsizetype lineEnd = _in.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    return std::nullopt;
                bool ok = false;
                qint64 size = _in.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok)
                    size = 0; // a malformed size ends the body
                pos = lineEnd + 2;
                if (size == 0) {
                    // Only the first CRLF after the zero-size line is skipped. That ends the
                    // message when the client sends no trailers.
                    const qsizetype trailerEnd = _in.indexOf("\r\n", pos);
                    if (trailerEnd < 0)
                        return std::nullopt;
                    pos = trailerEnd + 2;
                    break;
                }
                if (_in.size() < pos + size + 2)
                    return std::nullopt;
                body += _in.mid(pos, size);
                pos += size + 2;
            }
            request.body = body;
            consumed = pos;
        } else {
            // A missing or unparsable Content-Length reads as 0, which gives an empty body.
            const qint64 length = request.header("Content-Length").toLongLong();
            if (_in.size() < consumed + length)
                return std::nullopt;
            request.body = _in.mid(consumed, length);
            consumed += length;
        }
        // Only this request's bytes are removed, so a following pipelined request stays buffered.
        _in.remove(0, consumed);
        return request;
    }

    // ---- writing ----
    void startResponse(ScriptedResponse response)
    {
        // All per-response counters are reset. Bumping _generation makes timers still pending from
        // the previous response do nothing.
        _responding = true;
        _response = std::move(response);
        _nextPiece = 0;
        _generatedOffset = 0;
        _bodySent = 0;
        _piecesSent = 0;
        ++_generation;
        // A dropped connection is closed with nothing written. A stall before the headers never
        // schedules writeHead, so the connection stays silent but open.
        if (_response.dropConnection) {
            closeAfterFlush();
            return;
        }
        if (_response.stallBeforeHeaders)
            return;
        later(_response.headerDelay, [this] {
            writeHead();
            pump();
        });
    }

    // Delays of zero or less run the step at once. Otherwise _waitingForTimer is set so that pump
    // stops until the timer fires.
    void later(std::chrono::milliseconds delay, std::function<void()> step)
    {
        if (delay.count() <= 0) {
            step();
            return;
        }
        _waitingForTimer = true;
        const int generation = _generation;
        QTimer::singleShot(delay, this, [this, generation, step = std::move(step)] {
            if (generation != _generation || _finished)
                return;
            _waitingForTimer = false;
            step();
        });
    }

    // A CloseDelimited body is ended only by the close, so such responses always close.
    bool closesAfter() const
    {
        return _closeRequested || _response.closeConnection
               || _response.framing == ScriptedResponse::Framing::CloseDelimited;
    }

    void writeHead()
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(_response.status) + ' '
                          + (_response.reason.isEmpty() ? reasonPhrase(_response.status) : _response.reason)
                          + "\r\n";
        for (const auto &h : _response.headers)
            head += h.first + ": " + h.second + "\r\n";
        // A Content-Length header supplied by the script suppresses the computed one. The same
        // holds for Connection further below.
        if (_response.framing == ScriptedResponse::Framing::ContentLength
            && !hasHeaderIn(_response.headers, "Content-Length"))
            head += "Content-Length: " + QByteArray::number(_response.bodyLength()) + "\r\n";
        if (_response.framing == ScriptedResponse::Framing::Chunked)
            head += "Transfer-Encoding: chunked\r\n";
        if (closesAfter() && !hasHeaderIn(_response.headers, "Connection"))
            head += "Connection: close\r\n";
        head += "\r\n";
        _socket->write(head);
    }

    bool bodyLeft() const
    {
        if (_response.generator)
            return _generatedOffset < _response.generatedLength;
        return _nextPiece < _response.pieces.size();
    }

    // Blocks are at most generatorBlock bytes. With the default 262144 and a generatedLength of
    // 600000, the blocks are 262144, 262144 and 75712.
    QByteArray takePiece()
    {
        if (_response.generator) {
            const qint64 size = std::min(_response.generatorBlock, _response.generatedLength - _generatedOffset);
            QByteArray block = _response.generator(_generatedOffset, size);
            _generatedOffset += size;
            return block;
        }
        return _response.pieces[_nextPiece++];
    }

    // Writes body pieces until the socket buffer is full, a delay or a stall intervenes,
    // or the body is complete.
    void pump()
    {
        while (_responding && !_finished && !_waitingForTimer) {
            // The stall check comes before bodyLeft, so a stalled response never reaches
            // endResponse. For chunked framing, the terminating chunk is then never sent. A value
            // of 0 stalls right after the headers.
            if (_response.stallAfterPieces >= 0 && _piecesSent >= _response.stallAfterPieces)
                return; // stalled: nothing more, the connection stays open
            if (!bodyLeft()) {
                endResponse();
                return;
            }
            // Past 1 MiB of unsent bytes, writing waits for bytesWritten. A generated body is
            // therefore produced only as fast as the client reads it.
            if (_socket->bytesToWrite() > kHighWater) {
                _waitingForDrain = true;
                return;
            }
            QByteArray piece = takePiece();
            bool cut = false;
            // With closeAfterBodyBytes 10 and two 6-byte pieces, the first goes out whole. The
            // second is cut to 4 bytes and the connection then closes. Reaching the limit exactly
            // also closes.
            if (_response.closeAfterBodyBytes >= 0
                && _bodySent + piece.size() >= _response.closeAfterBodyBytes) {
                piece.truncate(_response.closeAfterBodyBytes - _bodySent);
                cut = true;
            }
            _bodySent += piece.size();
            ++_piecesSent;
            // An empty piece writes nothing in chunked mode, because a zero-size chunk would mark
            // the end of the body.
            if (_response.framing == ScriptedResponse::Framing::Chunked && !piece.isEmpty())
                _socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                _socket->write(piece);
            if (cut) {
                closeAfterFlush();
                return;
            }
            // The delay applies only between pieces, never after the last. endResponse therefore
            // follows at once on the next pass.
            if (bodyLeft() && _response.pieceDelay.count() > 0) {
                later(_response.pieceDelay, [this] { pump(); });
                return;
            }
        }
    }

    void endResponse()
    {
        // This is the zero-size chunk that ends a chunked body, with no trailers.
        if (_response.framing == ScriptedResponse::Framing::Chunked)
            _socket->write("0\r\n\r\n");
        if (closesAfter()) {
            closeAfterFlush();
            return;
        }
        // On keep-alive the response is cleared, and any request already buffered is handled next.
        _responding = false;
        _response = ScriptedResponse();
        parseNext();
    }

    void closeAfterFlush()
    {
        _responding = false;
        _socket->disconnectFromHost(); // sends what is buffered, then closes
    }

    void finish()
    {
        // Both disconnected and errorOccurred can call finish, so later calls do nothing. Bumping
        // _generation cancels pending timers, and deleteLater defers destruction past the current
        // signal handler.
        if (_finished)
            return;
        _finished = true;
        ++_generation;
        deleteLater();
    }

    TestHttpServer *_server;
    QTcpSocket *_socket;
    int _index;
    QByteArray _in;
    ScriptedResponse _response;
    bool _responding = false;
    bool _closeRequested = false;
    bool _waitingForDrain = false;
    bool _waitingForTimer = false;
    bool _finished = false;
    int _generation = 0;
    qsizetype _nextPiece = 0;
    int _piecesSent = 0;
    qint64 _generatedOffset = 0;
    qint64 _bodySent = 0;
};

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent), _server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port, which port() reads back.
    if (!_server->listen(QHostAddress::LocalHost, 0)) {
        qFatal("TestHttpServer: cannot listen: %s", qPrintable(_server->errorString()));
    }
    connect(_server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
}

TestHttpServer::~TestHttpServer()
{
    closeAllConnections();
}

quint16 TestHttpServer::port() const
{
    return _server->serverPort();
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void TestHttpServer::enqueue(ScriptedResponse response)
{
    _queue.push_back(std::move(response));
}

void TestHttpServer::setHandler(Handler handler)
{
    _handler = std::move(handler);
}

// Connections already deleted show as null QPointers and are skipped. Finished ones not yet
// deleted report open() as false.
int TestHttpServer::openConnectionCount() const
{
    int count = 0;
    for (const auto &connection : _connections)
        if (connection && connection->open())
            ++count;
    return count;
}

bool TestHttpServer::waitForRequests(int count, std::chrono::milliseconds limit)
{
    // This counts every request since construction, not only those arriving after the call.
    if (requestCount() >= count)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop quits either when the count is reached or at the time limit. The final check tells
    // which happened.
    connect(this, &TestHttpServer::requestReceived, &loop, [&] {
        if (requestCount() >= count)
            loop.quit();
    });
    timer.start(limit);
    loop.exec();
    return requestCount() >= count;
}

bool TestHttpServer::waitForNoConnections(std::chrono::milliseconds limit)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(limit);
    // No signal reports a connection closing, so the loop polls every 5 ms in a nested event loop.
    // The nested loops also let the limit timer fire and become inactive.
    while (openConnectionCount() > 0 && timer.isActive()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return openConnectionCount() == 0;
}

void TestHttpServer::closeAllConnections()
{
    // The loop iterates a copy of the list. Null pointers of connections already deleted are
    // skipped.
    const auto connections = _connections;
    for (const auto &connection : connections)
        if (connection)
            connection->closeNow();
}

ScriptedResponse TestHttpServer::responseFor(int requestIndex)
{
    // Queued responses are taken one per request, in arrival order across all connections. The
    // handler answers only once the queue is empty, and then for every request.
    if (!_queue.empty()) {
        ScriptedResponse next = std::move(_queue.front());
        _queue.pop_front();
        return next;
    }
    if (_handler)
        return _handler(_requests[requestIndex]);
    // For example, the body is "no scripted response for GET /x HTTP/1.1" with status 500.
    return ScriptedResponse::text("no scripted response for " + _requests[requestIndex].requestLine, 500);
}

int TestHttpServer::record(RecordedRequest request)
{
    _requests.append(std::move(request));
    // The index is the request's position in requests(). requestReceived is emitted before
    // responseFor is called, so waiters see the request before any response is chosen.
    const int index = int(_requests.size()) - 1;
    emit requestReceived(index);
    return index;
}

void TestHttpServer::acceptPending()
{
    // Connection indexes count accepted connections from 0 and are never reused. The list keeps a
    // QPointer for every accepted connection, closed ones included.
    while (QTcpSocket *socket = _server->nextPendingConnection())
        _connections.append(new HttpServerConnection(this, socket, _acceptedConnections++));
}

} // namespace inkfold
