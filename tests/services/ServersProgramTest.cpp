// Server manager with real children: the stand-in llama-server from tests/fakes.
#include "app/core/engine/LocalServerKey.h"
#include "app/core/engine/OpenAICompatibleEngine.h"
#include "app/services/EngineFactory.h"
#include "app/services/ServerCommandLine.h"
#include "app/services/Servers.h"
#include "app/support/Async.h"
#include "tests/fakes/StandInServer.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// The lane's status as it is shown, or none.
std::optional<QString> shown(const Servers &servers, const QString &tag)
{
    // The status is looked up by the lane's tag and is empty when the manager has never given that
    // lane a status; the tests compare its text(), for example "ready" or "Model file missing".
    const std::optional<LaneStatus> status = servers.status(tag);
    return status ? std::optional<QString>(status->text()) : std::nullopt;
}

class ServersProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(fakeServerProgram())) << qPrintable(fakeServerProgram());
        ASSERT_TRUE(dir.isValid());
        model = dir.filePath("model.gguf");
        writePlain(model, "gguf");
        logs = dir.filePath("logs");
        record = dir.filePath("record.jsonl");
        // The variable is set in this process, so every child the manager starts inherits it; the
        // tests then read that child's "start" and "request" lines back from this file.
        qputenv("FAKE_LLAMA_RECORD", record.toUtf8());
        port = portOutsideEphemeralRange();
        config = std::make_shared<AppConfig>(AppConfig::defaults(dir.path()));
        config->lanes = {LaneConfig("m", {.modelPath = model, .port = port})};
        config->llamaServer = fakeServerProgram();
        config->gpuLayers = 0;
        // The config is shared with the manager, so a test may still change lanes, the program or
        // the layer count after setup, and the next start() uses the new values.
        servers = std::make_unique<Servers>(config, logs);
        // Keep every child's pid, also of one killed before it could record itself.
        recordServerPids(*servers, childPids);
        // The timings are short so the tests run quickly. Health is polled every 20 ms, and a
        // server that ignores SIGTERM is killed after 300 ms. The test that stops such a server
        // checks that at least 250 ms passed, which leaves room for timer slack.
        auto &t = servers->timings();
        t.healthInterval = 20ms;
        t.loadLimit = 15s; // a ceiling only: under load the stand-in can take seconds to start
        t.terminateGrace = 300ms;
        t.staleCheckInterval = 20ms;
    }

    // The order matters here. The manager's own stop runs first, then the manager is destroyed,
    // then the test's own processes are killed. Only after that does the test wait up to 15 s for
    // every recorded child to be gone, both our children and foreign ones.
    void TearDown() override
    {
        if (servers)
            run(servers->stop());
        servers.reset();
        for (QProcess *p : others) {
            p->kill();
            p->waitForFinished(2000);
            delete p;
        }
        clearFakeServerVariables();
        // No test leaves a process behind.
        for (const qint64 pid : startedPids() + childPids)
            EXPECT_TRUE(QTest::qWaitFor([pid] { return !processAlive(pid); }, 15000)) << "left running: " << pid;
    }

    // The Completion is wrapped in a coroutine that only awaits it, so runUntilDone can drive the
    // event loop until it finishes or until the limit runs out.
    void run(Completion<> c, std::chrono::milliseconds limit = 30s)
    {
        runUntilDone([](Completion<> c) -> QCoro::Task<void> { co_await c; }(c), limit);
    }

    // The file is read as JSON lines. A blank or unparsable line gives an empty object with no
    // "event", so it is skipped. A file that does not exist yet gives an empty list, which lets
    // tests poll before the child has written anything.
    QList<QJsonObject> records(const QString &file, const QString &event) const
    {
        QList<QJsonObject> out;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("event").toString() == event)
                out.append(o);
        }
        return out;
    }

    QList<qint64> startedPids() const
    {
        QList<qint64> pids;
        // Both our children's record and the record of foreign servers started by the test are
        // read, so TearDown also waits for the foreign ones to end.
        for (const QString &file : {record, dir.filePath("foreign.jsonl")})
            for (const QJsonObject &o : records(file, "start"))
                pids.append(o.value("pid").toInteger());
        return pids;
    }

    // A result of 0 means the pid file is absent or unreadable. toLongLong also gives 0 for text
    // that is not a number.
    qint64 pidOnFile(int onPort) const
    {
        QFile f(QDir(logs).filePath(QString::number(onPort) + ".server.pid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toLongLong() : 0;
    }

    // Another program, started by the test itself.
    QProcess *startOther(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        // The process belongs to `others`, and TearDown kills and deletes it.
        auto *p = new QProcess;
        p->setProcessEnvironment(env);
        // Dies with the test program, also when a test crashes before its teardown.
        p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        others.append(p);
        return p;
    }

    QTemporaryDir dir;
    QString model, logs, record;
    int port = 0;
    std::shared_ptr<AppConfig> config;
    std::unique_ptr<Servers> servers;
    QList<QProcess *> others;
    QList<qint64> childPids;
};

} // namespace

