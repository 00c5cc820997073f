/*
 * Drives the writing tools through a real window with GoogleTest: the ToolsTest fixture opens the
 * screen, writes input text and guidance straight into the session, sends keys and clicks named
 * widgets, then checks the panel's cards, the input's highlights, the draft-and-commit cycle and
 * how many runs started. The helpers share the fixture's session, config, engines and window, and
 * each fixture test calls open() before anything else. Several table-driven tests call
 * resetGuidance() at the top of each row so that no row inherits another's guidance. Anything that
 * needs real time, such as the apply delay or engine results, is polled with waitUntil or
 * spinUntil while the event loop runs.
 */
#include "app/core/WritingGuidance.h"
#include "app/support/Json.h"
#include "app/ui/AnnotatedInput.h"
#include "app/ui/GuidanceCard.h"
#include "app/ui/GuidancePanel.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/WritingTools.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/PlainText.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WritingScreenFixture.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Cmd and Control name the modifiers as a macOS keyboard shows them: on that platform Qt reports
// the Command key as ControlModifier and the Control key as MetaModifier, and elsewhere
// ControlModifier is the Ctrl key, which is why the shortcut texts read Ctrl+Shift+….
constexpr auto Cmd = Qt::ControlModifier;
constexpr auto Control = Qt::MetaModifier;
constexpr auto Shift = Qt::ShiftModifier;

// Polls pred while the event loop runs, handling events for up to 10 ms per pass. It returns false
// only once more than ms have passed with pred still false. pred is tested before the clock, so a
// condition that turns true on the last pass still counts. The 5 s default covers apply delays and
// engine results.
bool waitUntil(const std::function<bool()> &pred, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Counts the key releases that reach the window (nothing below handled them).
class ReleaseCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 0 or 1, so only KeyRelease events raise the count.
        count += event->type() == QEvent::KeyRelease;
        // Returning false lets every event go on to the window unchanged; the filter only
        // observes.
        return false;
    }
};

// Reorders MeaningNote's constructor arguments so tests give the span and its start offset first;
// the meaning defaults to empty and the note to attached. Example: note("docs", 8, "n") is a note
// over "docs" at offset 8 with id n and no meaning yet.
MeaningNote note(const QString &span, qsizetype start, const QString &id, const QString &meaning = {},
                 bool detached = false)
{
    return MeaningNote(meaning, span, id, detached, start);
}

// Fixture for the writing tools. Its accessors reach the tools, the guidance panel and the two
// editors through the screen on every call, so a test always gets the widget that is current at
// that moment. The helpers either put the session into a known state or act on widgets found by
// object name.
class ToolsTest : public ScreenTest
{
protected:
    WritingTools *tools() const { return screen->tools(); }
    GuidancePanel *panel() const { return tools()->panel(); }
    AnnotatedInput *input() const { return screen->input(); }
    GuidancePtr current() const { return tools()->currentGuidance(); }
    ComposingTextEdit *noteEditor() const { return tools()->noteEditor(); }
    ComposingTextEdit *requestField() const { return tools()->requestField(); }
    // Counts the engines the fixture recorded under "alpha"; the tests read this count as the
    // number of runs started.
    int runs() const { return engines.count(QStringLiteral("alpha")); }

    // The input's text, set while no auto-run can start; then the delay the panel applies.
    void write(const QString &text, int autoRunMs = 0)
    {
        config->autoRunMs = 0;
        session->setInput(text);
        // The requested delay only affects edits made after this point; the screen is settled
        // before the test goes on.
        config->autoRunMs = autoRunMs;
        settle();
    }
    // Applied guidance, as after an earlier run, without a run.
    void useGuidance(GuidancePtr guidance)
    {
        // Sets the applied guidance in the session and notifies, so the panel and input rebuild
        // from it without the apply timer or a run taking part.
        session->guidance = std::move(guidance);
        session->notify();
    }
    void focusInput()
    {
        input()->setFocus();
        // Focus arrives through the event loop, so the helper spins until the input reports it. A
        // failed ASSERT here returns from this helper only.
        ASSERT_TRUE(spinUntil([&] { return input()->hasFocus(); }));
    }
    void select(int start, int end)
    {
        focusInput();
        // The input gets focus first because, as the tests below show, the mark keys and the
        // caret-follows-card behaviour act only while the input has focus.
        input()->setSelection(start, end);
    }
    // Starts afresh: the session drops the guidance (a new revision the panel adopts).
    void resetGuidance()
    {
        session->resetGuidance();
        session->notify();
        settle();
    }
    QString trigger() const
    {
        // Reads the "trigger" field of the pending request. It returns an empty string both when
        // no request is pending and when the field is absent, so a comparison with "guidance"
        // fails in either case.
        return session->pendingRequest ? stringAt(*session->pendingRequest, "trigger").value_or(QString()) : QString();
    }
    void click(const QString &name)
    {
        // Looks the button up by object name. The ASSERTs stop the helper, with the name in the
        // message, when the widget is missing or hidden, so no test clicks a widget a user could
        // not see.
        auto *w = find<QAbstractButton>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        ASSERT_TRUE(w->isVisible()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    bool shown(const QString &name) const
    {
        // A widget that does not exist counts as not shown, so tests can check hidden and absent
        // widgets the same way.
        QWidget *w = find(name);
        return w && w->isVisible();
    }
    void release(int key, Qt::KeyboardModifiers modifiers)
    {
        // Builds a bare key-up whose text is the key's character (Qt::Key_T gives "T") and sends
        // it to whatever holds focus, with no matching key-down before it.
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, QString(QChar(key)));
        QApplication::sendEvent(QApplication::focusWidget(), &up);
    }
    // The card's action from its "more" menu.
    void chooseFromMenu(const QString &key, const QString &value)
    {
        // Looks the card up by its key at call time. It then triggers the first action in the
        // card's "more" menu whose data equals value, without opening the menu. With no match the
        // test records a failure and continues.
        GuidanceCard *card = panel()->card(key);
        ASSERT_NE(card, nullptr) << key.toStdString();
        for (QAction *action : card->moreMenu()->itemMenu()->actions())
            if (action->data().toString() == value)
                return action->trigger();
        ADD_FAILURE() << "no menu item " << value.toStdString();
    }
    // Sizes the window so that the tools are exactly `width` wide.
    void toolsWidth(int width)
    {
        // Changes the window width by the gap between the wanted and the current tools width.
        // Example: a 1000-wide window with 800-wide tools and width 700 is resized to 900. The
        // ASSERT checks that the tools took up the whole change.
        window->resize(window->width() - tools()->width() + width, window->height());
        settle();
        ASSERT_EQ(tools()->width(), width);
    }
};

} // namespace

// ---- Applying the draft ----

TEST_F(ToolsTest, TypingAMeaningCommitsOnceAfterTheDelayAndEachKeystrokeRestartsIt)
{
    open();
    // A 1000 ms delay, long enough to watch the timer part way through.
    write(QStringLiteral("hello API world"), 1000);
    focusInput();
    // ⇧⌘C with nothing selected opens a new note in the editor; the note belongs to the draft
    // until it is committed.
    press(Qt::Key_C, Cmd | Shift);
    ASSERT_TRUE(tools()->editingId());
    ASSERT_TRUE(noteEditor()->hasFocus());

    QTest::keyClicks(noteEditor(), QStringLiteral("a"));
    EXPECT_TRUE(tools()->applyPending());
    // Waits until at least 250 ms of the 1000 ms delay have passed, then records the time left.
    ASSERT_TRUE(spinUntil([&] { return tools()->applyRemainingMs() <= 750; })) << "a quarter of the delay ran";
    const int remaining = tools()->applyRemainingMs();
    // A second keystroke must push the remaining time back up, from about 750 ms toward 1000.
    QTest::keyClicks(noteEditor(), QStringLiteral("b"));
    EXPECT_GT(tools()->applyRemainingMs(), remaining) << "the keystroke starts the delay again";
    EXPECT_EQ(runs(), 0);
    EXPECT_TRUE(session->draftGuidance);

    // The commit comes one full delay after the last keystroke, well inside waitUntil's 5 s limit.
    ASSERT_TRUE(waitUntil([&] { return runs() == 1; }));
    EXPECT_EQ(trigger(), QStringLiteral("guidance"));
    EXPECT_FALSE(session->draftGuidance);
    ASSERT_EQ(session->guidance->notes().size(), 1u);
    EXPECT_EQ(session->guidance->notes()[0].meaning(), QStringLiteral("ab"));
    EXPECT_FALSE(tools()->applyPending()) << "no second commit waits";
    // Settling gives any second commit a chance to start before the run count is checked again.
    settle();
    EXPECT_EQ(runs(), 1) << "one commit, one run";
    EXPECT_TRUE(tools()->editingId()) << "the note stays open";
}

