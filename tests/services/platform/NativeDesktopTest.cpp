/*
 * Tests NativeDesktop, the library end of a method channel whose host end is a FakeDesktopHost.
 * The fixture joins both ends through one MessengerLink and one in-memory clipboard, so every call
 * crosses the link and the host records what it got and how it changed. Calls from the library
 * cover initialize, paste, window requests and error formatting. Paste goes through the host only
 * for a capture that can be pasted and whose token the host still holds, and otherwise only fills
 * the clipboard. Messages from the host get different answers before initialize, after initialize
 * with the default handler, and once a session handler is set. A last test covers
 * desktopShortcutCommand.
 */
#include "app/support/Failure.h"
#include "app/services/platform/DesktopHandlers.h"
#include "app/services/platform/NativeDesktop.h"
#include "app/support/Async.h"
#include "app/support/FormatError.h"
#include "app/support/Launch.h"
#include "channel/ChannelError.h"
#include "channel/MessengerLink.h"
#include "tests/fakes/FakeDesktopHost.h"
#include "tests/fakes/MemoryClipboard.h"
#include "tests/testkit/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace inkfold;
using test::spinUntil;
using namespace std::chrono_literals;

namespace {

// Runs a task and gives the text of what it threw ("" when it succeeded).
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    // Every call gets two seconds, and success returns an empty string, which is why the tables
    // use "" for calls that must succeed.
    try {
        runUntilDone(std::move(task), 2s);
        return QString();
    } catch (...) {
        return failureText(std::current_exception());
    }
}

Json spaceHotkey()
{
    // Key code 49 with option and shift, the same values the host records as the default hotkey
    // when initialize receives an empty map.
    return Json{{"keyCode", 49}, {"virtualKey", 32}, {"control", false}, {"option", true}, {"command", false}, {"shift", true}};
}

struct Desktop : ::testing::Test
{
    MessengerLink link;
    MemoryClipboard pasteboard;
    // Members are built in declaration order, so the link and the clipboard exist before the two
    // ends that take references to them.
    FakeDesktopHost host{link.host(), pasteboard};
    NativeDesktop desktop{link.library(), pasteboard};

    // A field capture with a non-empty token passes canPaste; an empty token makes it fail.
    Capture fieldCapture(const QString &token)
    {
        Capture c;
        c.text = "before";
        c.source = "field";
        c.token = token;
        return c;
    }
};

} // namespace

TEST_F(Desktop, InitializeSendsExcludedAppsAndHotkeyAndReadsTheAnswer)
{
    const EncodableMap answer
        = runUntilDone(desktop.initialize({"com.Apple.Terminal", "org.Example"}, spaceHotkey()), 2s);
    EXPECT_EQ(answer, (EncodableMap{{"hotkey_registered", true}}));
    EXPECT_TRUE(DesktopIntegration::hotkeyRegistered(answer));
    ASSERT_EQ(host.calls.size(), 1u);
    const EncodableMap sent = host.calls[0].arguments.toMap();
    // excluded_apps is the first entry sent, and the hotkey values keep their JSON types: an
    // integer keyCode and a boolean shift.
    EXPECT_EQ(sent.entries()[0].first, "excluded_apps");
    EXPECT_EQ(sent.value("hotkey").toMap().value("keyCode"), EncodableValue(49));
    EXPECT_TRUE(sent.value("hotkey").toMap().value("shift").isBool());
    EXPECT_TRUE(host.initialized);
    // The mixed-case ids passed in end up lower-cased in the host's excluded set.
    EXPECT_EQ(host.excluded, (std::set<QString>{"com.apple.terminal", "org.example"}));
    ASSERT_TRUE(host.hotkey);
    EXPECT_EQ(host.hotkey->keyCode, 49);

    // Unchanged hotkey: registered again without a new registration.
    runUntilDone(desktop.initialize({}, spaceHotkey()), 2s);
    // A second initialize with the same hotkey does not register it again, and its empty exclusion
    // list replaces the earlier set.
    EXPECT_EQ(host.hotkeyRegistrations, 1);
    EXPECT_TRUE(host.excluded.empty());

    // With registration failing and a changed key code, the answer reports the hotkey as not
    // registered, yet the host still counts as initialized.
    host.hotkeyRegistrationSucceeds = false;
    Json other = spaceHotkey();
    other["keyCode"] = 0;
    EXPECT_FALSE(DesktopIntegration::hotkeyRegistered(runUntilDone(desktop.initialize({}, other), 2s)));
    EXPECT_TRUE(host.initialized);
}

