// Server manager through its hooks: in-memory processes and health answers, short timings.
#include "app/core/engine/OpenAICompatibleEngine.h"
#include "app/core/engine/SystemModelEngine.h"
#include "app/services/EngineFactory.h"
#include "app/services/ServerCommandLine.h"
#include "app/services/Servers.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "tests/fakes/FakeServerProcess.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <map>
#include <optional>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

// The lane's status as it is shown, or none.
std::optional<QString> shown(const Servers &servers, const QString &tag)
{
    const std::optional<LaneStatus> status = servers.status(tag);
    return status ? std::optional<QString>(status->text()) : std::nullopt;
}

// A local lane is defined only by its model file and port; createEngine turns it into a
// llama-server engine.
LaneConfig localLane(const QString &tag, const QString &modelPath, int port)
{
    return LaneConfig(tag, {.modelPath = modelPath, .port = port});
}

// Each call to the fake startProcess hook is recorded here, in order, with the arguments it got
// and the fake process it returned.
struct Started
{
    QString program;
    QStringList arguments;
    std::shared_ptr<FakeServerProcess> process;
};

// The value after a flag is returned, or an empty string when the flag is missing or comes last.
// For example, after "-ngl" in "... -ngl 32 ..." the result is "32", and toInt() on an empty
// result gives 0.
QString argAfter(const QStringList &args, const QString &name)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
}

// The manager is driven entirely through its hooks: fake processes, scripted health and key
// answers, scripted free ports and process names, and short timings. Every hook call is recorded
// for the tests to check.
class ServersHooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model = dir.filePath("model.gguf");
        test::writePlain(model, "gguf");
        logs = dir.filePath("logs");
        config = std::make_shared<AppConfig>(AppConfig::defaults(dir.path()));
        config->lanes = {localLane("m", model, 58940)};
        // This program is never run, because startProcess is faked; the path only shows up in the
        // recorded calls.
        config->llamaServer = QStringLiteral("/opt/llama/llama-server");
        config->gpuLayers = 99;
        makeServers();
    }

    // Each call builds a new manager and installs every hook again. The tests that destroy the
    // manager call it once per case.
    void makeServers()
    {
        servers = std::make_unique<Servers>(config, logs);
        auto &h = servers->hooks();
        h.startProcess = [this](QString program, QStringList args) -> QCoro::Task<ServerProcessPtr> {
            // A test sets startError to make every start throw, just as a failed exec would.
            if (startError)
                throw *startError;
            // Fake pids count up from 4000. The first process gets 4000, which is the content the
            // pid-file test expects.
            auto p = std::make_shared<FakeServerProcess>(4000 + qint64(started.size()));
            started.push_back({program, args, p});
            if (onStart)
                onStart(*p, argAfter(args, "-ngl").toInt());
            co_return p;
        };
        h.health = [this](QString base) -> QCoro::Task<bool> {
            healthCalls.append(base);
            // count() is checked first, so operator[] never adds an empty function; a base URL
            // with no entry is unhealthy.
            co_return healthy.count(base) && healthy[base]();
        };
        h.acceptsKey = [this](QString base) -> QCoro::Task<bool> {
            keyChecks.append(base);
            co_return keyAccepted;
        };
        h.portFree = [this](int port) {
            portChecks.append(port);
            return !busyPorts.contains(port);
        };
        // A pid missing from `names` gives no name, as when the process no longer exists.
        h.processName = [this](qint64 pid) -> QCoro::Task<std::optional<QString>> {
            lookups.append(pid);
            const auto it = names.find(pid);
            co_return it == names.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        auto &t = servers->timings();
        t.healthInterval = 5ms;
        t.loadLimit = 5s; // a ceiling; the time-out tests shorten it
        t.terminateGrace = 50ms;
        // exitWatchersLimit and waitReadyLimit are set here, so the destroy and waitReady tests
        // have a fixed bound.
        t.exitWatchersLimit = 200ms;
        t.waitReadyLimit = 20s;
        t.staleCheckInterval = 1ms;
        // Only changes of the shown text for "m" are kept, so a status that is set again unchanged
        // adds no second entry.
        QObject::connect(servers.get(), &Servers::statusChanged, [this] {
            const auto s = shown(*servers, "m");
            const QString text = s.value_or("<none>");
            if (history.isEmpty() || history.last() != text)
                history.append(text);
        });
    }

    // Healthy once the process started with this many layers is running.
    void readyWith(int gpuLayers)
    {
        // On the chosen rung, health stays true only while that process runs. Each other rung
        // exits with code 1 after 20 ms, which the manager sees as a failure while loading.
        onStart = [this, gpuLayers](FakeServerProcess &p, int ngl) {
            const QString base = "http://127.0.0.1:" + argAfter(started.back().arguments, "--port");
            if (ngl == gpuLayers) {
                // The QPointer becomes null if the fake process object is destroyed, so the health
                // check never uses a freed process.
                QPointer<FakeServerProcess> alive(&p);
                healthy[base] = [alive] { return alive && alive->running(); };
            } else {
                // The timer's context is the process, so the exit is dropped if the process is
                // destroyed first.
                QTimer::singleShot(20, &p, [&p] { p.exit(1); });
            }
        };
    }

    void run(Completion<> c, std::chrono::milliseconds limit = 20s)
    {
        runUntilDone([](Completion<> c) -> QCoro::Task<void> { co_await c; }(c), limit);
    }

    QStringList ngls() const
    {
        QStringList out;
        for (const auto &s : started)
            out.append(argAfter(s.arguments, "-ngl"));
        return out;
    }

    QTemporaryDir dir;
    QString model, logs;
    std::shared_ptr<AppConfig> config;
    std::unique_ptr<Servers> servers;
    std::vector<Started> started;
    std::function<void(FakeServerProcess &, int)> onStart;
    std::optional<ProcessStartError> startError;
    std::map<QString, std::function<bool()>> healthy;
    bool keyAccepted = true;
    QSet<int> busyPorts;
    std::map<qint64, QString> names;
    QStringList healthCalls, keyChecks, history;
    QList<int> portChecks;
    QList<qint64> lookups;
};

} // namespace