TEST_F(ToolsTest, ANoteWithoutMeaningIsNotCommittedWhileItIsOpen)
{
    open();
    // A 200 ms delay for all three cases. Each case ends with resetGuidance so the next one starts
    // without guidance.
    write(QStringLiteral("hello there"), 200);

    // Left open with an empty meaning: the draft stays pending.
    focusInput();
    press(Qt::Key_C, Cmd | Shift);
    ASSERT_TRUE(tools()->editingId());
    // The timer fires, but the note is open and has no meaning, so no run starts and both the
    // draft and its pending label remain.
    ASSERT_TRUE(spinUntil([&] { return !tools()->applyPending(); })) << "the delay ran out";
    settle();
    EXPECT_EQ(runs(), 0);
    EXPECT_TRUE(session->draftGuidance);
    EXPECT_TRUE(shown(QStringLiteral("guidance-pending")));
    resetGuidance();

    // Closed before the timer fires: the timer commits the draft without it.
    focusInput();
    press(Qt::Key_C, Cmd | Shift);
    // Cmd+Return closes the note editor at once, before the 200 ms have elapsed.
    press(Qt::Key_Return, Cmd);
    ASSERT_FALSE(tools()->editingId());
    ASSERT_TRUE(waitUntil([&] { return runs() == 1; }));
    EXPECT_EQ(trigger(), QStringLiteral("guidance"));
    EXPECT_FALSE(session->draftGuidance);
    EXPECT_TRUE(session->guidance->notes().empty()) << "the empty note is left out";
    resetGuidance();

    // The timer fired while it was open: pending until the next edit.
    focusInput();
    press(Qt::Key_C, Cmd | Shift);
    ASSERT_TRUE(spinUntil([&] { return !tools()->applyPending(); })) << "the delay ran out";
    // This time the close comes after the timer has already fired, so no timer is left to commit
    // the draft.
    press(Qt::Key_Return, Cmd);
    EXPECT_FALSE(tools()->applyPending());
    settle();
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(session->draftGuidance) << "closing commits nothing by itself";
    // Any later edit, here one character in the request field, starts the delay again. The commit
    // that follows keeps the request and drops the empty note.
    QTest::keyClicks(requestField(), QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return runs() == 2; }));
    EXPECT_EQ(session->guidance->request(), QStringLiteral("x"));
    EXPECT_TRUE(session->guidance->notes().empty());
}

TEST_F(ToolsTest, WithoutAnAutoRunDelayTheDraftStaysPendingUntilClearAll)
{
    open();
    // A delay of 0 means no timer. Marking a term changes the draft, but applyPending stays false
    // and no run follows.
    write(QStringLiteral("the API is here"), 0);
    // Selects "API", offsets 4 to 7 in "the API is here".
    select(4, 7);
    press(Qt::Key_T, Cmd | Shift);
    EXPECT_EQ(current()->terms(), QStringList{QStringLiteral("API")});
    EXPECT_TRUE(shown(QStringLiteral("guidance-pending")));
    EXPECT_EQ(find<PlainLabel>(QStringLiteral("guidance-pending"))->text(), QStringLiteral("Pending changes"));
    EXPECT_FALSE(tools()->applyPending());
    settle();
    EXPECT_TRUE(session->draftGuidance);
    EXPECT_EQ(runs(), 0);

    auto *clear = find<Button>(QStringLiteral("clear-guidance"));
    EXPECT_EQ(clear->text(), QStringLiteral("Clear all context"));
    EXPECT_EQ(clear->shortcutText(), QStringLiteral("Ctrl+Shift+D"));
    // Clearing all context commits at once. The draft goes, the guidance becomes empty and one run
    // starts with the "guidance" trigger. After that the clear button and the pending label hide
    // and no card is highlighted.
    click(QStringLiteral("clear-guidance"));
    EXPECT_FALSE(session->draftGuidance);
    EXPECT_TRUE(session->guidance->isEmpty());
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(trigger(), QStringLiteral("guidance"));
    EXPECT_FALSE(shown(QStringLiteral("guidance-pending")));
    EXPECT_FALSE(shown(QStringLiteral("clear-guidance")));
    EXPECT_FALSE(input()->highlighted());
}

TEST_F(ToolsTest, HangulInTheRequestFieldHoldsTheApplyUntilItIsCommitted)
{
    open();
    // A 250 ms delay; the first plain keystroke in the request field starts it.
    write(QStringLiteral("hello there"), 250);
    requestField()->setFocus();
    QTest::keyClicks(requestField(), QStringLiteral("a"));
    EXPECT_TRUE(tools()->applyPending());

    // A pre-edit string opens an input-method composition. The session holds runs during it even
    // though the timer keeps counting down.
    sendPreedit(requestField(), QStringLiteral("한"));
    EXPECT_TRUE(tools()->composing());
    EXPECT_TRUE(session->editingGuidance) << "runs are held while the input method composes";
    ASSERT_TRUE(spinUntil([&] { return !tools()->applyPending(); })) << "the delay ran out";
    settle();
    EXPECT_EQ(runs(), 0);
    EXPECT_TRUE(session->draftGuidance);
    // The clear-request button is disabled while the composition is open.
    EXPECT_FALSE(find<IconButton>(QStringLiteral("clear-request"))->isEnabled());

    // Committing the syllable ends the composition and restarts the delay, so the run that follows
    // sees the committed text appended after "a".
    sendCommit(requestField(), QStringLiteral("한"));
    EXPECT_FALSE(tools()->composing());
    EXPECT_TRUE(tools()->applyPending()) << "the end of the composition starts the delay again";
    ASSERT_TRUE(waitUntil([&] { return runs() == 1; }));
    EXPECT_EQ(session->guidance->request(), QStringLiteral("a한"));
    EXPECT_TRUE(find<IconButton>(QStringLiteral("clear-request"))->isEnabled());
}

// ---- Keys ----

