// The whole road in one process: a hotkey press in an editor, the capture on the desktop
// channel, a run on one lane served by the stand-in llama-server, "Replace", and the
// verified paste back into the editor. The library's side runs on Qt's event loop; the
// host's desktop in virtual time, moved to its next task between turns of that loop.
#include "tests/native/EditingWorld.h"

#include "app/core/TargetFormat.h"
#include "app/services/Servers.h"
#include "app/services/Storage.h"
#include "app/services/platform/DesktopHandlers.h"
#include "app/session/EngineFor.h"
#include "app/session/Session.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "native/platform/EventFlags.h"
#include "tests/fakes/StandInServer.h"
#include "tests/testkit/TestFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

const char kStream[] =
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"the **final**\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\" draft\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
    "data: [DONE]\n\n";
const QString kUnverified
    = QStringLiteral("Could not verify the original text field. The result was copied; paste it manually.");

QCoro::Task<void> awaitCompletion(Completion<> completion)
{
    co_await completion;
}

QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

struct RoadCase
{
    const char *name;
    // The user, before pressing the hotkey in the editor.
    std::function<void(EditingWorld &)> beforePress;
    // The user, after the run and before "Replace" in our window.
    std::function<void(EditingWorld &)> beforeReplace;
    // The capture reaches the session and the lane runs on this text.
    std::optional<QString> runsOn;
    QString status;
    // The editor's field afterwards, given the formatted result.
    std::function<QString(const QString &formatted)> field;
    // The library's paste reached the host.
    bool pasteReachesHost = true;
};

class MainRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(fakeServerProgram())) << qPrintable(fakeServerProgram());
        ASSERT_TRUE(dir.isValid());
        model = dir.filePath("model.gguf");
        writePlain(model, "gguf");
        record = dir.filePath("record.jsonl");
        qputenv("FAKE_LLAMA_RECORD", record.toUtf8());
        qputenv("FAKE_LLAMA_STREAM", kStream);
        config = std::make_shared<AppConfig>(AppConfig::defaults(dir.filePath("app")));
        config->lanes = {LaneConfig("alpha", {.modelPath = model, .port = portOutsideEphemeralRange()})};
        config->llamaServer = fakeServerProgram();
        config->gpuLayers = 0;
        config->autoRunMs = 0;
        servers = std::make_unique<Servers>(config, dir.filePath("logs"));
        recordServerPids(*servers, childPids);
        auto &t = servers->timings();
        t.healthInterval = 20ms;
        t.loadLimit = 15s; // a ceiling only: under load the stand-in can take seconds to start
        t.terminateGrace = 300ms;
        runUntilDone(awaitCompletion(servers->start()), 30s);
        ASSERT_EQ(servers->status("alpha").value_or(LaneStatus::unavailable("none")).text(), "ready");
    }

    void TearDown() override
    {
        if (servers)
            runUntilDone(awaitCompletion(servers->stop()), 30s);
        servers.reset();
        clearFakeServerVariables();
        // No stand-in outlives the test.
        for (const qint64 pid : childPids)
            EXPECT_TRUE(QTest::qWaitFor([pid] { return !processAlive(pid); }, 15000)) << "left running: " << pid;
    }

    // Completion requests the stand-in has served so far.
    int servedRequests() const
    {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            n += QJsonDocument::fromJson(line).object().value("event").toString() == "request" ? 1 : 0;
        return n;
    }

    void runRoad(const RoadCase &road);

    QTemporaryDir dir;
    QString model, record;
    std::shared_ptr<AppConfig> config;
    std::unique_ptr<Servers> servers;
    QList<qint64> childPids;
};

