// The paste-back: the text always lands on the pasteboard, and Cmd+V reaches only the
// captured target, verified unchanged once its application is in front again.
#include "tests/native/EditingWorld.h"

#include "native/platform/EventFlags.h"

#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

using W = EditingWorld;
using ms = W::ms;

// Checks the paste-back of a result into the field an earlier hotkey press captured. runPasteRow
// and the EditRow loop each build a fresh world, capture the editor's selection as token 1, switch
// to our window and run the row's script. They then send a paste and drive virtual time until it
// answers, comparing the answer, the field's text, posted keys, window calls, the answer's time
// and the pasteboard. Other tests cover a second paste during an attempt, ending a pending
// attempt, and the bridge being kept alive until the attempt answers.
const QString kResult = W::kResult;
const QString kReplaced = W::kReplaced;
// Window calls when a paste goes ahead: our window only hides. kHiddenThenShown is an attempt that
// hid the window, then ended copied-only and brought it back.
const QStringList kHidden{"hide"};
const QStringList kHiddenThenShown{"hide", "activate", "deminiaturize", "raise"};

// A free function, so that PasteRow::argument can hold it as its default.
EncodableValue pasteOfResult(W &w)
{
    return w.pasteOfResult();
}

// The user captures the whole field (nothing selected), then goes to our window.
void captureWholeField(W &w)
{
    w.editor.bringToFront();
    // An empty selection makes the capture whole-field. The paste then selects the field's own
    // full range rather than the current selection.
    w.editor.select(0, 0);
    w.pressHotkey();
    w.switchToSelf();
}

// One paste scenario. Trailing fields have defaults, so a row may stop after answeredAt and expect
// the default argument, kResult on the pasteboard and no extra check.
struct PasteRow
{
    const char *name;
    // After the selection's capture and the switch to our window; start is when the
    // paste will arrive.
    std::function<void(W &, ms start)> script;
    // "pasted" or "copied-only", compared with the answer the paste request received.
    Answer answer;
    // The editor's focused field afterwards.
    QString text;
    // Keys posted after the paste was sent. For example, "⌘v@50" is Cmd+V posted 50 ms after the
    // paste.
    QStringList keys;
    // Calls on our window during the paste only. Empty means the attempt ended before it hid the
    // window.
    QStringList windowCalls;
    // The moment of the answer, from the start.
    std::optional<ms> answeredAt = std::nullopt;
    std::function<EncodableValue(W &)> argument = pasteOfResult;
    // The text on the pasteboard afterwards.
    QString pasteboard = kResult;
    // Further assertions after the common ones.
    std::function<void(W &)> check = {};
};

// Declared ahead of the tables so both table tests can call it; the definition follows them.
void runPasteRow(const PasteRow &row);