TEST_F(ToolsTest, MarkAndAddContextKeysWhileTheInputHasFocus)
{
    open();
    // Installed on the window, the counter sees only the key releases that no widget below it
    // accepted.
    ReleaseCounter releases;
    window->installEventFilter(&releases);
    // In "say word now", offset 3 is the space before "word" (4 to 8) and offset 8 the space after
    // it. So 3–4 selects a lone space, and 3–9 selects " word ", which the tool trims to "word".
    const QString text = QStringLiteral("say word now");
    // Each row gives a selection, the terms present before the key, the key with its modifiers and
    // flags, whether the key should be accepted, and the terms, note count and focused card
    // expected afterward.
    const struct
    {
        const char *what;
        int start;
        int end;
        QStringList terms; // before
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool releaseOnly;
        bool composingInput;
        bool handled;
        QStringList termsAfter;
        int notesAfter;
        // Expected focused card id, or nullopt for none. It is checked only in rows that add no
        // note.
        std::optional<QString> focused;
    } rows[] = {
        {"⇧⌘T on spaces only", 3, 4, {}, Qt::Key_T, Cmd | Shift, false, false, false, true, {}, 0, std::nullopt},
        {"⇧⌘T on \" word \" adds the word alone", 3, 9, {}, Qt::Key_T, Cmd | Shift, false, false, false, true,
         {QStringLiteral("word")}, 0, QStringLiteral("term:word")},
        {"⇧⌘T on a term already there", 4, 8, {QStringLiteral("word")}, Qt::Key_T, Cmd | Shift, false, false, false,
         true, {QStringLiteral("word")}, 0, QStringLiteral("term:word")},
        {"⇧⌘C without a selection", 2, 2, {}, Qt::Key_C, Cmd | Shift, false, false, false, true, {}, 1,
         std::nullopt},
        {"⇧⌘T key-up alone", 4, 8, {}, Qt::Key_T, Cmd | Shift, false, true, false, false, {}, 0, std::nullopt},
        {"⇧⌘T repeated", 4, 8, {}, Qt::Key_T, Cmd | Shift, true, false, false, true, {}, 0, std::nullopt},
        {"⇧⌘C repeated", 4, 8, {}, Qt::Key_C, Cmd | Shift, true, false, false, true, {}, 0, std::nullopt},
        {"⇧⌘T while the input composes", 4, 8, {}, Qt::Key_T, Cmd | Shift, false, false, true, true, {}, 0,
         std::nullopt},
        {"⇧⌘C while the input composes", 4, 8, {}, Qt::Key_C, Cmd | Shift, false, false, true, true, {}, 0,
         std::nullopt},
        {"⇧⌘T with Control held is not ours", 4, 8, {}, Qt::Key_T, Cmd | Shift | Control, false, false, false, false,
         {}, 0, std::nullopt},
    };
    for (const auto &row : rows) {
        // Every row starts from a fresh guidance revision and freshly written text, so nothing
        // carries over between rows.
        resetGuidance();
        write(text);
        if (!row.terms.isEmpty())
            useGuidance(WritingGuidance::create(row.terms));
        select(row.start, row.end);
        // The composition opens after the selection, so the key arrives mid-composition. It is
        // committed empty afterward, so the checks see the text unchanged.
        if (row.composingInput)
            sendPreedit(input(), QStringLiteral("ㅎ"));
        if (row.releaseOnly) {
            const int before = releases.count;
            // A key-up with no key-down must pass through untouched and reach the window's
            // counter.
            release(row.key, row.modifiers);
            EXPECT_EQ(releases.count, before + 1) << row.what << ": a key-up is left alone";
        } else {
            press(row.key, row.modifiers, row.autoRepeat);
            // lastKeyIgnored tells whether the key went unaccepted. Handled rows expect the key to
            // be accepted even where nothing changes, as with repeats and keys pressed during a
            // composition.
            EXPECT_EQ(!lastKeyIgnored(), row.handled) << row.what;
        }
        if (row.composingInput)
            sendCommit(input(), QString());
        EXPECT_EQ(current()->terms(), row.termsAfter) << row.what;
        ASSERT_EQ(int(current()->notes().size()), row.notesAfter) << row.what;
        // A whole-text note has no span, a start of -1 and an id of two digit groups joined by a
        // dash. It opens at once in the editor with the whole-text hint.
        if (row.notesAfter == 1) {
            const MeaningNote &added = current()->notes()[0];
            EXPECT_EQ(added.span(), QString()) << row.what;
            EXPECT_EQ(added.start(), -1) << row.what;
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+-\\d+$")).match(added.id()).hasMatch())
                << row.what << ": " << added.id().toStdString();
            EXPECT_EQ(tools()->editingId(), QStringLiteral("note:") + added.id()) << row.what;
            EXPECT_TRUE(noteEditor()->hasFocus()) << row.what << ": the note opens in the editor";
            EXPECT_EQ(panel()->noteFrame()->hint(), QStringLiteral("e.g. A status update for a customer"));
        } else {
            // Without a new note, the focused card and the input's highlight must agree, for
            // example "term:word" after a term is marked or an existing one is refocused.
            EXPECT_EQ(tools()->focusedId(), row.focused) << row.what;
            EXPECT_EQ(input()->highlighted(), row.focused) << row.what;
        }
    }
}

TEST_F(ToolsTest, CommandReturnClosesTheNoteAndNeverPastes)
{
    open();
    // Gives the screen a result, so Cmd+Return outside the editor has something to paste. Pastes
    // are then read from host.pastedTexts.
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    capturePasteable();

    focusInput();
    press(Qt::Key_C, Cmd | Shift);
    ASSERT_TRUE(noteEditor()->hasFocus());
    // An auto-repeated Cmd+Return is accepted, so it cannot fall through to paste, yet the editor
    // stays open.
    press(Qt::Key_Return, Cmd, true);
    EXPECT_FALSE(lastKeyIgnored());
    EXPECT_TRUE(tools()->editingId()) << "a repeat is taken but closes nothing";
    press(Qt::Key_Return, Cmd);
    EXPECT_FALSE(lastKeyIgnored());
    EXPECT_FALSE(tools()->editingId()) << "the note editor closes";
    settle();
    EXPECT_TRUE(host.pastedTexts.isEmpty()) << "nothing was pasted";

    // The same key outside the note editor is the screen's paste.
    ASSERT_FALSE(noteEditor()->hasFocus());
    // Focus has left the note editor, so the same chord now reaches the screen, which pastes once.
    press(Qt::Key_Return, Cmd);
    ASSERT_TRUE(waitUntil([&] { return host.pastedTexts.size() == 1; }));
}

TEST_F(ToolsTest, ClearAllKeyWorksAnywhereInsideOnlyWithGuidance)
{
    open();
    write(QStringLiteral("the API is here"));
    const struct
    {
        const char *what;
        bool guidance;
        std::function<QWidget *()> focus;
        bool handled;
    } rows[] = {
        {"in the request field", true, [&] { return static_cast<QWidget *>(requestField()); }, true},
        {"in the input", true, [&] { return static_cast<QWidget *>(input()); }, true},
        {"without guidance", false, [&] { return static_cast<QWidget *>(input()); }, false},
        {"outside the component", true, [&] { return static_cast<QWidget *>(screen); }, false},
    };
    for (const auto &row : rows) {
        resetGuidance();
        if (row.guidance)
            useGuidance(WritingGuidance::create({QStringLiteral("API")}));
        QWidget *target = row.focus();
        target->setFocus();
        ASSERT_TRUE(spinUntil([&] { return target->hasFocus(); })) << row.what;
        const int before = runs();
        press(Qt::Key_D, Cmd | Shift);
        EXPECT_EQ(!lastKeyIgnored(), row.handled) << row.what;
        // The guidance ends empty either because the key cleared it or because there was none. A
        // handled key also starts exactly one run.
        EXPECT_EQ(session->guidance->isEmpty(), row.handled || !row.guidance) << row.what;
        EXPECT_EQ(runs(), before + (row.handled ? 1 : 0)) << row.what;
    }
}

// ---- What keystrokes in the editors do not do ----

