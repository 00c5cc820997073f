/*
 * Tests the writing screen in its fixture window, by keys, input method events, streamed replies
 * and clicks. Most tests press keys on the focused widget, then check two things: the session
 * fields the key map changed, and whether lastKeyIgnored shows that the key went on to the window.
 * Other groups check refresh behaviour. Typing, revisions and streamed pieces must redraw only
 * what changed, at most once per frame. Further groups cover the header and run bar texts, the
 * height growth the screen reports to the fake host, the application root that hosts the screen,
 * and the place where the writing-tools panel plugs in.
 */
#include "app/core/WritingGuidance.h"
#include "app/support/Launch.h"
#include "app/ui/EvaluationRecord.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/Metrics.h"
#include "app/ui/ResultCard.h"
#include "app/ui/Results.h"
#include "app/ui/RootLocale.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/WritingControls.h"
#include "app/ui/WritingWorkspace.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/OverlayDialog.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WritingScreenFixture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// The names follow the macOS keys, while the values are Qt's flags. Cmd is Qt's Control flag,
// Control is Meta (Super off macOS), and Option is Alt.
constexpr auto Cmd = Qt::ControlModifier;
constexpr auto Control = Qt::MetaModifier;
constexpr auto Option = Qt::AltModifier;
constexpr auto Shift = Qt::ShiftModifier;

// Counts how often the fake host received the named method. Calls accumulate over a test, so
// callers compare against a count taken earlier.
int callsOf(const FakeDesktopHost &host, const char *method)
{
    int n = 0;
    for (const QString &m : host.methodsReceived())
        n += m == QLatin1String(method);
    return n;
}

} // namespace

// ---- Keys through the focused widget ----

TEST_F(ScreenTest, TheInputTakesTheFocusWhenFirstShown)
{
    open();
    // The screen takes no focus itself, so showing it hands the focus to its input.
    EXPECT_EQ(QApplication::focusWidget(), screen->input());
    EXPECT_EQ(screen->focusPolicy(), Qt::NoFocus) << "the screen is no control of its own";
}

TEST_F(ScreenTest, OptionDigitTypesInTheInputWhileControlOptionDigitSetsTheTone)
{
    open();
    screen->input()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return screen->input()->hasFocus(); }));

    // In the field, Option+digit is a character, so the tone stays at its first level.
    press(Qt::Key_3, Option);
    EXPECT_EQ(screen->input()->text(), QStringLiteral("3")) << "the field types its character";
    EXPECT_EQ(session->input, QStringLiteral("3"));
    EXPECT_EQ(session->tone, 1);
    EXPECT_FALSE(lastKeyIgnored());

    // Adding Control turns the same digit into a tone key: Option+Control+3 sets tone 3.
    press(Qt::Key_3, Option | Control);
    EXPECT_EQ(session->tone, 3);
    EXPECT_EQ(screen->input()->text(), QStringLiteral("3")) << "no character typed for a key with Control held";
    EXPECT_FALSE(lastKeyIgnored());

    // Cmd+digit picks a language chip by position, and the second chip here is Korean.
    press(Qt::Key_2, Cmd);
    EXPECT_EQ(session->outputLanguage.code, QStringLiteral("ko"));
    EXPECT_EQ(screen->input()->text(), QStringLiteral("3"));
}

TEST_F(ScreenTest, KeysTheMapLeavesReachTheWindow)
{
    open();
    focusOutsideTheFields();
    // Each row is a key the key map leaves unmapped or out of range, so it must reach the
    // KeyRecorder.
    const struct
    {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
    } rows[] = {
        {"Option+4 on three levels", Qt::Key_4, Option},
        {"Ctrl+Alt+7", Qt::Key_7, Cmd | Option},
        {"Ctrl+Alt+8", Qt::Key_8, Cmd | Option},
        {"Ctrl+Alt+9", Qt::Key_9, Cmd | Option},
        {"Super+1, the desktop's", Qt::Key_1, Control},
        {"Super+6, the desktop's", Qt::Key_6, Control},
        {"Cmd+3 beyond two chips", Qt::Key_3, Cmd},
        {"Cmd+Shift+M", Qt::Key_M, Cmd | Shift},
        {"Cmd+Shift+E with Control", Qt::Key_E, Cmd | Shift | Control},
    };
    for (const auto &row : rows) {
        press(row.key, row.modifiers);
        EXPECT_TRUE(lastKeyIgnored()) << row.what;
    }
    // None of the ignored keys changed tone, target, language or task.
    EXPECT_EQ(session->tone, 1);
    EXPECT_EQ(session->target, Target::plain);
    EXPECT_EQ(session->outputLanguage.code, QStringLiteral("en"));
    EXPECT_EQ(session->task, WritingTask::rewrite) << "Cmd+Shift+E with Control switches nothing";

    // The same kind of keys within range are consumed: Option+2 sets tone 2, and Cmd+Option+6
    // picks the speaking target.
    press(Qt::Key_2, Option);
    EXPECT_FALSE(lastKeyIgnored());
    EXPECT_EQ(session->tone, 2) << "outside a field Option+digit sets the tone";
    press(Qt::Key_6, Cmd | Option);
    EXPECT_FALSE(lastKeyIgnored());
    EXPECT_EQ(session->target, Target::speaking);
}

