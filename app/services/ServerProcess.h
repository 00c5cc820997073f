#pragma once
// A running local server child as the server manager sees it: its pid, its merged
// output, signals to end it and its exit. Tests replace it with an in-memory double.

#include "app/support/Failure.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

namespace inkfold {

class ServerProcess : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual qint64 pid() const = 0;
    // True until the exit has been observed.
    bool running() const { return !_exitCode.has_value(); }
    // The exit code; negative for a signal. None while running.
    std::optional<int> exitCode() const { return _exitCode; }
    // SIGTERM and SIGKILL; nothing once the process has ended.
    virtual void terminate() = 0;
    virtual void kill() = 0;

signals:
    // Standard output and standard error, as raw bytes in the order they arrive.
    void output(const QByteArray &bytes);
    // Emitted once, after the last output.
    void exited(int code);

protected:
    void reportExit(int code);

private:
    std::optional<int> _exitCode;
};

using ServerProcessPtr = std::shared_ptr<ServerProcess>;

// Starting a program failed. `code` is the system error number when one is known
// (2: no such file), else 0.
class ProcessStartError : public Failure
{
public:
    ProcessStartError(int code, const QString &message) : Failure(message), code(code) {}
    int code;
};

// A real child process. The child gets the parent's environment plus `extraEnvironment`,
// inherits no descriptor of ours other than its standard streams, and is killed when this
// process dies, so no server outlives a crash of the program.
class ChildServerProcess final : public ServerProcess
{
    Q_OBJECT
public:
    ~ChildServerProcess() override;

    // Starts the program and waits until it runs. Throws ProcessStartError when it cannot
    // be started; never waits out a timeout for a program that does not exist.
    static std::shared_ptr<ChildServerProcess> start(const QString &program, const QStringList &arguments,
                                                     const QList<std::pair<QString, QString>> &extraEnvironment);

    qint64 pid() const override { return _pid; }
    void terminate() override;
    void kill() override;

private:
    explicit ChildServerProcess(QProcess *process);
    QProcess *_process;
    qint64 _pid = 0;
};

} // namespace inkfold
