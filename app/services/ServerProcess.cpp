#include "app/services/ServerProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace inkfold {

void ServerProcess::reportExit(int code)
{
    if (_exitCode)
        return;
    _exitCode = code;
    emit exited(code);
}

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
void prepareChild(pid_t parent)
{
    // Every descriptor above the standard streams closes on exec, so a lock or file of
    // ours never lives on in the server. Qt's own start-up pipe is close-on-exec already.
#if defined(CLOSE_RANGE_CLOEXEC)
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
#endif
    {
        rlimit limit{};
        const long max = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                             ? long(limit.rlim_cur) : 65536;
        for (int fd = 3; fd < max; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0)
                fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    // Die with us: a crash of the program must not leave a server running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
}

} // namespace

ChildServerProcess::ChildServerProcess(QProcess *process) : _process(process)
{
    _process->setParent(this);
    _pid = _process->processId();
    connect(_process, &QProcess::readyReadStandardOutput, this,
            [this] { emit output(_process->readAllStandardOutput()); });
    connect(_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        const QByteArray rest = _process->readAllStandardOutput();
        if (!rest.isEmpty())
            emit output(rest);
        reportExit(status == QProcess::CrashExit ? -code : code);
    });
}

ChildServerProcess::~ChildServerProcess()
{
    // The owner normally stops the server first; this is the last guard against an orphan.
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(1000);
    }
}

std::shared_ptr<ChildServerProcess> ChildServerProcess::start(
    const QString &program, const QStringList &arguments,
    const QList<std::pair<QString, QString>> &extraEnvironment)
{
    // QProcess reports no error number; look for the two that matter ourselves.
    struct stat info {};
    const QByteArray native = QFile::encodeName(program);
    if (::stat(native.constData(), &info) != 0) {
        const int error = errno;
        throw ProcessStartError(error, QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(strerror(error))));
    }

    auto *process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : extraEnvironment)
        environment.insert(name, value);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = getpid();
    process->setChildProcessModifier([parent] { prepareChild(parent); });
    process->start(program, arguments, QIODevice::ReadOnly);
    // The program exists, so this does not wait long: it returns once exec has run or failed.
    if (!process->waitForStarted(30000)) {
        const QString message = process->errorString();
        process->kill();
        process->waitForFinished(1000);
        delete process;
        throw ProcessStartError(0, message);
    }
    return std::shared_ptr<ChildServerProcess>(new ChildServerProcess(process));
}

void ChildServerProcess::terminate()
{
    if (running() && _process->state() != QProcess::NotRunning)
        _process->terminate();
}

void ChildServerProcess::kill()
{
    if (running() && _process->state() != QProcess::NotRunning)
        _process->kill();
}

} // namespace inkfold
