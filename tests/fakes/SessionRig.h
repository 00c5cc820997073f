#pragma once
// Everything a real Session runs on outside the program: storage and the event queue in a
// temporary folder, the fake host on an in-process channel with a memory pasteboard, and
// scripted lane engines. Two lanes ("alpha", "beta"), no auto-run, a fixed clock and a
// shuffle the test scripts. Used by the session's and the screens' tests and by pictures.

#include "app/services/platform/NativeDesktop.h"
#include "app/session/Session.h"
#include "channel/MessengerLink.h"
#include "tests/fakes/FakeDesktopHost.h"
#include "tests/fakes/MemoryClipboard.h"
#include "tests/fakes/ScriptedEngines.h"

#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace inkfold::test {

class SessionRig
{
public:
    SessionRig();
    virtual ~SessionRig();

    // Makes the session (config and options may be changed first) and loads its queue.
    Session &make(bool loadQueue = true);

    QTemporaryDir dir;
    // The application folder of the next make().
    QString folder = dir.path();
    std::shared_ptr<AppConfig> config;
    MessengerLink link;
    MemoryClipboard pasteboard;
    FakeDesktopHost host{link.host(), pasteboard};
    NativeDesktop desktop{link.library(), pasteboard};
    ScriptedEngines engines;
    // Answers for the shuffle's draws, in order (0 when empty); ids draw their own.
    std::deque<quint32> shuffle;
    std::mt19937 idSource{20260101};
    qint64 clock = 1'767'225'600'123'000; // 2026-01-01T00:00:00.123Z
    std::vector<QString> logged;
    SessionOptions options;
    std::unique_ptr<Session> session;
    std::optional<QCoro::Task<void>> running;
};

} // namespace inkfold::test
