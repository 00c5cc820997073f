// A hotkey press in another application: which application is meant, which text is
// taken, what is remembered for the paste-back, and what the library is told.
#include "tests/native/EditingWorld.h"

#include "app/services/AppConfig.h"
#include "native/platform/EventFlags.h"

#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

using W = EditingWorld;
using ms = W::ms;

// Drives an editing world through one hotkey press, or one queued capture request, per scenario,
// and checks what the bridge sent, what it remembered for the paste-back and what it did to the
// desktop. The table test builds a fresh world per row, runs the row's script, takes counts
// (captures, beeps, prompts, posted keys, slept time, window calls), presses once and compares
// only the differences with the row. Later tests cover the default exclusion list, a keyboard
// whose events reach no other application, and requestCapture and requestCaptureFrom, which
// capture on a later clock turn. kShown is the window call sequence expected whenever our window
// is shown instead of a capture.
const QStringList kShown{"activate", "deminiaturize", "raise"};

// A string of n user-perceived characters, each an "e" with a combining acute accent.
QString accented(int n)
{
    // Each appended pair is two QChar units but one character to the user, so s.size() is 2n. For
    // example, accented(3001) holds 6002 code units. The 3000-character rows expect a cut counted
    // in these characters, never one that splits a pair.
    QString s;
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("e\u0301");
    return s;
}

// One scenario. Every expected effect counts only what the examined press adds, because the loop
// takes its counts after the script, which may press the hotkey itself. Fields after message have
// defaults, so a short row lists only name, script and message and expects no beep, no prompt, no
// key, no window call and no sleep.
struct CaptureRow
{
    const char *name;
    // Runs after the common set-up and before the press that is looked at.
    std::function<void(W &)> script;
    // The message sent for that press; none: nothing was sent.
    std::optional<EncodableMap> message;
    // Beeps the press must add to the workspace's beep list.
    int beeps = 0;
    // Accessibility trust prompts the press must add.
    int prompts = 0;
    // Keys posted by the press, as keysSince renders them against the press's start time. For
    // example, "⌘c@0" is Cmd+C posted at once. Empty means no key was posted.
    QStringList keys = {};
    // Further assertions on the world after the press. When empty, only the common checks run.
    std::function<void(W &)> check = {};
    // Calls on our window during the press alone. The loop clears the record just before pressing.
    QStringList windowCalls = {};
    // Virtual time the press slept through.
    ms slept = 0ms;
};

