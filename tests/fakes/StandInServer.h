#pragma once
// What tests that run the stand-in llama-server as a real child need: where the program is
// (and a link to it where PATH finds it), a port for it, its environment switches cleared,
// the pids of the children a server manager starts, and whether one of them still runs.

#include <QList>
#include <QString>

namespace inkfold {
class Servers;
} // namespace inkfold

namespace inkfold::test {

// The stand-in program built beside the tests.
QString fakeServerProgram();
// Installs the stand-in into `folder` as "llama-server" (a symbolic link, created with the
// folder), as a user's installation on PATH would be; returns its path.
QString installServerProgram(const QString &folder);
// Unsets every FAKE_LLAMA_* variable the stand-in reads, so that one test's choices never
// reach the children of the next.
void clearFakeServerVariables();
// A free loopback port outside the ephemeral range: parallel tests open many connections
// whose local ports come from there, and one of them could take a port picked there before
// the stand-in binds it.
int portOutsideEphemeralRange();
// Running and not a zombie.
bool processAlive(qint64 pid);
// Adds the pid of every child `servers` starts to `pids` (also of one killed before it
// answered), so that a test can check that none outlives it. `pids` must outlive `servers`.
void recordServerPids(Servers &servers, QList<qint64> &pids);

} // namespace inkfold::test