TEST_F(ToolsTest, KeystrokesInTheEditorsAdvanceNoRevisionAndLeaveThePanelAlone)
{
    open();
    write(QStringLiteral("hello there"));
    focusInput();
    press(Qt::Key_C, Cmd | Shift);
    ASSERT_TRUE(noteEditor()->hasFocus());
    // Counts annotation changes on the input; any change would mean its highlights were redrawn.
    QSignalSpy redrawn(input(), &AnnotatedInput::annotationsChanged);
    // Baselines: typing a meaning must leave the session revision, the panel refreshes and the
    // body refreshes all unchanged.
    const quint64 revision = session->revision;
    const int refreshes = panel()->refreshCount();
    const int bodyRefreshes = screen->bodyRefreshes();

    // The meaning updates in place in the current guidance, without a new revision.
    QTest::keyClicks(noteEditor(), QStringLiteral("plain words"));
    EXPECT_EQ(current()->notes()[0].meaning(), QStringLiteral("plain words"));
    EXPECT_EQ(session->revision, revision);
    EXPECT_EQ(panel()->refreshCount(), refreshes);
    EXPECT_EQ(screen->bodyRefreshes(), bodyRefreshes);
    EXPECT_EQ(redrawn.count(), 0) << "the input is not redrawn for a meaning";

    // The request field: its first character makes it non-empty, the others change nothing.
    QTest::keyClicks(requestField(), QStringLiteral("s"));
    // The first request character may refresh the panel to show the clear button. The count is
    // taken after it, so only the later characters are checked.
    const int afterFirst = panel()->refreshCount();
    EXPECT_TRUE(shown(QStringLiteral("clear-request")));
    QTest::keyClicks(requestField(), QStringLiteral("horter"));
    EXPECT_EQ(current()->request(), QStringLiteral("shorter"));
    EXPECT_EQ(session->revision, revision);
    EXPECT_EQ(panel()->refreshCount(), afterFirst);
    EXPECT_EQ(redrawn.count(), 0);
    EXPECT_TRUE(noteEditor()->isVisible()) << "the note stays open";
}

// ---- Removal and its undo ----

TEST_F(ToolsTest, UndoDeletionLastsOnlyWhileTheDeletionIsPending)
{
    open();
    // Each row names an event that ends the pending deletion: afterward no removed guidance is
    // kept and the undo button is hidden.
    const struct
    {
        const char *what;
        int autoRunMs;
        std::function<void()> after;
    } rows[] = {
        {"typing in the input", 0, [&] {
             focusInput();
             QTest::keyClicks(input(), QStringLiteral("x"));
         }},
        {"another edit", 0, [&] {
             // Marks "here", offsets 13 to 17 in "the API docs here", as an edit separate from the
             // deletion.
             select(13, 17);
             press(Qt::Key_T, Cmd | Shift);
         }},
        {"the commit after the delay", 150, [&] { ASSERT_TRUE(waitUntil([&] { return !session->draftGuidance; })); }},
        {"clearing all context", 0, [&] { click(QStringLiteral("clear-guidance")); }},
        {"the session replacing the guidance", 0, [&] {
             // A new guidance revision from the session, announced through notify.
             ++session->guidanceRevision;
             session->notify();
         }},
    };
    for (const auto &row : rows) {
        resetGuidance();
        write(QStringLiteral("the API docs here"), row.autoRunMs);
        useGuidance(WritingGuidance::create({QStringLiteral("API"), QStringLiteral("docs")}));
        // Deleting one term leaves the other in place and shows the undo button.
        click(QStringLiteral("delete-term:API"));
        EXPECT_EQ(current()->terms(), QStringList{QStringLiteral("docs")}) << row.what;
        ASSERT_TRUE(shown(QStringLiteral("undo-deletion"))) << row.what;
        EXPECT_EQ(find<Button>(QStringLiteral("undo-deletion"))->text(), QStringLiteral("Undo deletion"));
        row.after();
        settle();
        EXPECT_FALSE(tools()->removedGuidance()) << row.what;
        EXPECT_FALSE(shown(QStringLiteral("undo-deletion"))) << row.what;
    }

    // Undo puts the guidance back as a pending draft.
    resetGuidance();
    write(QStringLiteral("the API docs here"));
    useGuidance(WritingGuidance::create({QStringLiteral("API"), QStringLiteral("docs")}));
    click(QStringLiteral("delete-term:docs"));
    // Undo restores both terms in their original order, but as a draft. The pending label shows,
    // and a commit is still needed.
    click(QStringLiteral("undo-deletion"));
    EXPECT_EQ(current()->terms(), (QStringList{QStringLiteral("API"), QStringLiteral("docs")}));
    EXPECT_TRUE(session->draftGuidance);
    EXPECT_FALSE(shown(QStringLiteral("undo-deletion")));
    EXPECT_TRUE(shown(QStringLiteral("guidance-pending")));
}

// ---- Cards ----

TEST_F(ToolsTest, ATermNotInTheSourceAndNextOccurrenceCycling)
{
    open();
    // "API" sits at 0–3, 8–11 and 16–19; "XYZ" does not occur.
    write(QStringLiteral("API one API two API"));
    useGuidance(WritingGuidance::create({QStringLiteral("API"), QStringLiteral("XYZ")}));
    GuidanceCard *missing = panel()->card(QStringLiteral("term:XYZ"));
    GuidanceCard *api = panel()->card(QStringLiteral("term:API"));
    ASSERT_TRUE(missing && api);
    EXPECT_TRUE(missing->subtitle()->isVisible());
    EXPECT_EQ(missing->subtitle()->text(), QStringLiteral("Not in source"));
    EXPECT_FALSE(shown(QStringLiteral("next-term:XYZ")));
    EXPECT_FALSE(api->subtitle()->isVisible());
    ASSERT_TRUE(shown(QStringLiteral("next-term:API")));
    EXPECT_EQ(toolTipText(find(QStringLiteral("next-term:API"))->toolTip()), QStringLiteral("Next occurrence"));

    // The caret is at 5. Locating an absent term highlights its card but keeps the caret where it
    // is.
    input()->setSelection(5, 5);
    click(QStringLiteral("locate-term:XYZ"));
    EXPECT_EQ(tools()->focusedId(), QStringLiteral("term:XYZ"));
    EXPECT_EQ(input()->highlighted(), QStringLiteral("term:XYZ"));
    EXPECT_EQ(input()->selectionStart(), 5) << "nothing to select";
    EXPECT_EQ(input()->selectionEnd(), 5);

    // Locating a present term focuses the input and selects the term's first occurrence. Each
    // "next" then moves to the following occurrence and wraps after the last one: 8, 16, back to
    // 0, then 8.
    click(QStringLiteral("locate-term:API"));
    EXPECT_TRUE(input()->hasFocus());
    EXPECT_EQ(tools()->focusedId(), QStringLiteral("term:API"));
    const std::pair<int, int> expected[] = {{8, 11}, {16, 19}, {0, 3}, {8, 11}};
    EXPECT_EQ(input()->selectionStart(), 0);
    EXPECT_EQ(input()->selectionEnd(), 3);
    for (const auto &[start, end] : expected) {
        click(QStringLiteral("next-term:API"));
        EXPECT_EQ(input()->selectionStart(), start);
        EXPECT_EQ(input()->selectionEnd(), end);
    }
}

TEST_F(ToolsTest, CollapsedListShowsOnlyWhetherSomeTargetNeedsAttention)
{
    open();
    write(QStringLiteral("the API docs here"));
    const struct
    {
        const char *what;
        GuidancePtr guidance;
        bool attention;
    } rows[] = {
        {"a detached note", WritingGuidance::create({}, {note(QStringLiteral("gone"), 0, QStringLiteral("n"), {}, true)}),
         true},
        {"a term without a match", WritingGuidance::create({QStringLiteral("XYZ")}), true},
        {"everything in place",
         WritingGuidance::create({QStringLiteral("API")}, {note(QStringLiteral("docs"), 8, QStringLiteral("n"))}),
         false},
    };
    for (const auto &row : rows) {
        resetGuidance();
        useGuidance(row.guidance);
        // The list starts expanded in each row. Collapsing it shows the attention label only when
        // some target is unresolved, and expanding it again brings the list back.
        ASSERT_TRUE(tools()->notesExpanded());
        EXPECT_EQ(toolTipText(find(QStringLiteral("toggle-notes"))->toolTip()), QStringLiteral("Collapse notes"));
        EXPECT_FALSE(shown(QStringLiteral("guidance-attention"))) << row.what;
        click(QStringLiteral("toggle-notes"));
        EXPECT_FALSE(shown(QStringLiteral("guidance-list"))) << row.what;
        EXPECT_EQ(shown(QStringLiteral("guidance-attention")), row.attention) << row.what;
        EXPECT_EQ(find<PlainLabel>(QStringLiteral("guidance-attention"))->text(),
                  QStringLiteral("Some targets need attention"));
        EXPECT_EQ(toolTipText(find(QStringLiteral("toggle-notes"))->toolTip()), QStringLiteral("Show notes"));
        click(QStringLiteral("toggle-notes"));
        EXPECT_TRUE(shown(QStringLiteral("guidance-list"))) << row.what;
    }
}

