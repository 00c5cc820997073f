#pragma once
// The built program as a child process of a test: an application folder of its own with
// the stand-in llama-server and a model file of the catalogue's size (sparse: the stand-in
// never reads it), and the running program with its standard output and error collected as
// they come. The program is killed when the test lets it go; its servers die with it (they
// are started with a parent-death signal).

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <vector>

namespace inkfold::test {

// Bounds a sanitizer build's start on a loaded machine; only a failure waits this long.
inline constexpr std::chrono::seconds kProgramStartLimit{120};
// The program's quit watchdog (AppDelegate::kWatchdog): a quit that the library answers ends sooner.
inline constexpr std::chrono::seconds kProgramQuitWatchdog{15};

// Runs the event loop (2 ms pauses) until pred holds or the limit passes; answers pred's last value.
bool waitWhileRunning(const std::function<bool()> &pred, std::chrono::milliseconds limit);

QString programPath();
// A report of AddressSanitizer or UBSan in the output.
bool hasSanitizerReport(const QByteArray &log);

// An application folder for the program, with its model store, settings and data folders.
class ProgramHome
{
public:
    ProgramHome();

    QString app() const { return _dir.filePath(QStringLiteral("app")); }
    QString models() const { return _dir.filePath(QStringLiteral("models")); }
    QString record() const { return _dir.filePath(QStringLiteral("server-record.jsonl")); }
    QString path(const QString &name) const { return _dir.filePath(name); }
    QString home() const { return _dir.filePath(QStringLiteral("home")); }
    // Every file the program may have written outside its folders: under the home folder
    // and the configuration folder the environment names.
    QStringList filesOutside() const;

    // The program's environment: these folders, the stand-in's switches, the host's quit and
    // instance diagnostics on.
    QProcessEnvironment environment() const;

    // The stand-in's record: one object per server start and per request.
    std::vector<QJsonObject> records(const QString &event) const;
    // A completion was asked for, whose request holds the text when one is given.
    bool completionRequested(const QString &text = QString()) const;
    std::vector<qint64> serverPids() const;
    // Kills every server the stand-in recorded that still runs.
    void stopServers() const;

private:
    QTemporaryDir _dir;
};

// The program as a child, its standard error and output merged and collected as they come.
class Program
{
public:
    explicit Program(const ProgramHome &home, const QStringList &arguments = {})
        : Program(home.environment(), {}, arguments)
    {
    }
    // childSetup runs in the child before the program is executed (limits, signal dispositions).
    explicit Program(const QProcessEnvironment &environment, std::function<void()> childSetup = {},
                     const QStringList &arguments = {});
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    qint64 pid() const { return _process.processId(); }
    bool running() const { return _process.state() != QProcess::NotRunning; }
    const QByteArray &log() const { return _log; }
    bool waitForLog(const QByteArray &line, std::chrono::milliseconds limit = kProgramStartLimit);
    void signal(int number);
    bool waitForExit(std::chrono::milliseconds limit);
    int exitCode() const { return _process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return _process.exitStatus(); }

    // Introduced to the library and its server started, so the writing page is up (it
    // shows before the servers start).
    bool waitForWritingPage(const ProgramHome &home);

private:
    QProcess _process;
    QByteArray _log;
};

} // namespace inkfold::test
