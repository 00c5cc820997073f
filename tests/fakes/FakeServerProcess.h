#pragma once
// A local server child that lives in memory: the server manager starts it through its
// hooks, and the test decides when it says something and when it exits. A terminate ends
// it on the next turn of the event loop unless it is told to ignore SIGTERM.

#include "app/services/ServerProcess.h"

#include <QTimer>

#include <functional>

namespace inkfold {

class FakeServerProcess final : public ServerProcess
{
public:
    explicit FakeServerProcess(qint64 pid) : _pid(pid) {}
    qint64 pid() const override { return _pid; }
    void terminate() override
    {
        ++terms;
        if (onTerminate)
            onTerminate();
        if (running() && !ignoreTerm)
            QTimer::singleShot(0, this, [this] { exit(-15); });
    }
    void kill() override
    {
        ++kills;
        if (running())
            QTimer::singleShot(0, this, [this] { exit(-9); });
    }
    void exit(int code)
    {
        emit output("bye\n");
        reportExit(code);
    }
    void say(const QByteArray &bytes) { emit output(bytes); }

    int terms = 0;
    int kills = 0;
    bool ignoreTerm = false;
    // Runs at every terminate, before the process ends.
    std::function<void()> onTerminate;

private:
    qint64 _pid;
};

} // namespace inkfold