TEST_F(ServersProgram, StartsOnTheLoopbackWithTheKeyInItsEnvironmentOnly)
{
    // A descriptor of ours that is not close-on-exec must still not reach the child.
    const QString held = dir.filePath("held.lock");
    // Without O_CLOEXEC this descriptor would survive exec, so the manager itself must keep it
    // from reaching the child.
    const int fd = ::open(QFile::encodeName(held).constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // Twenty layers make the recorded arguments differ from the fixture's zero, which proves the
    // count reaches the command line.
    config->gpuLayers = 20;
    run(servers->start());
    ::close(fd);
    ASSERT_EQ(shown(*servers, "m"), "ready");

    const auto starts = records(record, "start");
    ASSERT_EQ(starts.size(), 1);
    QStringList args;
    for (const QJsonValue &a : starts[0].value("args").toArray())
        args.append(a.toString());
    EXPECT_EQ(args, localServerArguments(model, config->ctx, 20, port));
    const QString key = localServerKey();
    // The key is 64 characters long. The checks below show that it travels only in the child's
    // LLAMA_API_KEY and never in its arguments.
    ASSERT_EQ(key.size(), 64);
    EXPECT_EQ(starts[0].value("env").toObject().value("LLAMA_API_KEY").toString(), key);
    for (const QString &a : args)
        EXPECT_FALSE(a.contains(key));
    // "fds" lists the child's open descriptors with the files they point to; the held lock file
    // must not be among them.
    for (const QJsonValue &d : starts[0].value("fds").toArray())
        EXPECT_NE(d.toObject().value("target").toString(), QFileInfo(held).canonicalFilePath());
    EXPECT_EQ(pidOnFile(port), starts[0].value("pid").toInteger());

    // The child's standard output and error both land in the log.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The server's log is reopened on every poll, because the child writes to it after
            // start() has already returned.
            QFile log(servers->logFile(port));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("all slots are idle");
        },
        15000));
    QFile log(servers->logFile(port));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("server is listening on http://127.0.0.1:" + QByteArray::number(port)));

    run(servers->stop());
    EXPECT_EQ(shown(*servers, "m"), "stopped");
    // Stopping removes the port's pid file along with the child.
    EXPECT_FALSE(QFile::exists(QDir(logs).filePath(QString::number(port) + ".server.pid")));
}

TEST_F(ServersProgram, StaleServerIsStoppedAndAnotherProgramKept)
{
    // With the model missing, no server of ours starts. Only the stale-server check runs, so its
    // effect can be seen alone.
    config->lanes = {LaneConfig("m", {.modelPath = dir.filePath("missing.gguf"), .port = port})};
    QDir().mkpath(logs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The stale server records into its own file, so the start is not counted among the manager's
    // children.
    env.insert("FAKE_LLAMA_RECORD", dir.filePath("foreign.jsonl"));
    QProcess *stale = startOther(fakeServerProgram(), {"--port", QString::number(port), "--host", "127.0.0.1"}, env);
    // The wait lasts until the stale server has recorded its start, so it is surely running before
    // its pid goes into the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return records(dir.filePath("foreign.jsonl"), "start").size() == 1; }, 15000));
    const auto writePid = [&](qint64 pid) {
        QFile f(QDir(logs).filePath(QString::number(port) + ".server.pid"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(pid));
    };
    // The pid file now names a live llama-server that the manager did not start in this run.
    writePid(stale->processId());
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "Model file missing");
    EXPECT_TRUE(QTest::qWaitFor([&] { return stale->state() == QProcess::NotRunning; }, 15000));
    // A result of 0 shows that the stale server's pid file has been removed.
    EXPECT_EQ(pidOnFile(port), 0);
    run(servers->stop());

    // This program is not a llama-server by name, so the stale check must leave it running.
    QProcess *sleeper = startOther("sleep", {"30"}, QProcessEnvironment::systemEnvironment());
    writePid(sleeper->processId());
    // The first run's statuses are cleared, so the second start sets "Model file missing" anew.
    servers->clearStatuses();
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "Model file missing");
    // The short wait gives any signal sent to the sleeper time to take effect before its state is
    // checked.
    QTest::qWait(50);
    EXPECT_EQ(sleeper->state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(QDir(logs).filePath(QString::number(port) + ".server.pid")));
}