// Off macOS the target keys are Ctrl+Alt+digit; in the input they pick the target and type
// nothing.
TEST_F(ScreenTest, CtrlAltDigitPicksTheTargetFromTheInput)
{
    open();
    screen->input()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return screen->input()->hasFocus(); }));
    // Cmd|Option is Ctrl+Alt here, and digit 3 picks the direct-message target without typing "3"
    // into the field.
    press(Qt::Key_3, Cmd | Option);
    EXPECT_EQ(session->target, Target::dm);
    EXPECT_FALSE(lastKeyIgnored());
    EXPECT_EQ(screen->input()->text(), QString());
    press(Qt::Key_1, Control);
    EXPECT_EQ(session->target, Target::dm) << "Super+1 picks nothing";
}

TEST_F(ScreenTest, AutoRepeatedPressesAreLeft)
{
    open();
    // An input is set so that a plain Cmd+R would be able to run.
    session->setInput(QStringLiteral("hello"));
    // Auto-repeated presses are left to the window. A held Cmd+R starts no run, and a held
    // Cmd+Shift+] steps no tone.
    press(Qt::Key_R, Cmd, true);
    EXPECT_TRUE(lastKeyIgnored());
    EXPECT_EQ(engines.count(QStringLiteral("alpha")), 0);
    press(Qt::Key_BracketRight, Cmd | Shift, true);
    EXPECT_TRUE(lastKeyIgnored());
    EXPECT_EQ(session->tone, 1);

    // The same key without auto-repeat starts exactly one call on lane alpha.
    press(Qt::Key_R, Cmd);
    EXPECT_FALSE(lastKeyIgnored());
    EXPECT_EQ(engines.count(QStringLiteral("alpha")), 1);
}

TEST_F(ScreenTest, EscapeClosesWithAnyModifiersButNotWhileComposing)
{
    open();
    screen->input()->setFocus();
    // A preedit makes the field, and with it the session, count as composing.
    sendPreedit(screen->input(), QStringLiteral("ㅎ"));
    ASSERT_TRUE(session->composing);
    press(Qt::Key_Escape);
    EXPECT_TRUE(lastKeyIgnored()) << "Escape while composing goes on and ends ignored";
    settle();
    EXPECT_EQ(callsOf(host, "hide"), 0);

    sendCommit(screen->input(), QStringLiteral("하"));
    ASSERT_FALSE(session->composing);
    // A zero grace makes an Escape right after the commit belong to the screen again. It then
    // hides the window whatever modifiers are held.
    screen->input()->setCompositionGrace(0ms);
    press(Qt::Key_Escape, Cmd | Shift | Option);
    EXPECT_FALSE(lastKeyIgnored());
    // Hiding reaches the host asynchronously, so the test waits for the call.
    EXPECT_TRUE(spinUntil([&] { return callsOf(host, "hide") == 1; }));
}

// ibus and fcitx end a composition on Escape by committing the syllable, then pass the
// Escape on: that key still belongs to the composition, for a short time after it ended.
TEST_F(ScreenTest, EscapeRightAfterACompositionEndedIsTheCompositions)
{
    const struct
    {
        const char *name;
        QString commit; // empty: the composition is dropped
        std::chrono::milliseconds grace;
        bool closes;
    } rows[] = {
        {"a syllable committed a moment ago", QStringLiteral("한"), 1h, false},
        {"a composition dropped a moment ago", QString(), 1h, false},
        {"a syllable committed longer ago than the grace", QStringLiteral("한"), 0ms, true},
    };
    open();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Taken per row, since earlier rows may already have hidden the window.
        const int hidden = callsOf(host, "hide");
        screen->input()->setFocus();
        sendPreedit(screen->input(), QStringLiteral("ㅎ"));
        ASSERT_TRUE(session->composing);
        if (row.commit.isEmpty())
            sendPreedit(screen->input(), QString());
        else
            sendCommit(screen->input(), row.commit);
        ASSERT_FALSE(session->composing);
        screen->input()->setCompositionGrace(row.grace);
        press(Qt::Key_Escape);
        EXPECT_EQ(lastKeyIgnored(), !row.closes);
        if (row.closes)
            EXPECT_TRUE(spinUntil([&] { return callsOf(host, "hide") == hidden + 1; }));
        settle();
        EXPECT_EQ(callsOf(host, "hide"), hidden + (row.closes ? 1 : 0));
    }
}

