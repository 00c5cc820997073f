#pragma once
// A Session over real storage and event queue in a temporary folder, the fake host on an
// in-process channel, and lane engines the test drives piece by piece.

#include "app/support/Cancellation.h"
#include "app/services/platform/NativeDesktop.h"
#include "app/session/Session.h"
#include "app/support/Async.h"
#include "app/support/Completion.h"
#include "app/support/Lifeline.h"
#include "channel/MessengerLink.h"
#include "tests/testkit/EventLoop.h"
#include "tests/fakes/FakeDesktopHost.h"
#include "tests/fakes/MemoryClipboard.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <memory>
#include <vector>

// Failure messages show texts, not code units.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace inkfold::test {

// One engine call of one lane, answered by the test.
struct ScriptedCall
{
    Messages messages;
    OnDelta onDelta;
    CancellationPtr cancellation;
    Completion<Generation> result;

    void piece(const QString &text) const { onDelta(text); }
    void finish(const QString &text);
    void fail(const QString &error) { result.complete(Generation(error)); }
    void refuse(const QString &reason);
};
using CallPtr = std::shared_ptr<ScriptedCall>;

// Engine calls by model tag. A call answers "cancelled" when its cancellation fires,
// unless its tag is in `deaf`: then it answers only when the test says so.
struct ScriptedEngines
{
    std::map<QString, std::vector<CallPtr>> calls;
    std::set<QString> deaf;
    // Lanes whose every call answers at once with this text.
    std::map<QString, QString> answers;
    // Lanes whose every call answers at once with what this makes of the messages.
    std::map<QString, std::function<QString(const Messages &)>> responders;

    EngineFor engineFor();
    // The latest call of a lane; fails the test when there is none.
    CallPtr last(const QString &tag) const;
    int count(const QString &tag) const;
};

LaneConfig localLane(const QString &tag, int port);
LaneConfig remoteLane(const QString &tag);

class SessionTest : public ::testing::Test
{
protected:
    SessionTest();
    ~SessionTest() override;

    // Makes the session (the tests may change config and options first) and loads its queue.
    Session &make(bool loadQueue = true);
    // Starts a run and lets its lanes call their engines.
    void startRun(const QString &trigger = QStringLiteral("edit"));
    // Ends the run started last (its lanes must have returned).
    void awaitRun();
    LanePtr lane(const QString &id) const;
    // What the queue holds for the current session, as parsed envelopes.
    std::vector<Json> queuedEvents() const;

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