TEST(ServersLadder, FollowsTheLayerCount)
{
    // The ladder is the layer count itself, then each of 32, 16 and 0 that is below it. For 33
    // that gives 33, 32, 16, 0. For 16 it gives 16, 0. For -1 nothing is below it, so the ladder
    // is -1 alone.
    const std::vector<std::pair<int, std::vector<int>>> cases{
        {99, {99, 32, 16, 0}}, {33, {33, 32, 16, 0}}, {32, {32, 16, 0}}, {17, {17, 16, 0}},
        {16, {16, 0}},         {1, {1, 0}},           {0, {0}},          {-1, {-1}}};
    for (const auto &[n, ladder] : cases)
        EXPECT_EQ(gpuLayerLadder(n), ladder) << "n = " << n;
}

TEST(ServersCommandLine, HasTheFixedOrderAndNoKey)
{
    // The key never appears among these arguments; it reaches the child only through its
    // environment.
    EXPECT_EQ(localServerArguments("/m/x.gguf", 4096, 32, 58940).join(' '),
              "-m /m/x.gguf -c 4096 -np 1 -ngl 32 --jinja --reasoning off --port 58940 --host 127.0.0.1 "
              "--no-webui --cache-ram 256");
}

TEST(ServersExecutable, BundledSitsBesideTheProgramAndPathsExpandTheTilde)
{
    // With no llama-server on PATH either, "bundled" names the place beside the program.
    QTemporaryDir nothing;
    // PATH is set to an empty folder, so the search finds nothing and falls back to the path
    // beside the application.
    test::EnvGuard path("PATH", nothing.path());
    EXPECT_EQ(searchServerExecutable("bundled"),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../libexec/inkfold/llama-b10621/llama-server"));
    EXPECT_EQ(resolveServerExecutable("bundled"),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../libexec/inkfold/llama-b10621/llama-server"));
    test::EnvGuard home("HOME", QStringLiteral("/home/writer"));
    // A leading "~" is expanded from HOME, and an absolute path is returned as it stands.
    EXPECT_EQ(resolveServerExecutable("~/bin/llama-server"), "/home/writer/bin/llama-server");
    EXPECT_EQ(resolveServerExecutable("/usr/bin/llama-server"), "/usr/bin/llama-server");
}

TEST_F(ServersHooks, ReadyOnTheFirstRungWithFilesOnThePort)
{
    readyWith(99);
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "ready");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "/opt/llama/llama-server");
    // The context size 4096 comes from the defaults, since the fixture leaves it unchanged.
    EXPECT_EQ(started[0].arguments, localServerArguments(model, 4096, 99, 58940));
    QFile pid(QDir(logs).filePath("58940.server.pid"));
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    EXPECT_EQ(pid.readAll(), "4000"); // no line feed
    // The fake process emits output, and processEvents lets the manager append it to the port's
    // log before the file is read.
    started[0].process->say("loading\n");
    QCoreApplication::processEvents();
    QFile log(QDir(logs).filePath("58940.server.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "loading\n");
    run(servers->stop());
}

TEST_F(ServersHooks, AnExitWhileLoadingMovesToTheNextRung)
{
    readyWith(32);
    QStringList seen;
    QObject context;
    QObject::connect(servers.get(), &Servers::statusChanged, &context, [&] {
        // This records each time the lane showed the failure of the 99-layer rung. The expectation
        // below is that it showed once, before the next rung became ready.
        if (servers->status("m") == LaneStatus::startFailed(99))
            seen.append("failed99");
    });
    run(servers->start());
    EXPECT_EQ(ngls(), QStringList({"99", "32"}));
    EXPECT_EQ(seen, QStringList({"failed99"}));
    EXPECT_EQ(LaneStatus::startFailed(99).text(), "Model start failed (GPU layers 99)");
    EXPECT_EQ(shown(*servers, "m"), "ready");
    run(servers->stop());
}

TEST_F(ServersHooks, EveryRungFailingKeepsTheLastFailure)
{
    // With 20 layers the ladder is 20, 16, 0. No rung matches -5, so every rung exits while
    // loading.
    config->gpuLayers = 20;
    readyWith(-5);
    run(servers->start());
    EXPECT_EQ(ngls(), QStringList({"20", "16", "0"}));
    EXPECT_EQ(shown(*servers, "m"), "Model start failed (GPU layers 0)");
    // After the last failure nothing runs, so no pid file is left.
    EXPECT_FALSE(QFile::exists(QDir(logs).filePath("58940.server.pid")));
}

TEST_F(ServersHooks, LoadTimeoutTerminatesAndTheStatusStays)
{
    // With 17 layers the ladder is 17, 16, 0. onStart does nothing, so no rung ever becomes
    // healthy or exits on its own, and each one is stopped by the 200 ms limit.
    config->gpuLayers = 17;
    servers->timings().loadLimit = 200ms;
    onStart = [](FakeServerProcess &, int) {};
    run(servers->start());
    EXPECT_EQ(ngls(), QStringList({"17", "16", "0"}));
    EXPECT_EQ(shown(*servers, "m"), "Model loading timed out");
    for (const auto &s : started) {
        EXPECT_EQ(s.process->terms, 1);
        EXPECT_FALSE(s.process->running());
    }
    // Stopping a rung after its time-out must not replace "Model loading timed out" with the exit
    // from SIGTERM.
    EXPECT_FALSE(history.contains("exited (-15)"));
}

TEST_F(ServersHooks, LoadTimeoutKillsAServerThatIgnoresSigterm)
{
    // Zero layers gives a single rung, so exactly one process is killed.
    config->gpuLayers = 0;
    servers->timings().loadLimit = 200ms;
    onStart = [](FakeServerProcess &p, int) { p.ignoreTerm = true; };
    run(servers->start());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].process->kills, 1);
    EXPECT_EQ(shown(*servers, "m"), "Model loading timed out");
}

