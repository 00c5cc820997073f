#include "native/SingleInstance.h"

#include "native/HostLog.h"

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
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkfold::host {

namespace {

constexpr int kRetryPauseMs = 50;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

// Owned by this user and closed to everyone else, not through a link.
bool privateFolder(const QString &path)
{
    struct stat info = {};
    if (::lstat(native(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool sameUser(qintptr descriptor)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(SingleInstanceOptions options)
    : _options(std::move(options))
{
    if (_options.runtimeFolder.isEmpty())
        _options.runtimeFolder = defaultRuntimeFolder();
}

SingleInstance::~SingleInstance()
{
    // The socket file goes with the server; the lock with the descriptor.
    delete _server;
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

SingleInstance::Start SingleInstance::start()
{
    // Without a folder the library reports the failure itself.
    if (_options.folder.isEmpty() || !QDir().mkpath(_options.folder)) {
        qCWarning(lcInstance, "no application folder to lock: running unguarded");
        return Start::Unguarded;
    }
    _lockFile = QDir(_options.folder).filePath(QStringLiteral("inkfold.lock"));
    _lock = ::open(native(_lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat identity = {};
    if (_lock < 0 || ::fstat(_lock, &identity) != 0) {
        qCWarning(lcInstance, "cannot open %s (%s): running unguarded", native(_lockFile).constData(),
                  std::strerror(errno));
        return Start::Unguarded;
    }
    if (!_options.runtimeFolder.isEmpty()) {
        const QString name = QStringLiteral("inkfold-%1-%2").arg(quint64(identity.st_dev), 0, 16).arg(
            quint64(identity.st_ino), 0, 16);
        _socketPath = QDir(_options.runtimeFolder).filePath(name);
    }

    const QDeadlineTimer deadline(_options.answerLimit);
    for (;;) {
        if (::flock(_lock, LOCK_EX | LOCK_NB) == 0) {
            qCInfo(lcInstance, "holding %s", native(_lockFile).constData());
            listen();
            return Start::Holder;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            qCWarning(lcInstance, "cannot lock %s (%s): running unguarded", native(_lockFile).constData(),
                      std::strerror(errno));
            ::close(std::exchange(_lock, -1));
            return Start::Unguarded;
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
        if (deadline.hasExpired()) {
            qCWarning(lcInstance, "another Inkfold holds %s and did not answer", native(_lockFile).constData());
            return Start::RunningSilent;
        }
        QThread::msleep(ulong(std::min(kRetryPauseMs, remainingMs(deadline))));
    }
}

bool SingleInstance::askHolder(const QDeadlineTimer &deadline) const
{
    if (_socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(_socketPath);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return false;
    socket.write(_options.capture ? kCaptureRequest : kShowRequest);
    if (!socket.waitForBytesWritten(remainingMs(deadline)))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    }
    return socket.readLine(64) == (_options.capture ? kCapturingAnswer : kShownAnswer);
}

void SingleInstance::listen()
{
    if (_socketPath.isEmpty() || !privateFolder(_options.runtimeFolder)) {
        qCWarning(lcInstance, "no private runtime folder (%s): later starts cannot reach this one",
                  native(_options.runtimeFolder).constData());
        return;
    }
    // Ours now that the lock is: a socket file still here was left by a holder that died.
    QLocalServer::removeServer(_socketPath);
    _server = new QLocalServer;
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_socketPath)) {
        qCWarning(lcInstance, "cannot listen on %s: %s", native(_socketPath).constData(),
                  qUtf8Printable(_server->errorString()));
        delete std::exchange(_server, nullptr);
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::accept()
{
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
        if (peer->bytesAvailable() > 0)
            read(peer);
    }
}

void SingleInstance::read(QLocalSocket *peer)
{
    constexpr qsizetype kRequestSize = std::max(sizeof kShowRequest, sizeof kCaptureRequest) - 1;
    if (!peer->canReadLine()) {
        // No line ending where the longest request's is: not a request.
        if (peer->bytesAvailable() >= kRequestSize)
            peer->abort();
        return;
    }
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
    handler();
    peer->write(capture ? kCapturingAnswer : kShownAnswer);
    // Flushes the answer first.
    peer->disconnectFromServer();
}

} // namespace inkfold::host