TEST_F(ScreenTest, TaskSwitchKeyIsConsumedButRefusedWhileEditingGuidance)
{
    open();
    // The session's own notify lets the screen disable the task menu while guidance is being
    // edited.
    session->beginGuidanceEdit();
    session->notify();
    // Cmd+Shift+E is consumed even though the switch is refused, so it never reaches the window.
    press(Qt::Key_E, Cmd | Shift);
    EXPECT_FALSE(lastKeyIgnored());
    EXPECT_EQ(session->task, WritingTask::rewrite);
    EXPECT_FALSE(screen->controls()->taskMenu()->isEnabled());

    session->commitGuidanceDraft();
    // The menu is enabled again only after the queued refresh has run.
    settle();
    EXPECT_TRUE(screen->controls()->taskMenu()->isEnabled());
    press(Qt::Key_E, Cmd | Shift);
    EXPECT_EQ(session->task, WritingTask::compose);
}

TEST_F(ScreenTest, ToneKeysStepWithinTheScale)
{
    make();
    // Korean has four tone levels, while the default language has three.
    session->setLanguage(QStringLiteral("ko")); // four levels, banmal first
    open();
    focusOutsideTheFields();
    const int start = session->tone;
    // Both the braced and bracketed forms of the key step the tone, up and down.
    press(Qt::Key_BraceRight, Cmd | Shift);
    EXPECT_EQ(session->tone, start + 1);
    press(Qt::Key_BracketLeft, Cmd | Shift);
    EXPECT_EQ(session->tone, start);
    press(Qt::Key_4, Option);
    EXPECT_EQ(session->tone, 4) << "Korean has a fourth level";
    // The tone stays at the top level rather than wrapping around.
    press(Qt::Key_BracketRight, Cmd | Shift);
    EXPECT_EQ(session->tone, 4) << "nothing above the top level";
}

TEST_F(ScreenTest, NoteDontLogPinQuitAndSettingsKeys)
{
    int made = 0;
    // A QPointer becomes null if the overlay deletes the dialog.
    QPointer<OverlayDialog> dialog;
    // The factory counts each dialog it makes, so the test can check that a key and a click each
    // open exactly one.
    settings = [&](Session &s, Servers *) {
        EXPECT_EQ(&s, session.get());
        ++made;
        dialog = new OverlayDialog;
        dialog->setTitle(QStringLiteral("stand-in"));
        return dialog.data();
    };
    open();

    press(Qt::Key_N, Cmd | Shift);
    // Cmd+Shift+N moves the focus into the note field. The next key is therefore sent to the note.
    EXPECT_TRUE(screen->note()->hasFocus());

    // Private mode is toggled from inside the note, and the field receives no "x".
    press(Qt::Key_X, Cmd | Shift);
    EXPECT_TRUE(session->privateMode);
    EXPECT_TRUE(screen->record()->dontLog()->isChecked());
    EXPECT_EQ(screen->note()->text(), QString()) << "the note field typed nothing";

    press(Qt::Key_P, Cmd);
    EXPECT_TRUE(session->alwaysOnTop);
    // The pin reaches the host asynchronously, while the session flag and the icon change at once.
    EXPECT_TRUE(spinUntil([&] { return host.pinned; }));
    EXPECT_EQ(find<IconButton>(QStringLiteral("pin-window"))->icon(), Icon::PushPinFilled);

    // Cmd+Q and Cmd+W both call the quit callback, and so does the quit button.
    press(Qt::Key_Q, Cmd);
    press(Qt::Key_W, Cmd);
    EXPECT_EQ(quits, 2);
    QTest::mouseClick(find<IconButton>(QStringLiteral("quit-app")), Qt::LeftButton);
    EXPECT_EQ(quits, 3);

    press(Qt::Key_Comma, Cmd);
    ASSERT_EQ(made, 1);
    auto *overlay = OverlayHost::of(screen);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->top(), dialog.data()) << "the factory's dialog opens in the window's overlay";
    // Closing the dialog removes its layer from the overlay asynchronously.
    dialog->done();
    EXPECT_TRUE(spinUntil([&] { return overlay->layerCount() == 0; }));

    // The settings button asks the factory for a new dialog, and its layer is there without
    // waiting.
    QTest::mouseClick(find<IconButton>(QStringLiteral("open-settings")), Qt::LeftButton);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(overlay->layerCount(), 1);
}

// ---- Input method composition ----