TEST_F(ServersHooks, MissingModelStopsTheLadderAfterTheStaleAndPortChecks)
{
    config->lanes = {localLane("m", dir.filePath("none.gguf"), 58940)};
    QDir().mkpath(logs);
    QFile pid(QDir(logs).filePath("58940.server.pid"));
    ASSERT_TRUE(pid.open(QIODevice::WriteOnly));
    // The pid file holds text that is not a number, so no process is looked up. It is still
    // removed, as the check at the end shows.
    pid.write("not a number");
    pid.close();
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "Model file missing");
    EXPECT_TRUE(started.empty());
    // A single health probe of the configured port and a single port check happen before the
    // missing model stops the start.
    EXPECT_EQ(healthCalls, QStringList({"http://127.0.0.1:58940"}));
    EXPECT_EQ(portChecks, QList<int>({58940}));
    EXPECT_FALSE(pid.exists());
}

TEST_F(ServersHooks, EmptyModelPathIsMissingToo)
{
    config->lanes = {localLane("m", QString(), 58940)};
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "Model file missing");
}

TEST_F(ServersHooks, ServerFileMissingAndOtherStartErrors)
{
    config->gpuLayers = 99;
    // The error text names a missing file, and the status becomes "Server file missing" at once.
    startError = ProcessStartError(2, "/opt/llama/llama-server: No such file or directory");
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "Server file missing");
    // One health call in all shows that no rung after the first was tried.
    EXPECT_EQ(healthCalls.size(), 1); // no further rung
    run(servers->stop());

    servers->clearStatuses();
    healthCalls.clear();
    startError = ProcessStartError(13, "execve: Permission denied");
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "Could not start model: execve: Permission denied");
    // For 99 layers the ladder has four rungs, and each one makes a health call.
    EXPECT_EQ(healthCalls.size(), 4); // every rung tried
}

TEST_F(ServersHooks, AutoStartOffLeavesTheLaneStoppedUnlessOurServerListens)
{
    // With auto-start off, the manager starts nothing and only looks at what already listens on
    // the port.
    config->autoStartServers = false;
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "stopped");
    EXPECT_TRUE(started.empty());
    run(servers->stop());

    // A server now answers on the port, and keyAccepted is still true, so the lane is marked
    // "external" and no process is started.
    healthy["http://127.0.0.1:58940"] = [] { return true; };
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "external");
    EXPECT_EQ(keyChecks, QStringList({"http://127.0.0.1:58940"}));
}