TEST_F(ServersProgram, NeverHealthyTimesOutThenTerminates)
{
    qputenv("FAKE_LLAMA_NEVER_READY", "1");
    // With zero layers the ladder has a single rung, so exactly one child is started and then
    // terminated when the 900 ms limit ends.
    servers->timings().loadLimit = 900ms;
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "Model loading timed out");
    ASSERT_EQ(childPids.size(), 1);
    EXPECT_FALSE(processAlive(childPids[0]));
    EXPECT_EQ(pidOnFile(port), 0);
}

TEST_F(ServersProgram, AServerThatDiesWhileLoadingFallsToFewerLayers)
{
    config->gpuLayers = 99;
    qputenv("FAKE_LLAMA_MAX_NGL", "16");
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "ready");
    QStringList ngls;
    for (const QJsonObject &o : records(record, "start"))
        ngls.append(o.value("args").toArray().at(7).toString());
    EXPECT_EQ(ngls, QStringList({"99", "32", "16"}));
    QFile log(servers->logFile(port));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("failed to allocate buffer for 32 GPU layers"));
}

TEST_F(ServersProgram, KilledTwiceRestartsOnce)
{
    run(servers->start());
    ASSERT_EQ(shown(*servers, "m"), "ready");
    QStringList seen;
    QObject context;
    QObject::connect(servers.get(), &Servers::statusChanged, &context,
                     [&] { seen.append(shown(*servers, "m").value_or("")); });

    const qint64 first = pidOnFile(port);
    ASSERT_GT(first, 0);
    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return records(record, "start").size() == 2 && shown(*servers, "m") == "ready"; },
                                15000));
    // The status history must include the crash before the restart turned the lane "ready" again.
    EXPECT_TRUE(seen.contains("exited (-9)"));

    const qint64 second = pidOnFile(port);
    ASSERT_GT(second, 0);
    ASSERT_NE(second, first);
    ::kill(pid_t(second), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*servers, "m") == "exited (-9)"; }, 15000));
    // The short wait gives a second restart, which must not happen, the time to show up.
    QTest::qWait(100);
    EXPECT_EQ(records(record, "start").size(), 2);
    EXPECT_EQ(shown(*servers, "m"), "exited (-9)");
}

TEST_F(ServersProgram, StopKillsAServerThatIgnoresSigterm)
{
    qputenv("FAKE_LLAMA_IGNORE_SIGTERM", "1");
    run(servers->start());
    ASSERT_EQ(shown(*servers, "m"), "ready");
    const qint64 pid = pidOnFile(port);
    QElapsedTimer clock;
    clock.start();
    run(servers->stop());
    // The stop lasted at least the grace time, which shows that SIGKILL came only after SIGTERM
    // was ignored.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_TRUE(QTest::qWaitFor([pid] { return !processAlive(pid); }, 15000));
    EXPECT_EQ(shown(*servers, "m"), "stopped");
}

TEST_F(ServersProgram, AForeignServerWithoutKeyCheckIsNotAdopted)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The foreign server runs without LLAMA_API_KEY in its environment.
    env.remove("LLAMA_API_KEY");
    env.insert("FAKE_LLAMA_RECORD", dir.filePath("foreign.jsonl"));
    startOther(fakeServerProgram(), {"--port", QString::number(port), "--host", "127.0.0.1"}, env);
    // The wait ends when the foreign server holds the lane's port, so start() finds it there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Servers::portIsFree(port) == false; }, 15000));

    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "ready");
    const auto starts = records(record, "start");
    ASSERT_EQ(starts.size(), 1);
    // Index 12 is the value after --port: -m, path, -c, ctx, -np, 1, -ngl, N, --jinja,
    // --reasoning, off, --port, value.
    const int ours = starts[0].value("args").toArray().at(12).toString().toInt();
    EXPECT_NE(ours, port);
    EXPECT_EQ(pidOnFile(ours), starts[0].value("pid").toInteger());
    // The effective lane carries the moved port. A local lane's engine spec is a LlamaServerSpec,
    // which is why the cast holds.
    const LaneConfig effective = servers->effectiveLane(config->lanes.front());
    EXPECT_EQ(static_cast<const LlamaServerSpec &>(*effective.engine()).port, ours);

    // The foreign server was asked, but never saw our key.
    const auto requests = records(dir.filePath("foreign.jsonl"), "request");
    // The foreign server must have been probed at least once, otherwise the key check below would
    // prove nothing.
    EXPECT_FALSE(requests.isEmpty());
    for (const QJsonObject &r : requests)
        EXPECT_FALSE(r.value("authorization").toString().contains(localServerKey()));
}

