#include "tests/testkit/KillLoop.h"

#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace inkfold::test {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

KillLoopResult killWriterRepeatedly(int midWriteKills, const QString &target, const std::function<void()> &prepare,
                                    const std::function<void(int)> &writeOnce, const std::function<void()> &check)
{
    KillLoopResult result;
    // Another thread could hold a lock (the allocator's) that the forked child then needs.
    if (threadCount() != 1) {
        ADD_FAILURE() << "fork needs a single-threaded test process; run this test alone";
        return result;
    }
    if (qEnvironmentVariableIntValue("INKFOLD_KILL_ROUNDS") > 0)
        midWriteKills = qEnvironmentVariableIntValue("INKFOLD_KILL_ROUNDS");
    result.wanted = midWriteKills;
    while (result.killedMidWrite < midWriteKills && result.rounds < 20 * midWriteKills) {
        SCOPED_TRACE(result.rounds);
        // Each killed writer leaves a temporary file of its own behind.
        removeTempFilesOf(target);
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
                const auto start = std::chrono::steady_clock::now();
                writeOnce(1);
                // Tells the parent how long one write takes here and now, to aim the kill.
                const std::int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count();
                if (::write(ready[1], &micros, sizeof micros) == sizeof micros) {
                    for (int i = 2;; ++i)
                        writeOnce(i);
                }
            } catch (...) {
            }
            ::_exit(1); // never return into the test runner
        }
        ::close(ready[1]);
        std::int64_t writeMicros = 0;
        const bool started = ::read(ready[0], &writeMicros, sizeof writeMicros) == sizeof writeMicros;
        ::close(ready[0]);
        if (started) {
            // Wait for the next write to open its temporary file, then kill at a random
            // point soon after: inside the write, the flush, the rename or just after it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (tempFilesOf(target).isEmpty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            const auto window = std::clamp<std::int64_t>(writeMicros, 200, 3000);
            std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(int(window))));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!started || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            ADD_FAILURE() << "the writer stopped by itself before the kill";
            return result;
        }
        ++result.rounds;
        if (!tempFilesOf(target).isEmpty())
            ++result.killedMidWrite;
        check();
    }
    return result;
}

} // namespace inkfold::test
