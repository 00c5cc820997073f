// The library's NativeDesktop against the host's desktop bridge: every request with its
// conversions, answers, error codes and what it changes on the desktop.
#include "tests/native/DesktopWorld.h"

#include "app/services/platform/Capture.h"
#include "app/support/Async.h"

#include <QAction>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;

namespace {

using W = DesktopWorld;

// One table entry per request: the name is the trace label, request is what the library sends,
// answer is the exact reply expected, check inspects the world afterwards, and before prepares it.
// The loop below builds a fresh world for every row, so no row sees another's state.
struct Row
{
    const char *name;
    // Built either with W::typed, which goes through the library's own NativeDesktop call, or with
    // W::raw, which sends a method name and a hand-made argument so malformed inputs can reach the
    // bridge.
    W::Request request;
    Answer answer;
    // Runs after the answer has been compared; it sees only the effects of the request, since the
    // loop discards what before caused.
    std::function<void(W &)> check;
    // Optional setup run after introduction; the loop then drops the messages it sent to the
    // library and the window calls it made.
    std::function<void(W &)> before = {};
    // The library introduces itself first (which installs its receiver of host messages).
    bool introduced = true;
};

// Keeps only the recorded hotkey calls whose text begins with "register", so other recorded calls
// do not change the comparisons in the initialize rows.
QStringList registrations(const MemoryHotkeys &hotkeys)
{
    QStringList out;
    for (const QString &call : hotkeys.calls) {
        if (call.startsWith(QLatin1String("register")))
            out << call;
    }
    return out;
}

// The reply of every request that succeeds without a result; comparing against it also proves no
// error came back.
const Answer null = Answer::of({});

// Each row covers one request or one malformed variant of it, and all rows go through the same
// loop.
TEST(DesktopRequests, EveryRequestAnswersAndActsAsTheLibraryExpects)
{
    // Shared expected reply for every initialize that manages to register its hotkey.
    const EncodableMap registered{{"hotkey_registered", true}};
    const Row rows[] = {
        // --- initialize ---
        {"initialize with nothing configured registers Option+Shift+Space",
         W::typed([](NativeDesktop &d) { return answered(d.initialize({}, Json::object())); }), Answer::of(registered),
         [](W &w) {
             EXPECT_TRUE(w.bridge->initialized());
             EXPECT_TRUE(w.bridge->excluded().isEmpty());
             // With no hotkey configured, initialize registers exactly one hotkey, recorded as
             // "register 49 0xa00".
             EXPECT_EQ(registrations(w.desktop.hotkeys), QStringList{"register 49 0xa00"});
         },
         {}, false},
        {"initialize lower-cases the excluded identifiers and converts the hotkey",
         W::typed([](NativeDesktop &d) {
             // Mixed-case identifiers go in; the check below expects them stored lower-cased and
             // the given keyCode used in the one registration.
             return answered(d.initialize({"Com.Apple.Mail", "ORG.example.Editor"},
                                          Json{{"keyCode", 36}, {"command", true}, {"option", false}}));
         }),
         Answer::of(registered),
         [](W &w) {
             EXPECT_EQ(w.bridge->excluded(), (QSet<QString>{"com.apple.mail", "org.example.editor"}));
             EXPECT_EQ(registrations(w.desktop.hotkeys), QStringList{"register 36 0x300"});
         },
         {}, false},
        {"initialize with a non-map argument counts it as empty", W::raw("initialize", "hotkey"),
         Answer::of(registered),
         [](W &w) {
             // A plain string where a map belongs is read as an empty map: initialize still
             // succeeds and registers the same hotkey as the row with nothing configured.
             EXPECT_TRUE(w.bridge->initialized());
             EXPECT_EQ(registrations(w.desktop.hotkeys), QStringList{"register 49 0xa00"});
         },
         {}, false},
        {"initialize: a list with one non-string is an empty list; a hotkey that is no map is empty",
         W::raw("initialize", EncodableMap{{"excluded_apps", EncodableList{"com.a", 3}}, {"hotkey", 36}}),
         Answer::of(registered),
         [](W &w) {
             // A single non-string element empties the whole list instead of being skipped, and
             // the hotkey 36, not being a map, falls back to the registration used when nothing is
             // configured.
             EXPECT_TRUE(w.bridge->excluded().isEmpty());
             EXPECT_EQ(registrations(w.desktop.hotkeys), QStringList{"register 49 0xa00"});
         },
         {}, false},
        {"initialize replaces the excluded set",
         W::raw("initialize", EncodableMap{{"excluded_apps", EncodableList{"B.App"}}}), Answer::of(registered),
         [](W &w) { EXPECT_EQ(w.bridge->excluded(), QSet<QString>{"b.app"}); },
         [](W &w) { runUntilDone(w.library.initialize({"a.app"}, Json::object())); }, false},
        {"initialize with a refused hotkey answers false and still initialises",
         W::typed([](NativeDesktop &d) { return answered(d.initialize({}, Json::object())); }),
         Answer::of(EncodableMap{{"hotkey_registered", false}}),
         [](W &w) {
             // Refusal is reported through hotkey_registered being false, not through an error,
             // and the bridge still counts as initialised.
             EXPECT_TRUE(w.bridge->initialized());
             // After the refusal the bridge holds no hotkey spec.
             EXPECT_FALSE(w.bridge->hotkey().hotkeySpec());
         },
         [](W &w) { w.desktop.hotkeys.refused.insert({49, 0xA00}); }, false},
        {"a second initialize with the same hotkey answers true without registering again",
         W::typed([](NativeDesktop &d) { return answered(d.initialize({}, Json::object())); }), Answer::of(registered),
         [](W &w) {
             // This row is introduced, so the hotkey is already registered before the request; a
             // repeat with the same hotkey must add no call at all.
             EXPECT_TRUE(w.desktop.hotkeys.calls.isEmpty()) << w.desktop.hotkeys.calls.join(", ").toStdString();
             EXPECT_EQ(w.desktop.hotkeys.registrations.size(), 1u);
         }},
        // --- window ---
        {"show activates, de-miniaturises and brings the window to the front",
         W::typed([](NativeDesktop &d) { return answered(d.show()); }), null,
         [](W &w) {
             // Order matters here: the window is activated, then de-miniaturised, then raised. The
             // before step miniaturised it so that deminiaturize has something to undo.
             EXPECT_EQ(w.window->calls, (QStringList{"activate", "deminiaturize", "raise"}));
             EXPECT_FALSE(w.window->miniaturized);
             EXPECT_TRUE(w.window->front);
         },
         [](W &w) { w.window->miniaturized = true; }},
        {"hide tells the library close, then miniaturises without hiding",
         W::typed([](NativeDesktop &d) { return answered(d.hide()); }), null,
         [](W &w) {
             // hide first tells the library "close"; the check takes that message, which is why
             // the loop's final check still finds nothing else received.
             EXPECT_EQ(w.takeReceived(), QStringList{"close"});
             EXPECT_EQ(w.window->calls, QStringList{"miniaturize"});
             EXPECT_TRUE(w.window->miniaturized);
             // Miniaturising does not hide the window, so it stays visible.
             EXPECT_TRUE(w.window->visible);
         }},
        {"pin true floats the window", W::typed([](NativeDesktop &d) { return answered(d.pin(true)); }), null,
         [](W &w) { EXPECT_TRUE(w.window->floating); }},
        {"pin false returns it to the normal level", W::typed([](NativeDesktop &d) { return answered(d.pin(false)); }),
         null, [](W &w) { EXPECT_FALSE(w.window->floating); }, [](W &w) { w.window->floating = true; }},
        {"pin with the text true counts as false", W::raw("pin", "true"), null,
         [](W &w) { EXPECT_FALSE(w.window->floating); }, [](W &w) { w.window->floating = true; }},
        {"pin with 1 counts as false", W::raw("pin", 1), null, [](W &w) { EXPECT_FALSE(w.window->floating); },
         [](W &w) { w.window->floating = true; }},
        {"growHeight grows the window", W::typed([](NativeDesktop &d) { return answered(d.growHeight(40)); }), null,
         [](W &w) { EXPECT_EQ(w.window->windowFrame, QRectF(200, 100, 1040, 690)); }},
        // --- quit handshake ---
        {"quit is answered, then the program terminates at once",
         W::typed([](NativeDesktop &d) { return answered(d.quit()); }), null,
         [](W &w) {
             // quit answers first, then the application sees terminate, now and end in this order,
             // and the delegate allows the quit.
             EXPECT_EQ(w.application.calls, (QStringList{"terminate", "now", "end"}));
             EXPECT_TRUE(w.delegate->allowQuit());
         }},
        {"cancelQuit with no termination held changes nothing",
         W::typed([](NativeDesktop &d) { return answered(d.cancelQuit()); }), null,
         [](W &w) {
             // Without a held termination there is nothing to reply to, so no application call is
             // made and quitting stays disallowed.
             EXPECT_TRUE(w.application.calls.isEmpty());
             EXPECT_FALSE(w.delegate->allowQuit());
         }},
        {"cancelQuit refuses the held termination",
         W::typed([](NativeDesktop &d) { return answered(d.cancelQuit()); }), null,
         [](W &w) {
             // The held termination gets a single "reply false", nothing is left pending, and the
             // application does not end.
             EXPECT_EQ(w.application.calls, QStringList{"reply false"});
             EXPECT_FALSE(w.delegate->terminationPending());
             EXPECT_FALSE(w.application.ended());
         },
         [](W &w) {
             // terminate leaves a termination held for cancelQuit to refuse; clearing the calls
             // keeps "terminate" out of the check's comparison.
             w.application.terminate();
             w.application.calls.clear();
         }},
        // --- files and links ---
        {"openPath opens the file", W::raw("openPath", "/home/me/notes and drafts/a.txt"), null,
         [](W &w) { EXPECT_EQ(w.desktop.workspace.openedFiles, QStringList{"/home/me/notes and drafts/a.txt"}); }},
        {"openPath with a non-string fails", W::raw("openPath", 5),
         Answer::error("open_path", "Could not open the file or folder"),
         [](W &w) { EXPECT_TRUE(w.desktop.workspace.openedFiles.isEmpty()); }},
        {"openPath that the system cannot open fails", W::raw("openPath", "/nowhere"),
         Answer::error("open_path", "Could not open the file or folder"), [](W &) {},
         [](W &w) { w.desktop.workspace.opensFiles = false; }},
        {"openUrl opens an https link",
         W::typed([](NativeDesktop &d) { return answered(d.openUrl("https://inkfold.app/help?x=1")); }), null,
         [](W &w) { EXPECT_EQ(w.desktop.workspace.openedLinks, QStringList{"https://inkfold.app/help?x=1"}); }},
        {"openUrl: the scheme in capitals counts",
         W::typed([](NativeDesktop &d) { return answered(d.openUrl("HTTPS://inkfold.app/")); }), null,
         [](W &w) { EXPECT_EQ(w.desktop.workspace.openedLinks.size(), 1); }},
        {"openUrl opens a mailto link",
         W::typed([](NativeDesktop &d) { return answered(d.openUrl("mailto:support@inkfold.app")); }), null,
         [](W &w) { EXPECT_EQ(w.desktop.workspace.openedLinks, QStringList{"mailto:support@inkfold.app"}); }},
        {"openUrl refuses plain http",
         W::typed([](NativeDesktop &d) { return answered(d.openUrl("http://inkfold.app/")); }),
         Answer::error("open_url", "Could not open the link"),
         [](W &w) { EXPECT_TRUE(w.desktop.workspace.openedLinks.isEmpty()); }},
        {"openUrl refuses a file link",
         W::typed([](NativeDesktop &d) { return answered(d.openUrl("file:///etc/passwd")); }),
         Answer::error("open_url", "Could not open the link"),
         [](W &w) { EXPECT_TRUE(w.desktop.workspace.openedLinks.isEmpty()); }},
        {"openUrl refuses a text that is not a link",
         W::typed([](NativeDesktop &d) { return answered(d.openUrl("https://exa mple.com/")); }),
         Answer::error("open_url", "Could not open the link"),
         [](W &w) { EXPECT_TRUE(w.desktop.workspace.openedLinks.isEmpty()); }},
        {"openUrl refuses the empty text", W::typed([](NativeDesktop &d) { return answered(d.openUrl("")); }),
         Answer::error("open_url", "Could not open the link"), [](W &) {}},
        {"openUrl with a non-string fails", W::raw("openUrl", 3), Answer::error("open_url", "Could not open the link"),
         [](W &) {}},
        {"openUrl that the system cannot open fails",
         W::typed([](NativeDesktop &d) { return answered(d.openUrl("https://inkfold.app/")); }),
         Answer::error("open_url", "Could not open the link"), [](W &) {},
         [](W &w) { w.desktop.workspace.opensLinks = false; }},
        {"requestPermission shows the system's prompt and answers null", W::raw("requestPermission"), null,
         [](W &w) { EXPECT_EQ(w.desktop.accessibility.prompts, 1); },
         [](W &w) { w.desktop.accessibility.trusted = false; }},
        // --- menus and title ---
        {"localize relabels the menu and takes the title from tooltip",
         W::typed([](NativeDesktop &d) {
             // Both keys are sent: nativeQuit relabels the menu item and tooltip becomes the
             // window title.
             return answered(d.localize({{"nativeQuit", "잉크폴드 종료"}, {"tooltip", "잉크폴드"}}));
         }),
         null,
         [](W &w) {
             EXPECT_EQ(w.window->title, QStringLiteral("잉크폴드"));
             EXPECT_EQ(w.menu.label("nativeQuit"), QStringLiteral("잉크폴드 종료"));
             // The bridge keeps the merged labels as well as applying them to the menu.
             EXPECT_EQ(w.bridge->menuLabels().value("nativeQuit"), QStringLiteral("잉크폴드 종료"));
         }},
        {"localize without tooltip leaves the title",
         W::typed([](NativeDesktop &d) { return answered(d.localize({{"nativeQuit", "Beenden"}})); }), null,
         [](W &w) {
             EXPECT_EQ(w.window->title, QStringLiteral("before"));
             EXPECT_EQ(w.menu.label("nativeQuit"), QStringLiteral("Beenden"));
         },
         [](W &w) { w.window->title = "before"; }},
        {"localize with one non-string value merges nothing, keeps the title, still refreshes the menu",
         W::raw("localize", EncodableMap{{"nativeQuit", "Quit B"}, {"tooltip", 5}}), null,
         [](W &w) {
             // tooltip is not a string, so the whole map is refused: the stored labels stay "Quit
             // A" and the title stays "A". The menu item, changed to "changed elsewhere" in
             // before, is still rewritten from the stored labels, which shows the refresh happens
             // anyway.
             EXPECT_EQ(w.bridge->menuLabels().value("nativeQuit"), QStringLiteral("Quit A"));
             EXPECT_EQ(w.window->title, QStringLiteral("A"));
             EXPECT_EQ(w.menu.label("nativeQuit"), QStringLiteral("Quit A"));
         },
         [](W &w) {
             // Sets known labels and a title first, then changes the menu item behind the bridge's
             // back.
             runUntilDone(w.library.localize({{"nativeQuit", "Quit A"}, {"tooltip", "A"}}));
             w.menu.item("nativeQuit")->setText("changed elsewhere");
         }},
        {"localize keeps earlier labels of keys it does not carry",
         W::typed([](NativeDesktop &d) { return answered(d.localize({{"nativeAbout", "Über"}})); }), null,
         [](W &w) {
             // Labels merge key by key: "Beenden" from the earlier localize survives a request
             // that only carries nativeAbout.
             EXPECT_EQ(w.menu.label("nativeQuit"), QStringLiteral("Beenden"));
             EXPECT_EQ(w.menu.label("nativeAbout"), QStringLiteral("Über"));
         },
         [](W &w) { runUntilDone(w.library.localize({{"nativeQuit", "Beenden"}})); }},
        // --- paste ---
        {"paste with a stale token leaves the text on the pasteboard and the window alone",
         W::typed([](NativeDesktop &d) {
             // The Capture carries the token "STALE", which the bridge does not take as current,
             // so it only copies the text and answers "copied-only".
             return answered(d.paste("Hello & goodbye", Capture{"x", "selection", "", "", "", "STALE", false}));
         }),
         Answer::of("copied-only"),
         [](W &w) {
             EXPECT_EQ(w.desktop.pasteboard.string(), QStringLiteral("Hello & goodbye"));
             EXPECT_TRUE(w.window->calls.isEmpty());
             // No paste is left waiting after a copy-only answer.
             EXPECT_FALSE(w.bridge->pastePending());
         }},
        {"paste with a non-map puts an empty text on the pasteboard", W::raw("paste", 5), Answer::of("copied-only"),
         [](W &w) {
             // A non-map argument still clears the pasteboard once; the user's earlier copy from
             // before is replaced by an empty text.
             EXPECT_EQ(w.desktop.pasteboard.string(), QString());
             EXPECT_EQ(w.desktop.pasteboard.clears, 1);
         },
         [](W &w) { w.desktop.pasteboard.setText("the user's copy"); }},
        {"paste with a text that is no string puts an empty text",
         W::raw("paste", EncodableMap{{"text", 12}, {"token", ""}}), Answer::of("copied-only"),
         [](W &w) { EXPECT_EQ(w.desktop.pasteboard.string(), QString()); }},
        // --- backups ---
        {"excludeModelBackups marks the folder",
         W::typed([](NativeDesktop &d) { return answered(d.excludeModelBackups("/data/Models")); }), null,
         [](W &w) { EXPECT_EQ(w.desktop.workspace.backupExcluded, QStringList{"/data/Models"}); }},
        {"excludeModelBackups with a non-string is a missing folder", W::raw("excludeModelBackups"),
         Answer::error("path", "Missing model directory"),
         [](W &w) { EXPECT_TRUE(w.desktop.workspace.backupExcluded.isEmpty()); }},
        {"excludeModelBackups passes the system's description on",
         W::typed([](NativeDesktop &d) { return answered(d.excludeModelBackups("/data/Models")); }),
         Answer::error("backup", "Cannot create /data/Models/CACHEDIR.TAG.tmp: Read-only file system (errno 30)"),
         [](W &) {},
         [](W &w) {
             // The system's failure text is passed on unchanged as the message of a "backup"
             // error.
             w.desktop.workspace.backupFailure
                 = "Cannot create /data/Models/CACHEDIR.TAG.tmp: Read-only file system (errno 30)";
         }},
        // --- anything else ---
        {"an unknown method is not implemented", W::raw("launch"), Answer::notImplemented(), [](W &) {}},
        {"capture is the host's message, not a request", W::raw("capture", EncodableMap{}), Answer::notImplemented(),
         [](W &) {}},
    };
    // Each row gets its own world, so the order of rows does not matter.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        W world;
        // The initialize rows set introduced to false so that the request under test is the first
        // initialize the bridge receives.
        if (row.introduced)
            world.introduce();
        if (row.before) {
            row.before(world);
            // Whatever before sent to the library and did to the window is dropped here, so the
            // check and the final emptiness test see only the request's effects.
            world.takeReceived();
            world.window->calls.clear();
        }
        // The whole answer is compared, so a wrong error code or message fails the row just as a
        // wrong result does.
        EXPECT_EQ(world.ask(row.request), row.answer);
        row.check(world);
        // Nothing else reached the library (hide's "close" was taken by its check).
        EXPECT_TRUE(world.takeReceived().isEmpty());
    }
}

