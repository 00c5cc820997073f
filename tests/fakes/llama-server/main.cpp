// Stand-in llama-server for tests. It takes the real command line, listens where
// --host/--port say, and behaves as the FAKE_LLAMA_* environment variables choose:
//   FAKE_LLAMA_READY_MS       healthy after this delay (default 0)
//   FAKE_LLAMA_NEVER_READY    "1": /health answers 503 forever
//   FAKE_LLAMA_EXIT_AFTER_MS  exit after this delay with FAKE_LLAMA_EXIT_CODE (default 1)
//   FAKE_LLAMA_MAX_NGL        with -ngl above it, write an error and exit 1 after
//                             FAKE_LLAMA_NGL_FAIL_MS (default 0)
//   FAKE_LLAMA_IGNORE_SIGTERM "1": SIGTERM is ignored
//   FAKE_LLAMA_STREAM         body of /v1/chat/completions; events split on blank lines
//   FAKE_LLAMA_STREAM_DELAY_MS pause between events (default 0)
//   FAKE_LLAMA_RECORD         file that gets one JSON line per start (args, env, open
//                             descriptors) and per request
// With LLAMA_API_KEY set, /props and /v1/chat/completions need it as bearer key;
// without it they answer anyone, as a server started without a key does.
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <unistd.h>

namespace {

// Returns the variable as an integer, or the fallback when it is unset or not a plain integer; ok
// tells a real 0 from a failed parse. For example FAKE_LLAMA_EXIT_AFTER_MS unset gives -1, which
// main reads as no forced exit, while "0" exits on the first turn of the event loop.
int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

// Reopens the file in append mode for every line, so lines from successive starts and requests
// accumulate in order; with the variable unset or the open failing, the line is dropped without
// notice.
void appendRecord(const QJsonObject &line)
{
    const QString path = qEnvironmentVariable("FAKE_LLAMA_RECORD");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::Append)) {
        f.write(QJsonDocument(line).toJson(QJsonDocument::Compact));
        f.write("\n");
    }
}