TEST_F(ServersHooks, AHealthyServerWithoutOurKeyGetsAPortOverride)
{
    // A healthy server holds the port but rejects our key, so our own server must start on another
    // port.
    healthy["http://127.0.0.1:58940"] = [] { return true; };
    keyAccepted = false;
    readyWith(99);
    run(servers->start());
    ASSERT_EQ(started.size(), 1u);
    const int port = argAfter(started[0].arguments, "--port").toInt();
    EXPECT_NE(port, 58940);
    EXPECT_GT(port, 0);
    EXPECT_EQ(shown(*servers, "m"), "ready");
    run(servers->stop());
}

TEST_F(ServersHooks, ABusyPortMovesTheLaneForTheWholeRun)
{
    // The port is reported busy only for the first start. After it is freed, the second start
    // keeps the moved port for the rest of the run.
    busyPorts = {58940};
    readyWith(99);
    run(servers->start());
    ASSERT_EQ(started.size(), 1u);
    const int port = argAfter(started[0].arguments, "--port").toInt();
    ASSERT_NE(port, 58940);
    // The pid file and the log are named after the port actually used, not the configured one.
    EXPECT_TRUE(QFile::exists(QDir(logs).filePath(QString::number(port) + ".server.pid")));
    EXPECT_TRUE(QFile::exists(QDir(logs).filePath(QString::number(port) + ".server.log")));
    EXPECT_FALSE(QFile::exists(QDir(logs).filePath("58940.server.pid")));

    // The effective lane keeps the lane's tag and model path and swaps in the moved port.
    const LaneConfig effective = servers->effectiveLane(config->lanes.front());
    const auto &spec = static_cast<const LlamaServerSpec &>(*effective.engine());
    EXPECT_EQ(spec.port, port);
    EXPECT_EQ(spec.modelPath, model);
    EXPECT_EQ(effective.modelTag(), "m");

    run(servers->stop());
    EXPECT_FALSE(QFile::exists(QDir(logs).filePath(QString::number(port) + ".server.pid")));
    busyPorts.clear();
    servers->clearStatuses();
    run(servers->start());
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(argAfter(started[1].arguments, "--port").toInt(), port);
    run(servers->stop());
}

TEST_F(ServersHooks, StartAndStopAreSingleFlight)
{
    readyWith(99);
    // The second start is issued while the first is still pending; it joins the first one, so one
    // completion finishes both and only one process starts.
    Completion<> a = servers->start();
    Completion<> b = servers->start();
    run(a);
    EXPECT_TRUE(b.isCompleted());
    EXPECT_EQ(started.size(), 1u);

    Completion<> s1 = servers->stop();
    Completion<> s2 = servers->stop();
    // The two stops likewise share one run, and the process gets exactly one SIGTERM.
    run(s2);
    EXPECT_TRUE(s1.isCompleted());
    EXPECT_EQ(started[0].process->terms, 1);
    EXPECT_FALSE(started[0].process->running());
    EXPECT_EQ(shown(*servers, "m"), "stopped");

    // A start asked for during a stop runs after it.
    Completion<> s3 = servers->stop();
    // A start issued during a stop waits for the stop to finish and then starts a fresh process.
    Completion<> again = servers->start();
    run(again);
    EXPECT_TRUE(s3.isCompleted());
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(shown(*servers, "m"), "ready");
    run(servers->stop());
}

TEST_F(ServersHooks, AStopDuringThePollLeavesTheAttemptInert)
{
    // The process neither becomes healthy nor exits, so the start stays in its health poll until
    // the stop arrives.
    onStart = [](FakeServerProcess &, int) {};
    servers->timings().loadLimit = 10s;
    Completion<> start = servers->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started.empty(); }, 10000));
    run(servers->stop());
    run(start);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].process->terms, 1);
    EXPECT_EQ(shown(*servers, "m"), "stopped");
    // After a short wait the status is still "stopped" and nothing new has started, which shows
    // the interrupted attempt did nothing later.
    QTest::qWait(30);
    EXPECT_EQ(shown(*servers, "m"), "stopped");
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(ServersHooks, StopKillsAServerThatIgnoresSigterm)
{
    readyWith(99);
    // The earlier onStart, with its readiness, is captured by value and still called after
    // ignoreTerm is set.
    onStart = [inner = onStart](FakeServerProcess &p, int ngl) {
        p.ignoreTerm = true;
        inner(p, ngl);
    };
    run(servers->start());
    run(servers->stop());
    EXPECT_EQ(started[0].process->terms, 1);
    // One SIGTERM is ignored, then one SIGKILL follows after the grace time.
    EXPECT_EQ(started[0].process->kills, 1);
    EXPECT_FALSE(started[0].process->running());
}

