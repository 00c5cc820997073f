/*
 * Builds the window fixture's server manager with test hooks and gives helpers to open the
 * application root, wait on server completions, let events run and read what the fake host
 * received. The constructor replaces the process start, health, key, port and process-name checks
 * of Servers with in-memory fakes and short timings. Each start therefore adds a FakeServerProcess
 * to processes. The destructor tears down in a fixed order: window, then servers stopped and
 * released, then the host link drained, then locale and theme reset.
 */
#include "tests/ui/SessionWindow.h"

#include "app/services/platform/EncodableJson.h"
#include "app/support/Async.h"
#include "app/ui/RootLocale.h"
#include "app/ui/Theme.h"
#include "tests/testkit/EventLoop.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QTest>
#include <QWidget>

using namespace std::chrono_literals;

namespace inkfold::test {

SessionWindowTest::SessionWindowTest()
{
    config->lanes = {};
    // Two lanes on distinct fixed ports, each with a small model file written first so its model
    // path exists.
    for (const auto &[tag, port] : {std::pair{QStringLiteral("alpha"), 58940}, std::pair{QStringLiteral("beta"), 58941}}) {
        writePlain(modelFile(tag), "gguf");
        config->lanes.push_back(LaneConfig(tag, {.modelPath = modelFile(tag), .port = port}));
    }
    config->llamaServer = QStringLiteral("/opt/llama/llama-server");
    servers = std::make_unique<Servers>(config, dir.filePath(QStringLiteral("logs")));
    Servers::Hooks &hooks = servers->hooks();
    hooks.startProcess = [this](QString, QStringList) -> QCoro::Task<ServerProcessPtr> {
        ++starts;
        // The first process gets 7001 and the second 7002. Termination goes through the member
        // onTerminate, read only when it fires, so a test can set it after the servers started.
        auto process = std::make_shared<FakeServerProcess>(7000 + starts);
        process->onTerminate = [this] {
            if (onTerminate)
                onTerminate();
        };
        processes.push_back(process);
        co_return process;
    };
    hooks.health = [this](QString) -> QCoro::Task<bool> {
        // A lane counts as healthy only while the most recently started process is running.
        co_return !processes.empty() && processes.back()->running();
    };
    hooks.acceptsKey = [](QString) -> QCoro::Task<bool> { co_return false; };
    hooks.portFree = [](int) { return true; };
    hooks.processName = [](qint64) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    Servers::Timings &timings = servers->timings();
    timings.healthInterval = 5ms;
    timings.loadLimit = 5s;
    // A process told to ignore its terminate request holds a stop for only this 200 ms grace.
    timings.terminateGrace = 200ms;
    timings.exitWatchersLimit = 500ms;
    timings.staleCheckInterval = 1ms;
}

SessionWindowTest::~SessionWindowTest()
{
    onTerminate = nullptr; // it may see what the test body held
    root.reset();
    if (servers)
        await(servers->stop());
    servers.reset();
    drain();
    // What a dialog changed stays in the process: back to the defaults.
    QWidget scratch;
    applyRootLocale(&scratch, QStringLiteral("en"));
    applyTheme(themeFor(Brightness::Light));
}

QString SessionWindowTest::modelFile(const QString &tag) const
{
    return dir.filePath(QStringLiteral("models/") + tag + QStringLiteral(".gguf"));
}

void SessionWindowTest::openWindow()
{
    if (!session)
        make();
    // The release check found nothing (the writing screen's banner waits for it).
    InkfoldApp::UpdateCheck noRelease;
    noRelease.complete(std::nullopt);
    root = std::make_unique<InkfoldApp>(*session, servers.get(), [] {}, noRelease,
                                        InkfoldAppOptions{0ms, &desktopLook, {}});
    root->resize(900, 760);
    root->show();
    QApplication::setActiveWindow(root.get());
    settle();
}

void SessionWindowTest::startServers()
{
    await(servers->start());
}

void SessionWindowTest::await(Completion<> done)
{
    // The completion is wrapped in a coroutine so runUntilDone can drive it, with a 10 s limit.
    runUntilDone([](Completion<> c) -> QCoro::Task<void> { co_await c; }(std::move(done)), 10s);
}

void SessionWindowTest::settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void SessionWindowTest::drain()
{
    // Both directions of the host link must be empty before the final event turns.
    spinUntil([this] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; });
    settle();
}

void SessionWindowTest::click(QWidget *in, const QString &name)
{
    // A null container gives a null button, so the assertion fails instead of dereferencing. An
    // ASSERT here ends only this helper, not the calling test.
    auto *button = in ? in->findChild<QAbstractButton *>(name) : nullptr;
    ASSERT_NE(button, nullptr) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString() << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

std::vector<Json> SessionWindowTest::registrations() const
{
    std::vector<Json> sent;
    for (const MethodCall &call : host.calls) {
        if (call.method != QLatin1String("initialize"))
            continue;
        // Only the hotkey argument of each initialize call is kept, converted to Json so tests
        // compare it with config values.
        sent.push_back(toJson(call.arguments.toMap().value(QStringLiteral("hotkey"))));
    }
    return sent;
}

} // namespace inkfold::test