TEST_F(ScreenTest, HangulCompositionHoldsRunsAndTheTaskMenuAndACaptureWaitsForIt)
{
    open();
    ComposingTextEdit *input = screen->input();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("draft "));
    // While a syllable is being composed, both the run button and the task menu are disabled.
    sendPreedit(input, QStringLiteral("한"));
    EXPECT_TRUE(session->composing);
    EXPECT_FALSE(screen->controls()->taskMenu()->isEnabled());
    EXPECT_FALSE(find<Button>(QStringLiteral("run-writing"))->isEnabled());

    press(Qt::Key_R, Cmd);
    EXPECT_FALSE(lastKeyIgnored()) << "Cmd+R is consumed while composing";
    EXPECT_EQ(engines.count(QStringLiteral("alpha")), 0) << "and runs nothing";

    // The capture first shows the window, then sets the session's input and starts a run.
    launch(QStringLiteral("test: capture"), session->onCapture(selectionCapture(QStringLiteral("captured text"))));
    // The capture shows the window, then runs: the run's notification reaches the field.
    ASSERT_TRUE(spinUntil([&] { return engines.count(QStringLiteral("alpha")) == 1; }));
    EXPECT_EQ(session->input, QStringLiteral("captured text"));
    // The session already holds the captured text, but the field keeps its own text until the
    // composition ends.
    EXPECT_EQ(input->text(), QStringLiteral("draft ")) << "held back while the field composes";
    EXPECT_TRUE(input->isComposing());

    // Ending the composition replaces the field with the held text, so the committed syllable does
    // not survive.
    sendCommit(input, QStringLiteral("한"));
    EXPECT_EQ(input->text(), QStringLiteral("captured text")) << "the held text replaces the field";
    EXPECT_EQ(session->input, QStringLiteral("captured text"));
    EXPECT_TRUE(screen->controls()->taskMenu()->isEnabled());
}

TEST_F(ScreenTest, ACompositionEndingWhileACaptureShowsTheWindowKeepsTheCapturedText)
{
    open();
    ComposingTextEdit *input = screen->input();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("draft "));
    sendPreedit(input, QStringLiteral("한"));

    launch(QStringLiteral("test: capture"), session->onCapture(selectionCapture(QStringLiteral("captured text"))));
    // The session has set the input and waits for the window; the composition ends now.
    ASSERT_EQ(engines.count(QStringLiteral("alpha")), 0) << "still waiting for the window";
    // The commit lands before the run starts. It must neither write the field's text back into the
    // session nor stop the field from taking the captured text.
    sendCommit(input, QStringLiteral("한"));
    EXPECT_EQ(session->input, QStringLiteral("captured text")) << "the captured text is not overwritten";
    EXPECT_EQ(input->text(), QStringLiteral("captured text"));

    ASSERT_TRUE(spinUntil([&] { return engines.count(QStringLiteral("alpha")) == 1; }));
    EXPECT_EQ(session->input, QStringLiteral("captured text"));
    EXPECT_EQ(input->text(), QStringLiteral("captured text"));
}

// ---- Selective refresh ----

TEST_F(ScreenTest, TypingWhileIdleKeepsWidgetsCaretAndFocusAndTheRunButtonFollows)
{
    open();
    ComposingTextEdit *input = screen->input();
    auto *run = find<Button>(QStringLiteral("run-writing"));
    FilterChip *chip = screen->controls()->chip(QStringLiteral("en"));
    EXPECT_FALSE(run->isEnabled());
    input->setFocus();
    // Both counters are taken after the focus is set. Any later change then comes from typing
    // alone.
    const int refreshes = screen->bodyRefreshes();
    const quint64 revision = session->revision;

    QTest::keyClicks(input, QStringLiteral("hello"));
    EXPECT_EQ(session->input, QStringLiteral("hello"));
    // Idle typing updates only the session's input. Because the revision does not advance, nothing
    // in the body is rebuilt.
    EXPECT_EQ(session->revision, revision) << "typing while idle advances nothing";
    EXPECT_EQ(screen->bodyRefreshes(), refreshes);
    EXPECT_TRUE(run->isEnabled()) << "the run button follows canRun by itself";
    // The same pointers as before show that the button and the chip were kept, not recreated.
    EXPECT_EQ(find<Button>(QStringLiteral("run-writing")), run);
    EXPECT_EQ(screen->controls()->chip(QStringLiteral("en")), chip);
    EXPECT_TRUE(input->hasFocus());
    EXPECT_EQ(input->selectionStart(), 5);

    input->setSelection(2, 2);
    // The selection is moved just before the notify. After the full refresh, the test can check
    // that the caret stayed at 2 instead of returning to 5.
    session->notify(); // a revision step reads everything anew
    EXPECT_EQ(screen->bodyRefreshes(), refreshes + 1);
    EXPECT_EQ(input->selectionStart(), 2) << "the caret stays where the user put it";
    EXPECT_TRUE(input->hasFocus());
}