TEST_F(Desktop, OnlyAnExplicitFalseRefusesTheHotkey)
{
    struct Case
    {
        const char *name;
        EncodableValue answer;
        EncodableMap expectedMap;
        bool registered;
    };
    // Only a boolean false refuses the hotkey; null, a missing entry, the string "false" and 0 all
    // count as registered. A null answer reads as an empty map, and a non-map answer makes
    // initialize fail with a Bad state message.
    const Case cases[] = {
        {"null answer", {}, {}, true},
        {"empty map", EncodableMap{}, {}, true},
        {"null entry", EncodableMap{{"hotkey_registered", {}}}, {{"hotkey_registered", {}}}, true},
        {"string false", EncodableMap{{"hotkey_registered", "false"}}, {{"hotkey_registered", "false"}}, true},
        {"zero", EncodableMap{{"hotkey_registered", 0}}, {{"hotkey_registered", 0}}, true},
        {"false", EncodableMap{{"hotkey_registered", false}}, {{"hotkey_registered", false}}, false},
    };
    for (const auto &c : cases) {
        host.initializeAnswer = c.answer;
        const EncodableMap answer = runUntilDone(desktop.initialize({}, Json::object()), 2s);
        EXPECT_EQ(answer, c.expectedMap) << c.name;
        EXPECT_EQ(DesktopIntegration::hotkeyRegistered(answer), c.registered) << c.name;
    }
    host.initializeAnswer = EncodableValue("yes");
    EXPECT_EQ(failureOf(desktop.initialize({}, Json::object())), "Bad state: initialize answered with a string, not a map");
}

TEST_F(Desktop, InitializeWithEmptyArgumentsRegistersTheDefaultHotkey)
{
    // Seeded beforehand so the test can show that initialize with an empty map clears it.
    host.excluded = {"old"};
    runUntilDone(desktop.invoke("initialize", EncodableMap{}), 2s);
    EXPECT_TRUE(host.excluded.empty());
    ASSERT_TRUE(host.hotkey);
    EXPECT_EQ(*host.hotkey, (FakeDesktopHost::Hotkey{49, false, true, false, true}));
    // A non-map argument does not fail the call.
    runUntilDone(desktop.invoke("initialize", "not a map"), 2s);
    // A list holding a non-string counts as empty. A keyCode given as a string falls back to 49,
    // while the valid booleans are taken (option false, command true) and the absent ones keep
    // their defaults (control false, shift true).
    runUntilDone(desktop.invoke("initialize", EncodableMap{{"excluded_apps", EncodableList{"A", 1}},
                                                           {"hotkey", EncodableMap{{"keyCode", "12"}, {"option", false}, {"command", true}}}}),
                 2s);
    EXPECT_TRUE(host.excluded.empty()) << "a list with a non-string counts as empty";
    EXPECT_EQ(*host.hotkey, (FakeDesktopHost::Hotkey{49, false, false, true, true}));
}