// Every row also requires that no paste target pid is left after the press, whatever the outcome.
TEST(TextCapture, EachPressTakesTheTextTheUserMeansAndRemembersItsTarget)
{
    const CaptureRow rows[] = {
        {"a selection with its range and window: a token, no copy", {},
         W::captureMessage(W::kSelected, "selection", W::token(1)), 0, 0, {},
         [](W &w) {
             const CaptureState &state = w.bridge->captureState();
             EXPECT_TRUE(sameApplication(state.sourceApp, w.editor.app()));
             EXPECT_TRUE(sameElement(state.element, w.editor.field()));
             EXPECT_TRUE(sameElement(state.sourceWindow, w.editor.window()));
             EXPECT_EQ(state.originalValue, W::kText);
             EXPECT_EQ(state.originalSelection, W::kSelected);
             // The selection's range, location 14 and length 9. A later paste must find this range
             // unchanged.
             EXPECT_EQ(state.originalRange, (AxRange{14, 9}));
             EXPECT_FALSE(state.replaceAll);
             EXPECT_EQ(state.captureToken, W::token(1));
             // Asked with the prompt, though already trusted.
             EXPECT_EQ(w.desktop.accessibility.trustChecks, 1);
         }},
        {"a press while a paste is pending does nothing at all",
         [](W &w) {
             w.pressHotkey();
             // Resetting the delay leaves the editor never coming to the front, so the paste stays
             // pending when the examined press arrives.
             w.editor.app()->activationDelay.reset();
             w.switchToSelf();
             w.send("paste", EncodableMap{{"text", "new"}, {"token", W::token(1)}});
             w.settle();
             ASSERT_TRUE(w.bridge->pastePending());
             w.window->calls.clear();
         },
         std::nullopt, 0, 0, {},
         [](W &w) {
             EXPECT_TRUE(w.bridge->pastePending());
             EXPECT_TRUE(sameApplication(w.bridge->captureState().sourceApp, w.editor.app()));
             EXPECT_EQ(w.desktop.accessibility.trustChecks, 2); // the earlier capture's and the paste's
             // The attempt still ends on its own.
             EXPECT_TRUE(w.drive([&] { return !w.bridge->pastePending(); }));
         }},
        {"our own window in front and nothing captured before: the window shows, nothing is sent",
         [](W &w) { w.switchToSelf(); }, std::nullopt, 0, 0, {},
         [](W &w) {
             // With no earlier capture there is no application to fall back to, and trust is never
             // even checked.
             EXPECT_EQ(w.bridge->captureState().sourceApp, nullptr);
             EXPECT_EQ(w.desktop.accessibility.trustChecks, 0);
         },
         kShown},
        {"our own window in front after a capture: that application's field again, without Cmd+C",
         [](W &w) {
             w.pressHotkey();
             // Selecting nothing after the first capture makes the capture taken from our window a
             // whole-field one (replaceAll), with the next token.
             w.editor.select(0, 0);
             w.switchToSelf();
         },
         W::captureMessage(W::kText, "field", W::token(2)), 0, 0, {},
         [](W &w) {
             EXPECT_TRUE(w.bridge->captureState().replaceAll);
             EXPECT_TRUE(sameApplication(w.bridge->captureState().sourceApp, w.editor.app()));
         }},
        {"our own window in front after a capture whose application has ended: the window shows",
         [](W &w) {
             w.pressHotkey();
             // The remembered application has ended, so a press from our window has nothing to
             // fall back to and shows the window.
             w.editor.app()->terminated = true;
             w.switchToSelf();
         },
         std::nullopt, 0, 0, {}, [](W &w) { EXPECT_EQ(w.bridge->captureState().captureToken, W::token(1)); },
         kShown},
        {"no application in front: the window shows and says so",
         [](W &w) { w.desktop.applications.setFrontmost(nullptr); }, std::nullopt, 0, 0, {},
         [](W &w) { EXPECT_EQ(w.received.last(), "nothing_to_capture"); }, kShown},
        {"our own window in front says nothing of a missing application",
         [](W &w) { w.switchToSelf(); }, std::nullopt, 0, 0, {},
         [](W &w) { EXPECT_FALSE(w.received.contains("nothing_to_capture")); }, kShown},
        {"an excluded application beeps and the previous capture keeps its token",
         [](W &w) {
             // The identifier is in upper case while the exclusion entry below is in lower case.
             // The refusal shows that the match ignores case.
             w.editor.app()->bundleId = "COM.Example.Editor";
             w.pressHotkey();
             // The exclusion list is set only after the first press, so token 1 already exists and
             // only the examined press meets the exclusion.
             w.ask(W::typed([](NativeDesktop &d) { return answered(d.initialize({"com.example.editor"}, Json::object())); }));
         },
         std::nullopt, 1, 0, {},
         [](W &w) {
             EXPECT_EQ(w.bridge->captureState().captureToken, W::token(1));
             EXPECT_EQ(w.bridge->targetPid(), std::nullopt);
             w.switchToSelf();
             // The refused press changed nothing of the remembered state: token 1 still pastes the
             // text into its field.
             EXPECT_EQ(w.request("paste", EncodableMap{{"text", "the final draft"}, {"token", W::token(1)}}),
                       Answer::of("pasted"));
             EXPECT_EQ(w.editor.text(), "Please review the final draft at the café; the draft is short.");
         }},
        {"a password field beeps, sends nothing and ends the previous token",
         [](W &w) {
             w.pressHotkey();
             // The first press captured normally. The field then becomes secure, so the examined
             // press refuses it.
             w.editor.makeSecure();
         },
         std::nullopt, 1, 0, {},
         [](W &w) {
             const CaptureState &state = w.bridge->captureState();
             // Unlike an exclusion, a secure field ends the token and drops the element, while the
             // source application stays remembered.
             EXPECT_EQ(state.captureToken, QString());
             EXPECT_TRUE(sameApplication(state.sourceApp, w.editor.app()));
             EXPECT_EQ(state.element, nullptr);
             EXPECT_EQ(w.bridge->targetPid(), std::nullopt);
             w.window->calls.clear();
             // Token 1 is no longer current, so the paste only copies and touches neither the
             // window nor the field.
             EXPECT_EQ(w.request("paste", EncodableMap{{"text", "the final draft"}, {"token", W::token(1)}}),
                       Answer::of("copied-only"));
             EXPECT_TRUE(w.window->calls.isEmpty());
             EXPECT_EQ(w.editor.text(), W::kText);
         }},
        {"a field whose kind cannot be read counts as a password field: a beep, nothing sent, no target",
         [](W &w) {
             w.pressHotkey();
             // An unreadable subrole is treated like a secure field: a beep, nothing sent, the
             // token ended.
             w.editor.field()->set("AXSubrole", AxFailed{});
         },
         std::nullopt, 1, 0, {},
         [](W &w) {
             EXPECT_EQ(w.bridge->captureState().captureToken, QString());
             EXPECT_EQ(w.bridge->captureState().element, nullptr);
         }},
        {"a selection whose range cannot be read has no token",
         [](W &w) { w.editor.field()->set("AXSelectedTextRange", AxFailed{}); },
         W::captureMessage(W::kSelected, "selection", "")},
        {"a selection in an element that takes no text (a terminal, a page, a label) is captured without a token",
         [](W &w) { w.editor.field()->set("AXEditable", false); },
         W::captureMessage(W::kSelected, "selection", "")},
        {"an element whose editable state cannot be read has no token",
         [](W &w) { w.editor.field()->set("AXEditable", AxFailed{}); },
         W::captureMessage(W::kSelected, "selection", "")},
        {"an editable element without a text value has no token",
         [](W &w) { w.editor.field()->set("AXValue", AxFailed{}); },
         W::captureMessage(W::kSelected, "selection", "")},
        {"nothing selected in an element that takes no text: no copy's key reaches it, its whole text without a token",
         [](W &w) {
             // Nothing selected would normally lead to a Cmd+C attempt. With the element not
             // editable, the row expects no key and the whole text.
             w.editor.select(0, 0);
             w.editor.field()->set("AXEditable", false);
         },
         W::captureMessage(W::kText, "field", "")},
        {"rich text: the value stands expanded (more text than the field's count), no token",
         [](W &w) { w.editor.field()->set("AXNumberOfCharacters", qint64(3)); },
         W::captureMessage(W::kSelected, "selection", "")},
        {"rich text with nothing selected: the expanded value is captured, without a token",
         [](W &w) {
             // The count 3 is smaller than the value, so the value is taken as expanded and gets
             // no token. A Cmd+C is still tried first, with 400 ms slept.
             w.editor.select(0, 0);
             w.editor.field()->set("AXNumberOfCharacters", qint64(3));
         },
         W::captureMessage(W::kText, "field", ""), 0, 0, {"⌘c@0"}, {}, {}, 400ms},
        {"a count that agrees with the value keeps the token",
         [](W &w) { w.editor.field()->set("AXNumberOfCharacters", qint64(W::kText.size())); },
         W::captureMessage(W::kSelected, "selection", W::token(1))},
        {"a selected text that the range does not address in the value has no token",
         [](W &w) { w.editor.field()->set("AXSelectedText", QStringLiteral("the whole paragraph")); },
         W::captureMessage(QStringLiteral("the whole paragraph"), "selection", "")},
        {"a selection without a window has no token and no title",
         [](W &w) { w.desktop.accessibility.application(W::kEditorPid)->set("AXFocusedWindow", AxFailed{}); },
         W::captureMessage(W::kSelected, "selection", "", false, "")},
        {"a window title that is not text gives an empty title",
         [](W &w) { w.editor.window()->set("AXTitle", AxOther{}); },
         W::captureMessage(W::kSelected, "selection", W::token(1), false, "")},
        {"the identifier keeps its case; a missing identifier and name are empty",
         [](W &w) {
             // The identifier goes through unchanged, and the empty name gives an empty name in
             // the message.
             w.editor.app()->bundleId = "COM.Example.Editor";
             w.editor.app()->name = "";
         },
         W::captureMessage(W::kSelected, "selection", W::token(1), false, "Draft.txt", "COM.Example.Editor", "")},
        {"a selection copied with Cmd+C: source clipboard, no token, the pasteboard as it was",
         [](W &w) { w.editor.field()->set("AXSelectedText", AxFailed{}); },
         W::captureMessage(W::kSelected, "clipboard", ""), 0, 0, {"⌘c@0"},
         [](W &w) {
             // The Cmd+C attempt must leave the pasteboard with the user's earlier items, not with
             // what it copied.
             EXPECT_EQ(w.desktop.pasteboard.items(), w.earlierItems);
             EXPECT_FALSE(w.bridge->captureState().replaceAll);
         },
         {}, 20ms},
        {"a field of 3001 characters is cut at 3000, without token",
         [](W &w) { w.editor.setText(QStringLiteral("  ") + accented(3001) + QStringLiteral("\n")); },
         W::captureMessage(accented(3000), "field", "", true), 0, 0, {"⌘c@0"},
         [](W &w) { EXPECT_TRUE(w.bridge->captureState().replaceAll); }, {}, 400ms},
        {"a field of exactly 3000 characters is whole and gets a token",
         [](W &w) { w.editor.setText(accented(3000)); },
         W::captureMessage(accented(3000), "field", W::token(1), false), 0, 0, {"⌘c@0"}, {}, {}, 400ms},
        {"a field of white space only falls back to the pasteboard",
         [](W &w) { w.editor.setText(QStringLiteral(" \n\t\u3000 ")); },
         W::captureMessage(W::kEarlierCopy, "clipboard", ""), 0, 0, {"⌘c@0"},
         [](W &w) { EXPECT_FALSE(w.bridge->captureState().replaceAll); }, {}, 400ms},
        {"without trust: the prompt on every press, the pasteboard's text, no title",
         [](W &w) {
             // Untrusted, the script's own press already prompts once, so two prompts in all, with
             // the examined press adding one.
             w.desktop.accessibility.trusted = false;
             w.pressHotkey();
         },
         W::captureMessage(W::kEarlierCopy, "clipboard", "", false, ""), 0, 1, {},
         [](W &w) {
             EXPECT_EQ(w.desktop.accessibility.prompts, 2);
             EXPECT_EQ(w.bridge->captureState().element, nullptr);
         }},
        {"without trust and no text on the pasteboard: an empty text",
         [](W &w) {
             w.desktop.accessibility.trusted = false;
             // Only an image item remains, so there is no text to fall back to, and the message
             // carries an empty text.
             w.desktop.pasteboard.place({PasteboardItem{{"image/png", QByteArray("\x89PNG", 4)}}});
         },
         W::captureMessage("", "clipboard", "", false, ""), 0, 1},
        {"no focused element anywhere: the pasteboard's text after the whole search",
         [](W &w) { w.desktop.accessibility.application(W::kEditorPid)->set(W::kFocused, AxFailed{}); },
         W::captureMessage(W::kEarlierCopy, "clipboard", "", false, ""), 0, 0, {}, {}, {}, 1500ms},
        {"no focused element: the text the application keeps selected apart, without a key or a token",
         [](W &w) {
             // The application's focused element cannot be read. The 1500 ms slept is the whole
             // search for it before giving up.
             w.desktop.accessibility.application(W::kEditorPid)->set(W::kFocused, AxFailed{});
             w.desktop.pasteboard.selection = QStringLiteral("selected in a terminal");
             // The separate selection is taken only when its owner is the captured application's
             // pid.
             w.desktop.pasteboard.selectionOwner = W::kEditorPid;
         },
         W::captureMessage("selected in a terminal", "selection", "", false, ""), 0, 0, {},
         [](W &w) { EXPECT_EQ(w.desktop.pasteboard.string(), W::kEarlierCopy); }, {}, 1500ms},
        {"no focused element and a selection of another application: the pasteboard's text",
         [](W &w) {
             w.desktop.accessibility.application(W::kEditorPid)->set(W::kFocused, AxFailed{});
             w.desktop.pasteboard.selection = QStringLiteral("selected elsewhere");
             // An owner one pid away does not match, so the pasteboard's text is sent instead.
             w.desktop.pasteboard.selectionOwner = W::kEditorPid + 1;
         },
         W::captureMessage(W::kEarlierCopy, "clipboard", "", false, ""), 0, 0, {}, {}, {}, 1500ms},
        {"a focus found only system-wide, a copy that finds nothing and the field: 1.9 s at most",
         [](W &w) {
             w.editor.select(0, 0);
             w.desktop.accessibility.application(W::kEditorPid)->set(W::kFocused, AxFailed{});
             // The focus is found only through the system-wide element, after the 1500 ms search.
             // Cmd+C is then posted at 1500 and waited on for 400 ms: 1500 + 400 = 1900 ms slept.
             w.desktop.accessibility.systemWide()->set(W::kFocused, AxElement(w.editor.field()));
         },
         W::captureMessage(W::kText, "field", W::token(1)), 0, 0, {"⌘c@1500"}, {}, {}, 1900ms},
        {"the focus moves to another field during the copy's wait: text and token describe the first",
         [](W &w) {
             w.editor.select(0, 0);
             const auto second = w.editor.addField("Unrelated notes in another field");
             // At 200 ms into the copy's 400 ms wait, the editor focuses the second field. The
             // capture must keep to the field it read first.
             w.editor.at(200ms, [second](MemoryEditor &e) { e.focus(second); });
         },
         W::captureMessage(W::kText, "field", W::token(1)), 0, 0, {"⌘c@0"},
         [](W &w) {
             const CaptureState &state = w.bridge->captureState();
             // The target is the field the text came from, not the one focused later.
             EXPECT_FALSE(sameElement(state.element, w.editor.field()));
             // After the focus change, field() names the second field, so the target is recognised
             // by its value instead of by identity.
             EXPECT_EQ(w.desktop.accessibility.copyAttribute(state.element, "AXValue"), AxValue(W::kText));
             EXPECT_EQ(state.originalValue, W::kText);
             EXPECT_TRUE(state.replaceAll);
         },
         {}, 400ms},
    };
    for (const CaptureRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh world per row, so no state carries from one scenario to the next.
        W w;
        if (row.script)
            row.script(w);
        const std::size_t messagesBefore = w.captures().size();
        const std::size_t beepsBefore = w.desktop.workspace.beeps.size();
        const int promptsBefore = w.desktop.accessibility.prompts;
        const std::size_t keysBefore = w.desktop.keyboard.posted.size();
        const ms sleptBefore = w.desktop.clock.slept();
        const ms start = w.desktop.clock.now();
        // Cleared after the script, so windowCalls describes this press only.
        w.window->calls.clear();

        w.pressHotkey();

        const std::vector<EncodableMap> captures = w.captures();
        // A row without a message asserts that the press sent no capture at all.
        if (row.message) {
            ASSERT_EQ(captures.size(), messagesBefore + 1);
            // Compared with the keys' order.
            EXPECT_EQ(EncodableValue(captures.back()), EncodableValue(*row.message));
        } else {
            EXPECT_EQ(captures.size(), messagesBefore);
        }
        EXPECT_EQ(w.desktop.workspace.beeps.size() - beepsBefore, std::size_t(row.beeps));
        EXPECT_EQ(w.desktop.accessibility.prompts - promptsBefore, row.prompts);
        // Keys are counted from keysBefore, so any Cmd+C from the script's own press is excluded.
        EXPECT_EQ(w.keysSince(keysBefore, start), row.keys);
        // Slept time is virtual. A row expecting 0 ms means the press never waited, as when a
        // selection is read directly.
        EXPECT_EQ(w.desktop.clock.slept() - sleptBefore, row.slept);
        EXPECT_EQ(w.window->calls, row.windowCalls);
        // After every press, whatever its outcome, no paste target pid is held.
        EXPECT_EQ(w.bridge->targetPid(), std::nullopt);
        if (row.check)
            row.check(w);
    }
}