TEST_F(ToolsTest, CardsAreKeptByIdAndActOnTheNoteTheyShowWhenPressed)
{
    open();
    // "alpha" is at 0–5, "beta" at 6–10 and "gamma" at 11–16.
    write(QStringLiteral("alpha beta gamma"));
    useGuidance(WritingGuidance::create({}, {note(QStringLiteral("alpha"), 0, QStringLiteral("a"), QStringLiteral("first")),
                                             note(QStringLiteral("beta"), 6, QStringLiteral("b"), QStringLiteral("second"))}));
    // Held in a QPointer so the test can later see card a deleted.
    QPointer<GuidanceCard> a = panel()->card(QStringLiteral("note:a"));
    GuidanceCard *b = panel()->card(QStringLiteral("note:b"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->meaning()->text(), QStringLiteral("second"));
    // A term made of markup: its card's title must show the raw string and the meaning labels use
    // plain text, so nothing is rendered as rich text.
    useGuidance(session->guidance->copyWith(QStringList{QStringLiteral("<b>R&D</b>")}));
    GuidanceCard *markup = panel()->card(QStringLiteral("term:<b>R&D</b>"));
    ASSERT_NE(markup, nullptr);
    EXPECT_EQ(markup->header()->title(), QStringLiteral("<b>R&D</b>"));
    EXPECT_EQ(b->meaning()->textFormat(), Qt::PlainText) << "data shows as plain text";
    // Dropping the term removes its card.
    useGuidance(session->guidance->copyWith(QStringList{}));
    EXPECT_EQ(panel()->card(QStringLiteral("term:<b>R&D</b>")), nullptr);

    select(11, 16);
    // Marking "gamma" rebuilds the guidance. Ids a and b must keep the same card widgets, plus one
    // new card, three in all.
    press(Qt::Key_T, Cmd | Shift);
    EXPECT_EQ(panel()->card(QStringLiteral("note:a")), a.data()) << "the same widget for the same id";
    EXPECT_EQ(panel()->card(QStringLiteral("note:b")), b);
    EXPECT_EQ(panel()->cardCount(), 3);

    // The session's draft loses note a: its card goes, and b now stands first.
    session->updateDraftGuidance(current()->copyWith(std::nullopt, std::vector<MeaningNote>{current()->notes()[1]}));
    settle();
    EXPECT_EQ(panel()->card(QStringLiteral("note:a")), nullptr);
    EXPECT_FALSE(a && a->isVisible());
    // The removed card is deleted later, so the posted deferred deletions are run before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull()) << "a vanished id's card is deleted";

    // b's "Delete" removes b, found by its key now, not by where it stood when built.
    chooseFromMenu(QStringLiteral("note:b"), QStringLiteral("delete"));
    EXPECT_TRUE(current()->notes().empty());
    EXPECT_EQ(current()->terms(), QStringList{QStringLiteral("gamma")}) << "nothing else went";
    // Deleting b leaves a removal that can be undone.
    ASSERT_TRUE(tools()->removedGuidance());

    // Actions on a note that is gone do nothing.
    const GuidancePtr before = current();
    const GuidancePtr undo = tools()->removedGuidance();
    // Both calls name a note that is gone. Afterward the guidance and the undo state must be the
    // same objects, and no anchoring has started.
    tools()->removeItem(QStringLiteral("note:a"));
    tools()->startAnchoring(QStringLiteral("note:a"));
    EXPECT_EQ(current(), before);
    EXPECT_EQ(tools()->removedGuidance(), undo);
    EXPECT_FALSE(tools()->anchoringId());

    // "Change target" then "Link to selection" re-link b; once b is gone the link does nothing.
    click(QStringLiteral("undo-deletion"));
    ASSERT_NE(panel()->card(QStringLiteral("note:b")), nullptr);
    tools()->locate(QStringLiteral("note:b"));
    chooseFromMenu(QStringLiteral("note:b"), QStringLiteral("link"));
    EXPECT_EQ(tools()->anchoringId(), QStringLiteral("note:b"));
    EXPECT_TRUE(input()->hasFocus());
    GuidanceCard *relinked = panel()->card(QStringLiteral("note:b"));
    auto *prompt = relinked->findChild<PlainLabel *>(QStringLiteral("anchor-prompt"));
    auto *link = relinked->findChild<Button *>(QStringLiteral("link-to-selection"));
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->text(), QStringLiteral("Select a passage in the source"));
    EXPECT_EQ(link->text(), QStringLiteral("Link to selection"));
    // The Link button follows the selection: disabled for an empty selection, enabled for a real
    // one.
    input()->setSelection(0, 0);
    EXPECT_FALSE(link->isEnabled()) << "no selection yet";
    input()->setSelection(10, 16); // " gamma"
    EXPECT_TRUE(link->isEnabled());
    EXPECT_EQ(tools()->focusedId(), QStringLiteral("note:b")) << "the caret does not move cards while re-linking";
    // Linking trims " gamma" to "gamma" at offset 11, reattaches b with its meaning kept, ends
    // re-linking and selects the new span 11–16.
    QTest::mouseClick(link, Qt::LeftButton);
    const MeaningNote &linked = current()->notes()[0];
    EXPECT_EQ(linked.span(), QStringLiteral("gamma"));
    EXPECT_EQ(linked.start(), 11);
    EXPECT_FALSE(linked.detached());
    EXPECT_EQ(linked.meaning(), QStringLiteral("second"));
    EXPECT_FALSE(tools()->anchoringId());
    EXPECT_EQ(tools()->focusedId(), QStringLiteral("note:b"));
    EXPECT_EQ(input()->selectionStart(), 11);
    EXPECT_EQ(input()->selectionEnd(), 16);

    // Starts re-linking b again, then drops every note from the draft. anchorNote finds no note
    // and leaves the guidance object as it was.
    chooseFromMenu(QStringLiteral("note:b"), QStringLiteral("link"));
    session->updateDraftGuidance(current()->copyWith(std::nullopt, std::vector<MeaningNote>{}));
    settle();
    input()->setSelection(0, 5);
    const GuidancePtr without = current();
    tools()->anchorNote();
    EXPECT_EQ(current(), without) << "the note is gone: nothing to link";
}

TEST_F(ToolsTest, TheCaretFollowsTheCardsWhileTheInputHasFocus)
{
    open();
    write(QStringLiteral("the API docs here"));
    // The term "API" covers 4–7 and the note "API docs" covers 4–12, so offsets 4 to 6 lie in
    // both.
    useGuidance(WritingGuidance::create({QStringLiteral("API")}, {note(QStringLiteral("API docs"), 4, QStringLiteral("n"))}));
    const struct
    {
        const char *what;
        std::optional<QString> before;
        int start;
        int end;
        std::optional<QString> after;
    } rows[] = {
        {"inside a term and a note: the term first", std::nullopt, 5, 5, QStringLiteral("term:API")},
        {"inside the note only", std::nullopt, 9, 9, QStringLiteral("note:n")},
        {"the end of a term is outside it", std::nullopt, 7, 7, QStringLiteral("note:n")},
        {"the focused card is kept when under the caret", QStringLiteral("note:n"), 5, 5, QStringLiteral("note:n")},
        {"a selection overlapping both", std::nullopt, 1, 5, QStringLiteral("term:API")},
        {"nothing under the caret", QStringLiteral("term:API"), 1, 1, std::nullopt},
    };
    // Each row resets the caret to 0, may focus a card first, then moves the selection. Where the
    // caret lies in both spans the term wins, an end offset counts as outside its span, a focused
    // card under the caret stays focused, and a caret over no card clears the focus.
    for (const auto &row : rows) {
        select(0, 0);
        if (row.before)
            tools()->locate(*row.before);
        ASSERT_EQ(tools()->focusedId(), row.before) << row.what;
        input()->setSelection(row.start, row.end);
        EXPECT_EQ(tools()->focusedId(), row.after) << row.what;
        EXPECT_EQ(input()->highlighted(), row.after) << row.what;
    }

    // Without the input's focus the caret moves no card.
    select(5, 5);
    requestField()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return requestField()->hasFocus(); }));
    input()->setSelection(9, 9);
    EXPECT_EQ(tools()->focusedId(), QStringLiteral("term:API"));
}