TEST_F(Desktop, ACaptureThatCannotBePastedNeverReachesTheHost)
{
    Capture clipboardWithToken = fieldCapture("t1");
    clipboardWithToken.source = "clipboard";
    Capture truncated = fieldCapture("t1");
    truncated.truncated = true;
    const Capture noToken = fieldCapture("");
    Capture edit;
    edit.source = "edit";
    // Each of these fails canPaste, so paste writes only the clipboard and answers copied-only
    // without a call to the host.
    for (const Capture &c : {clipboardWithToken, truncated, noToken, edit}) {
        const QString text = "copy of " + c.source + c.token;
        EXPECT_EQ(runUntilDone(desktop.paste(text, c), 2s), "copied-only");
        EXPECT_EQ(pasteboard.text(), text);
    }
    // Lets any queued message reach the host before the test checks that none arrived.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Desktop, PasteAnswersFromTheHost)
{
    // The host pastes only for the token it currently holds.
    host.captureToken = "t1";
    EXPECT_EQ(runUntilDone(desktop.paste("new text", fieldCapture("t1")), 2s), "pasted");
    EXPECT_EQ(host.pastedTexts, QStringList{"new text"});
    EXPECT_EQ(host.calls.back().arguments, (EncodableValue(EncodableMap{{"text", "new text"}, {"token", "t1"}})));

    // The stale token t0 is refused, so the answer is copied-only and the text still reaches the
    // clipboard.
    EXPECT_EQ(runUntilDone(desktop.paste("stale", fieldCapture("t0")), 2s), "copied-only");
    EXPECT_EQ(pasteboard.text(), "stale");

    // A null answer from the host counts as copied-only, while a non-string answer fails with Bad
    // state.
    host.pasteAnswer = EncodableValue();
    EXPECT_EQ(runUntilDone(desktop.paste("x", fieldCapture("t1")), 2s), "copied-only");
    host.pasteAnswer = EncodableValue(3);
    EXPECT_EQ(failureOf(desktop.paste("x", fieldCapture("t1"))), "Bad state: paste answered with a int, not a string");
}

TEST_F(Desktop, ASecondPasteWhileOneIsPendingIsBusy)
{
    host.captureToken = "t1";
    // The delay keeps the first paste pending long enough for the second to overlap it.
    host.pasteDelay = 50ms;
    std::optional<QString> first;
    // launch starts the coroutine without waiting for it; out refers to first, which outlives it
    // because the test waits below until first is set.
    launch("first paste", [](NativeDesktop &d, Capture c, std::optional<QString> &out) -> QCoro::Task<> {
        out = co_await d.paste("one", c);
    }(desktop, fieldCapture("t1"), first));
    ASSERT_TRUE(spinUntil([&] { return host.pastePending; }));
    // The overlapping paste fails at once with the busy code, and the first one still completes.
    EXPECT_EQ(failureOf(desktop.paste("two", fieldCapture("t1"))), "PlatformException(busy, A paste is already pending, null)");
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, "pasted");
    EXPECT_EQ(host.pastedTexts, QStringList{"one"});
}

TEST_F(Desktop, RequestsReachTheHostWithTheirArguments)
{
    runUntilDone(desktop.pin(true), 2s);
    EXPECT_TRUE(host.pinned);
    // A non-boolean argument to pin is taken as false.
    runUntilDone(desktop.invoke("pin", "yes"), 2s);
    EXPECT_FALSE(host.pinned);
    runUntilDone(desktop.growHeight(12.5), 2s);
    runUntilDone(desktop.growHeight(0), 2s);
    // All three growHeight calls reach the host, but only the positive amount is recorded.
    runUntilDone(desktop.growHeight(-3), 2s);
    EXPECT_EQ(host.growths, std::vector<double>{12.5});
    // calls[2] is the first growHeight, since the two pin calls come before it.
    EXPECT_TRUE(host.calls[2].arguments.isDouble()) << "growHeight is sent as a double";
    runUntilDone(desktop.show(), 2s);
    EXPECT_TRUE(host.shown);
    runUntilDone(desktop.cancelQuit(), 2s);
    EXPECT_EQ(host.quitsCancelled, 1);
    // The tooltip value becomes the window title, and the second map merges into the labels,
    // replacing only menu.quit.
    runUntilDone(desktop.localize({{"tooltip", "잉크폴드"}, {"menu.quit", "Quit"}}), 2s);
    runUntilDone(desktop.localize({{"menu.quit", "Stop"}}), 2s);
    EXPECT_EQ(host.windowTitle, "잉크폴드");
    EXPECT_EQ(host.menuLabels.value("menu.quit"), "Stop");
    // A map with any non-string value merges nothing, though the call still reaches the host.
    runUntilDone(desktop.invoke("localize", EncodableMap{{"menu.quit", "X"}, {"bad", 1}}), 2s);
    EXPECT_EQ(host.menuLabels.value("menu.quit"), "Stop") << "a map with a non-string merges nothing";
    runUntilDone(desktop.quit(), 2s);
    EXPECT_TRUE(host.terminated);
    EXPECT_EQ(host.methodsReceived(), (std::vector<QString>{"pin", "pin", "growHeight", "growHeight", "growHeight", "show",
                                                           "cancelQuit", "localize", "localize", "localize", "quit"}));
}

