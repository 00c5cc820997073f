// The quit handshake between the platform's termination requests, the window's close
// button, the library's answers and the watchdog, in virtual time.
#include "tests/native/DesktopWorld.h"

#include "app/support/Async.h"

#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// Each value is one stimulus a table row can apply; happen turns it into a call on the simulated
// world.
enum class Event {
    CloseButton,
    Termination,        // the user's: the menu's Quit
    SessionTermination, // a termination signal
    LibraryQuit,
    LibraryCancelQuit,
    WatchdogTime, // 15 s pass
};

// Applies one event and then settles the world, so checks see the state after all follow-up work
// has run.
void happen(DesktopWorld &world, Event event)
{
    switch (event) {
    case Event::CloseButton:
        // The close button asks through the program window's requestQuit, not through the
        // application.
        world.programWindow->requestQuit();
        break;
    case Event::Termination:
        world.application.terminate();
        break;
    case Event::SessionTermination:
        // The session cause is what makes the quit sent to the library carry requester "session".
        world.application.terminate(TerminationCause::session);
        break;
    case Event::LibraryQuit:
        // The library's answer is run until it completes, with a 20 s limit.
        runUntilDone(world.library.quit(), 20s);
        break;
    case Event::LibraryCancelQuit:
        runUntilDone(world.library.cancelQuit(), 20s);
        break;
    case Event::WatchdogTime:
        // Advances the virtual clock by exactly the watchdog period, so a request still held is
        // granted.
        world.desktop.clock.runFor(AppDelegate::kWatchdog);
        break;
    }
    // Settling after every event lets rows compare sent messages and application calls without
    // extra spinning.
    world.settle();
}

// One case of the table: its setup, the event, what the event must produce, and the state
// afterwards.
struct Row
{
    const char *name;
    // When this is true, world.introduce() runs first; rows call that state initialised.
    bool initialised;
    // Events applied before the checked one; whatever they send or call is discarded before the
    // check.
    std::vector<Event> before;
    Event event;
    // What the event made the library receive and the application do.
    QStringList sent;
    QStringList application;
    // Afterwards.
    bool allowQuit;
    bool pending;
    bool ended;
    // Defaults to true; only the row with no main window passes false, as its tenth value.
    bool hasMainWindow = true;
};