TEST_F(ScreenTest, StreamedPiecesRefreshOnlyTheirCardOncePerFrame)
{
    open();
    // Empty answers leave both lanes streaming, so pieces can still arrive.
    runAnswering(QString(), QString());
    ResultCard *alpha = screen->results()->cardFor(lane(QStringLiteral("a")));
    ResultCard *beta = screen->results()->cardFor(lane(QStringLiteral("b")));
    ASSERT_TRUE(alpha && beta);
    const int body = screen->bodyRefreshes();
    const int alphaBefore = alpha->refreshCount();
    const int betaBefore = beta->refreshCount();
    const CallPtr call = engines.last(QStringLiteral("alpha"));
    QString expected;
    // All 200 pieces are sent within one event-loop turn.
    for (int i = 0; i < 200; ++i) {
        const QString piece = QStringLiteral("w%1 ").arg(i);
        call->piece(piece);
        expected += piece;
    }
    EXPECT_EQ(lane(QStringLiteral("a"))->text, expected) << "the lane holds every piece at once";
    // A piece only marks the card for a redraw, and that redraw happens once on a later turn.
    EXPECT_EQ(alpha->refreshCount(), alphaBefore) << "no piece redraws the card by itself";
    EXPECT_TRUE(alpha->redrawPending());
    ASSERT_TRUE(spinUntil([&] { return alpha->field()->text() == expected; }));
    EXPECT_EQ(alpha->refreshCount(), alphaBefore + 1) << "200 pieces within one turn, one redraw";
    EXPECT_FALSE(alpha->redrawPending());
    // Neither the body nor the beta card is refreshed for alpha's pieces.
    EXPECT_EQ(screen->bodyRefreshes(), body);
    EXPECT_EQ(beta->refreshCount(), betaBefore);
    EXPECT_EQ(screen->results()->cardFor(lane(QStringLiteral("a"))), alpha);
}

TEST_F(ScreenTest, AStreamShowsWhileItLastsAndItsLastPieceShows)
{
    open();
    runAnswering(QString(), QString());
    ResultCard *alpha = screen->results()->cardFor(lane(QStringLiteral("a")));
    ASSERT_NE(alpha, nullptr);
    const CallPtr call = engines.last(QStringLiteral("alpha"));
    // A piece every millisecond, each on its own turn, as a fast server sends them.
    constexpr int kPieces = 120;
    QString expected;
    for (int i = 0; i < kPieces; ++i)
        expected += QStringLiteral("단어%1 ").arg(i);
    int sent = 0;
    QStringList shown; // the field's text at each redraw
    QObject::connect(alpha->field(), &QTextEdit::textChanged, alpha, [&] { shown << alpha->field()->text(); });
    QTimer source;
    // Each timer tick delivers one piece on its own turn, unlike the previous test's single burst.
    source.setInterval(1ms);
    QObject::connect(&source, &QTimer::timeout, [&] {
        call->piece(QStringLiteral("단어%1 ").arg(sent));
        if (++sent == kPieces)
            source.stop();
    });
    source.start();
    // The wait ends only when the field shows the whole text. The last piece must therefore be
    // drawn with no later piece to trigger it.
    ASSERT_TRUE(spinUntil([&] { return sent == kPieces && alpha->field()->text() == expected; }, 20s))
        << "the last piece shows without any later event";
    EXPECT_GE(shown.size(), 2) << "the card showed the stream while it lasted";
    // There are more than one but fewer than 120 redraws, so pieces are grouped without waiting
    // for the end.
    EXPECT_LT(shown.size(), kPieces);
    for (const QString &text : shown)
        EXPECT_TRUE(expected.startsWith(text)) << "every redraw shows whole pieces in order";
    EXPECT_FALSE(alpha->redrawPending());
}

TEST_F(ScreenTest, ALaneThatEndsShowsItsResultAtOnce)
{
    open();
    runAnswering(QString(), QString());
    ResultCard *alpha = screen->results()->cardFor(lane(QStringLiteral("a")));
    ASSERT_NE(alpha, nullptr);
    const CallPtr call = engines.last(QStringLiteral("alpha"));
    call->piece(QStringLiteral("Hello"));
    ASSERT_TRUE(spinUntil([&] { return alpha->field()->text() == QStringLiteral("Hello"); }));
    // Within the frame of that redraw: the next piece waits, the end does not.
    call->piece(QStringLiteral(" the"));
    // The piece arrives inside the frame of the last redraw, so it waits.
    EXPECT_TRUE(alpha->redrawPending());
    // The finish is shown at once. The surrounding quotes are removed, so "\"Hello there.\"" shows
    // as "Hello there.".
    call->finish(QStringLiteral("\"Hello there.\""));
    ASSERT_TRUE(spinUntil([&] { return lane(QStringLiteral("a"))->done; }));
    EXPECT_EQ(alpha->field()->text(), QStringLiteral("Hello there.")) << "the cleaned result, not a streamed piece";
    // A finished lane's field can be edited.
    EXPECT_FALSE(alpha->field()->isReadOnly());
    EXPECT_FALSE(alpha->redrawPending()) << "nothing is left to show later";
}