TEST_F(Desktop, HostErrorsFailTheCallerWithCodeAndMessage)
{
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>()> call;
        QString failure;
    };
    host.backupFailure = QStringLiteral("The folder is read-only.");
    // Only https links, in any case, and mailto links are opened; the others fail with the
    // open_url code and never appear in openedLinks.
    const Case cases[] = {
        {"https in capitals", [&] { return desktop.openUrl("HTTPS://example.com/a"); }, ""},
        {"mailto", [&] { return desktop.openUrl("mailto:support@inkfold.app"); }, ""},
        {"plain http", [&] { return desktop.openUrl("http://example.com"); }, "PlatformException(open_url, Could not open the link, null)"},
        {"file", [&] { return desktop.openUrl("file:///etc/passwd"); }, "PlatformException(open_url, Could not open the link, null)"},
        {"not a url", [&] { return desktop.openUrl("ht tp://%%"); }, "PlatformException(open_url, Could not open the link, null)"},
        {"backup fails", [&] { return desktop.excludeModelBackups("/models"); }, "PlatformException(backup, The folder is read-only., null)"},
        {"backup path missing", [&] { return desktop.invoke("excludeModelBackups", 5); }, "PlatformException(path, Missing model directory, null)"},
        {"open path", [&] { return desktop.invoke("openPath", 5); }, "PlatformException(open_path, Could not open the file or folder, null)"},
        {"permission", [&] { return desktop.invoke("requestPermission"); }, ""},
        {"unknown method", [&] { return desktop.invoke("teleport"); },
         "MissingPluginException(No implementation found for method teleport on channel inkFold.inkFold/desktop)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf(c.call()), c.failure) << c.name;
    EXPECT_EQ(host.openedLinks, (QStringList{"HTTPS://example.com/a", "mailto:support@inkfold.app"}));
    // Clearing the scripted failure lets the same backup request succeed and be recorded.
    host.backupFailure.reset();
    EXPECT_EQ(failureOf(desktop.excludeModelBackups("/models")), "");
    EXPECT_EQ(host.backupExcluded, QStringList{"/models"});
}

TEST_F(Desktop, WithoutAHostEveryRequestIsAMissingImplementation)
{
    // The empty link has no host, so every method fails with MissingPluginException naming the
    // method and the channel.
    MessengerLink empty;
    NativeDesktop alone(empty.library(), pasteboard);
    EXPECT_EQ(failureOf(alone.show()),
              "MissingPluginException(No implementation found for method show on channel inkFold.inkFold/desktop)");
    EXPECT_TRUE(failureOf(alone.initialize({}, Json::object())).startsWith("MissingPluginException"));
}

TEST_F(Desktop, SetUpPhaseAnswersQuitWithQuitAndDropsTheRest)
{
    runUntilDone(desktop.initialize({}, spaceHotkey()), 2s);
    // During set-up a capture is answered with success and dropped.
    host.sendCapture({{"text", "dropped"}, {"source", "selection"}});
    host.sendToLibrary("quit");
    // The library's "quit" ends when the host's answer to it arrives, a turn after the host
    // took it: the test ends with nothing left on the link, so that no task waits on.
    ASSERT_TRUE(spinUntil([&] { return host.terminated && link.pendingToLibrary() == 0 && link.pendingToHost() == 0; }));
    ASSERT_EQ(host.libraryAnswers.size(), 2u);
    // Both messages are answered with success, and the library's reply to quit is to send quit to
    // the host.
    EXPECT_EQ(host.libraryAnswers[0], MethodResult::success());
    EXPECT_EQ(host.libraryAnswers[1], MethodResult::success());
    EXPECT_EQ(host.methodsReceived().back(), "quit");
}

TEST_F(Desktop, SessionPhaseHandsEachHostMessageOn)
{
    runUntilDone(desktop.initialize({}, spaceHotkey()), 2s);
    std::vector<Capture> captures;
    QStringList seen;
    // The handler's callbacks, in order, take a capture, close, quit, an error message and
    // nothing_to_capture.
    desktop.handler = sessionPhaseHandler(DesktopEvents{
        [&](const Capture &c) { captures.push_back(c); },
        [&] { seen << "close"; },
        [&](QuitRequester) { seen << "quit"; },
        [&](const std::optional<QString> &m) { seen << "error:" + m.value_or("none"); },
        [&] { seen << "nothing to capture"; },
    });
    // truncated given as the string "true" reads as false, while the token is kept.
    host.sendCapture({{"text", "hello"}, {"source", "field"}, {"token", "t9"}, {"truncated", "true"}});
    // A non-string text makes this message's answer a bad_arguments error, and the capture
    // callback is not called.
    host.sendCapture({{"text", 5}});
    host.sendToLibrary("capture", "not a map");
    // A null argument reads as an empty map and yields the default capture.
    host.sendToLibrary("capture", EncodableValue());
    // The host minimizes and then sends close back to the library.
    runUntilDone(desktop.hide(), 2s); // the host answers with "close"
    host.sendToLibrary("quit");
    host.sendToLibrary("error", EncodableMap{{"message", "AX failed"}});
    // A non-string message reaches the error callback as no message, shown here as "none".
    host.sendToLibrary("error", EncodableMap{{"message", 3}});
    host.sendToLibrary("nothing_to_capture");
    // An unknown method is answered with success and reaches no callback.
    host.sendToLibrary("somethingElse");
    // Ten messages, one answer each: only the mistyped capture (index 1) and the non-map capture
    // (index 2) are errors.
    ASSERT_TRUE(spinUntil([&] { return host.libraryAnswers.size() == 10; }));

    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0], (Capture{"hello", "field", "", "", "", "t9", false}));
    EXPECT_EQ(captures[1], (Capture{"", "clipboard", "", "", "", "", false})) << "a null argument is an empty map";
    EXPECT_EQ(seen, (QStringList{"close", "quit", "error:AX failed", "error:none", "nothing to capture"}));
    EXPECT_TRUE(host.libraryAnswers[1].isError()) << "mistyped capture field";
    EXPECT_EQ(host.libraryAnswers[1].errorCode(), "bad_arguments");
    EXPECT_TRUE(host.libraryAnswers[2].isError()) << "non-map argument";
    for (std::size_t i : {0u, 3u, 4u, 5u, 6u, 7u, 8u, 9u})
        EXPECT_TRUE(host.libraryAnswers[i].isSuccess()) << i;
    EXPECT_TRUE(host.minimized);
}