TEST(TextCapture, TheDefaultExclusionsHoldLinuxPasswordManagersByTheirWindowClass)
{
    // One window class and whether the default list refuses it.
    struct Case
    {
        // The application's identifier: on X11 its window's WM_CLASS class.
        QString windowClass;
        // True means the press beeps once and sends nothing; false means one message and no beep.
        bool excluded;
    };
    const Case cases[] = {
        {"1Password", true},        {"Seahorse", true},        {"kwalletmanager5", true},
        {"com.apple.Passwords", true},
        // Compared in lower case, as every identifier of the list.
        {"SEAHORSE", true},         {"1password", true},
        // Applications that only resemble them are captured from.
        {"Mousepad", false},        {"kwalletd5", false},      {"seahorse-nautilus", false},
    };
    // Only the exclusion list of the defaults is used. The path argument plays no part in it here.
    const QStringList defaults = AppConfig::defaults(QStringLiteral("/app")).excludedApps;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowClass.toStdString());
        W w;
        // The default list is installed before the press, so the first press is the one examined.
        w.ask(W::typed([&](NativeDesktop &d) { return answered(d.initialize(defaults, Json::object())); }));
        w.editor.app()->bundleId = c.windowClass;
        const std::size_t before = w.captures().size();
        const std::size_t beepsBefore = w.desktop.workspace.beeps.size();

        w.pressHotkey();

        // For example, "Seahorse" and "SEAHORSE" are refused, while "seahorse-nautilus" is
        // captured, so the match is on the whole identifier, not on a prefix.
        EXPECT_EQ(w.captures().size() - before, c.excluded ? 0u : 1u);
        EXPECT_EQ(w.desktop.workspace.beeps.size() - beepsBefore, c.excluded ? 1u : 0u);
    }
}

} // namespace

