// The in-memory desktop is the ground every host test stands on: its clock, queue
// and scripted applications must behave as the real ones do in the ways tests rely on.
#include "native/platform/EventFlags.h"
#include "native/platform/memory/MemoryDesktop.h"
#include "native/platform/memory/MemoryEditor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace inkfold::host;
using namespace std::chrono_literals;

namespace {

// Sleep moves the clock forward and fires the world events due on the way, as a blocked main
// thread sees the outside world move on, but it leaves posted tasks queued: the 30 ms event fires,
// the 80 ms one does not, and the posted task is still waiting at 50 ms.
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
    // The clock records each sleep, one entry for the single call here.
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

    // runFor runs tasks and world events together by due time up to 100 ms: task0 at 0, world10 at
    // 10, then at 20 the task before the world event, while task200 stays beyond the window.
    clock.runFor(100ms);

    EXPECT_EQ(log, (QStringList{"task0@0", "world10@10", "task20@20", "world20@20"}));
    EXPECT_EQ(clock.now(), 100ms);
    // runUntilIdle goes on to the 200 ms task and reports true once nothing is left.
    EXPECT_TRUE(clock.runUntilIdle());
    EXPECT_EQ(log.last(), "task200@200");
}

TEST(MemoryClockTest, ATaskThatSleepsDelaysTheTasksBehindIt)
{
    MemoryClock clock;
    QStringList log;
    // The sleeping task holds the clock for 100 ms, so the poll due at 20 ms can only run after
    // it, at 100.
    clock.post([&] {
        clock.sleep(100ms); // the main thread is blocked meanwhile
        log << "slept";
    });
    clock.postAfter(20ms, [&] { log << QStringLiteral("poll@%1").arg(clock.now().count()); });
    clock.runUntilIdle();
    EXPECT_EQ(log, (QStringList{"slept", "poll@100"}));
}

TEST(MemoryClockTest, RunNextMovesToTheNextTaskAndRunsOnlyIt)
{
    MemoryClock clock;
    QStringList log;
    auto note = [&](const char *what) { return [&, what] { log << QStringLiteral("%1@%2").arg(what).arg(clock.now().count()); }; };
    clock.postAfter(40ms, note("task40"));
    clock.postAfter(40ms, note("second task40"));
    clock.at(30ms, note("world30"));
    clock.at(50ms, note("world50"));

    // Each runNext advances to the earliest task, firing world events due before it (world30), and
    // runs that one task alone; the second task due at 40 ms waits for the next call.
    EXPECT_TRUE(clock.runNext());
    EXPECT_EQ(log, (QStringList{"world30@30", "task40@40"}));
    EXPECT_TRUE(clock.runNext());
    EXPECT_EQ(log.last(), "second task40@40");
    // No task left: the world waits for the next sleep or pump.
    EXPECT_FALSE(clock.runNext());
    // runNext never advances past the last task, so the clock stays at 40 ms and world50 stays
    // pending.
    EXPECT_EQ(clock.now(), 40ms);
    EXPECT_EQ(clock.pendingWorldEvents(), 1u);
}

TEST(MemoryClockTest, RunUntilIdleGivesUpOnATaskThatNeverStops)
{
    MemoryClock clock;
    // The task posts itself again 20 ms later each time it runs, so the queue never empties;
    // runUntilIdle stops at its 1 s bound and reports false.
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
    // A worker thread posts 50 tasks while the test thread pumps; each task notes whether it ran
    // off the test thread and records its index.
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            clock.post([&, i] {
                offMain = offMain || std::this_thread::get_id() != main;
                seen.push_back(i);
            });
        }
    });
    // runUntil pumps until all 50 have run; every one must have run on the test thread and in the
    // order posted.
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
    // Each case gets a fresh desktop with this program in front before the activation, so the
    // recorded activation comes from kSelfPid.
    for (const Case &c : cases) {
        MemoryDesktop world;
        auto app = world.addApp(7, QStringLiteral("com.example.Mail"), QStringLiteral("Mail"));
        app->activationDelay = c.delay;
        world.applications.setFrontmost(world.applications.self());

        app->activate(*world.applications.current());
        // The two runs reach 50 ms and then 200 ms: a 100 ms delay puts the application in front
        // between them, a zero delay before the first, and no delay never.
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
    // Command is held from now and released at 60 ms, so a key event made at 0 carries Command, at
    // 40 ms it is still held, and at 80 ms nothing is.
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
    // The selection starts at 6 and runs 5 characters, covering "world" in "hello world".
    auto field = MemoryDesktop::textField(QStringLiteral("AXTextArea"), QStringLiteral("hello world"), AxRange{6, 5});
    world.focus(app, field);
    world.applications.setFrontmost(app);
    // The library's copy lands on the same pasteboard the host pastes from.
    inkfold::Clipboard &library = world.pasteboard;
    library.setText(QStringLiteral("there"));

    // Cmd+V, key code 9, replaces the selection with the pasteboard's text and leaves an empty
    // selection at 11 (6 plus the 5 of "there"); the key release and the plain "a" are not
    // recorded as commands.
    world.keyboard.postKeyEvent({9, true, EventFlag::Command});  // Cmd+V
    world.keyboard.postKeyEvent({9, false, EventFlag::Command});
    world.keyboard.postKeyEvent({0, true, 0});                   // a plain "a" is not a command
    EXPECT_EQ(field->text, QStringLiteral("hello there"));
    EXPECT_EQ(world.accessibility.copyAttribute(field, QStringLiteral("AXSelectedTextRange")), AxValue(AxRange{11, 0}));

    world.keyboard.postKeyEvent({0, true, EventFlag::Command}); // Cmd+A
    EXPECT_EQ(world.accessibility.copyAttribute(field, QStringLiteral("AXSelectedText")), AxValue(QStringLiteral("hello there")));

    // A key posted while nothing is in front reaches nobody.
    world.applications.setFrontmost(nullptr);
    // With no front application this Cmd+V is dropped, so the commands list holds only the paste
    // and the select-all.
    world.keyboard.postKeyEvent({9, true, EventFlag::Command});
    EXPECT_EQ(app->commands, (QStringList{"v", "a"}));
}