TEST_F(ToolsTest, TheFocusedCardIsTintedAndBarred)
{
    open();
    write(QStringLiteral("the API docs here"));
    useGuidance(WritingGuidance::create({QStringLiteral("API"), QStringLiteral("docs")}));
    click(QStringLiteral("locate-term:API"));
    GuidanceCard *focused = panel()->card(QStringLiteral("term:API"));
    GuidanceCard *other = panel()->card(QStringLiteral("term:docs"));
    const ColorScheme &c = Theme::active().colors;
    // Renders both cards to images. The middle row is sampled for the bar, and a point three
    // pixels above the bottom for the background.
    const QImage on = render(focused);
    const QImage off = render(other);
    const int mid = on.height() / 2;
    EXPECT_EQ(on.pixelColor(0, mid), c.primary) << "a 2-pixel bar on the left edge";
    EXPECT_EQ(on.pixelColor(1, mid), c.primary);
    EXPECT_NE(on.pixelColor(2, mid), c.primary);
    EXPECT_NE(off.pixelColor(0, mid), c.primary);
    const QPoint blank(on.width() / 2, on.height() - 3);
    // The tint is the primary color at 6% opacity over the lowest surface color. 0.06 × 255 is
    // 15.3, so the alpha is 15, and each channel may be off by 1 from rounding in the blend.
    const QColor tinted = blend(c.surfaceContainerLowest, withOpacity(c.primary, 0.06));
    EXPECT_EQ(withOpacity(c.primary, 0.06).alpha(), 15);
    const QColor got = on.pixelColor(blank);
    EXPECT_LE(std::abs(got.red() - tinted.red()), 1);
    EXPECT_LE(std::abs(got.green() - tinted.green()), 1);
    EXPECT_LE(std::abs(got.blue() - tinted.blue()), 1);
    EXPECT_EQ(off.pixelColor(blank), c.surfaceContainerLowest);
}

TEST_F(ToolsTest, TheCaretRevealsItsCardAThirdDownTheList)
{
    open();
    QStringList terms;
    // Twenty-four terms joined by spaces make the list taller than its viewport.
    for (int i = 0; i < 24; ++i)
        terms << QStringLiteral("term%1").arg(i);
    const QString text = terms.join(QLatin1Char(' '));
    write(text);
    useGuidance(WritingGuidance::create(terms));
    QScrollArea *list = panel()->list();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the list scrolls";
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);

    // Two characters into "term12", so the caret lies inside that term.
    const int at = int(text.indexOf(QStringLiteral("term12"))) + 2;
    select(at, at);
    EXPECT_EQ(tools()->focusedId(), QStringLiteral("term:term12"));
    GuidanceCard *card = panel()->card(QStringLiteral("term:term12"));
    const int viewport = list->viewport()->height();
    const auto top = [&] { return card->mapTo(list->viewport(), QPoint(0, 0)).y(); };
    // The card's top should land 30% of the way down the viewport space left over beside the card.
    // Example: a 500-pixel viewport and a 60-pixel card give lround(0.3 × 440) = 132.
    const int expected = int(std::lround(0.3 * (viewport - card->height())));
    // The scroll may take several event passes to arrive, so its position is polled for up to 2 s
    // with 1 pixel of slack.
    ASSERT_TRUE(waitUntil([&] { return std::abs(top() - expected) <= 1; }, 2000))
        << "the card's top stands at " << top() << ", not " << expected;
}

TEST_F(ToolsTest, AComposeRequestTakesAtMostThreeQuartersOfTheFreeHeight)
{
    open();
    // At 700 the tools are below the 860 threshold that the layout test shows for the side column,
    // so the panel is stacked.
    toolsWidth(700);
    session->setTask(WritingTask::compose);
    write(QStringLiteral("Tell the team the release moves to Monday."));
    // A compose draft and a long request make the request section tall. Collapsing the notes then
    // hands it the free height.
    session->draft = CompositionDraft(QStringLiteral("Heads-up: the release moves to Monday because QA found a data-loss "
                                                     "bug. Thanks for your patience while we fix it before we ship."),
                                      QStringLiteral("tell the team"), QStringLiteral("a"), QStringLiteral("r1"), false);
    session->notify();
    QTest::keyClicks(requestField(), QStringLiteral("shorter please, and less formal, and mention Monday twice"));
    tools()->toggleNotes();
    settle();
    auto *scroll = find<QScrollArea>(QStringLiteral("composition-request-scroll"));
    ASSERT_NE(scroll, nullptr);
    // The request scroll area is capped at three quarters of the panel height, the text beyond the
    // cap scrolls, and the notes header stays visible.
    EXPECT_LE(scroll->height(), int(0.75 * panel()->height()));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rest of the section scrolls";
    EXPECT_TRUE(find(QStringLiteral("notes-header"))->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("guidance-pending")));
}

// ---- Restore and redo ----

TEST_F(ToolsTest, AResultIsRestoredAndRedoneAfterGuidanceIsApplied)
{
    open();
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    EXPECT_FALSE(shown(QStringLiteral("restore-result")));
    // With a 100 ms delay, marking the first five characters as a term commits the draft and
    // starts the second run.
    config->autoRunMs = 100;
    select(0, 5);
    press(Qt::Key_T, Cmd | Shift);
    ASSERT_TRUE(waitUntil([&] { return runs() == 2; }));
    EXPECT_EQ(trigger(), QStringLiteral("guidance"));
    // The term is kept, so the pipeline asks for nothing more.
    engines.last(QStringLiteral("alpha"))->finish(QStringLiteral("hello there!"));
    engines.last(QStringLiteral("beta"))->finish(QStringLiteral("hello, there!"));
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    settle();

    auto *restore = find<Button>(QStringLiteral("restore-result"));
    ASSERT_TRUE(shown(QStringLiteral("restore-result")));
    EXPECT_EQ(restore->text(), QStringLiteral("Restore previous result"));
    EXPECT_EQ(toolTipText(restore->toolTip()),
              QStringLiteral("Restore the result, writing notes and editing request from before the last changes"));
    // Restore brings back the first result with empty guidance and no cards, and the button
    // becomes "Redo changes".
    click(QStringLiteral("restore-result"));
    EXPECT_TRUE(session->restored);
    EXPECT_TRUE(session->guidance->isEmpty());
    EXPECT_EQ(session->selectedLane()->text.endsWith(QLatin1Char('.')), true) << "the first result is back";
    EXPECT_EQ(restore->text(), QStringLiteral("Redo changes"));
    EXPECT_EQ(toolTipText(restore->toolTip()),
              QStringLiteral("Reapply the saved result, writing notes and editing request without generating again"));
    EXPECT_EQ(panel()->cardCount(), 0);

    // Redo reapplies the saved term and the second result. Neither restore nor redo starts a run,
    // so the count stays at 2.
    click(QStringLiteral("restore-result"));
    EXPECT_FALSE(session->restored);
    EXPECT_EQ(session->guidance->terms(), QStringList{QStringLiteral("hello")});
    EXPECT_TRUE(session->selectedLane()->text.endsWith(QLatin1Char('!')));
    EXPECT_NE(panel()->card(QStringLiteral("term:hello")), nullptr);
    EXPECT_EQ(runs(), 2) << "neither runs";
}