// Starts the program once `gate` opens. Everything lives in the frame: the hook that made the
// call may be gone by then.
QCoro::Task<ServerProcessPtr> startAfter(Completion<> gate, Servers::Hooks::StartProcess start, QString program,
                                         QStringList arguments)
{
    // Execution waits here until the test completes the gate, after the manager may already be
    // gone.
    co_await gate;
    co_return co_await start(program, arguments);
}

// The manager goes away in the middle of its work: its tasks end quietly, without touching
// it, and no server it started is left running.
TEST_F(ServersHooks, AManagerDestroyedWhileItWaitsLeavesNothingRunning)
{
    struct Case {
        const char *name;
        // Each case sets the moment when the manager is destroyed; afterwards releases anything
        // the case held back.
        std::function<void()> arrange;   // before the start
        std::function<bool()> destroyAt; // the moment to destroy the manager
        std::function<void()> afterwards;
    };
    Completion<> gate;
    const std::vector<Case> cases = {
        {"during the health poll", [] {}, [this] { return started.size() == 1 && healthCalls.size() >= 3; }, [] {}},
        {"while the program starts",
         [&] {
             // A fresh gate is made for this case, and the hook holds a copy of it. Completing
             // gate afterwards releases the start that waits inside startAfter.
             gate = Completion<>();
             servers->hooks().startProcess = [gate, original = servers->hooks().startProcess](QString program,
                                                                                               QStringList args) {
                 return startAfter(gate, original, program, args);
             };
         },
         [this] { return healthCalls.size() >= 1; }, [&] { gate.complete(); }},
        {"during the stop's grace time",
         [this] {
             readyWith(99);
             onStart = [inner = onStart](FakeServerProcess &p, int ngl) {
                 p.ignoreTerm = true;
                 inner(p, ngl);
             };
         },
         [this] { return shown(*servers, "m") == "ready"; }, [] {}},
        {"during the load time-out's grace time",
         [this] {
             servers->timings().loadLimit = 100ms;
             servers->timings().terminateGrace = 10s;
             onStart = [](FakeServerProcess &p, int) { p.ignoreTerm = true; };
         },
         [this] { return shown(*servers, "m") == "Model loading timed out"; }, [] {}},
    };
    std::vector<QString> reported;
    // Launch failures reported from the manager's tasks are collected here, and none may occur.
    // The previous handler is put back at the end.
    const auto previous = setLaunchFailureHandler([&](const QString &context, const QString &text) {
        reported.push_back(context + ": " + text);
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        started.clear();
        healthCalls.clear();
        healthy.clear();
        onStart = nullptr;
        // A new manager is needed for each case, because the previous one was destroyed.
        makeServers();
        // The long load limit keeps a never-healthy server in its health poll until the destroy
        // happens, instead of timing out first.
        servers->timings().loadLimit = 10s;
        c.arrange();
        Completion<> start = servers->start();
        ASSERT_TRUE(QTest::qWaitFor(c.destroyAt, 10000));
        // This case needs a stop to be in its grace time when the manager is destroyed. The stop's
        // completion is dropped, because the manager goes away at once.
        if (std::string(c.name) == "during the stop's grace time")
            servers->stop();
        servers.reset();
        c.afterwards();
        // The start's completion must still finish within 2 s even though its manager is gone.
        run(start, 2s); // the start's waiters are released
        ASSERT_EQ(started.size(), 1u);
        const auto process = started[0].process;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !process->running(); }, 2000));
        // The process was killed at least once, whether or not it had ignored a SIGTERM.
        EXPECT_GE(process->kills, 1);
    }
    // The short wait lets any late task report a failure before the handler is checked.
    QTest::qWait(20);
    setLaunchFailureHandler(previous);
    EXPECT_EQ(reported, std::vector<QString>{});
}

TEST_F(ServersHooks, WaitReadyKeepsWaitingThroughAFailedRung)
{
    readyWith(32);
    auto cancel = std::make_shared<Cancellation>();
    servers->start();
    // The wait goes on through the 99-layer failure and succeeds once the 32-layer rung is ready.
    const bool ok = runUntilDone(servers->waitReady("m", cancel), 20s);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ngls(), QStringList({"99", "32"}));
    // After the wait ends, it has removed the listener it put on the cancellation.
    EXPECT_EQ(cancel->listenerCount(), 0u);
    run(servers->stop());
}