namespace {

TEST(TextCapture, WhereKeysReachNoOtherApplicationNoCopyIsTriedAndTheFieldIsTakenAtOnce)
{
    W w;
    // Keys would reach no other application, so the capture must post no Cmd+C and must not sleep
    // waiting for one.
    w.desktop.keyboard.reachesOthers = false;
    // Nothing selected, which elsewhere leads to a copy attempt. Here the whole field is read at
    // once and gets token 1.
    w.editor.select(0, 0);
    const std::size_t keysBefore = w.desktop.keyboard.posted.size();
    const ms sleptBefore = w.desktop.clock.slept();

    w.pressHotkey();

    ASSERT_EQ(w.captures().size(), 1u);
    EXPECT_EQ(EncodableValue(w.captures().back()), EncodableValue(W::captureMessage(W::kText, "field", W::token(1))));
    EXPECT_EQ(w.desktop.keyboard.posted.size(), keysBefore);
    EXPECT_EQ(w.desktop.clock.slept(), sleptBefore);
    // The user's clipboard was never emptied for a copy.
    EXPECT_EQ(w.desktop.pasteboard.clears, 0);
    EXPECT_TRUE(w.bridge->captureState().replaceAll);
}

TEST(TextCapture, ACaptureRequestedByALaterStartCapturesAsAPressOnALaterTurn)
{
    W w;
    // requestCapture only queues the capture on the clock.
    w.bridge->requestCapture();
    // Not inside the request: the socket's handler returns first.
    EXPECT_TRUE(w.captures().empty());
    // runNext runs the queued turn, and settle lets the capture finish before checking.
    w.desktop.clock.runNext();
    w.settle();
    ASSERT_EQ(w.captures().size(), 1u);
    EXPECT_EQ(EncodableValue(w.captures().back()), EncodableValue(W::captureMessage(W::kSelected, "selection", W::token(1))));

    // From our own window: the application of the last capture again, as a press does.
    w.switchToSelf();
    // From our window the request falls back to the last application and reads its selection
    // again.
    w.bridge->requestCapture();
    w.desktop.clock.runNext();
    w.settle();
    ASSERT_EQ(w.captures().size(), 2u);
    EXPECT_EQ(w.captures().back().value(QStringLiteral("text")), EncodableValue(W::kSelected));

    // During a paste attempt it is ignored, as a press is.
    w.editor.app()->activationDelay = 200ms;
    w.send("paste", w.pasteOfResult());
    w.settle();
    ASSERT_TRUE(w.bridge->pastePending());
    w.bridge->requestCapture();
    w.desktop.clock.runNext();
    w.settle();
    // Still two: the queued capture met a pending paste and sent nothing.
    EXPECT_EQ(w.captures().size(), 2u);
}

} // namespace