// ---- Layout ----

TEST_F(ToolsTest, From859To860ThePanelMovesWithItsWidgetsTextAndFocus)
{
    open();
    write(QStringLiteral("hello there"));
    // At 859 the panel lives in the stacked box, inside the workspace's tools row.
    toolsWidth(859);
    EXPECT_FALSE(tools()->sideLayout());
    EXPECT_TRUE(tools()->stackedBox()->isVisible());
    EXPECT_TRUE(tools()->stackedBox()->isAncestorOf(panel()));
    EXPECT_TRUE(find(QStringLiteral("run-bar"))->parentWidget()->isAncestorOf(tools()->stackedBox()))
        << "the stacked panel stands in the workspace's tools row";

    focusInput();
    // An open note with typed text and focus is the state that must survive every move.
    press(Qt::Key_C, Cmd | Shift);
    QTest::keyClicks(noteEditor(), QStringLiteral("typed"));
    ComposingTextEdit *editor = noteEditor();
    GuidancePanel *before = panel();
    GuidanceCard *card = panel()->card(*tools()->editingId());
    ASSERT_TRUE(editor->hasFocus());

    const struct
    {
        int width;
        bool side;
        int column;
    } rows[] = {{860, true, 280}, {859, false, 0}, {1100, true, 319}, {1400, true, 380}};
    for (const auto &row : rows) {
        toolsWidth(row.width);
        EXPECT_EQ(tools()->sideLayout(), row.side) << row.width;
        // The same panel, editor and card objects move between containers, so text, focus and
        // visibility are kept rather than rebuilt.
        EXPECT_EQ(panel(), before) << row.width;
        EXPECT_EQ(noteEditor(), editor) << row.width;
        EXPECT_EQ(panel()->card(*tools()->editingId()), card) << row.width;
        EXPECT_EQ(editor->text(), QStringLiteral("typed")) << row.width;
        EXPECT_TRUE(editor->hasFocus()) << row.width;
        EXPECT_TRUE(editor->isVisible()) << row.width;
        EXPECT_EQ(tools()->sideColumn()->isVisible(), row.side) << row.width;
        EXPECT_EQ(tools()->stackedBox()->isVisible(), !row.side) << row.width;
        if (row.side) {
            EXPECT_EQ(tools()->sideColumn()->width(), row.column) << row.width;
            EXPECT_TRUE(tools()->sideColumn()->isAncestorOf(panel())) << row.width;
        }
    }
    // The last keystroke goes to whatever holds focus and must land in the same note.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
    EXPECT_EQ(current()->notes()[0].meaning(), QStringLiteral("typed!"));
}

TEST_F(ToolsTest, StackedPanelHeights)
{
    open();
    toolsWidth(700);
    write(QStringLiteral("hello there"));
    // Collapses only when the notes are expanded, because toggleNotes flips the state.
    auto collapse = [&] {
        if (tools()->notesExpanded())
            tools()->toggleNotes();
    };
    const struct
    {
        const char *what;
        std::function<void()> step;
        int height;
    } rows[] = {
        {"empty, collapsed, no draft, no restore point", collapse, 210},
        {"guidance, expanded", [&] {
             useGuidance(WritingGuidance::create({QStringLiteral("hello"), QStringLiteral("there")}));
             tools()->toggleNotes();
         },
         532},
        {"guidance, collapsed", collapse, 262},
        {"guidance, collapsed, a draft", [&] { tools()->removeItem(std::nullopt, QStringLiteral("there")); collapse(); },
         335},
        {"…and no removal to undo", [&] {
             // Setting the current guidance again leaves, as the row says, no removal to undo, and
             // the height drops with it.
             tools()->updateGuidance(current());
         },
         287},
        {"text scale 1.5", [&] {
             // The 1.5 text scale stays set for the rest of this test; notify makes the panel lay
             // itself out again.
             metrics::setTextScale(1.5);
             session->notify();
         },
         431},
    };
    // The rows run in order and each one builds on the state the previous row left. Both the
    // computed stacked height and the box's real height must match.
    for (const auto &row : rows) {
        row.step();
        settle();
        EXPECT_EQ(tools()->stackedHeight(), row.height) << row.what;
        EXPECT_EQ(tools()->stackedBox()->height(), row.height) << row.what;
    }
}

TEST_F(ToolsTest, ACollapsedPanelMakesRoomForTheRestoreButton)
{
    open();
    toolsWidth(700);
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    // Applying guidance directly starts the second run. Finishing both engines then gives the
    // session a restore point.
    session->applyGuidance(WritingGuidance::create({QStringLiteral("hello")}));
    ASSERT_TRUE(waitUntil([&] { return runs() == 2; }));
    engines.last(QStringLiteral("alpha"))->finish(QStringLiteral("hello there!"));
    engines.last(QStringLiteral("beta"))->finish(QStringLiteral("hello, there!"));
    ASSERT_TRUE(waitUntil([&] { return !session->isRunning(); }));
    settle();
    ASSERT_TRUE(session->hasRestorePoint());
    tools()->toggleNotes();
    // With the notes collapsed, the stacked height is the sum of four fixed parts while the
    // restore button is shown.
    EXPECT_EQ(tools()->stackedHeight(), 52 + 140 + 70 + 48);
    EXPECT_TRUE(shown(QStringLiteral("restore-result")));
}

// ---- Texts ----