// The argument of growHeight, the window's state and where its frame ends up. The
// screen's available area is (0, 25) 1440 x 875; the window starts at (200, 100) 1040 x 650.
TEST(DesktopRequests, GrowHeightKeepsTheWindowWithinTheVisibleArea)
{
    // frame holds the expected frame after growHeight, or none when the request must leave the
    // window untouched.
    struct Case
    {
        const char *name;
        EncodableValue by;
        std::function<void(MemoryWindow &)> state;
        std::optional<QRectF> frame; // none: the frame is not touched
    };
    // NaN and infinity are passed as real doubles so the bridge's own checks meet them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Builds a state step that only moves the window to a given starting frame.
    auto at = [](QRectF frame) { return [frame](MemoryWindow &w) { w.windowFrame = frame; }; };
    // Worked example for "near the bottom": the frame (200, 500) 1040 x 350 grows by 100 to a
    // height of 450, which would end at 950, past the area's bottom at 25 + 875 = 900. The top
    // therefore moves up to 900 - 450 = 450. With a growth of 1000 the height is capped at 875 and
    // the top becomes 25.
    const Case cases[] = {
        {"grows downward keeping its top", 50.0, {}, QRectF(200, 100, 1040, 700)},
        {"an integer counts", 30, {}, QRectF(200, 100, 1040, 680)},
        {"a fraction counts as a double", 0.5, {}, QRectF(200, 100, 1040, 650.5)},
        {"0 does nothing", 0.0, {}, std::nullopt},
        {"a negative number does nothing", -40.0, {}, std::nullopt},
        {"NaN does nothing", nan, {}, std::nullopt},
        {"text does nothing", "50", {}, std::nullopt},
        {"full screen does nothing", 50.0, [](MemoryWindow &w) { w.fullScreen = true; }, std::nullopt},
        {"maximised does nothing", 50.0, [](MemoryWindow &w) { w.maximized = true; }, std::nullopt},
        {"a gone window does nothing", 50.0, [](MemoryWindow &w) { w.closed = true; }, std::nullopt},
        {"no screen at all does nothing", 50.0, [](MemoryWindow &w) { w.screen.reset(); }, std::nullopt},
        {"near the bottom it moves up instead", 100.0, at(QRectF(200, 500, 1040, 350)), QRectF(200, 450, 1040, 450)},
        {"never taller than the area", 1000.0, {}, QRectF(200, 25, 1040, 875)},
        {"infinity fills the area", inf, {}, QRectF(200, 25, 1040, 875)},
        {"a top above the area comes down to it", 10.0, at(QRectF(200, 0, 1040, 400)), QRectF(200, 25, 1040, 410)},
        {"on a screen whose area starts elsewhere", 100.0,
         [](MemoryWindow &w) {
             // The area here runs from -200 to 800; the frame at 600 with height 150 grows to 250
             // and would end at 850, so its top moves to 800 - 250 = 550.
             w.screen = QRectF(1440, -200, 1920, 1000);
             w.windowFrame = QRectF(1600, 600, 800, 150);
         },
         QRectF(1600, 550, 800, 250)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        W world;
        // Every case starts with the same available area; a case's own state step may replace it
        // or reset it.
        world.window->screen = QRectF(0, 25, 1440, 875);
        if (c.state)
            c.state(*world.window);
        const QRectF before = world.window->windowFrame;
        // growHeight answers null in every case, including the ones it ignores, so the only
        // differences lie in the frame and the window calls.
        EXPECT_EQ(world.ask(W::raw("growHeight", c.by)), null);
        if (c.frame) {
            EXPECT_EQ(world.window->windowFrame, *c.frame);
            // A change is made with exactly one window call.
            EXPECT_EQ(world.window->calls.size(), 1);
        } else {
            EXPECT_EQ(world.window->windowFrame, before);
            // An ignored request must make no window call at all, not merely leave the frame where
            // it was.
            EXPECT_TRUE(world.window->calls.isEmpty()) << world.window->calls.join(", ").toStdString();
        }
    }
}

TEST(DesktopRequests, TheBridgeAnswersOnTheLibrarysChannel)
{
    // The library and the bridge must name the same channel, or no request would reach the bridge.
    EXPECT_EQ(DesktopBridge::channelName(), NativeDesktop::channelName());
}

TEST(DesktopRequests, QuitIsAnsweredBeforeTheProcessEnds)
{
    W world;
    world.introduce();
    std::optional<std::size_t> answersOnTheirWay;
    // Records how many answers are still travelling to the library at the moment the application
    // ends.
    world.application.onEnd = [&] { answersOnTheirWay = world.link.pendingToLibrary(); };
    EXPECT_EQ(world.ask(W::typed([](NativeDesktop &d) { return answered(d.quit()); })), null);
    ASSERT_TRUE(world.application.ended());
    // Exactly one answer, the quit's, has been sent before the process ends.
    EXPECT_EQ(answersOnTheirWay, 1u);
}

TEST(DesktopRequests, ARequestAfterTheBridgeIsGoneGetsNoAnswer)
{
    W world;
    world.introduce();
    // The main window is cleared, then the program window and finally the bridge are dropped, in
    // this order.
    world.delegate->setMainWindow(nullptr);
    world.programWindow.reset();
    world.bridge.reset();

    bool answered = false;
    // A fresh channel from the library's side sends show after the bridge is gone.
    MethodChannel(world.link.library(), NativeDesktop::channelName())
        .invokeMethod("show", {}, [&](const MethodResult &) { answered = true; });
    // Lets queued deliveries run, so the checks below cannot pass merely because nothing has been
    // processed yet.
    world.settle();
    EXPECT_FALSE(answered);
    // No answer came back, and the window was not touched either.
    EXPECT_TRUE(world.window->calls.isEmpty());
}

TEST(DesktopRequests, TheBridgeHoldsTheHotkeyUntilItIsGone)
{
    W world;
    world.introduce();
    // Introducing registers exactly one hotkey and one handler for it.
    ASSERT_EQ(world.desktop.hotkeys.registrations.size(), 1u);
    EXPECT_EQ(world.desktop.hotkeys.handlerCount(), 1u);

    world.delegate->setMainWindow(nullptr);
    world.programWindow.reset();
    world.bridge.reset();
    // Dropping the bridge removes both its registration and its handler.
    EXPECT_TRUE(world.desktop.hotkeys.registrations.empty());
    EXPECT_EQ(world.desktop.hotkeys.handlerCount(), 0u);
    // A press on its way finds nothing.
    EXPECT_FALSE(world.desktop.hotkeys.press(49, 0xA00));
    // Runs anything the press scheduled, so a late callback would still run inside this test.
    world.desktop.clock.runUntilIdle();
}

} // namespace