namespace {

TEST(TextCapture, AStartAskedToCaptureTakesTheApplicationInFrontWhenItRanWithoutACopy)
{
    W w;
    // Nothing selected: elsewhere a copy would be tried; the application is no longer in
    // front (our window is), so keys would reach the wrong window.
    w.editor.select(0, 0);
    w.switchToSelf();
    const std::size_t keysBefore = w.desktop.keyboard.posted.size();

    // The application is given explicitly, so it is read even though our window is in front, and
    // no keys are posted toward the wrong window.
    w.bridge->requestCaptureFrom(w.editor.app());
    EXPECT_TRUE(w.captures().empty()) << "on a later turn";
    w.desktop.clock.runNext();
    w.settle();

    ASSERT_EQ(w.captures().size(), 1u);
    EXPECT_EQ(EncodableValue(w.captures().back()), EncodableValue(W::captureMessage(W::kText, "field", W::token(1))));
    EXPECT_EQ(w.desktop.keyboard.posted.size(), keysBefore);
    EXPECT_TRUE(sameApplication(w.bridge->captureState().sourceApp, w.editor.app()));

    // None was in front when it ran: the window shows and says so.
    w.window->calls.clear();
    // With no application given, the request behaves like a press with nothing in front: the
    // window shows and nothing_to_capture is received.
    w.bridge->requestCaptureFrom(nullptr);
    w.desktop.clock.runNext();
    w.settle();
    // Still one capture: nothing was sent for the empty request.
    EXPECT_EQ(w.captures().size(), 1u);
    EXPECT_EQ(w.received.last(), "nothing_to_capture");
    EXPECT_EQ(w.window->calls, kShown);
}

} // namespace
