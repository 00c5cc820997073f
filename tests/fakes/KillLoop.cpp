/*
 * Tests the crash safety of a file writer by forking a child that writes in a loop and killing it
 * with SIGKILL at a random moment, round after round. A pipe tells the parent once the first write
 * has finished; the parent then sleeps 0.1 to 10 ms, kills, reaps, counts the round and whether a
 * ".tmp" beside the target was left, and runs the caller's check. A setup failure or a child that
 * ends before the kill stops the loop with the counts so far.
 */
#include "tests/fakes/KillLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace inkfold::test {

int threadCount()
{
    // Counts the entries under /proc/self/task, one per thread of this process on Linux.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

KillLoopResult killWriterRepeatedly(int rounds, const QString &target, const std::function<void()> &prepare,
                                    const std::function<void(int)> &writeOnce, const std::function<void()> &check)
{
    KillLoopResult result;
    // Another thread could hold a lock (the allocator's) that the forked child then needs.
    if (threadCount() != 1) {
        ADD_FAILURE() << "fork needs a single-threaded test process; run this test alone";
        return result;
    }
    // A positive INKFOLD_KILL_ROUNDS overrides the rounds argument; zero, negative or unset keeps
    // it.
    if (qEnvironmentVariableIntValue("INKFOLD_KILL_ROUNDS") > 0)
        rounds = qEnvironmentVariableIntValue("INKFOLD_KILL_ROUNDS");
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        prepare();
        int ready[2];
        if (::pipe(ready) != 0) {
            ADD_FAILURE() << "pipe failed";
            return result;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            return result;
        }
        if (child == 0) {
            ::close(ready[0]);
            try {
                // The go byte is sent only after the first writeOnce, so the parent waits for one
                // complete write; a failed pipe write leaves the loop and ends in _exit(1).
                for (int i = 1;; ++i) {
                    writeOnce(i);
                    if (i == 1 && ::write(ready[1], "g", 1) != 1)
                        break;
                }
            } catch (...) {
            }
            ::_exit(1); // never return into the test runner
        }
        // Aim the kill at the steady loop: a child fresh from fork() is slow to get going.
        ::close(ready[1]);
        char go = 0;
        // A failed read or end of file means the child ended before its first write completed; it
        // is still killed and reaped before being reported.
        const bool started = ::read(ready[0], &go, 1) == 1;
        ::close(ready[0]);
        if (started)
            std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(100, 10000)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Only a death by SIGKILL counts; an exit of its own, such as _exit(1) after an exception,
        // fails the test.
        if (!started || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            ADD_FAILURE() << "the writer stopped by itself before the kill";
            return result;
        }
        ++result.rounds;
        if (QFileInfo::exists(target + QStringLiteral(".tmp")))
            ++result.killedMidWrite;
        check();
    }
    return result;
}

} // namespace inkfold::test