// Descriptors above stderr that this process was born with, and what they point at.
QJsonArray inheritedDescriptors()
{
    QJsonArray out;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return out;
    // The listing holds a descriptor of its own, skipped so it isn't reported as inherited; "."
    // and ".." fail the integer parse and are skipped too.
    const int own = dirfd(dir);
    while (dirent *e = readdir(dir)) {
        bool ok = false;
        const int fd = QByteArray(e->d_name).toInt(&ok);
        if (!ok || fd <= 2 || fd == own)
            continue;
        char target[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        // readlink writes no terminator, so n bounds the string; a failed read (-1) records an
        // empty target instead of dropping the descriptor.
        const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
        out.append(QJsonObject{{"fd", fd}, {"target", n > 0 ? QString::fromUtf8(target, n) : QString()}});
    }
    closedir(dir);
    return out;
}

// Three chunks and the closing [DONE], each event ended by a blank line; used only while
// FAKE_LLAMA_STREAM is unset, since a set but empty variable replaces it.
const char kDefaultStream[] =
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"Hello\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\" world\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
    "data: [DONE]\n\n";

// Serves one request per connection: bytes are buffered per socket until headers and body are
// complete, the request is routed, and the reply closes the connection. Readiness is one flag, set
// by becomeReady.
class FakeServer : public QObject
{
public:
    // The key and the never-ready switch are read once here, so later changes to the environment
    // have no effect.
    FakeServer(QStringList args, QObject *parent = nullptr) : QObject(parent), _args(std::move(args))
    {
        _key = qgetenv("LLAMA_API_KEY");
        _neverReady = qgetenv("FAKE_LLAMA_NEVER_READY") == "1";
        connect(&_server, &QTcpServer::newConnection, this, &FakeServer::accept);
    }

    // A port that doesn't parse becomes 0, and QTcpServer then picks any free port; a bind failure
    // returns false and main exits 1.
    bool listen()
    {
        const QString host = argValue("--host", QStringLiteral("127.0.0.1"));
        const int port = argValue("--port", QStringLiteral("8080")).toInt();
        if (!_server.listen(QHostAddress(host), quint16(port))) {
            fprintf(stderr, "error: couldn't bind HTTP server socket, hostname: %s, port: %d\n",
                    qPrintable(host), port);
            return false;
        }
        fprintf(stderr, "main: server is listening on http://%s:%d - starting the main loop\n",
                qPrintable(host), port);
        return true;
    }

    // With never-ready set, _ready stays false, so /health, /props and completions answer 503 for
    // the life of the process. The flush makes the idle line reach a reading pipe at once instead
    // of waiting in the buffer.
    void becomeReady()
    {
        if (_neverReady)
            return;
        _ready = true;
        fprintf(stdout, "srv  update_slots: all slots are idle\n");
        fflush(stdout);
    }

    // Takes the first occurrence of the flag and the argument after it; a missing flag, or one
    // that ends the list, gives the fallback. For example "--port 9000" gives "9000", while a
    // trailing "--port" gives "8080".
    QString argValue(const QString &name, const QString &fallback) const
    {
        const qsizetype i = _args.indexOf(name);
        return i >= 0 && i + 1 < _args.size() ? _args.at(i + 1) : fallback;
    }

private:
    struct Request {
        QByteArray method, path, authorization, body;
    };

    // One newConnection signal can stand for several waiting sockets, so all are drained. Each
    // socket deletes itself once disconnected, which follows the disconnectFromHost in reply or at
    // the end of a stream.
    void accept()
    {
        while (QTcpSocket *s = _server.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        }
    }

    void onData(QTcpSocket *s)
    {
        QByteArray &buf = _buffers[s];
        buf += s->readAll();
        // end is the offset of the blank line after the headers; the body starts four bytes later.
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        // Lines split on '\n' only; trimmed drops the trailing '\r', and header names are
        // lowercased so their case doesn't matter.
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "authorization")
                r.authorization = value;
        }
        // A missing Content-Length means an empty body. With headers ending at offset 100 and
        // Content-Length 20, the request is complete once 124 bytes are buffered; until then each
        // readyRead appends and parses again.
        if (buf.size() < end + 4 + length)
            return;
        r.body = buf.mid(end + 4, length);
        _buffers.remove(s);
        // From here on, further bytes on the connection are ignored, so a second request on the
        // same socket gets no answer.
        disconnect(s, &QTcpSocket::readyRead, this, nullptr);
        handle(s, r);
    }

    // An empty key lets every request through; otherwise the header must be exactly "Bearer "
    // followed by the key, case included.
    bool authorized(const Request &r) const
    {
        return _key.isEmpty() || r.authorization == "Bearer " + _key;
    }

    // Statuses outside the table get the reason "Status". disconnectFromHost closes only after the
    // queued reply is written.
    static void reply(QTcpSocket *s, int status, const QByteArray &body)
    {
        static const QHash<int, QByteArray> reasons{
            {200, "OK"}, {401, "Unauthorized"}, {404, "Not Found"}, {503, "Service Unavailable"}};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reasons.value(status, "Status") +
                          "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        s->write(head + body);
        s->disconnectFromHost();
    }

    void handle(QTcpSocket *s, const Request &r)
    {
        // The query string is dropped before recording and routing, so /health?x=1 is served as
        // /health.
        const QByteArray path = r.path.split('?').value(0);
        // Every request is recorded before routing, including those answered 401, 503 or 404.
        appendRecord(QJsonObject{{"event", "request"},
                                 {"method", QString::fromUtf8(r.method)},
                                 {"path", QString::fromUtf8(path)},
                                 {"authorization", QString::fromUtf8(r.authorization)},
                                 {"body", QString::fromUtf8(r.body)}});
        if (path == "/health") {
            if (_ready)
                reply(s, 200, R"({"status":"ok"})");
            else
                reply(s, 503, R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})");
        } else if (path == "/props" || path == "/v1/chat/completions") {
            // The key is checked before readiness, so a wrong key gets 401 even while loading;
            // /health needs no key.
            if (!authorized(r)) {
                reply(s, 401, R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})");
            } else if (!_ready) {
                reply(s, 503, R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})");
            } else if (path == "/props") {
                reply(s, 200, R"({"default_generation_settings":{"n_ctx":4096},"total_slots":1})");
            } else {
                stream(s);
            }
        } else {
            reply(s, 404, R"({"error":{"code":404,"message":"File Not Found","type":"not_found_error"}})");
        }
    }

    // The stream carries no Content-Length; closing the connection ends it. Each piece of the
    // split gets its newline back, so a blank line becomes a lone "\n" element, which sendEvents
    // treats as the end of an event.
    void stream(QTcpSocket *s)
    {
        QByteArray body = qEnvironmentVariableIsSet("FAKE_LLAMA_STREAM") ? qgetenv("FAKE_LLAMA_STREAM")
                                                                          : QByteArray(kDefaultStream);
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        QList<QByteArray> events;
        for (const QByteArray &e : body.split('\n'))
            events.append(e + "\n");
        const int delay = envInt("FAKE_LLAMA_STREAM_DELAY_MS", 0);
        // QPointer turns null once the socket is deleted after the client disconnects, which stops
        // a paused stream.
        sendEvents(QPointer<QTcpSocket>(s), events, delay);
    }

    // Sends line by line; a pause follows each blank line (the end of an event).
    void sendEvents(QPointer<QTcpSocket> s, QList<QByteArray> lines, int delay)
    {
        // A pause is scheduled only after a blank line with more lines to come, and the remaining
        // lines are copied into the timer's lambda. With delay 0 everything is written in this
        // call and the socket is closed at once.
        while (s && !lines.isEmpty()) {
            const QByteArray line = lines.takeFirst();
            s->write(line);
            if (line == "\n" && delay > 0 && !lines.isEmpty()) {
                s->flush();
                QTimer::singleShot(delay, this, [this, s, lines, delay] { sendEvents(s, lines, delay); });
                return;
            }
        }
        if (s)
            s->disconnectFromHost();
    }

    QStringList _args;
    QByteArray _key;
    bool _neverReady = false;
    // False until becomeReady; it gates /health, /props and completions.
    bool _ready = false;
    QTcpServer _server;
    // Partial request bytes per socket, kept until that socket's request is complete.
    QHash<QTcpSocket *, QByteArray> _buffers;
};

} // namespace