TEST(PasteBack, OnlyAVerifiedTargetIsPastedInto)
{
    const Answer pasted = Answer::of("pasted");
    const Answer copiedOnly = Answer::of("copied-only");
    const PasteRow rows[] = {
        {"the unchanged selection is replaced once the editor is back in front", {}, pasted, kReplaced,
         {"⌘v@50"}, kHidden, 50ms, pasteOfResult, kResult,
         [](W &w) {
             // The editor was activated once, and from our own process.
             ASSERT_EQ(w.editor.app()->activations.size(), 1u);
             EXPECT_EQ(w.editor.app()->activations[0].from, MemoryApplications::kSelfPid);
             // Written at the start and again just before Cmd+V.
             EXPECT_EQ(w.desktop.pasteboard.stringWrites, 2);
             EXPECT_FALSE(w.window->visible);
             // A successful paste uses the token up, leaving none current.
             EXPECT_EQ(w.bridge->captureState().captureToken, QString());
         }},
        {"an empty token copies only, the window untouched", {}, copiedOnly, W::kText, {}, {}, 0ms,
         [](W &) -> EncodableValue { return EncodableMap{{"text", kResult}, {"token", ""}}; }, kResult,
         [](W &w) { EXPECT_EQ(w.bridge->captureState().captureToken, W::token(1)); }},
        {"a token that is not text copies only", {}, copiedOnly, W::kText, {}, {}, 0ms,
         [](W &) -> EncodableValue { return EncodableMap{{"text", kResult}, {"token", 1}}; }},
        {"the token of an earlier capture copies only",
         [](W &w, ms) {
             // A second capture makes token 2 current, so token 1 in the row's paste is stale.
             w.editor.bringToFront();
             w.pressHotkey();
             w.switchToSelf();
         },
         copiedOnly, W::kText, {}, {}, 0ms,
         [](W &) -> EncodableValue { return EncodableMap{{"text", kResult}, {"token", W::token(1)}}; }, kResult,
         [](W &w) { EXPECT_EQ(w.bridge->captureState().captureToken, W::token(2)); }},
        {"a token serves one attempt: used again it copies only",
         [](W &w, ms) {
             // A first paste with token 1 succeeds and consumes it. The row's own paste then
             // repeats token 1, and the text stays as the first paste left it.
             const EncodableValue first = pasteOfResult(w);
             ASSERT_EQ(w.request("paste", first), Answer::of("pasted"));
             w.switchToSelf();
         },
         copiedOnly, kReplaced, {}, {}, 0ms,
         [](W &) -> EncodableValue { return EncodableMap{{"text", kResult}, {"token", W::token(1)}}; }},
        {"an argument that is not a map puts an empty text on the pasteboard", {}, copiedOnly, W::kText, {}, {}, 0ms,
         [](W &) -> EncodableValue { return 5; }, QString()},
        {"a text that is not text is an empty text", {}, copiedOnly, W::kText, {}, {}, 0ms,
         [](W &) -> EncodableValue { return EncodableMap{{"text", 12}, {"token", "x"}}; }, QString()},
        {"an ended source application copies only",
         [](W &w, ms) { w.editor.app()->terminated = true; }, copiedOnly, W::kText, {}, {}, 0ms},
        {"without trust it copies only, and no prompt shows",
         [](W &w, ms) { w.desktop.accessibility.trusted = false; }, copiedOnly, W::kText, {}, {}, 0ms,
         pasteOfResult, kResult, [](W &w) { EXPECT_EQ(w.desktop.accessibility.prompts, 0); }},
        {"Command held until 300 ms: Cmd+V follows the release",
         [](W &w, ms start) {
             // Command is held from the start and released at 300 ms. The paste waits for the
             // release and posts Cmd+V at 330 ms.
             w.desktop.applications.holdModifiers(EventFlag::Command);
             w.desktop.applications.holdModifiersAt(start + 300ms, 0);
         },
         pasted, kReplaced, {"⌘v@330"}, kHidden, 330ms},
        {"Command held past 1 s: copied only, nothing posted, the window back",
         [](W &w, ms) { w.desktop.applications.holdModifiers(EventFlag::Command); }, copiedOnly, W::kText, {},
         kHiddenThenShown, 1000ms, pasteOfResult, kResult,
         [](W &w) {
             // After the 1 s limit, the window is visible again and nothing stays pending.
             EXPECT_TRUE(w.window->visible);
             EXPECT_FALSE(w.bridge->pastePending());
         }},
        {"Shift, Control and Option hold it too",
         [](W &w, ms start) {
             // Three modifiers are held, then Option alone from 100 ms, then none from 200 ms.
             // Cmd+V comes at 230, matching the 30 ms after release seen with Command.
             w.desktop.applications.holdModifiers(EventFlag::Shift | EventFlag::Control | EventFlag::Option);
             w.desktop.applications.holdModifiersAt(start + 100ms, EventFlag::Option);
             w.desktop.applications.holdModifiersAt(start + 200ms, 0);
         },
         pasted, kReplaced, {"⌘v@230"}, kHidden, 230ms},
        {"Caps Lock and Fn do not hold it",
         [](W &w, ms) { w.desktop.applications.holdModifiers(EventFlag::CapsLock | EventFlag::Fn); }, pasted,
         kReplaced, {"⌘v@50"}, kHidden, 50ms},
        {"a source that comes to the front late is waited for",
         [](W &w, ms) { w.editor.app()->activationDelay = 450ms; }, pasted, kReplaced, {"⌘v@490"}, kHidden, 490ms},
        {"a source that never comes to the front: copied only after 1 s",
         [](W &w, ms) { w.editor.app()->activationDelay.reset(); }, copiedOnly, W::kText, {}, kHiddenThenShown,
         1000ms},
        {"the value edited after the capture: copied only at the first look",
         [](W &w, ms) { w.editor.setText(W::kText + QStringLiteral(" Thanks!"), AxRange{14, 9}); }, copiedOnly,
         W::kText + QStringLiteral(" Thanks!"), {}, kHiddenThenShown, 20ms},
        {"the selection changed: copied only", [](W &w, ms) { w.editor.select(QStringLiteral("review")); },
         copiedOnly, W::kText, {}, kHiddenThenShown, 20ms},
        {"the same words selected elsewhere (another range): copied only",
         [](W &w, ms) { w.editor.select(W::kText.lastIndexOf(W::kSelected), W::kSelected.size()); }, copiedOnly,
         W::kText, {}, kHiddenThenShown, 20ms},
        {"the range can no longer be read: copied only",
         [](W &w, ms) { w.editor.field()->set("AXSelectedTextRange", AxFailed{}); }, copiedOnly, W::kText, {},
         kHiddenThenShown, 20ms},
        {"the value read back in another normalisation is the same value",
         [](W &w, ms) {
             // Every read of AXValue returns the text decomposed. The check still pastes, so it
             // compares values whatever their normalisation.
             w.editor.field()->setReader("AXValue", [](const MemoryElement &field, int) -> AxValue {
                 return field.text->normalized(QString::NormalizationForm_D);
             });
         },
         pasted, kReplaced, {"⌘v@50"}, kHidden, 50ms},
        {"the value can no longer be read: copied only",
         [](W &w, ms) { w.editor.field()->set("AXValue", AxFailed{}); }, copiedOnly, W::kText, {}, kHiddenThenShown,
         20ms},
        {"a whole-field capture ignores the selection: the field's own range is selected, Cmd+V 40 ms later",
         [](W &w, ms) {
             // A whole-field capture, then a new selection elsewhere. The paste selects the full
             // range instead, and Cmd+V comes 40 ms after the 50 ms mark, at 90.
             captureWholeField(w);
             w.editor.select(QStringLiteral("short"));
         },
         pasted, kResult, {"⌘v@90"}, kHidden, 90ms,
         pasteOfResult, kResult,
         [](W &w) {
             EXPECT_TRUE(w.bridge->captureState().captureToken.isEmpty());
             // Never the application's select-all: in a document it reaches past the field.
             EXPECT_FALSE(w.editor.app()->commands.contains("a"));
             // The written range is the whole value: location 0, length kText.size().
             EXPECT_EQ(w.editor.field()->written.at("AXSelectedTextRange"), AxValue(AxRange{0, W::kText.size()}));
         }},
        {"a whole field whose range cannot be selected: copied only, no key",
         [](W &w, ms) {
             captureWholeField(w);
             // The field ignores writes, so the full range cannot be selected, and no key is
             // posted.
             w.editor.field()->ignoresEdits = true;
         },
         copiedOnly, W::kText, {}, kHiddenThenShown, 50ms},
        {"a whole field on an AZERTY layout: the key that types v there",
         [](W &w, ms) {
             // The layout is set before the capture, so both the capture and the paste use it.
             w.desktop.keyboard.layout = MemoryLayout::azerty();
             captureWholeField(w);
         },
         pasted, kResult, {"⌘v@90"}, kHidden, 90ms, pasteOfResult, kResult,
         [](W &w) {
             const auto &posted = w.desktop.keyboard.posted;
             // The key code is checked on the second-last posted event, so at least two events
             // must be recorded.
             ASSERT_GE(posted.size(), 2u);
             EXPECT_EQ(posted[posted.size() - 2].event.code, 9);
         }},
        {"the field turned into a password field is never pasted into",
         [](W &w, ms) { w.editor.makeSecure(); }, copiedOnly, W::kText, {}, kHiddenThenShown, 20ms},
        {"a field whose kind cannot be read now is not pasted into",
         [](W &w, ms) { w.editor.field()->set("AXSubrole", AxFailed{}); }, copiedOnly, W::kText, {}, kHiddenThenShown,
         20ms},
        {"a field whose application gives it the focus back late is waited for",
         [](W &w, ms start) {
             w.editor.field()->set("AXFocused", false);
             // The field loses the focus and gets it back at 290 ms. The attempt waits, and Cmd+V
             // comes at 330.
             w.editor.at(start + 290ms, [](MemoryEditor &e) { e.field()->set("AXFocused", true); });
         },
         pasted, kReplaced, {"⌘v@330"}, kHidden, 330ms},
        {"a field that never gets the focus back: copied only after 1 s",
         [](W &w, ms) { w.editor.field()->set("AXFocused", false); }, copiedOnly, W::kText, {}, kHiddenThenShown,
         1000ms},
        {"the focus settled on another field, the target without it: copied only at once",
         [](W &w, ms) {
             w.editor.field()->set("AXFocused", false);
             // A new field with the same text takes the focus, and the target has none. The
             // attempt ends at the first look, 20 ms.
             w.editor.focus(w.editor.addField(W::kText));
         },
         copiedOnly, W::kText, {}, kHiddenThenShown, 20ms},
        {"the focus moved to another field: copied only",
         [](W &w, ms) { w.editor.focus(w.editor.addField(W::kText)); }, copiedOnly, W::kText, {}, kHiddenThenShown,
         20ms},
        {"another window of the editor in front: copied only",
         [](W &w, ms) {
             w.desktop.accessibility.application(W::kEditorPid)
                 ->set("AXFocusedWindow", AxElement(std::make_shared<MemoryElement>("other window")));
         },
         copiedOnly, W::kText, {}, kHiddenThenShown, 20ms},
        {"another window in front ends the check before the slow search for the element",
         [](W &w, ms) {
             w.desktop.accessibility.application(W::kEditorPid)
                 ->set("AXFocusedWindow", AxElement(std::make_shared<MemoryElement>("other window")));
             // The element's search is made slow, yet the answer still comes at 20 ms, because the
             // window check fails first.
             w.focusFoundAtLook(31);
         },
         copiedOnly, W::kText, {}, kHiddenThenShown, 20ms},
        {"a target check that finds the element after 100 ms still pastes",
         [](W &w, ms) { w.focusFoundAtLook(3); },
         pasted, kReplaced, {"⌘v@150"}, kHidden, 150ms},
        {"a target check whose element search takes 1.5 s runs past the second: copied only",
         [](W &w, ms) { w.focusFoundAtLook(31); },
         copiedOnly, W::kText, {}, kHiddenThenShown, 1520ms},
        {"the source leaves the front during the check: copied only",
         [](W &w, ms start) {
             w.focusFoundAtLook(3);
             // While the element is still being searched for, our application becomes frontmost at
             // 60 ms, so the attempt ends copied-only at 120 ms.
             w.desktop.applications.setFrontmostAt(start + 60ms, w.desktop.applications.self());
         },
         copiedOnly, W::kText, {}, kHiddenThenShown, 120ms},
        {"a key pressed during the check: copied only",
         [](W &w, ms start) {
             w.focusFoundAtLook(3);
             // A Shift press at 60 ms during the check ends the attempt in the same way, at 120
             // ms.
             w.desktop.applications.holdModifiersAt(start + 60ms, EventFlag::Shift);
         },
         copiedOnly, W::kText, {}, kHiddenThenShown, 120ms},
    };
    for (const PasteRow &row : rows)
        runPasteRow(row);
}