TEST_F(ServersHooks, WaitReadyAnswersFalseOnFailureCancellationAndTimeLimit)
{
    // An empty model path makes the start fail, so waitReady answers false.
    config->lanes = {localLane("m", QString(), 58940)};
    servers->start();
    EXPECT_FALSE(runUntilDone(servers->waitReady("m", std::make_shared<Cancellation>())));

    // A lane that never gets a status: only the cancellation or the limit ends the wait.
    auto cancel = std::make_shared<Cancellation>();
    // No start ever gives "other" a status. Cancelling after 20 ms ends the first wait, and the 30
    // ms limit ends the second.
    QTimer::singleShot(20, [cancel] { cancel->cancel(); });
    EXPECT_FALSE(runUntilDone(servers->waitReady("other", cancel)));
    servers->timings().waitReadyLimit = 30ms;
    EXPECT_FALSE(runUntilDone(servers->waitReady("other", std::make_shared<Cancellation>())));
}

TEST_F(ServersHooks, AReadyServerThatDiesRestartsOnce)
{
    readyWith(99);
    run(servers->start());
    ASSERT_EQ(shown(*servers, "m"), "ready");
    // The fake process reports exit code -9 while it is ready, so it is restarted once with the
    // same 99 layers.
    started[0].process->exit(-9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == 2 && shown(*servers, "m") == "ready"; }, 10000));
    EXPECT_TRUE(history.contains("exited (-9)"));
    EXPECT_EQ(ngls(), QStringList({"99", "99"}));

    // The restarted server dies as well. This time it is not restarted, and its exit code stays on
    // show.
    started[1].process->exit(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*servers, "m") == "exited (3)"; }, 10000));
    // The short wait gives a second restart, which must not happen, the time to appear.
    QTest::qWait(30);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(shown(*servers, "m"), "exited (3)");
}

