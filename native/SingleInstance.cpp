/*
 * take drives a start. It opens a lock file through openLock, which falls back to openRuntimeLock,
 * and identify names the socket after the lock's device and inode. It then loops on a non-blocking
 * flock until the lock is won, the holder proves out of reach, askHolder gets an answer, or the
 * answer limit runs out. A winner that holds calls listen, which records the socket path in the
 * lock file for later starts to read with recorded. Incoming connections pass through accept,
 * which checks the peer's user and arms a time limit, then through read, which matches one request
 * line and calls the stored handler.
 */
#include "native/SingleInstance.h"

#include "native/HostLog.h"

#include "app/support/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace inkfold::host {

namespace {

// take sleeps this long between lock attempts, less when the deadline is nearer.
constexpr int kRetryPauseMs = 50;
// A socket path recorded in the lock file is short; anything longer is not one.
constexpr qsizetype kRecordLimit = 4096;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

int remainingMs(const QDeadlineTimer &deadline)
{
    // Clamped to 0 so an expired deadline gives poll a zero timeout rather than a negative one.
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

// Owned by this user and closed to everyone else, not through a link.
bool privateFolder(const QString &path)
{
    struct stat info = {};
    // lstat rather than stat: a symbolic link to a folder reports as a link and is refused.
    if (::lstat(native(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString identityName(const struct stat &identity)
{
    // The name uses hex device and inode: device 0x803 and inode 0x1a2b give "inkfold-803-1a2b",
    // whatever path reached the file.
    return QStringLiteral("inkfold-%1-%2").arg(quint64(identity.st_dev), 0, 16).arg(quint64(identity.st_ino), 0, 16);
}

bool sameUser(qintptr descriptor)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the peer's credentials from when it connected. A failed or short read
    // counts as another user.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(SingleInstanceOptions options)
    : _options(std::move(options))
{
    // Filled in once, so every later check sees Qt's choice. It can still be empty, and then no
    // socket path is ever named.
    if (_options.runtimeFolder.isEmpty())
        _options.runtimeFolder = defaultRuntimeFolder();
}

SingleInstance::~SingleInstance()
{
    // The socket file goes with the server; the lock with the descriptor.
    delete _server;
    // Closing the descriptor releases the flock. The lock file itself stays on disk for the next
    // start.
    if (_lock >= 0)
        ::close(_lock);
}

QString SingleInstance::defaultRuntimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool SingleInstance::listening() const
{
    return _server && _server->isListening();
}

bool SingleInstance::openLock()
{
    const QString inFolder = QDir(_options.folder).filePath(QStringLiteral("inkfold.lock"));
    // O_CREAT without O_TRUNC: opening never clears what a running holder recorded in the file.
    const RegularFileOpen opened = openRegularFileForWriting(inFolder, O_RDWR | O_CREAT, 0600);
    if (opened.fd >= 0) {
        _lockFile = inFolder;
        _lock = opened.fd;
        return true;
    }
    // Any failure in the folder falls back to the runtime folder, carrying the reason into its log
    // lines.
    return openRuntimeLock(QStringLiteral("cannot open %1 (%2)").arg(inFolder, opened.problem()));
}

bool SingleInstance::openRuntimeLock(const QString &why)
{
    // A read-only folder, something that is no lock file in its place, a file system
    // without locks: every start on the folder meets in the runtime folder instead, under
    // the folder's own identity.
    struct stat folder = {};
    // The folder's own stat supplies the identity, so starts reaching the folder by different
    // paths pick the same runtime lock name.
    if (_options.runtimeFolder.isEmpty() || !privateFolder(_options.runtimeFolder)
        || ::stat(native(_options.folder).constData(), &folder) != 0) {
        qCWarning(lcInstance, "%s and no private runtime folder (%s): running unguarded", qUtf8Printable(why),
                  native(_options.runtimeFolder).constData());
        return false;
    }
    const QString inRuntime = QDir(_options.runtimeFolder).filePath(identityName(folder) + QStringLiteral(".lock"));
    const RegularFileOpen opened = openRegularFileForWriting(inRuntime, O_RDWR | O_CREAT, 0600);
    if (opened.fd < 0) {
        qCWarning(lcInstance, "%s nor %s (%s): running unguarded", qUtf8Printable(why), native(inRuntime).constData(),
                  qUtf8Printable(opened.problem()));
        return false;
    }
    qCInfo(lcInstance, "%s: locking %s instead", qUtf8Printable(why), native(inRuntime).constData());
    _lockFile = inRuntime;
    _lock = opened.fd;
    return true;
}

bool SingleInstance::identify()
{
    struct stat identity = {};
    // fstat on the open descriptor describes the file actually locked, whichever path opened it.
    if (::fstat(_lock, &identity) != 0) {
        qCWarning(lcInstance, "cannot look at %s (%s): running unguarded", native(_lockFile).constData(),
                  std::strerror(errno));
        ::close(std::exchange(_lock, -1));
        return false;
    }
    if (!_options.runtimeFolder.isEmpty())
        _socketPath = QDir(_options.runtimeFolder).filePath(identityName(identity));
    return true;
}

void SingleInstance::record(const QString &socketPath)
{
    // The trailing newline lets recorded tell a finished record from one still being written.
    const QByteArray line = native(socketPath) + '\n';
    // A later start reads an empty file as "not yet written" and looks again.
    if (::ftruncate(_lock, 0) != 0 || ::pwrite(_lock, line.constData(), size_t(line.size()), 0) != line.size())
        qCWarning(lcInstance, "cannot record the socket in %s: %s", native(_lockFile).constData(), std::strerror(errno));
}

std::optional<QString> SingleInstance::recorded() const
{
    char bytes[kRecordLimit];
    // pread reads at offset 0 without moving the descriptor. Anything not ending in a newline
    // within the first 4096 bytes reads as not yet written.
    const ssize_t n = ::pread(_lock, bytes, sizeof bytes, 0);
    // An empty file gives none. A holder that listens nowhere wrote a bare newline, which decodes
    // to an empty path.
    if (n <= 0 || bytes[n - 1] != '\n')
        return std::nullopt;
    return QFile::decodeName(QByteArray(bytes, n - 1));
}

SingleInstance::Start SingleInstance::start()
{
    return take(true);
}

SingleInstance::Start SingleInstance::ask()
{
    // Any lock won here is released at once, so a later start() on a new object can take it.
    return take(false);
}

SingleInstance::Start SingleInstance::take(bool hold)
{
    // Without a folder the library reports the failure itself.
    if (_options.folder.isEmpty() || !QDir().mkpath(_options.folder)) {
        qCWarning(lcInstance, "no application folder to lock: running unguarded");
        return Start::Unguarded;
    }
    if (!openLock() || !identify())
        return Start::Unguarded;

    // One deadline spans every round, so all retries share a single answer limit.
    const QDeadlineTimer deadline(_options.answerLimit);
    for (;;) {
        // LOCK_NB keeps each attempt from blocking, so asking the holder and checking the deadline
        // can alternate.
        if (::flock(_lock, LOCK_EX | LOCK_NB) == 0) {
            if (!hold) {
                ::close(std::exchange(_lock, -1));
                return Start::Holder;
            }
            qCInfo(lcInstance, "holding %s", native(_lockFile).constData());
            // What an earlier holder recorded is no longer true.
            [[maybe_unused]] const int cleared = ::ftruncate(_lock, 0);
            listen();
            return Start::Holder;
        }
        if (errno == EINTR)
            continue;
        // Any error other than the lock being held means this file cannot be locked at all.
        if (errno != EWOULDBLOCK) {
            const QString why = QStringLiteral("cannot lock %1 (%2)").arg(_lockFile, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(std::exchange(_lock, -1));
            // Only the in-folder lock gets the runtime fallback. After switching, _lockFile is the
            // fallback file, so this retry happens at most once.
            const bool inFolder = _lockFile == QDir(_options.folder).filePath(QStringLiteral("inkfold.lock"));
            if (inFolder && openRuntimeLock(why) && identify())
                continue;
            if (!inFolder)
                qCWarning(lcInstance, "%s: running unguarded", qUtf8Printable(why));
            return Start::Unguarded;
        }
        // A holder that listens elsewhere or nowhere cannot be asked: no use waiting.
        if (const std::optional<QString> holderSocket = recorded(); holderSocket && *holderSocket != _socketPath) {
            _holderSocketPath = *holderSocket;
            qCWarning(lcInstance, "another Inkfold holds %s and listens %s%s: it cannot be asked from here",
                      native(_lockFile).constData(), holderSocket->isEmpty() ? "nowhere" : "on ",
                      native(*holderSocket).constData());
            return Start::Unreachable;
        }
        // The holder may still be on its way to listening, or on its way out: then the
        // lock comes free and is taken on the next round.
        if (askHolder(deadline)) {
            if (_options.capture)
                qCInfo(lcInstance, "the program holding %s is capturing", native(_lockFile).constData());
            else
                qCInfo(lcInstance, "the program holding %s showed its window", native(_lockFile).constData());
            return Start::ShownRunning;
        }
        // Each round asks before it looks at the deadline, so even a zero limit makes one attempt.
        if (deadline.hasExpired()) {
            qCWarning(lcInstance, "another Inkfold holds %s and did not answer", native(_lockFile).constData());
            return Start::RunningSilent;
        }
        // For example, with 20 ms left the pause is 20 ms, not 50.
        QThread::msleep(ulong(std::min(kRetryPauseMs, remainingMs(deadline))));
    }
}

bool SingleInstance::askHolder(const QDeadlineTimer &deadline) const
{
    // A plain socket: the asking start may have no event loop yet.
    const QByteArray path = native(_socketPath);
    struct sockaddr_un address = {};
    // sun_path must also hold the terminating zero, which the zeroed address supplies. A longer
    // path cannot be asked.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // The socket is non-blocking, so connect, send and recv never stall. Every wait goes through
    // poll with the remaining time.
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (peer < 0)
        return false;
    // wait is true only when poll reports the event before the deadline. A timeout or error ends
    // the exchange.
    const auto wait = [&](short events) {
        for (;;) {
            struct pollfd fd = {peer, events, 0};
            const int n = ::poll(&fd, 1, remainingMs(deadline));
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0;
        }
    };
    const QByteArray request = _options.capture ? kCaptureRequest : kShowRequest;
    QByteArray answer;
    // Both EINPROGRESS and EAGAIN count as a connect still pending, and are waited out for
    // writability.
    bool ok = ::connect(peer, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
              || ((errno == EINPROGRESS || errno == EAGAIN) && wait(POLLOUT));
    for (qsizetype sent = 0; ok && sent < request.size();) {
        // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error instead of a SIGPIPE that
        // would end this process.
        const ssize_t n = ::send(peer, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = n < 0 && (errno == EAGAIN || errno == ENOTCONN) && wait(POLLOUT);
    }
    // Reading stops at a newline or 64 bytes. The whole answer must then match, so "shown\n" in
    // reply to a capture request fails.
    while (ok && !answer.endsWith('\n') && answer.size() < 64) {
        char bytes[64];
        // recv returning 0 means the holder closed the connection, which ends the exchange
        // unanswered.
        const ssize_t n = ::recv(peer, bytes, sizeof bytes, 0);
        if (n > 0)
            answer.append(bytes, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = n < 0 && errno == EAGAIN && wait(POLLIN);
    }
    ::close(peer);
    return ok && answer == (_options.capture ? kCapturingAnswer : kShownAnswer);
}

void SingleInstance::listen()
{
    // The empty line is still written, so later starts with a socket path see Unreachable at once
    // rather than waiting out their limit.
    if (_socketPath.isEmpty() || !privateFolder(_options.runtimeFolder)) {
        qCWarning(lcInstance, "no private runtime folder (%s): later starts cannot reach this one",
                  native(_options.runtimeFolder).constData());
        record(QString());
        return;
    }
    // Ours now that the lock is: a socket file still here was left by a holder that died.
    QLocalServer::removeServer(_socketPath);
    _server = new QLocalServer;
    // UserAccessOption restricts the socket file to its owner, on top of the credential check in
    // accept.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_socketPath)) {
        qCWarning(lcInstance, "cannot listen on %s: %s", native(_socketPath).constData(),
                  qUtf8Printable(_server->errorString()));
        delete std::exchange(_server, nullptr);
        record(QString());
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // The path is recorded only after listen succeeds, so a recorded path had a listening server
    // when it was written.
    record(_socketPath);
}

void SingleInstance::accept()
{
    // The loop drains every pending connection, since one newConnection signal can stand for
    // several.
    while (QLocalSocket *peer = _server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!sameUser(peer->socketDescriptor())) {
            qCWarning(lcInstance, "turned away a peer of another user");
            peer->abort();
            continue;
        }
        // A peer that keeps the connection open without asking does not keep it long.
        QTimer::singleShot(_options.requestLimit, peer, [peer] { peer->abort(); });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
        // Bytes that arrived before readyRead was connected are handled at once.
        if (peer->bytesAvailable() > 0)
            read(peer);
    }
}

void SingleInstance::read(QLocalSocket *peer)
{
    // sizeof counts the terminating zero, so the longest request, "capture\n", is 8 bytes.
    constexpr qsizetype kRequestSize = std::max(sizeof kShowRequest, sizeof kCaptureRequest) - 1;
    if (!peer->canReadLine()) {
        // No line ending where the longest request's is: not a request.
        if (peer->bytesAvailable() >= kRequestSize)
            peer->abort();
        return;
    }
    // A limit of 9 reads at most 8 bytes, so an over-long line compares unequal and is aborted
    // below.
    const QByteArray line = peer->readLine(kRequestSize + 1);
    const bool capture = line == kCaptureRequest;
    const std::function<void()> handler = capture ? _onCapture : _onShow;
    if ((!capture && line != kShowRequest) || !handler) {
        peer->abort();
        return;
    }
    if (capture)
        qCInfo(lcInstance, "another start asked to capture");
    else
        qCInfo(lcInstance, "another start asked to show the window");
    // The handler runs before the answer is written, so an asking start that reads the answer
    // knows the handler has already returned.
    handler();
    peer->write(capture ? kCapturingAnswer : kShownAnswer);
    // Flushes the answer first.
    peer->disconnectFromServer();
}

} // namespace inkfold::host