// What the field reads after the posted paste decides the answer: "pasted" only once it
// holds the captured value with the captured range replaced by the text.
TEST(PasteBack, PastedOnlyOnceTheFieldReadsTheTextInPlace)
{
    const Answer pasted = Answer::of("pasted");
    const Answer copiedOnly = Answer::of("copied-only");
    const PasteRow rows[] = {
        {"the field reads the text in place at once", {}, pasted, kReplaced, {"⌘v@50"}, kHidden, 50ms},
        {"the field takes the paste 300 ms late: pasted once it reads so",
         [](W &w, ms) { w.editor.app()->pasteDelay = 300ms; }, pasted, kReplaced, {"⌘v@50"}, kHidden, 350ms},
        {"a paste that has no effect (a page, a terminal that says it is editable): copied only after the "
         "read-back's limit, the window back",
         [](W &w, ms) { w.editor.app()->pasteDelay.reset(); }, copiedOnly, W::kText, {"⌘v@50"}, kHiddenThenShown,
         1550ms},
        {"the paste lands after the read-back's limit: copied only",
         [](W &w, ms) { w.editor.app()->pasteDelay = 1600ms; }, copiedOnly, W::kText, {"⌘v@50"}, kHiddenThenShown,
         1550ms},
        {"more than the captured range replaced (the whole text became the answer): copied only",
         [](W &w, ms start) {
             // With the paste delay reset, the Cmd+V has no effect. At 60 ms the whole text
             // becomes the result, which is more than the captured range, so the read-back never
             // matches and the attempt times out at 1550 ms.
             w.editor.app()->pasteDelay.reset();
             w.editor.at(start + 60ms, [](MemoryEditor &e) { e.setText(kResult); });
         },
         copiedOnly, kResult, {"⌘v@50"}, kHiddenThenShown, 1550ms},
        {"the text pasted twice: copied only",
         [](W &w, ms start) {
             // The result is typed at 60 ms, and the paste also lands 20 ms after Cmd+V, so the
             // field holds the result twice and never matches.
             w.editor.at(start + 60ms, [](MemoryEditor &e) { e.type(kResult); });
             w.editor.app()->pasteDelay = 20ms;
         },
         copiedOnly, QStringLiteral("Please review the final draftthe final draft at the café; the draft is short."),
         {"⌘v@50"}, kHiddenThenShown, 1550ms},
        {"the field reads the text in another normalisation: pasted",
         [](W &w, ms start) {
             w.editor.app()->pasteDelay.reset();
             // No paste lands. The value set at 60 ms, the expected result in decomposed form, is
             // accepted, and the answer comes at 70 ms.
             w.editor.at(start + 60ms, [](MemoryEditor &e) {
                 e.field()->set("AXValue", kReplaced.normalized(QString::NormalizationForm_D));
             });
         },
         pasted, W::kText, {"⌘v@50"}, kHidden, 70ms},
        {"the field cannot be read after the paste: copied only, though the keys went",
         [](W &w, ms start) {
             // From 40 ms, before the Cmd+V at 50, the value cannot be read, so the read-back
             // never confirms and the attempt times out at 1550 ms.
             w.editor.at(start + 40ms, [](MemoryEditor &e) { e.field()->set("AXValue", AxFailed{}); });
         },
         copiedOnly, kReplaced, {"⌘v@50"}, kHiddenThenShown, 1550ms},
        {"the application ends before the paste lands: copied only at once",
         [](W &w, ms start) {
             // The paste would land at 150 ms, but the application ends at 40. The attempt answers
             // at 50, without waiting for the read-back.
             w.editor.app()->pasteDelay = 100ms;
             w.editor.at(start + 40ms, [](MemoryEditor &e) { e.app()->terminated = true; });
         },
         copiedOnly, W::kText, {"⌘v@50"}, kHiddenThenShown, 50ms},
        {"no value to read back before the paste: nothing posted, copied only",
         [](W &w, ms start) {
             w.editor.at(start + 10ms, [](MemoryEditor &e) {
                 // The count is shared, so every copy of the reader advances the same count. Only
                 // the first read succeeds, and with no value to compare against, no Cmd+V is
                 // posted.
                 auto reads = std::make_shared<int>(0);
                 e.field()->setReader("AXValue", [reads](const MemoryElement &, int) -> AxValue {
                     // The target check's read, then none.
                     return ++*reads <= 1 ? AxValue(W::kText) : AxValue(AxFailed{});
                 });
             });
         },
         copiedOnly, W::kText, {}, kHiddenThenShown, 20ms},
    };
    for (const PasteRow &row : rows)
        runPasteRow(row);
}