TEST_F(ScreenTest, StopShowsWhileALaneRunsAndGoesAfterTheLast)
{
    open();
    auto *stop = find<Button>(QStringLiteral("stop-writing"));
    EXPECT_FALSE(stop->isVisible());
    runAnswering(QString(), QString());
    EXPECT_TRUE(stop->isVisible());
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    engines.last(QStringLiteral("alpha"))->finish(QStringLiteral("Hello there."));
    settle();
    // One lane is still running, so Stop stays visible.
    EXPECT_TRUE(stop->isVisible());
    engines.last(QStringLiteral("beta"))->finish(QStringLiteral("Hi there."));
    awaitRun();
    settle();
    EXPECT_FALSE(stop->isVisible());
}

TEST_F(ScreenTest, StopEndsTheRequest)
{
    open();
    runAnswering(QString(), QString());
    QTest::mouseClick(find<Button>(QStringLiteral("stop-writing")), Qt::LeftButton);
    awaitRun();
    // Stop cancels every lane, and each records the error "cancelled".
    for (const LanePtr &l : session->lanes)
        EXPECT_EQ(l->generation.error.value_or(QString()), QStringLiteral("cancelled"));
}

// ---- Header and run bar ----

TEST_F(ScreenTest, HeaderAndRunBarTexts)
{
    open();
    // The tooltips show Ctrl, which is the shortcut text off macOS.
    EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("pin-window"))->toolTip()),
              QStringLiteral("Always on Top  Ctrl+P"));
    EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("open-settings"))->toolTip()),
              QStringLiteral("Settings  Ctrl+,"));
    EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("quit-app"))->toolTip()), QStringLiteral("Quit  Ctrl+Q"));
    for (const char *name : {"pin-window", "open-settings", "quit-app"})
        EXPECT_EQ(find<IconButton>(QString::fromLatin1(name))->size(), QSize(24, 24)) << name;
    EXPECT_EQ(find<PlainLabel>(QStringLiteral("app-name"))->text(), QStringLiteral("Inkfold"));
    EXPECT_EQ(find<Button>(QStringLiteral("run-writing"))->text(), QStringLiteral("Run  Ctrl+R"));
    auto *frame = find<FieldFrame>(QStringLiteral("input-frame"));
    EXPECT_EQ(frame->label(), QString());
    EXPECT_EQ(frame->hint(), QStringLiteral("Enter text to translate or rewrite"));
    EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("previous-input"))->toolTip()),
              QStringLiteral("Previous input"));
    EXPECT_EQ(toolTipText(find<IconButton>(QStringLiteral("next-input"))->toolTip()), QStringLiteral("Next input"));

    // The compose task changes the run button's text and gives the input frame a label and a
    // longer hint.
    session->setTask(WritingTask::compose);
    EXPECT_EQ(find<Button>(QStringLiteral("run-writing"))->text(), QStringLiteral("Compose a message  Ctrl+R"));
    EXPECT_EQ(frame->label(), QStringLiteral("Writing request or received message"));
    EXPECT_EQ(frame->hint(), QStringLiteral("Describe what to write. For a received message, add a reply "
                                            "instruction in the intent field."));
    // With a draft present, the run button offers to revise it.
    session->draft = CompositionDraft(QStringLiteral("Hi all"), QStringLiteral("greet"), QStringLiteral("a"),
                                      QStringLiteral("r1"), true);
    session->notify();
    EXPECT_EQ(find<Button>(QStringLiteral("run-writing"))->text(), QStringLiteral("Revise message  Ctrl+R"));

    // The status label shows only while the status is non-empty.
    session->status = QStringLiteral("Could not save: disk full");
    session->notify();
    auto *status = find<PlainLabel>(QStringLiteral("writing-status"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("Could not save: disk full"));
    session->status.clear();
    session->notify();
    EXPECT_FALSE(status->isVisible());
}