TEST(MemoryDesktopTest, AnEditorActsOnCommandKeysAndReadsAsItsFocusedField)
{
    MemoryDesktop world;
    MemoryEditor editor(world, 12, QStringLiteral("com.example.Notes"), QStringLiteral("Notes"), QStringLiteral("Memo"));
    editor.bringToFront();
    editor.setText(QStringLiteral("one two three"));
    // "two" starts at 4 and is 3 long, the range the field reports below.
    editor.select(QStringLiteral("two"));
    const auto app = world.accessibility.application(12);
    auto read = [&](const AxElement &element, const char *name) {
        return world.accessibility.copyAttribute(element, QString::fromLatin1(name));
    };
    EXPECT_EQ(read(app, "AXFocusedUIElement"), AxValue(AxElement(editor.field())));
    EXPECT_EQ(read(app, "AXFocusedWindow"), AxValue(AxElement(editor.window())));
    EXPECT_EQ(read(editor.window(), "AXTitle"), AxValue(QStringLiteral("Memo")));
    EXPECT_EQ(read(editor.field(), "AXSelectedText"), AxValue(QStringLiteral("two")));
    EXPECT_EQ(read(editor.field(), "AXSelectedTextRange"), AxValue(AxRange{4, 3}));

    // Cmd+C copies the selection; Cmd+V replaces it; after Cmd+A, everything.
    world.keyboard.postKeyEvent({8, true, EventFlag::Command});
    // runFor(0ms) runs what is due now without moving the clock, which lets the queued copy reach
    // the pasteboard.
    world.clock.runFor(0ms); // the copy lands on the editor's next turn
    EXPECT_EQ(world.pasteboard.string(), QStringLiteral("two"));
    world.pasteboard.setText(QStringLiteral("2"));
    // Pasting "2" over "two" gives "one 2 three" with an empty selection at 5 (4 plus 1); after
    // Cmd+A, a second paste leaves only "2".
    world.keyboard.postKeyEvent({9, true, EventFlag::Command});
    EXPECT_EQ(editor.text(), QStringLiteral("one 2 three"));
    EXPECT_EQ(editor.selection(), (AxRange{5, 0}));
    world.keyboard.postKeyEvent({0, true, EventFlag::Command});
    world.keyboard.postKeyEvent({9, true, EventFlag::Command});
    EXPECT_EQ(read(editor.field(), "AXValue"), AxValue(QStringLiteral("2")));

    // The user moves to another field and types there, at a virtual time.
    const auto other = editor.addField(QStringLiteral("notes"));
    // The scripted step is due at 100 ms of virtual time: at 99 ms nothing has changed, one more
    // millisecond fires it, and the typed "!" lands in the new field, which text() now reads.
    editor.at(100ms, [other](MemoryEditor &e) {
        e.focus(other);
        e.type(QStringLiteral("!"));
    });
    world.clock.sleep(99ms);
    EXPECT_EQ(read(app, "AXFocusedUIElement"), AxValue(AxElement(editor.field())));
    EXPECT_NE(editor.field(), other);
    world.clock.sleep(1ms);
    EXPECT_EQ(editor.field(), other);
    EXPECT_EQ(read(app, "AXFocusedUIElement"), AxValue(AxElement(other)));
    EXPECT_EQ(editor.text(), QStringLiteral("notes!"));

    // makeSecure acts on the field focused at this point, the one added above.
    editor.makeSecure();
    EXPECT_EQ(read(other, "AXSubrole"), AxValue(QStringLiteral("AXSecureTextField")));
}

TEST(MemoryDesktopTest, TrustPromptsOnlyWhenAskedAndNotTrusted)
{
    MemoryDesktop world;
    // Untrusted but set to grant on a prompt: asking without prompting neither prompts nor grants,
    // the first prompting call prompts once and still answers false, and the next answers true
    // with no further prompt.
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