// Every row captures the selection as token 1 in a fresh world. The script gets the moment after
// the switch to our window, so it can schedule events against it.
void runPasteRow(const PasteRow &row)
{
    {
        SCOPED_TRACE(row.name);
        W w;
        w.pressHotkey();
        ASSERT_EQ(w.bridge->captureState().captureToken, W::token(1));
        w.switchToSelf();
        const ms start = w.desktop.clock.now();
        if (row.script)
            row.script(w, start);
        // Records from here on.
        const ms pasteStart = w.desktop.clock.now();
        const std::size_t keysBefore = w.desktop.keyboard.posted.size();
        w.window->calls.clear();

        // The argument is built after the script, so it reflects any capture or paste the script
        // made.
        const EncodableValue argument = row.argument(w);
        std::optional<ms> answeredAt;
        const auto answer = w.send("paste", argument);
        // drive advances virtual time until the answer exists. answeredAt keeps the first moment
        // it is seen, measured from pasteStart.
        EXPECT_TRUE(w.drive([&] {
            if (answer->has_value() && !answeredAt)
                answeredAt = w.desktop.clock.now() - pasteStart;
            return answer->has_value();
        }));
        // Lets any steps left after the answer run before the world is checked.
        w.settle();

        // If no answer ever came, notImplemented is compared instead, so the row fails with a
        // readable mismatch.
        EXPECT_EQ(answer->value_or(Answer::notImplemented()), row.answer);
        EXPECT_EQ(w.editor.text(), row.text);
        EXPECT_EQ(w.keysSince(keysBefore, pasteStart), row.keys);
        EXPECT_EQ(w.window->calls, row.windowCalls);
        EXPECT_EQ(answeredAt, row.answeredAt);
        EXPECT_EQ(w.desktop.pasteboard.string(), row.pasteboard);
        EXPECT_FALSE(w.bridge->pastePending());
        // No target pid may remain after the attempt, whatever its outcome.
        EXPECT_EQ(w.bridge->targetPid(), std::nullopt);
        if (row.check)
            row.check(w);
    }
}