int main(int argc, char **argv)
{
    // Before Qt opens anything of its own: what did the parent leave open?
    const QJsonArray descriptors = inheritedDescriptors();
    if (qgetenv("FAKE_LLAMA_IGNORE_SIGTERM") == "1")
        std::signal(SIGTERM, SIG_IGN);

    QCoreApplication app(argc, argv);
    // The program name is dropped, so the recorded args and argValue see only the arguments after
    // it.
    QStringList args = app.arguments();
    args.removeFirst();

    QJsonObject env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys())
        env.insert(name, system.value(name));
    appendRecord(QJsonObject{{"event", "start"},
                             {"pid", qint64(getpid())},
                             {"args", QJsonArray::fromStringList(args)},
                             {"env", env},
                             {"fds", descriptors}});

    FakeServer server(args);
    // A bind failure ends the process before any timer is armed.
    if (!server.listen())
        return 1;

    // This timer is armed whatever the readiness, so the process can die while loading or after
    // it. _exit skips destructors and stdio cleanup, hence the explicit flushes.
    const int exitAfter = envInt("FAKE_LLAMA_EXIT_AFTER_MS", -1);
    if (exitAfter >= 0) {
        const int code = envInt("FAKE_LLAMA_EXIT_CODE", 1);
        QTimer::singleShot(exitAfter, &app, [code] {
            fflush(stdout);
            fflush(stderr);
            _exit(code);
        });
    }

    const int maxNgl = envInt("FAKE_LLAMA_MAX_NGL", -1);
    const int ngl = server.argValue("-ngl", QStringLiteral("0")).toInt();
    // When -ngl exceeds the maximum, the readiness timer is never armed, so /health answers 503
    // until the failure timer ends the process. For example -ngl 99 with FAKE_LLAMA_MAX_NGL 32
    // prints the allocation error and exits 1; an absent -ngl reads as 0 and never fails.
    if (maxNgl >= 0 && ngl > maxNgl) {
        QTimer::singleShot(envInt("FAKE_LLAMA_NGL_FAIL_MS", 0), &app, [ngl] {
            fprintf(stderr, "ggml_backend: failed to allocate buffer for %d GPU layers\n", ngl);
            fflush(stderr);
            _exit(1);
        });
        return app.exec();
    }

    // Capturing server by reference holds because it lives until app.exec() returns.
    QTimer::singleShot(envInt("FAKE_LLAMA_READY_MS", 0), &app, [&server] { server.becomeReady(); });
    return app.exec();
}