TEST(QuitHandshake, StateTable)
{
    using E = Event;
    const QStringList none;
    // These are the application calls of a termination that ends at once: terminate, answered now,
    // then end.
    const QStringList endsNow{"terminate", "now", "end"};
    // Example trace, "pending, the watchdog": a Termination holds the request (terminate, later)
    // and sends quit. Both are cleared, then 15 s pass and the held request is granted with reply
    // true and end, so allowQuit is true and ended is true.
    const Row rows[] = {
        {"idle, close button, initialised: the library is asked", true, {}, E::CloseButton, {"quit"}, none, false,
         false, false},
        {"idle, close button, not initialised: ends at once, nothing sent", false, {}, E::CloseButton, none, endsNow,
         true, false, true},
        {"idle, termination, initialised: held, the library is asked", true, {}, E::Termination, {"quit"},
         {"terminate", "later"}, false, true, false},
        {"idle, termination, not initialised: ends now", false, {}, E::Termination, none, endsNow, false, false, true},
        {"idle, termination without a main window: ends now", true, {}, E::Termination, none, endsNow, false, false,
         true, false},
        {"idle, the library's quit: a new request, granted now", true, {}, E::LibraryQuit, none, endsNow, true, false,
         true},
        {"idle, the library's cancelQuit: nothing", true, {}, E::LibraryCancelQuit, none, none, false, false, false},
        {"idle, a cancelled request's watchdog: nothing", true, {E::Termination, E::LibraryCancelQuit}, E::WatchdogTime,
         none, none, false, false, false},
        {"pending, termination: held, nothing sent", true, {E::Termination}, E::Termination, none,
         {"terminate", "later"}, false, true, false},
        {"pending, close button: the library is asked again", true, {E::Termination}, E::CloseButton, {"quit"}, none,
         false, true, false},
        {"pending, the library's quit: granted", true, {E::Termination}, E::LibraryQuit, none, {"reply true", "end"},
         true, false, true},
        {"pending, the watchdog: granted", true, {E::Termination}, E::WatchdogTime, none, {"reply true", "end"}, true,
         false, true},
        {"pending, the library's cancelQuit: refused", true, {E::Termination}, E::LibraryCancelQuit, none,
         {"reply false"}, false, false, false},
        {"allowed, termination: granted now", true, {E::LibraryQuit}, E::Termination, none, endsNow, true, false,
         true},
        {"idle, the session's termination, initialised: held, the library is asked", true, {},
         E::SessionTermination, {"quit"}, {"terminate session", "later"}, false, true, false},
        {"idle, the session's termination, not initialised: ends now", false, {}, E::SessionTermination, none,
         {"terminate session", "now", "end"}, false, false, true},
        {"pending the session's, the session's termination: granted now", true, {E::SessionTermination},
         E::SessionTermination, none, {"terminate session", "now", "end"}, true, false, true},
        {"pending the user's, the session's termination: granted now", true, {E::Termination},
         E::SessionTermination, none, {"terminate session", "now", "end"}, true, false, true},
        {"pending the session's, the user's termination: held, nothing sent", true, {E::SessionTermination},
         E::Termination, none, {"terminate", "later"}, false, true, false},
        {"refused the session's, the session's termination: held, the library is asked again", true,
         {E::SessionTermination, E::LibraryCancelQuit}, E::SessionTermination, {"quit"},
         {"terminate session", "later"}, false, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh world, so one row's state cannot leak into the next.
        DesktopWorld world;
        if (row.initialised)
            world.introduce();
        // Only the row whose hasMainWindow is false removes the window, and it does so before any
        // event.
        if (!row.hasMainWindow)
            world.delegate->setMainWindow(nullptr);
        for (Event e : row.before)
            happen(world, e);
        // Both records are cleared so the checks see only what the row's own event produced.
        world.takeReceived();
        world.application.calls.clear();

        happen(world, row.event);
        // takeReceived returns the names of the methods sent to the library since it was last
        // called.
        EXPECT_EQ(world.takeReceived(), row.sent);
        EXPECT_EQ(world.application.calls, row.application);
        EXPECT_EQ(world.delegate->allowQuit(), row.allowQuit);
        EXPECT_EQ(world.delegate->terminationPending(), row.pending);
        EXPECT_EQ(world.application.ended(), row.ended);
    }
}

// The library learns who asked: it may refuse the user, never the session.
TEST(QuitHandshake, TheLibraryIsToldWhenTheSessionAsks)
{
    DesktopWorld world;
    world.introduce();
    happen(world, Event::SessionTermination);
    happen(world, Event::LibraryCancelQuit);
    happen(world, Event::Termination);
    happen(world, Event::LibraryCancelQuit);
    happen(world, Event::CloseButton);
    // Three quits are sent: the session's termination, the user's termination, and the close
    // button. Only the first carries requester "session"; the other two send an empty map.
    std::vector<EncodableMap> quits;
    for (const auto &[method, arguments] : world.messages) {
        if (method == QLatin1String("quit"))
            quits.push_back(arguments);
    }
    ASSERT_EQ(quits.size(), 3u);
    EXPECT_EQ(quits[0], (EncodableMap{{"requester", "session"}}));
    EXPECT_EQ(quits[1], EncodableMap());
    EXPECT_EQ(quits[2], EncodableMap());
}

TEST(QuitHandshake, TheWatchdogGrantsTheRequestFifteenSecondsAfterIt)
{
    DesktopWorld world;
    world.introduce();
    // Starting at 2000 ms shows that the watchdog counts from the request, not from the world's
    // start: 2000 + 15000 = 17000 ms.
    world.desktop.clock.runFor(2000ms);
    happen(world, Event::Termination);
    // This stops one millisecond short of the watchdog, so the request is still held.
    world.desktop.clock.runFor(14999ms);
    EXPECT_FALSE(world.application.ended());
    EXPECT_TRUE(world.delegate->terminationPending());
    world.desktop.clock.runFor(1ms);
    // The request ends exactly at 17000 ms, while only one quit has been sent to the library.
    EXPECT_EQ(world.application.endedAt, 17000ms);
    EXPECT_EQ(world.takeReceived(), QStringList{"quit"});
}

// A cancelled request's watchdog leaves a later request alone: that one ends at its own
// 15 s, not earlier.
TEST(QuitHandshake, ACancelledRequestsWatchdogLeavesALaterRequestHeld)
{
    DesktopWorld world;
    world.introduce();
    happen(world, Event::Termination); // request 1 at 0 ms
    world.desktop.clock.runFor(1000ms);
    happen(world, Event::LibraryCancelQuit);
    world.desktop.clock.runFor(4000ms);
    happen(world, Event::Termination); // request 2 at 5000 ms
    EXPECT_EQ(world.takeReceived(), (QStringList{"quit", "quit"}));

    world.desktop.clock.runFor(10000ms); // request 1's watchdog fires at 15000 ms
    EXPECT_TRUE(world.delegate->terminationPending());
    EXPECT_FALSE(world.application.ended());
    world.desktop.clock.runFor(4999ms);
    EXPECT_FALSE(world.application.ended());
    world.desktop.clock.runFor(1ms);
    EXPECT_EQ(world.application.endedAt, 20000ms);
    // The cancel of request 1 replied false. Request 2 was granted by its own watchdog at 5000 +
    // 15000 = 20000 ms.
    EXPECT_EQ(world.application.calls.filter("reply"), (QStringList{"reply false", "reply true"}));
}

TEST(QuitHandshake, AWatchdogAfterTheDelegateIsGoneDoesNothing)
{
    DesktopWorld world;
    world.introduce();
    happen(world, Event::Termination);
    // Both the main window and the delegate are removed while the request is held, and the
    // watchdog firing afterwards must change nothing.
    world.delegate->setMainWindow(nullptr);
    world.delegate.reset();
    world.desktop.clock.runFor(AppDelegate::kWatchdog);
    EXPECT_FALSE(world.application.ended());
    // Only the calls made when the request was held remain.
    EXPECT_EQ(world.application.calls, (QStringList{"terminate", "later"}));
}

TEST(QuitHandshake, WithoutTheProgramsDelegateTheLibrarysAnswersAreOnlyReplied)
{
    DesktopWorld world;
    world.introduce();
    // With an empty delegate, the library's quit and cancelQuit produce no application calls.
    world.application.setDelegate({});
    happen(world, Event::LibraryQuit);
    happen(world, Event::LibraryCancelQuit);
    EXPECT_TRUE(world.application.calls.isEmpty());
    // Before initialize, the close button still ends the program: nobody holds it.
    DesktopWorld fresh;
    fresh.application.setDelegate({});
    happen(fresh, Event::CloseButton);
    // The program ends with terminate then end, with no now or later answer, and nothing is sent
    // to the library.
    EXPECT_EQ(fresh.application.calls, (QStringList{"terminate", "end"}));
    EXPECT_TRUE(fresh.takeReceived().isEmpty());
}

TEST(QuitHandshake, ReopeningAlwaysAnswersTrueAndShowsTheWindow)
{
    DesktopWorld world;
    world.window->miniaturized = true;
    world.application.reopen();
    world.application.reopen();
    EXPECT_EQ(world.application.reopenAnswers, (std::vector<bool>{true, true}));
    // Each reopen activates, deminiaturizes and raises the window, including the second time when
    // it is no longer miniaturized.
    EXPECT_EQ(world.window->calls,
              (QStringList{"activate", "deminiaturize", "raise", "activate", "deminiaturize", "raise"}));
    EXPECT_FALSE(world.window->miniaturized);

    // With no main window left, reopen still answers true.
    world.delegate->setMainWindow(nullptr);
    world.application.reopen();
    EXPECT_EQ(world.application.reopenAnswers.back(), true);
}

} // namespace
