#include "tests/fakes/StandInServer.h"

#include "app/services/Servers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace inkfold::test {

QString fakeServerProgram()
{
    // The test main sets the variable; a program run some other way looks beside itself.
    const QString root = qEnvironmentVariable("INKFOLD_TEST_BINARY_DIR");
    const QString tests = root.isEmpty() ? QCoreApplication::applicationDirPath() : root + QStringLiteral("/tests");
    return tests + QStringLiteral("/fakes/llama-server/llama-server");
}

QString installServerProgram(const QString &folder)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("llama-server"));
    // Any earlier file or link is removed first, because QFile::link does not replace an existing
    // path.
    QFile::remove(path);
    if (!QFile::link(fakeServerProgram(), path))
        qWarning("cannot link the stand-in llama-server into %s", qPrintable(folder));
    return path;
}

void clearFakeServerVariables()
{
    for (const char *name : {"FAKE_LLAMA_READY_MS", "FAKE_LLAMA_NEVER_READY", "FAKE_LLAMA_EXIT_AFTER_MS",
                             "FAKE_LLAMA_EXIT_CODE", "FAKE_LLAMA_MAX_NGL", "FAKE_LLAMA_NGL_FAIL_MS",
                             "FAKE_LLAMA_IGNORE_SIGTERM", "FAKE_LLAMA_STREAM", "FAKE_LLAMA_STREAM_DELAY_MS",
                             "FAKE_LLAMA_RECORD"})
        qunsetenv(name);
}

int portOutsideEphemeralRange()
{
    for (int i = 0; i < 1000; ++i) {
        // Ports are drawn from 20000 to 31999 for up to 1000 tries, then any free port is taken.
        const int port = 20000 + int(QRandomGenerator::global()->bounded(12000));
        if (Servers::portIsFree(port))
            return port;
    }
    return Servers::freePort();
}

bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // The state letter comes two bytes after the last ')'. The last one is searched because the
    // command name inside the parentheses may contain ')' itself. A missing ')' counts as not
    // alive.
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

void recordServerPids(Servers &servers, QList<qint64> &pids)
{
    servers.hooks().startProcess = [pids = &pids, inner = servers.hooks().startProcess](
                                       QString program, QStringList arguments) -> QCoro::Task<ServerProcessPtr> {
        // The pid is appended only after the inner hook has returned the started process.
        ServerProcessPtr process = co_await inner(program, arguments);
        pids->append(process->pid());
        co_return process;
    };
}

} // namespace inkfold::test