// One scenario where keys reach no other application, so the paste edits the field through
// accessibility instead of posting Cmd+V.
struct EditRow
{
    const char *name;
    // Before the capture (whole field or selection), with the desktop already one
    // whose keys reach no other application.
    std::function<void(W &)> beforeCapture;
    // After the capture and the switch to our window.
    std::function<void(W &)> script;
    Answer answer;
    QString text;
    // The edits asked of the accessibility interface: "14+9" for a range, "all".
    QStringList edits;
    QStringList windowCalls;
    // The answer's time, measured from when the paste was sent.
    ms answeredAt;
};

TEST(PasteBack, WhereKeysReachNoOtherApplicationTheTargetIsEditedThroughAccessibilityAndReadBack)
{
    const Answer pasted = Answer::of("pasted");
    const Answer copiedOnly = Answer::of("copied-only");
    // Selecting nothing before the capture makes it a whole-field capture, with the "all" edit
    // expected.
    const auto wholeField = [](W &w) { w.editor.select(0, 0); };
    const EditRow rows[] = {
        {"the unchanged selection is replaced in place at the first look, once the editor is in front", {}, {}, pasted, kReplaced, {"14+9"},
         kHidden, 20ms},
        {"a whole-field capture replaces the whole text, wherever the selection stands now", wholeField,
         [](W &w) { w.editor.select(QStringLiteral("short")); }, pasted, kResult, {"all"}, kHidden, 20ms},
        {"a source that comes to the front late is waited for", {},
         [](W &w) { w.editor.app()->activationDelay = 450ms; }, pasted, kReplaced, {"14+9"}, kHidden, 460ms},
        {"a field without the editing interface: copied only, the window back", {},
         [](W &w) { w.editor.field()->editable = false; }, copiedOnly, W::kText, {"14+9"}, kHiddenThenShown, 20ms},
        {"a field that answers the edit but keeps its text: copied only, the window back", wholeField,
         [](W &w) { w.editor.field()->ignoresEdits = true; }, copiedOnly, W::kText, {"all"}, kHiddenThenShown, 1520ms},
        {"the selection changed: no edit at all", {}, [](W &w) { w.editor.select(QStringLiteral("review")); },
         copiedOnly, W::kText, {}, kHiddenThenShown, 20ms},
        {"the field turned into a password field: no edit at all", {}, [](W &w) { w.editor.makeSecure(); },
         copiedOnly, W::kText, {}, kHiddenThenShown, 20ms},
        {"a source that never comes to the front: no edit, copied only after 1 s", {},
         [](W &w) { w.editor.app()->activationDelay.reset(); }, copiedOnly, W::kText, {}, kHiddenThenShown, 1000ms},
    };
    for (const EditRow &row : rows) {
        SCOPED_TRACE(row.name);
        W w;
        // Set before the capture, so the capture posts no Cmd+C either.
        w.desktop.keyboard.reachesOthers = false;
        if (row.beforeCapture)
            row.beforeCapture(w);
        w.pressHotkey();
        ASSERT_EQ(w.bridge->captureState().captureToken, W::token(1));
        w.switchToSelf();
        if (row.script)
            row.script(w);
        const ms start = w.desktop.clock.now();
        const std::size_t keysBefore = w.desktop.keyboard.posted.size();
        w.window->calls.clear();

        std::optional<ms> answeredAt;
        const auto answer = w.send("paste", w.pasteOfResult());
        EXPECT_TRUE(w.drive([&] {
            if (answer->has_value() && !answeredAt)
                answeredAt = w.desktop.clock.now() - start;
            return answer->has_value();
        }));
        w.settle();

        EXPECT_EQ(answer->value_or(Answer::notImplemented()), row.answer);
        EXPECT_EQ(w.editor.text(), row.text);
        QStringList edits;
        // Each recorded edit must target the captured field with the result. Ranges render as
        // location+length, so {14, 9} becomes "14+9", and a missing range becomes "all".
        for (const MemoryAccessibility::Edit &edit : w.desktop.accessibility.edits) {
            EXPECT_TRUE(sameElement(edit.element, w.editor.field()));
            EXPECT_EQ(edit.text, kResult);
            edits << (edit.range ? QStringLiteral("%1+%2").arg(edit.range->location).arg(edit.range->length)
                                 : QStringLiteral("all"));
        }
        EXPECT_EQ(edits, row.edits);
        // No keystroke, no sleep: nothing is posted where nothing would arrive.
        EXPECT_EQ(w.desktop.keyboard.posted.size(), keysBefore);
        EXPECT_EQ(w.window->calls, row.windowCalls);
        EXPECT_EQ(answeredAt, row.answeredAt);
        // The text waits on the pasteboard in every case.
        EXPECT_EQ(w.desktop.pasteboard.string(), kResult);
        EXPECT_FALSE(w.bridge->pastePending());
        EXPECT_EQ(w.bridge->targetPid(), std::nullopt);
    }
}