TEST_F(ScreenTest, HistoryArrows)
{
    open();
    auto *previous = find<IconButton>(QStringLiteral("previous-input"));
    auto *next = find<IconButton>(QStringLiteral("next-input"));
    const struct
    {
        QStringList history;
        int index;
        bool previous;
        bool next;
    } rows[] = {
        {{}, -1, false, false},
        {{"one"}, 0, false, false},
        {{"one", "two", "three"}, 2, true, false},
        {{"one", "two", "three"}, 1, true, true},
        {{"one", "two", "three"}, 0, false, true},
    };
    for (const auto &row : rows) {
        session->history = row.history;
        session->historyIndex = row.index;
        session->notify();
        EXPECT_EQ(previous->isEnabled(), row.previous) << row.history.size() << " entries at " << row.index;
        EXPECT_EQ(next->isEnabled(), row.next) << row.history.size() << " entries at " << row.index;
    }
    session->historyIndex = 1;
    session->notify();
    // Moving from index 1 to 0 loads "one" into the input, and next goes back to "two".
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(session->historyIndex, 0);
    EXPECT_EQ(screen->input()->text(), QStringLiteral("one"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(session->historyIndex, 1);
    EXPECT_EQ(screen->input()->text(), QStringLiteral("two"));
}

// ---- Height report ----

TEST_F(ScreenTest, ContentTallerBy83Point2AsksOnceFor84)
{
    // At text scale 2 the two-line input is 105.2 high: the extent has a fraction.
    metrics::setTextScale(2);
    // Builds the screen directly in the window, without an overlay, servers or settings factory.
    // The screen's size then depends only on the window.
    auto build = [&](QSize size) {
        window.reset();
        window = std::make_unique<KeyRecorder>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        screen = new WritingScreen(*session, nullptr, [] {}, updateCheck);
        // The scrollbar is always present, so the viewport has the same width in both builds and
        // the same heights apply.
        screen->workspaceView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // the same width in both
        column->addWidget(screen);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    };
    make();
    // At 2400 high everything fits, so no growth is reported.
    build({900, 2400});
    EXPECT_TRUE(screen->heightReported());
    EXPECT_TRUE(host.growths.empty()) << "nothing is sent when the content fits";
    WorkspaceView *view = screen->workspaceView();
    const auto heights = view->workspace()->heightsFor(view->widget()->width());
    // These parts keep their height whatever the window, so they are taken out of the calculation.
    const int fixed = int(heights[WritingWorkspace::Controls] + heights[WritingWorkspace::Tools]
                          + heights[WritingWorkspace::Footer]);
    // The window's height minus the viewport is the frame around the viewport. Adding it back
    // gives an exact viewport height.
    const int chrome = window->height() - view->viewport()->height();

    // H = S + 342 (and the input frame's label strip c): the input keeps 40.6·2 + 24 + c =
    // 105.2 + c, the results 320; 83.2 more than H.
    const int label = int(view->workspace()->inputChrome());
    // This leaves 342 beyond the fixed parts and the label. The input's 105.2 and the results' 320
    // come to 425.2, which is 83.2 more.
    build({900, chrome + fixed + 342 + label});
    view = screen->workspaceView();
    ASSERT_EQ(view->viewport()->height(), fixed + 342 + label);
    ASSERT_TRUE(spinUntil([&] { return !host.growths.empty(); }));
    settle();
    // The single report is rounded up from 83.2 to 84.
    EXPECT_EQ(host.growths, std::vector<double>{84.0});
}

TEST_F(ScreenTest, AShortWindowStillShowsTwoLinesOfInput)
{
    // So short that the input keeps its minimum, in both tasks (compose floats a label).
    open({900, 420});
    AnnotatedInput *input = screen->input();
    const int twoLines = int(2 * input->lineHeightPixels());
    for (WritingTask task : {WritingTask::rewrite, WritingTask::compose}) {
        // Compose adds a label over the input, so both tasks are checked.
        session->setTask(task);
        settle();
        ASSERT_LT(screen->workspaceView()->viewport()->height(), screen->workspaceView()->widget()->height())
            << "the workspace is taller than the window";
        EXPECT_GE(input->viewport()->height(), twoLines) << (task == WritingTask::compose ? "compose" : "rewrite");
    }
}

TEST_F(ScreenTest, AReleaseArrivingLaterAsksOnceMore)
{
    // The release check stays pending while the screen opens.
    Completion<std::optional<ReleaseUpdate>> check;
    updateCheck = check;
    open({900, 500});
    // A window 500 high is shorter than the content, so one growth is reported on opening.
    ASSERT_TRUE(spinUntil([&] { return host.growths.size() == 1; })) << "the content is taller than the window";
    const double first = host.growths.front();
    // A release found later adds a banner, so a second and larger growth is reported.
    check.complete(ReleaseUpdate{QStringLiteral("9.9.9.9"), QUrl(QStringLiteral("https://example.com/d"))});
    ASSERT_TRUE(spinUntil([&] { return host.growths.size() == 2; }));
    EXPECT_GT(host.growths.back(), first) << "the banner made the content taller";
    settle();
    // After settling there are still two reports, so the banner asks only once more.
    EXPECT_EQ(host.growths.size(), 2u);
}

// ---- The application root ----

TEST_F(ScreenTest, TheRootsHomePageIsTheWritingScreen)
{
    make();
    SystemAppearance desktopLook(Brightness::Light);
    int opened = 0;
    // The root gets a zero delay, a light appearance, and a settings factory that counts the
    // dialogs it opens.
    InkfoldAppOptions rootOptions{0ms, &desktopLook, [&](Session &, Servers *) {
                                      ++opened;
                                      return new OverlayDialog;
                                  }};
    {
        InkfoldApp root(*session, nullptr, [] {}, updateCheck, rootOptions);
        WritingScreen *home = root.writingScreen();
        ASSERT_NE(home, nullptr);
        EXPECT_TRUE(root.homePage()->isAncestorOf(home));
        EXPECT_EQ(OverlayHost::of(home), root.overlay());
        root.resize(900, 700);
        root.show();
        home->input()->setFocus();
        QTest::keyClicks(home->input(), QStringLiteral("kept"));
        // Changing the UI language retitles the window and the app name in place. The screen
        // pointer and the typed text stay the same.
        session->setUiLanguage(QStringLiteral("ko"));
        EXPECT_EQ(root.windowTitle(), QStringLiteral("잉크폴드"));
        EXPECT_EQ(root.writingScreen(), home);
        EXPECT_EQ(home->input()->text(), QStringLiteral("kept"));
        EXPECT_EQ(root.findChild<PlainLabel *>(QStringLiteral("app-name"))->text(), QStringLiteral("잉크폴드"));
        // The screen's settings action opens the factory's dialog in the root's overlay.
        launch(QStringLiteral("test"), home->settings());
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(root.overlay()->layerCount(), 1);
    }
    // Sets the locale back to English and the theme back to light once the root is gone, so later
    // tests start from those.
    QWidget scratch;
    applyRootLocale(&scratch, QStringLiteral("en"));
    applyTheme(themeFor(Brightness::Light));
}

// ---- Where the writing-tools panel plugs in ----

TEST_F(ScreenTest, TheToolsPanelPlacesItsToolbarAndStackedPanelAndTakesTheWorkspace)
{
    open();
    auto *runBar = find(QStringLiteral("run-bar"));
    auto *run = find<Button>(QStringLiteral("run-writing"));
    auto *toolbar = new QLabel(QStringLiteral("toolbar"));
    auto *stacked = new QLabel(QStringLiteral("notes"));
    // The toolbar goes into the run bar and the stacked panel goes under it.
    screen->buildWorkspace(toolbar, stacked);
    settle();
    EXPECT_TRUE(runBar->isAncestorOf(toolbar));
    EXPECT_TRUE(toolbar->isVisible());
    // The toolbar ends at or before the run button's left edge.
    EXPECT_LE(toolbar->x() + toolbar->width(), run->x()) << "the toolbar stands before the run button";
    EXPECT_TRUE(stacked->isVisible());
    EXPECT_GE(stacked->y(), runBar->geometry().bottom()) << "the stacked panel stands under the run bar";
    const QPointer<QLabel> keptToolbar = toolbar;
    // Rebuilding without the stacked panel hides it. The QPointer below shows that the toolbar
    // given again survives the rebuild.
    screen->buildWorkspace(toolbar, nullptr);
    settle();
    EXPECT_FALSE(stacked->isVisible()) << "a panel no longer given is hidden, not destroyed";
    EXPECT_TRUE(toolbar->isVisible());

    // The panel takes the workspace view into its own layout between header and bottom.
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("tools-panel"));
    auto *row = new QHBoxLayout(panel);
    // The panel's layout takes the workspace view away from the screen's own layout.
    row->addWidget(screen->workspaceView(), 1);
    row->addWidget(new QLabel(QStringLiteral("side column")));
    // Installed after the layout took the view, so the panel arrives already holding the
    // workspace.
    screen->installToolsPanel(panel);
    settle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isAncestorOf(screen->workspaceView()));
    EXPECT_GT(screen->workspaceView()->height(), 300);
    screen->input()->setFocus();
    QTest::keyClicks(screen->input(), QStringLiteral("still bound"));
    // Typing into the input still reaches the session after the view has moved into the panel.
    EXPECT_EQ(session->input, QStringLiteral("still bound"));
    EXPECT_FALSE(keptToolbar.isNull());
}