TEST_F(Desktop, WithoutAHandlerHostMessagesAreAnsweredAndDropped)
{
    runUntilDone(desktop.initialize({}, spaceHotkey()), 2s);
    // With no handler, quit is answered with success but does not terminate the host, unlike in
    // the set-up phase.
    desktop.handler = nullptr;
    host.sendToLibrary("quit");
    host.sendToLibrary("capture", "not even a map");
    ASSERT_TRUE(spinUntil([&] { return host.libraryAnswers.size() == 2; }));
    EXPECT_EQ(host.libraryAnswers[0], MethodResult::success());
    EXPECT_EQ(host.libraryAnswers[1], MethodResult::success());
    EXPECT_FALSE(host.terminated);
}

TEST_F(Desktop, BeforeInitializeTheLibraryDoesNotAnswerHostMessages)
{
    // Before initialize the library does not handle host messages, so the answer is "not
    // implemented" and the host keeps running.
    host.sendToLibrary("quit");
    ASSERT_TRUE(spinUntil([&] { return host.libraryAnswers.size() == 1; }));
    EXPECT_TRUE(host.libraryAnswers[0].isNotImplemented());
    EXPECT_FALSE(host.terminated);
}

namespace {

// A command is produced for wayland and wayland-egl, and none for xcb or offscreen. A program path
// containing spaces is wrapped in double quotes before --capture. The form without arguments reads
// the running platform.
TEST(DesktopShortcut, OnlyWhereNoHotkeyCanBeHadTheCommandToBindIsThePathWithCapture)
{
    struct Case
    {
        const char *platform;
        const char *program;
        std::optional<QString> command;
    };
    const Case cases[] = {
        {"wayland", "/usr/bin/inkfold", QStringLiteral("/usr/bin/inkfold --capture")},
        {"wayland-egl", "/opt/inkfold/bin/inkfold", QStringLiteral("/opt/inkfold/bin/inkfold --capture")},
        // Split at spaces by the desktop as by a shell: the path stays one word.
        {"wayland", "/home/me/My Apps/inkfold", QStringLiteral("\"/home/me/My Apps/inkfold\" --capture")},
        {"xcb", "/usr/bin/inkfold", std::nullopt},
        {"offscreen", "/usr/bin/inkfold", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.program);
        EXPECT_EQ(DesktopIntegration::desktopShortcutCommand(QString::fromUtf8(c.platform), QString::fromUtf8(c.program)),
                  c.command);
    }
    // The tests run offscreen: no command.
    EXPECT_EQ(DesktopIntegration::desktopShortcutCommand(), std::nullopt);
}

} // namespace