TEST_F(ServersHooks, AStaleServerIsStoppedAndAnotherProgramKept)
{
    readyWith(99);
    QDir().mkpath(logs);
    const auto writePid = [&](const QByteArray &pid) {
        QFile f(QDir(logs).filePath("58940.server.pid"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pid);
    };
    // A pid that is not ours by name is left running; its file goes.
    names[777] = "/usr/bin/sleep";
    writePid("777\n");
    run(servers->start());
    EXPECT_EQ(names.count(777), 1u);
    run(servers->stop());

    // The only pid ever looked up was 777, and the start that followed wrote no pid file of its
    // own; 4000 never appears here.
    EXPECT_EQ(lookups, QList<qint64>({777}));

    // Zero or a negative number would signal whole process groups: never looked at.
    for (const QByteArray &pid : {QByteArray("0"), QByteArray("-1"), QByteArray("12x")}) {
        writePid(pid);
        lookups.clear();
        servers->clearStatuses();
        run(servers->start());
        EXPECT_TRUE(lookups.isEmpty()) << pid.constData();
        EXPECT_EQ(shown(*servers, "m"), "ready");
        run(servers->stop());
    }
}

// A pid file that is no regular file (a FIFO) names no process: it is never opened for
// reading (which would wait for a writer for good) and goes like a stale one.
TEST_F(ServersHooks, APidFileThatIsNoRegularFileIsRemovedUnread)
{
    readyWith(99);
    QDir().mkpath(logs);
    {
        // The pid path is a FIFO that reports whether a reader ever blocked on it; the watch ends
        // with this block.
        test::WatchedFifo fifo(QDir(logs).filePath("58940.server.pid"));
        run(servers->start());
        EXPECT_FALSE(fifo.blockedAReader());
    }
    EXPECT_TRUE(lookups.isEmpty());
    EXPECT_EQ(shown(*servers, "m"), "ready");
    // After the FIFO is gone, the running server's own pid file is a regular file again.
    EXPECT_TRUE(QFileInfo(QDir(logs).filePath("58940.server.pid")).isFile()) << "the running server's own pid file";
    run(servers->stop());
}

// With no lock on the application folder another copy of the program may run on it: its
// server (on the lane's port) is neither stopped as stale through the shared pid file nor
// joined by a second server; it is used only when it takes this run's key.
TEST_F(ServersHooks, WithNoLockOnTheFolderAnotherCopysServerIsLeftAlone)
{
    const QString base = QStringLiteral("http://127.0.0.1:58940");
    // Above any pid the kernel hands out: the guarded case signals it for real, harmlessly.
    constexpr qint64 kOtherServer = 2000000000;
    const struct
    {
        const char *name;
        bool unguarded;
        bool otherCopy;
        bool otherAnswers; // healthy on the port
        bool takesOurKey;
        const char *status;
        size_t starts;
    } cases[] = {
        {"guarded: never looked for", false, true, false, false, "ready", 1},
        {"unguarded, no other copy", true, false, false, false, "ready", 1},
        {"unguarded, the other copy's server still loading", true, true, false, false,
         "Could not start model: another running Inkfold holds port 58940 (its server is process 2000000000)", 0},
        {"unguarded, the other copy's server ready but not for our key", true, true, true, false,
         "Could not start model: another running Inkfold holds port 58940 (its server is process 2000000000)", 0},
        {"unguarded, the other copy's server takes our key", true, true, true, true, "external", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeServers();
        readyWith(99);
        started.clear();
        healthy.clear();
        lookups.clear();
        QList<int> asked;
        servers->setFolderUnguarded(c.unguarded);
        // Each case answers whether the port's server belongs to another copy; the asked ports are
        // recorded to check that only 58940 is asked, and only when unguarded.
        servers->hooks().serverOfAnotherCopy = [&](int port) -> std::optional<qint64> {
            asked.append(port);
            return c.otherCopy ? std::optional<qint64>(kOtherServer) : std::nullopt;
        };
        if (c.otherAnswers)
            healthy[base] = [] { return true; };
        keyAccepted = c.takesOurKey;
        // The shared pid file names the other copy's server.
        names[kOtherServer] = "llama-server";
        QDir().mkpath(logs);
        test::writePlain(QDir(logs).filePath("58940.server.pid"), QByteArray::number(kOtherServer));

        run(servers->start());
        EXPECT_EQ(shown(*servers, "m"), c.status);
        EXPECT_EQ(started.size(), c.starts);
        // The other copy is asked for only when the folder is unguarded.
        EXPECT_EQ(asked.isEmpty(), !c.unguarded);
        EXPECT_EQ(asked.count(58940), asked.size());
        // The other copy's server is never signalled.
        EXPECT_EQ(lookups.isEmpty(), c.otherCopy && c.unguarded);
        run(servers->stop());
    }
}

// Something else at the server log's or pid file's path: the server still starts and
// runs, its output goes nowhere, nothing behind a link is written, the open never waits.
TEST_F(ServersHooks, ALogOrPidPathThatIsNoRegularFileIsPassedOver)
{
    readyWith(99);
    QDir().mkpath(logs);
    const QString elsewhere = QDir(logs).filePath("elsewhere");
    // Every combination of file and kind is tried: the log path and the pid path, each as a FIFO,
    // a folder and a link to a missing file.
    for (const char *file : {"58940.server.log", "58940.server.pid"}) {
        const QString path = QDir(logs).filePath(file);
        for (const char *kind : {"FIFO", "folder", "dangling link"}) {
            SCOPED_TRACE(std::string(file) + " " + kind);
            std::optional<test::WatchedFifo> fifo;
            if (kind == std::string("FIFO"))
                fifo.emplace(path, std::chrono::seconds(5), test::WatchedFifo::Watch::writers);
            else if (kind == std::string("folder"))
                ASSERT_TRUE(QDir().mkpath(path));
            else
                ASSERT_TRUE(QFile::link(elsewhere, path));
            servers->clearStatuses();
            run(servers->start());
            EXPECT_EQ(shown(*servers, "m"), "ready");
            started.back().process->say("output\n");
            QCoreApplication::processEvents();
            run(servers->stop());
            // The link's target was never created, so nothing was written through the link.
            EXPECT_FALSE(QFileInfo::exists(elsewhere));
            if (fifo)
                EXPECT_FALSE(fifo->wasWritten());
            // Everything made for this kind is removed, so the next kind starts from an empty
            // path.
            fifo.reset();
            QFile::remove(path);
            QDir(path).removeRecursively();
        }
    }
}

TEST_F(ServersHooks, ALargeLogMovesAsideBeforeTheStart)
{
    readyWith(99);
    QDir().mkpath(logs);
    const QString log = QDir(logs).filePath("58940.server.log");
    // A log of exactly the limit stays where it is, while one byte more moves it to ".1" before
    // the start.
    for (const qint64 size : {Servers::kLogRotateBytes, Servers::kLogRotateBytes + 1}) {
        QFile::remove(log + ".1");
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(size, 'x'));
        f.close();
        servers->clearStatuses();
        run(servers->start());
        started.back().process->say("new\n");
        QCoreApplication::processEvents();
        run(servers->stop());
        if (size == Servers::kLogRotateBytes) {
            EXPECT_FALSE(QFile::exists(log + ".1"));
            // The log grows by 8 bytes: "new\n" from the fake output, then "bye\n", which the fake
            // process writes when it stops.
            EXPECT_EQ(QFileInfo(log).size(), size + 4 + 4); // "new\n" then "bye\n"
        } else {
            EXPECT_EQ(QFileInfo(log + ".1").size(), size);
            // The moved-aside file keeps the old contents, and the new log holds only this run's 8
            // bytes.
            EXPECT_EQ(QFileInfo(log).size(), 8);
        }
    }
}

namespace {

class FakeEngine final : public Engine
{
public:
    // When a gate is given, availability() waits for it, which lets a test hold a lane in
    // "checking".
    FakeEngine(Availability answer, std::optional<Completion<>> gate) : _answer(answer), _gate(gate) {}
    QCoro::Task<Availability> availability() const override
    {
        if (_gate)
            co_await *_gate;
        co_return _answer;
    }
    QCoro::Task<Generation> stream(Messages, CancellationPtr, OnDelta) const override { co_return Generation(); }

private:
    Availability _answer;
    std::optional<Completion<>> _gate;
};

} // namespace

TEST_F(ServersHooks, OtherLanesAreAskedForTheirAvailabilityWithoutHoldingTheLocalOnes)
{
    readyWith(99);
    Completion<> gate;
    // The remote lanes are answered by FakeEngine through the factory hook, so the URLs are never
    // contacted.
    const auto remote = std::make_shared<OpenAICompatibleSpec>("http://x/v1", "", std::nullopt);
    const auto down = std::make_shared<OpenAICompatibleSpec>("http://y/v1", "", std::nullopt);
    config->lanes = {LaneConfig("o", {.engine = remote}), localLane("m", model, 58940),
                     LaneConfig("s", {.engine = SystemModelSpec::instance()}),
                     LaneConfig("u", {.engine = down})};
    servers->hooks().engineFactory = [&](LaneConfig lane) -> EnginePtr {
        if (lane.modelTag() == "o")
            return std::make_shared<FakeEngine>(Available{}, gate);
        if (lane.modelTag() == "u")
            return std::make_shared<FakeEngine>(Unavailable{"unreachable", QString("http://y/v1/models")}, std::nullopt);
        return std::make_shared<FakeEngine>(Available{}, std::nullopt);
    };
    Completion<> start = servers->start();
    // The local lane becomes ready while the gated lane "o" is still being checked, so the local
    // lanes are not held up by the remote ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*servers, "m") == "ready"; }, 10000));
    EXPECT_EQ(shown(*servers, "o"), "checking");
    // The start as a whole waits for every lane's answer, including the gated one.
    EXPECT_FALSE(start.isCompleted());
    gate.complete();
    run(start);
    EXPECT_EQ(shown(*servers, "o"), "external");
    EXPECT_EQ(shown(*servers, "s"), "ready");
    // The unavailable lane's status names the reason and the URL from its answer.
    EXPECT_EQ(shown(*servers, "u"), "unavailable: unreachable (http://y/v1/models)");
    EXPECT_TRUE(runUntilDone(servers->waitReady("o", std::make_shared<Cancellation>())));
    EXPECT_FALSE(runUntilDone(servers->waitReady("u", std::make_shared<Cancellation>())));

    run(servers->stop());
    for (const char *tag : {"o", "m", "s", "u"})
        EXPECT_EQ(shown(*servers, tag), "stopped") << tag;
}

TEST_F(ServersHooks, AFailingEngineFactoryFailsTheStart)
{
    config->lanes = {LaneConfig("o", {.engine = std::make_shared<OpenAICompatibleSpec>("http://x", "", std::nullopt)})};
    servers->hooks().engineFactory = [](LaneConfig) -> EnginePtr { throw StateError("no engine"); };
    // The factory's exception comes out of the start's completion and is rethrown by run().
    EXPECT_THROW(run(servers->start()), StateError);
    // The failed start is no longer pending: a new one runs.
    servers->hooks().engineFactory = [](LaneConfig) -> EnginePtr {
        return std::make_shared<FakeEngine>(Available{}, std::nullopt);
    };
    // The failed start left no status for "o" to clear, yet the lane is cleared so this start sets
    // it fresh.
    servers->clearStatuses();
    run(servers->start());
    EXPECT_EQ(shown(*servers, "o"), "external");
}

TEST(ServersEngineFactory, PicksTheEngineOfEachKind)
{
    AppConfig config = AppConfig::defaults(QDir::tempPath());
    config.maxTokens = 300;
    // A local lane becomes a llama-server engine on the loopback at the lane's port, with
    // maxTokens taken from the config.
    const auto local = std::dynamic_pointer_cast<const OpenAICompatibleEngine>(
        createEngine(LaneConfig("m", {.modelPath = "/m.gguf", .port = 9001}), config));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->chatUrl, "http://127.0.0.1:9001/v1/chat/completions");
    EXPECT_TRUE(local->llama);
    EXPECT_EQ(local->maxTokens, 300);

    const auto remote = std::dynamic_pointer_cast<const OpenAICompatibleEngine>(createEngine(
        LaneConfig("o", {.engine = std::make_shared<OpenAICompatibleSpec>("http://x/v1", "gpt", std::nullopt)}),
        config, 40));
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->chatUrl, "http://x/v1/chat/completions");
    EXPECT_FALSE(remote->llama);
    EXPECT_EQ(remote->maxTokens, 40);

    EXPECT_TRUE(std::dynamic_pointer_cast<const SystemModelEngine>(
        createEngine(LaneConfig("s", {.engine = SystemModelSpec::instance()}), config)));
}