// The selection captured, then the paste of the result sent from our window; the editor
// comes to the front that long after it is asked to. The answer lands in the result.
std::shared_ptr<std::optional<Answer>> pasteUnderWay(W &w, ms activationDelay)
{
    w.pressHotkey();
    w.switchToSelf();
    // The delay is set after the capture, so only the paste's activation waits on it.
    w.editor.app()->activationDelay = activationDelay;
    const auto answer = w.send("paste", w.pasteOfResult());
    // settle starts the attempt, and the activation delay keeps it pending on return.
    w.settle();
    EXPECT_TRUE(w.bridge->pastePending());
    return answer;
}

TEST(PasteBack, ASecondPasteDuringAnAttemptIsBusyAndLeavesThePasteboardAlone)
{
    W w;
    const auto first = pasteUnderWay(w, 200ms);
    // The clears are counted before the second request, to show that the busy answer never clears
    // the pasteboard.
    const int clears = w.desktop.pasteboard.clears;

    EXPECT_EQ(w.request("paste", EncodableMap{{"text", "another text"}, {"token", W::token(1)}}),
              Answer::error("busy", "A paste is already pending"));
    EXPECT_EQ(w.desktop.pasteboard.clears, clears);
    // Still the first paste's text.
    EXPECT_EQ(w.desktop.pasteboard.string(), kResult);

    // The first attempt goes on as if nothing had happened.
    EXPECT_TRUE(w.drive([&] { return first->has_value(); }));
    EXPECT_EQ(**first, Answer::of("pasted"));
    EXPECT_EQ(w.editor.text(), kReplaced);
}