TEST_F(ToolsTest, TextsOfThePanelAndTheToolbar)
{
    open();
    write(QStringLiteral("the API docs here"));
    auto *protect = find<Button>(QStringLiteral("protect-selection"));
    auto *context = find<Button>(QStringLiteral("add-context"));
    EXPECT_EQ(protect->text(), QStringLiteral("Mark as term"));
    EXPECT_EQ(protect->shortcutText(), QStringLiteral("Ctrl+Shift+T"));
    EXPECT_EQ(toolTipText(protect->toolTip()), QStringLiteral("Keep this term’s exact spelling throughout this text"));
    EXPECT_EQ(context->text(), QStringLiteral("Add context"));
    EXPECT_EQ(context->shortcutText(), QStringLiteral("Ctrl+Shift+C"));
    // The term button needs a selection. The context button works without one, and its tooltip
    // tells whether the note covers the whole text or only the selection.
    EXPECT_FALSE(protect->isEnabled()) << "no selection";
    EXPECT_TRUE(context->isEnabled());
    EXPECT_EQ(toolTipText(context->toolTip()), QStringLiteral("Whole text"));
    select(3, 7);
    EXPECT_TRUE(protect->isEnabled());
    EXPECT_EQ(toolTipText(context->toolTip()), QStringLiteral("Selected passage only"));
    // While the input composes, both buttons are disabled.
    sendPreedit(input(), QStringLiteral("ㅎ"));
    EXPECT_FALSE(context->isEnabled()) << "no note while composing";
    EXPECT_FALSE(protect->isEnabled());
    sendCommit(input(), QString());

    // The request section by task.
    auto *title = find<PlainLabel>(QStringLiteral("request-title"));
    EXPECT_EQ(title->text(), QStringLiteral("Editing request"));
    EXPECT_TRUE(shown(QStringLiteral("request-optional")));
    EXPECT_EQ(find<PlainLabel>(QStringLiteral("request-optional"))->text(), QStringLiteral("Optional"));
    EXPECT_EQ(panel()->requestHint(), QStringLiteral("e.g. Keep my tone, improve flow"));
    EXPECT_EQ(find(QStringLiteral("composition-request-scroll")), nullptr);
    // In the compose task the request section changes its title and hint and gains a scroll area.
    // Once a draft exists, the title and hint change again and the draft shows with its full text
    // in the tooltip.
    session->setTask(WritingTask::compose);
    settle();
    EXPECT_EQ(title->text(), QStringLiteral("Reply intent (optional)"));
    EXPECT_FALSE(shown(QStringLiteral("request-optional")));
    EXPECT_EQ(panel()->requestHint(),
              QStringLiteral("If you pasted a message, say how to respond, e.g. thank them warmly."));
    EXPECT_NE(find(QStringLiteral("composition-request-scroll")), nullptr);
    EXPECT_FALSE(shown(QStringLiteral("composition-draft")));
    const QString draftText = QStringLiteral("Thanks so much for the invitation. I would love to join you on Friday.");
    session->draft = CompositionDraft(draftText, QStringLiteral("say yes"), QStringLiteral("a"), QStringLiteral("r1"), false);
    session->notify();
    settle();
    EXPECT_EQ(title->text(), QStringLiteral("How should this change?"));
    EXPECT_EQ(panel()->requestHint(), QStringLiteral("e.g. Less excited, or shorter"));
    EXPECT_TRUE(shown(QStringLiteral("composition-draft")));
    EXPECT_EQ(toolTipText(find(QStringLiteral("composition-draft"))->toolTip()), draftText);
    EXPECT_EQ(find<Button>(QStringLiteral("composition-again"))->text(), QStringLiteral("Start from the situation again"));
    EXPECT_TRUE(find<Button>(QStringLiteral("composition-again"))->isEnabled());
    // Back to the rewrite task with no draft, before the notes section is checked.
    session->draft.reset();
    session->task = WritingTask::rewrite;
    session->notify();

    // Header, cards and the note editor.
    auto *notesTitle = find<PlainLabel>(QStringLiteral("notes-title"));
    EXPECT_EQ(notesTitle->text(), QStringLiteral("Writing notes"));
    EXPECT_TRUE(shown(QStringLiteral("guidance-empty-hint")));
    EXPECT_EQ(find<PlainLabel>(QStringLiteral("guidance-empty-hint"))->text(), QStringLiteral("Add context for this text"));
    // One term containing "&" and one detached note with no meaning, so the count in the title is
    // 2.
    useGuidance(WritingGuidance::create({QStringLiteral("R&D")},
                                        {note(QStringLiteral("docs"), 8, QStringLiteral("n"), QString(), true)}));
    EXPECT_EQ(notesTitle->text(), QStringLiteral("Writing notes · 2"));
    EXPECT_FALSE(shown(QStringLiteral("guidance-empty-hint")));
    GuidanceCard *noteCard = panel()->card(QStringLiteral("note:n"));
    EXPECT_EQ(noteCard->subtitle()->text(), QStringLiteral("Unlinked — not applied"));
    EXPECT_EQ(noteCard->meaning()->text(), QStringLiteral("No explanation yet"));
    EXPECT_EQ(noteCard->header()->accessibleName(), QStringLiteral("Add context: docs"));
    EXPECT_EQ(toolTipText(find(QStringLiteral("edit-note:n"))->toolTip()), QStringLiteral("Edit"));
    EXPECT_EQ(toolTipText(find(QStringLiteral("more-note:n"))->toolTip()), QStringLiteral("More"));
    QStringList items;
    for (QAction *action : noteCard->moreMenu()->itemMenu()->actions())
        items << action->iconText();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Change target"), QStringLiteral("Delete")}));
    GuidanceCard *termCard = panel()->card(QStringLiteral("term:R&D"));
    EXPECT_EQ(termCard->header()->accessibleName(), QStringLiteral("Mark as term: R&D"));
    EXPECT_EQ(termCard->header()->title(), QStringLiteral("R&D"));
    // The term's "&" is escaped, so the header gets no keyboard shortcut from it.
    EXPECT_TRUE(termCard->header()->shortcut().isEmpty()) << "a term's \"&\" makes no mnemonic";
    EXPECT_EQ(toolTipText(find(QStringLiteral("delete-term:R&D"))->toolTip()), QStringLiteral("Delete"));

    // Editing a note hides that note's edit button, gives the editor the meaning hint, and shows a
    // done button whose tooltip carries the shortcut.
    click(QStringLiteral("edit-note:n"));
    EXPECT_TRUE(noteEditor()->hasFocus());
    EXPECT_FALSE(shown(QStringLiteral("edit-note:n"))) << "hidden while this note is edited";
    EXPECT_EQ(panel()->noteFrame()->hint(), QStringLiteral("Explain what you mean"));
    EXPECT_EQ(toolTipText(find(QStringLiteral("finish-guidance-edit"))->toolTip()), QStringLiteral("Done editing  Ctrl+Enter"));

    // Another language comes from the catalogue.
    session->setUiLanguage(QStringLiteral("ko"));
    settle();
    EXPECT_EQ(notesTitle->text(), session->strings()->writingNotes() + QStringLiteral(" · 2"));
    EXPECT_EQ(protect->text(), session->strings()->markAsTerm());
    EXPECT_NE(protect->text(), QStringLiteral("Mark as term"));
}

TEST(Mnemonics, ButtonAndActionTextsShowAnAmpersandAsItIs)
{
    // The samples include a lone ampersand and one that is already doubled, so escaping must be
    // applied once and undone once.
    const QString texts[] = {QStringLiteral("Q&A"), QStringLiteral("R&&D"), QStringLiteral("&"), QStringLiteral("plain")};
    for (const QString &text : texts) {
        // The escaped text round-trips through withoutMnemonics and through the action's icon
        // text, and never produces a shortcut.
        Button button(Button::Variant::Text, escapeMnemonics(text));
        EXPECT_EQ(withoutMnemonics(button.text()), text);
        EXPECT_TRUE(button.shortcut().isEmpty()) << text.toStdString();
        QAction action(escapeMnemonics(text));
        EXPECT_EQ(action.iconText(), text) << text.toStdString();
    }
    // An unescaped "&Save" loses its marker.
    EXPECT_EQ(withoutMnemonics(QStringLiteral("&Save")), QStringLiteral("Save"));
}

TEST_F(ToolsTest, TheSelectionIsCutFromTheRawText)
{
    open();
    write(QStringLiteral("  one\ntwo  three"));
    // Offsets 0–9 cover "  one\ntwo". The two leading spaces are trimmed, so start becomes 2, and
    // the line break inside is kept.
    select(0, 9);
    const std::optional<TrimmedSelection> selection = tools()->trimmedSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->text, QStringLiteral("one\ntwo")) << "a line break stays \\n";
    EXPECT_EQ(selection->start, 2);
    EXPECT_EQ(selection->end, 9);
    // Marking the selection stores the trimmed text, line break included, as a single term.
    press(Qt::Key_T, Cmd | Shift);
    EXPECT_EQ(current()->terms(), QStringList{QStringLiteral("one\ntwo")});
}

TEST_F(ToolsTest, TheInputDrawsTheDraftWhileThereIsOneElseTheGuidance)
{
    open();
    write(QStringLiteral("the API docs here"));
    // The input shows the applied guidance, then the draft while one exists, then the session's
    // guidance after the commit. The pointer comparisons check that it is the same object each
    // time, and the two terms give two annotations.
    const GuidancePtr applied = WritingGuidance::create({QStringLiteral("API")});
    useGuidance(applied);
    EXPECT_EQ(input()->guidance(), applied);
    const GuidancePtr draft = WritingGuidance::create({QStringLiteral("API"), QStringLiteral("docs")});
    session->updateDraftGuidance(draft);
    EXPECT_EQ(input()->guidance(), draft);
    session->commitGuidanceDraft();
    EXPECT_EQ(input()->guidance(), session->guidance);
    EXPECT_EQ(input()->annotations().size(), 2u);
}
