#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 (a free port) for tests. Each request gets the
// next queued response, else the handler's answer, else a 500 naming the request. Every
// request is recorded. Bodies can be sent whole, in pieces with delays, chunked, without
// a length (closed to end), cut short, stalled, or produced block by block by a generator
// so that very large bodies never sit in memory.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>

class QTcpServer;

namespace inkfold {

class HttpServerConnection;

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest
{
    QByteArray requestLine; // "GET /path HTTP/1.1"
    QByteArray method;
    QByteArray path;        // the request target as sent, query included
    QByteArray version;     // "HTTP/1.1"
    HttpHeaderList headers; // in arrival order, names as sent
    QByteArray body;        // decoded when it came chunked
    int connection = 0;     // index of the connection, in accept order

    // The first header of that name (any case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct ScriptedResponse
{
    enum class Framing {
        ContentLength, // Content-Length of the whole body, pieces sent raw
        Chunked,       // Transfer-Encoding: chunked, one chunk per piece
        CloseDelimited // no length: the connection is closed after the body
    };

    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    HttpHeaderList headers;
    QList<QByteArray> pieces; // the body, in the pieces it is sent in
    Framing framing = Framing::ContentLength;

    std::chrono::milliseconds headerDelay{0}; // before the status line
    std::chrono::milliseconds pieceDelay{0};  // between two pieces (or generated blocks)

    // When set, the body is generatedLength bytes produced by generator(offset, size) in
    // blocks of at most generatorBlock bytes, written as the client reads them.
    std::function<QByteArray(qint64 offset, qint64 size)> generator;
    qint64 generatedLength = 0;
    qint64 generatorBlock = 256 * 1024;

    bool stallBeforeHeaders = false; // send nothing at all, keep the connection open
    int stallAfterPieces = -1;       // after this many pieces send nothing more, stay open
    qint64 closeAfterBodyBytes = -1; // close the connection after this many body bytes
    bool dropConnection = false;     // close the connection without any response
    bool closeConnection = false;    // send "Connection: close" and close after the body

    static ScriptedResponse text(QByteArray body, int status = 200,
                                 QByteArray contentType = "text/plain; charset=utf-8");
    static ScriptedResponse json(QByteArray body, int status = 200);
    // The body in pieces, `delay` apart.
    static ScriptedResponse inPieces(QList<QByteArray> pieces, Framing framing,
                                     std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // A body of `length` bytes from `generator`.
    static ScriptedResponse generated(qint64 length,
                                      std::function<QByteArray(qint64 offset, qint64 size)> generator);
    ScriptedResponse &withHeader(QByteArray name, QByteArray value);

    qint64 bodyLength() const;
};

class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    // Listens at once on 127.0.0.1 and a free port (a failure to listen is fatal).
    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    quint16 port() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Responses for the next requests, in order; they take precedence over the handler.
    void enqueue(ScriptedResponse response);
    void setHandler(Handler handler);

    const QList<RecordedRequest> &requests() const { return _requests; }
    int requestCount() const { return int(_requests.size()); }
    int connectionCount() const { return _acceptedConnections; }
    int openConnectionCount() const;

    // Runs the event loop until `count` requests arrived in total; false at the time limit.
    bool waitForRequests(int count, std::chrono::milliseconds limit = std::chrono::seconds(2));
    // Runs the event loop until every connection is closed; false at the time limit.
    bool waitForNoConnections(std::chrono::milliseconds limit = std::chrono::seconds(2));
    void closeAllConnections();

signals:
    void requestReceived(int index);

private:
    friend class HttpServerConnection;
    ScriptedResponse responseFor(int requestIndex);
    int record(RecordedRequest request);
    void acceptPending();

    QTcpServer *_server = nullptr;
    std::deque<ScriptedResponse> _queue;
    Handler _handler;
    QList<RecordedRequest> _requests;
    QList<QPointer<HttpServerConnection>> _connections;
    int _acceptedConnections = 0;
};

} // namespace inkfold