TEST_F(ServersProgram, AMissingProgramFailsAtOnce)
{
    // The program is missing, so the first rung fails and no further rung is tried, which stays
    // well under 1.5 s even with a four-rung ladder.
    config->llamaServer = dir.filePath("no-such-llama-server");
    config->gpuLayers = 99;
    QElapsedTimer clock;
    clock.start();
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "Server file missing");
    EXPECT_LT(clock.elapsed(), 1500);
    run(servers->stop());

    // A file that exists but cannot be run: every rung fails at once with the reason.
    config->llamaServer = model;
    servers->clearStatuses();
    clock.restart();
    run(servers->start());
    EXPECT_TRUE(shown(*servers, "m").value_or("").startsWith("Could not start model: ")) << qPrintable(*shown(*servers, "m"));
    EXPECT_LT(clock.elapsed(), 1500);
}

TEST_F(ServersProgram, BundledStartsTheLlamaServerOnPath)
{
    // A user who installed llama-server on PATH and edited nothing: the run starts that one,
    // named by its full path, and keeps it when PATH changes later.
    const QString installed = installServerProgram(dir.filePath("bin"));
    {
        // When the guard is left, PATH is restored. The later start must still use the result
        // found here, because the run keeps its search result.
        EnvGuard path("PATH", dir.filePath("bin") + ":" + qEnvironmentVariable("PATH"));
        ASSERT_FALSE(QFileInfo::exists(bundledServerPath()));
        EXPECT_EQ(searchServerExecutable("bundled"), installed);
    }
    config->llamaServer = QStringLiteral("bundled");
    QStringList programs;
    // The hook captures the original startProcess by value before it is replaced, so the wrapper
    // passes each call to the real start instead of calling itself.
    servers->hooks().startProcess = [&programs, inner = servers->hooks().startProcess](
                                        QString program, QStringList arguments) -> QCoro::Task<ServerProcessPtr> {
        programs.append(program);
        co_return co_await inner(program, arguments);
    };
    run(servers->start());
    EXPECT_EQ(shown(*servers, "m"), "ready");
    // The program is named by its full path, not by "bundled", and only once.
    EXPECT_EQ(programs, QStringList{installed});
    EXPECT_EQ(records(record, "start").size(), 1);
}

TEST_F(ServersProgram, DestroyingTheManagerEndsItsServers)
{
    run(servers->start());
    ASSERT_EQ(shown(*servers, "m"), "ready");
    const qint64 pid = pidOnFile(port);
    ASSERT_GT(pid, 0);
    // The manager is destroyed without a stop() first; its destructor must still end the child.
    servers.reset();
    EXPECT_TRUE(QTest::qWaitFor([pid] { return !processAlive(pid); }, 15000));
}

TEST_F(ServersProgram, TheLaneEngineTalksToOurServerWithTheKey)
{
    run(servers->start());
    ASSERT_EQ(shown(*servers, "m"), "ready");
    const EnginePtr engine = createEngine(servers->effectiveLane(config->lanes.front()), *config);
    EXPECT_TRUE(isAvailable(runUntilDone(engine->availability())));
    QString streamed;
    // The reply text reaches both the streaming callback and the finished Generation.
    const Generation g = runUntilDone(engine->stream(Messages{"sys", "hi"}, std::make_shared<Cancellation>(),
                                                     [&](const QString &piece) { streamed += piece; }));
    EXPECT_FALSE(g.error.has_value()) << qPrintable(g.error.value_or(""));
    EXPECT_EQ(g.text, "Hello world");
    EXPECT_EQ(streamed, "Hello world");
}