TEST(PasteBack, AnAttemptEndedByTheProgramsEndAnswersCopiedOnlyAndTakesNoFurtherStep)
{
    W w;
    const auto answer = pasteUnderWay(w, 200ms);
    const std::size_t keys = w.desktop.keyboard.posted.size();
    w.window->calls.clear();

    // Ending the attempt answers it at once as copied-only.
    w.bridge->endPendingPaste();
    w.settle();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, Answer::of("copied-only"));
    EXPECT_FALSE(w.bridge->pastePending());
    // The attempt's next look comes and does nothing: no keys, no window, the field as it was.
    w.desktop.clock.runFor(1500ms);
    w.settle();
    EXPECT_EQ(w.desktop.clock.queuedTasks(), 0u);
    EXPECT_EQ(w.desktop.keyboard.posted.size(), keys);
    EXPECT_TRUE(w.window->calls.isEmpty());
    EXPECT_EQ(w.editor.text(), W::kText);
    EXPECT_EQ(w.desktop.pasteboard.string(), kResult);
    // Once more, or with no attempt at all: nothing.
    w.bridge->endPendingPaste();
    W idle;
    idle.bridge->endPendingPaste();
    EXPECT_FALSE(idle.bridge->pastePending());
}

TEST(PasteBack, AnAttemptKeepsTheBridgeUntilItAnswers)
{
    W w;
    const auto answer = pasteUnderWay(w, 100ms);
    std::weak_ptr<DesktopBridge> weak = w.bridge;
    // Every other owner of the bridge is dropped, so only the pending attempt keeps it alive.
    w.delegate->setMainWindow(nullptr);
    w.programWindow.reset();
    w.bridge.reset();
    EXPECT_FALSE(weak.expired());

    EXPECT_TRUE(w.drive([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, Answer::of("pasted"));
    EXPECT_EQ(w.editor.text(), kReplaced);
    // Once the attempt has answered, it releases the bridge, and the bridge is destroyed.
    EXPECT_TRUE(weak.expired());
}

} // namespace
