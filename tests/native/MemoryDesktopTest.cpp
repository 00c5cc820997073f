// The in-memory desktop is the ground every host test stands on: its clock, queue
// and scripted applications must behave as the real ones do in the ways tests rely on.
#include "native/platform/EventFlags.h"
#include "native/platform/memory/MemoryDesktop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace inkfold::host;
using namespace std::chrono_literals;

namespace {

TEST(MemoryClockTest, SleepFiresWorldEventsButNoTask)
{
    MemoryClock clock;
    QStringList log;
    clock.post([&] { log << "task"; });
    clock.at(30ms, [&] { log << QStringLiteral("world at %1").arg(clock.now().count()); });
    clock.at(80ms, [&] { log << "late world"; });

    clock.sleep(50ms);

    EXPECT_EQ(log, QStringList{"world at 30"});
    EXPECT_EQ(clock.now(), 50ms);
    EXPECT_EQ(clock.queuedTasks(), 1u);
    EXPECT_EQ(clock.sleeps.size(), 1u);
}

TEST(MemoryClockTest, PumpingRunsEverythingInTimeOrder)
{
    MemoryClock clock;
    QStringList log;
    auto note = [&](const char *what) { return [&, what] { log << QStringLiteral("%1@%2").arg(what).arg(clock.now().count()); }; };
    clock.postAfter(20ms, note("task20"));
    clock.post(note("task0"));
    clock.at(20ms, note("world20"));
    clock.at(10ms, note("world10"));
    clock.postAfter(200ms, note("task200"));

    clock.runFor(100ms);

    EXPECT_EQ(log, (QStringList{"task0@0", "world10@10", "task20@20", "world20@20"}));
    EXPECT_EQ(clock.now(), 100ms);
    EXPECT_TRUE(clock.runUntilIdle());
    EXPECT_EQ(log.last(), "task200@200");
}

TEST(MemoryClockTest, ATaskThatSleepsDelaysTheTasksBehindIt)
{
    MemoryClock clock;
    QStringList log;
    clock.post([&] {
        clock.sleep(100ms); // the main thread is blocked meanwhile
        log << "slept";
    });
    clock.postAfter(20ms, [&] { log << QStringLiteral("poll@%1").arg(clock.now().count()); });
    clock.runUntilIdle();
    EXPECT_EQ(log, (QStringList{"slept", "poll@100"}));
}

TEST(MemoryClockTest, RunUntilIdleGivesUpOnATaskThatNeverStops)
{
    MemoryClock clock;
    std::function<void()> again = [&] { clock.postAfter(20ms, again); };
    clock.post(again);
    EXPECT_FALSE(clock.runUntilIdle(1s));
}

TEST(MemoryClockTest, PostsFromOtherThreadsRunOnTheTestThread)
{
    MemoryClock clock;
    std::vector<int> seen;
    const auto main = std::this_thread::get_id();
    bool offMain = false;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            clock.post([&, i] {
                offMain = offMain || std::this_thread::get_id() != main;
                seen.push_back(i);
            });
        }
    });
    EXPECT_TRUE(clock.runUntil([&] { return seen.size() == 50; }));
    worker.join();
    EXPECT_FALSE(offMain);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(MemoryDesktopTest, ActivationBringsAnApplicationForwardAsScripted)
{
    struct Case
    {
        const char *name;
        std::optional<std::chrono::milliseconds> delay;
        bool frontAt50;
        bool frontAt200;
    };
    const Case cases[] = {
        {"at once", 0ms, true, true},
        {"after 100 ms", 100ms, false, true},
        {"never", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        MemoryDesktop world;
        auto app = world.addApp(7, QStringLiteral("com.example.Mail"), QStringLiteral("Mail"));
        app->activationDelay = c.delay;
        world.applications.setFrontmost(world.applications.self());

        app->activate(*world.applications.current());
        world.clock.runFor(50ms);
        EXPECT_EQ(sameApplication(world.applications.frontmost(), app), c.frontAt50) << c.name;
        world.clock.runFor(150ms);
        EXPECT_EQ(sameApplication(world.applications.frontmost(), app), c.frontAt200) << c.name;
        ASSERT_EQ(app->activations.size(), 1u) << c.name;
        EXPECT_EQ(app->activations[0].from, MemoryApplications::kSelfPid) << c.name;
    }
}

TEST(MemoryDesktopTest, ModifierTimelineAndKeyEventsCarryTheHeldKeys)
{
    MemoryDesktop world;
    world.applications.holdModifiers(EventFlag::Command);
    world.applications.holdModifiersAt(60ms, 0);
    EXPECT_EQ(world.keyboard.createKeyEvent(9, true)->flags, EventFlag::Command);
    world.clock.sleep(40ms);
    EXPECT_EQ(world.applications.modifierFlags(), EventFlag::Command);
    world.clock.sleep(40ms);
    EXPECT_EQ(world.applications.modifierFlags(), 0u);
}

TEST(MemoryDesktopTest, CommandKeysActOnTheFocusedFieldOfTheFrontApplication)
{
    MemoryDesktop world;
    auto app = world.addApp(7, QStringLiteral("com.example.Notes"), QStringLiteral("Notes"));
    auto field = MemoryDesktop::textField(QStringLiteral("AXTextArea"), QStringLiteral("hello world"), AxRange{6, 5});
    world.focus(app, field);
    world.applications.setFrontmost(app);
    // The library's copy lands on the same pasteboard the host pastes from.
    inkfold::Clipboard &library = world.pasteboard;
    library.setText(QStringLiteral("there"));

    world.keyboard.postKeyEvent({9, true, EventFlag::Command});  // Cmd+V
    world.keyboard.postKeyEvent({9, false, EventFlag::Command});
    world.keyboard.postKeyEvent({0, true, 0});                   // a plain "a" is not a command
    EXPECT_EQ(field->text, QStringLiteral("hello there"));
    EXPECT_EQ(world.accessibility.copyAttribute(field, QStringLiteral("AXSelectedTextRange")), AxValue(AxRange{11, 0}));

    world.keyboard.postKeyEvent({0, true, EventFlag::Command}); // Cmd+A
    EXPECT_EQ(world.accessibility.copyAttribute(field, QStringLiteral("AXSelectedText")), AxValue(QStringLiteral("hello there")));

    // A key posted while nothing is in front reaches nobody.
    world.applications.setFrontmost(nullptr);
    world.keyboard.postKeyEvent({9, true, EventFlag::Command});
    EXPECT_EQ(app->commands, (QStringList{"v", "a"}));
}

TEST(MemoryDesktopTest, TrustPromptsOnlyWhenAskedAndNotTrusted)
{
    MemoryDesktop world;
    world.accessibility.trusted = false;
    world.accessibility.grantOnPrompt = true;
    EXPECT_FALSE(world.accessibility.isTrusted(false));
    EXPECT_EQ(world.accessibility.prompts, 0);
    EXPECT_FALSE(world.accessibility.isTrusted(true));
    EXPECT_EQ(world.accessibility.prompts, 1);
    EXPECT_TRUE(world.accessibility.isTrusted(true));
    EXPECT_EQ(world.accessibility.prompts, 1);
}

} // namespace
