/*
 * Writes entries to the file log and installs the process-wide hooks that feed it. record formats
 * an entry, takes one global mutex, rotates, opens app.log as a regular file for appending, then
 * writes and fsyncs it. install saves the previous Qt message and launch-failure handlers in a
 * shared InstalledState and puts in handlers that rebuild an ErrorLog from the installed file's
 * folder, record, and then forward to the saved handler; uninstall restores them. A thread-local
 * flag stops a message raised while logging from recursing into the log.
 */
#include "app/services/ErrorLog.h"

#include "app/support/IsoTime.h"
#include "app/support/Launch.h"
#include "app/support/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkfold {

namespace {

// One lock for every log of the process: entries from several threads never interleave.
QMutex &writeMutex()
{
    // A function-local static is built on first use, so it does not depend on the initialization
    // order of globals.
    static QMutex mutex;
    return mutex;
}

// Set while this thread is inside the log, so a message raised by the log itself is not
// logged again.
thread_local bool insideLog = false;

// Shared by install, uninstall and both handlers; its fields are read and written under its own
// mutex, separate from the write mutex.
struct InstalledState
{
    QMutex mutex;
    QString file;
    bool installed = false;
    QtMessageHandler previousMessageHandler = nullptr;
    LaunchFailureHandler previousLaunchHandler;
};

InstalledState &installed()
{
    static InstalledState state;
    return state;
}

// Loops over partial writes; EINTR retries, and any other error gives up silently, losing the rest
// of the entry.
void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        left -= n;
    }
}

QString installedFile()
{
    // The path is copied under the lock, so handlers on other threads see a whole value while
    // install or uninstall changes it.
    QMutexLocker lock(&installed().mutex);
    return installed().file;
}

QString contextStack(const QMessageLogContext &context)
{
    // When the context carries neither file nor function, no stack line is written.
    if (!context.file && !context.function)
        return QString();
    return QStringLiteral("at %1 (%2:%3)")
        .arg(QString::fromUtf8(context.function ? context.function : "?"),
             QString::fromUtf8(context.file ? context.file : "?"))
        .arg(context.line);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only critical and fatal messages are logged, and only while this thread is not already
    // inside record, so a message raised by the log's own file calls cannot recurse.
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !insideLog) {
        const QString file = installedFile();
        if (!file.isEmpty())
            ErrorLog(QFileInfo(file).absolutePath()).record(QStringLiteral("qt"), message, contextStack(context));
    }
    // The previous handler is copied under the lock and called outside it, so a handler that logs
    // again does not block on the state mutex.
    QtMessageHandler previous;
    {
        QMutexLocker lock(&installed().mutex);
        previous = installed().previousMessageHandler;
    }
    if (previous) {
        previous(type, context, message);
    } else {
        // Without a previous handler, the message is formatted with Qt's pattern and written to
        // stderr.
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    }
}

} // namespace

ErrorLog::ErrorLog(const QString &logsFolder) : _file(QDir(logsFolder).filePath(QStringLiteral("app.log"))) {}

QByteArray ErrorLog::entry(const QString &kind, const QString &message, const QString &stack,
                           std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // The time is passed to formatIsoLocal as microseconds since the epoch. Kind and message are
    // separated by two spaces, as in "<time>  qt  text", with the stack on its own line after it.
    const qint64 micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    QByteArray out = formatIsoLocal(micros).toLatin1();
    out += "  " + kind.toUtf8() + "  " + message.toUtf8() + "\n";
    if (!stack.isEmpty())
        out += stack.toUtf8() + "\n";
    return out;
}

void ErrorLog::rotate() const noexcept
{
    try {
        const QByteArray path = QFile::encodeName(_file);
        struct stat info{};
        // A missing file, or one at or under rotateAbove (512 KiB), stays in place; only a larger
        // file moves.
        if (::stat(path.constData(), &info) != 0 || info.st_size <= rotateAbove)
            return;
        // rename replaces an existing app.log.1, so one older generation is kept; a failed rename
        // is ignored and the entry goes to the large file.
        const QByteArray older = QFile::encodeName(_file + QStringLiteral(".1"));
        (void)std::rename(path.constData(), older.constData());
    } catch (...) {
    }
}

void ErrorLog::record(const QString &kind, const QString &message, const QString &stack) const noexcept
{
    // The thread-local guard makes nested calls return at once, for example a Qt critical message
    // raised during the write below.
    if (insideLog)
        return;
    insideLog = true;
    try {
        const QByteArray text = entry(kind, message, stack, std::chrono::system_clock::now());
        // The entry is formatted before the lock is taken, which keeps the locked section to the
        // file work.
        QMutexLocker lock(&writeMutex());
        QDir().mkpath(QFileInfo(_file).absolutePath());
        // Rotation and the open run under the write lock, so no other thread of this process
        // appends between the size check and the rename.
        rotate();
        // A FIFO, a folder or a link at the log's path is passed over, never waited on.
        const RegularFileOpen log = openRegularFileForWriting(_file, O_WRONLY | O_APPEND | O_CREAT);
        if (log.fd < 0) {
            reportSkippedFileOnce(QStringLiteral("not logging to"), _file, log.problem());
        } else {
            writeAll(log.fd, text);
            ::fsync(log.fd);
            ::close(log.fd);
        }
    } catch (...) {
    }
    // The flag is reset after the try, so an exception while logging never leaves the thread's log
    // disabled.
    insideLog = false;
}

void ErrorLog::install() const
{
    InstalledState &state = installed();
    QMutexLocker lock(&state.mutex);
    // The file is updated even when the hooks are already installed, so installing another log
    // redirects them without stacking a second handler.
    state.file = _file;
    if (state.installed)
        return;
    state.installed = true;
    // qInstallMessageHandler returns the handler it replaces, which is kept for forwarding and for
    // uninstall.
    state.previousMessageHandler = qInstallMessageHandler(messageHandler);
    // The handler reads the file each time it is called, so it follows a later install and writes
    // nothing once the file is cleared.
    state.previousLaunchHandler = setLaunchFailureHandler([](const QString &context, const QString &text) {
        const QString file = installedFile();
        if (!file.isEmpty())
            ErrorLog(QFileInfo(file).absolutePath()).record(QStringLiteral("uncaught"), context + QStringLiteral(": ") + text);
        LaunchFailureHandler previous;
        {
            QMutexLocker lock(&installed().mutex);
            previous = installed().previousLaunchHandler;
        }
        if (previous)
            previous(context, text);
    });
}

void ErrorLog::uninstall()
{
    InstalledState &state = installed();
    QtMessageHandler previousMessages;
    LaunchFailureHandler previousLaunch;
    {
        QMutexLocker lock(&state.mutex);
        // Uninstalling when nothing is installed leaves the current handlers alone.
        if (!state.installed)
            return;
        state.installed = false;
        state.file.clear();
        previousMessages = state.previousMessageHandler;
        previousLaunch = std::move(state.previousLaunchHandler);
        state.previousMessageHandler = nullptr;
        state.previousLaunchHandler = nullptr;
    }
    // The handlers are restored outside the lock; a message arriving in between finds no file and
    // no previous handler, so it goes to stderr.
    qInstallMessageHandler(previousMessages);
    setLaunchFailureHandler(std::move(previousLaunch));
}

} // namespace inkfold
