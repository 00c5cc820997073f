#pragma once
// Kills a writer with SIGKILL at random points in its writes, over and over, so a test
// can check that the file it writes is never left torn.

#include <QString>

#include <functional>

namespace inkfold::test {

struct KillLoopResult
{
    int wanted = 0; // kills inside a write asked for
    int rounds = 0;
    // Rounds whose kill left a temporary file of the target behind, i.e. landed inside a write.
    int killedMidWrite = 0;
};

// Each round: remove the temporary files of target that earlier rounds left, prepare(),
// then fork a copy of this process that calls writeOnce(1), writeOnce(2), ... until it is
// killed at a random moment (up to 3 ms, or one write time when shorter) after a later
// write has created its temporary file; then check(). Rounds go on until `midWriteKills` kills have
// landed inside a write (the count is INKFOLD_KILL_ROUNDS when set, for longer soaks),
// or twenty times that many rounds have run. The child never returns into the test
// runner. Call it from a test process with one thread (ctest runs each test alone):
// fork() copies only the caller.
KillLoopResult killWriterRepeatedly(int midWriteKills, const QString &target, const std::function<void()> &prepare,
                                    const std::function<void(int)> &writeOnce, const std::function<void()> &check);

// Threads of this process.
int threadCount();

} // namespace inkfold::test
