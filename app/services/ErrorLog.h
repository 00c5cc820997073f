#pragma once
// An append-only log of what the program wants to find again after the fact: its start,
// quits, setup and host errors, and every error that nothing else caught. Writes are
// synchronous and flushed, so an entry survives a crash right after it; nothing here
// ever throws.

#include <QByteArray>
#include <QString>

#include <chrono>

namespace inkfold {

class ErrorLog
{
public:
    // The log is app.log in logsFolder; nothing is created until the first entry.
    explicit ErrorLog(const QString &logsFolder);

    const QString &file() const { return _file; }

    // Appends "<local time>  <kind>  <message>\n", then the stack and "\n" when given.
    // Creates the folder, rotates first, flushes to disk. Safe from any thread; a write
    // that fails loses the entry. Only a regular file is written and the open never waits:
    // anything else at the path (a FIFO, a folder, a symbolic link) loses the entry too, and
    // is named once per process on the standard error.
    void record(const QString &kind, const QString &message, const QString &stack = QString()) const noexcept;
    // Moves app.log to app.log.1 (replacing it) once it is larger than rotateAbove.
    void rotate() const noexcept;

    // Records Qt's critical and fatal messages under kind "qt" and then passes them to
    // the handler installed before; records failures of launched tasks as "uncaught".
    // One log is installed at a time; installing again replaces it.
    void install() const;
    // Restores the handlers that install() replaced.
    static void uninstall();

    static constexpr qint64 rotateAbove = 512 * 1024;

    // One entry as written: local time to the millisecond, with microseconds when not zero.
    static QByteArray entry(const QString &kind, const QString &message, const QString &stack,
                            std::chrono::system_clock::time_point when);

private:
    QString _file;
};

} // namespace inkfold