void MainRoad::runRoad(const RoadCase &road)
{
    SCOPED_TRACE(road.name);
    EditingWorld world;
    SessionOptions options;
    options.feedback.ingestUrl.clear();
    QString uiLanguage = QStringLiteral("en");
    Session session(config, Storage::at(dir.filePath("app")), world.library, world.desktop.pasteboard,
                    serverEngineFor(*servers, config, [&] { return uiLanguage; }), options);
    runUntilDone(session.feedback.load(), 5s);
    // Results are kept as plain text: the lane's light Markdown goes before the paste.
    session.format = QStringLiteral("text");
    // The library hears the host from its introduction on: the hotkey is registered.
    runUntilDone(world.library.initialize(config->excludedApps, config->hotkey), 5s);
    world.settle();
    ASSERT_EQ(world.desktop.hotkeys.registrations.size(), 1u);
    int captures = 0;
    world.library.handler = sessionPhaseHandler(DesktopEvents{
        [&](const Capture &capture) {
            ++captures;
            launch(QStringLiteral("capture"), session.onCapture(capture));
        },
        {}, {}, {}, {}});
    const int requestsBefore = servedRequests();

    if (road.beforePress)
        road.beforePress(world);
    world.pressHotkey();

    if (!road.runsOn) {
        // Whatever was on its way has arrived; nothing ran.
        world.drive([&] { return world.desktop.clock.queuedTasks() == 0 && world.link.pendingToLibrary() == 0; });
        world.settle();
        EXPECT_EQ(captures, 0);
        EXPECT_TRUE(session.lanes.empty());
        EXPECT_EQ(session.input, QString());
        EXPECT_EQ(servedRequests(), requestsBefore);
        EXPECT_EQ(world.editor.text(), EditingWorld::kText);
        return;
    }

    ASSERT_TRUE(world.drive([&] { return !session.lanes.empty() && !session.isRunning(); }, 30s));
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(session.input, *road.runsOn);
    ASSERT_TRUE(session.pendingRequest);
    EXPECT_EQ((*session.pendingRequest)["trigger"], "hotkey");
    EXPECT_EQ(servedRequests(), requestsBefore + 1);
    const LanePtr lane = session.lanes.front();
    ASSERT_TRUE(lane->finishedCleanly()) << lane->generation.error.value_or("").toStdString();
    // The library showed its window for the capture; the user works there now.
    EXPECT_TRUE(world.window->front);
    world.switchToSelf();
    if (road.beforeReplace)
        road.beforeReplace(world);

    session.selectedLaneId = lane->id;
    const QString formatted = formatForTarget(lane->text, session.format, session.target);
    EXPECT_EQ(formatted, QStringLiteral("the final draft"));
    const int hostClears = world.desktop.pasteboard.clears;
    world.window->calls.clear();
    auto done = std::make_shared<bool>(false);
    launch(QStringLiteral("replace"), flagWhenDone(session.useResult(true), done));
    ASSERT_TRUE(world.drive([&] { return *done; }));
    world.settle();

    EXPECT_EQ(session.status, road.status);
    EXPECT_EQ(world.editor.text(), road.field(formatted));
    // Pasted or not, the result is on the clipboard for the user.
    EXPECT_EQ(world.desktop.pasteboard.string(), formatted);
    EXPECT_EQ(world.desktop.pasteboard.clears > hostClears, road.pasteReachesHost);
    EXPECT_EQ(world.window->calls.contains("hide"), road.pasteReachesHost);
    EXPECT_FALSE(world.bridge->pastePending());
}

TEST_F(MainRoad, AHotkeyPressRewritesTheSelectionAndReplaceVerifiesItBeforePasting)
{
    const auto replaced = [](const QString &formatted) {
        QString text = EditingWorld::kText;
        return text.replace(14, EditingWorld::kSelected.size(), formatted);
    };
    const auto unchanged = [](const QString &) { return EditingWorld::kText; };
    const RoadCase cases[] = {
        {"the selection is replaced by the formatted result", {}, {}, EditingWorld::kSelected, "Replaced", replaced},
        {"the field edited before Replace: copied only",
         {},
         [](EditingWorld &w) { w.editor.setText(EditingWorld::kText + " PS", AxRange{14, 9}); },
         EditingWorld::kSelected,
         kUnverified,
         [](const QString &) { return EditingWorld::kText + " PS"; }},
        {"Command held past a second: copied only",
         {},
         [](EditingWorld &w) { w.desktop.applications.holdModifiers(EventFlag::Command); },
         EditingWorld::kSelected,
         kUnverified,
         unchanged},
        {"a password field: no capture, no run", [](EditingWorld &w) { w.editor.makeSecure(); }, {}, std::nullopt,
         QString(), unchanged},
        {"without trust: the clipboard's text runs, and the result is only copied",
         [](EditingWorld &w) { w.desktop.accessibility.trusted = false; }, {}, EditingWorld::kEarlierCopy,
         kUnverified, unchanged, false},
    };
    for (const RoadCase &road : cases)
        runRoad(road);
}

} // namespace
