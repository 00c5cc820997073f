/*
 * Checks the writing screen's controls through a ScreenTest fixture that owns a session and the
 * screen built from it: the output-language chips and their add menu, the tone scale, the target
 * picker, the task menu and the evaluation record. Each test sets session fields or acts on a
 * widget, then reads the other side. Widget actions must change the session, and session changes
 * must refresh the widgets, keeping the same widget objects where the test holds pointers. Menus
 * are inspected through their actions, by stored value or by object name, using the two local
 * helpers.
 */
#include "app/l10n/Localizations.h"
#include "app/ui/EvaluationRecord.h"
#include "app/ui/Metrics.h"
#include "app/ui/WritingControls.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/PlainText.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WritingScreenFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Lists each action's data as a string in menu order, which is the value that menu button reports
// when the action is chosen.
QStringList actionValues(const MenuButton *menu)
{
    QStringList values;
    for (QAction *action : menu->itemMenu()->actions())
        values << action->data().toString();
    return values;
}

// Finds an action by object name and returns nullptr when none matches. Callers that dereference
// the result rely on the screen having named the action.
QAction *actionNamed(const MenuButton *menu, const QString &name)
{
    for (QAction *action : menu->itemMenu()->actions())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

} // namespace

// ---- Output-language chips ----

TEST_F(ScreenTest, ChipsFollowTheListKeepTheirWidgetsAndReachTenShortcuts)
{
    make();
    // The list is set after make() and before open(), so the screen opens with ten chips and the
    // tenth gets a two-digit shortcut.
    session->outputLanguages = {"en", "ko", "ja", "zh", "zh-TW", "es", "fr", "de", "pt", "it"};
    open();
    WritingControls *controls = screen->controls();
    FilterChip *tenth = controls->chip(QStringLiteral("it"));
    ASSERT_NE(tenth, nullptr);
    EXPECT_EQ(tenth->shortcutText(), QStringLiteral("Ctrl+10"));
    EXPECT_EQ(controls->chip(QStringLiteral("en"))->shortcutText(), QStringLiteral("Ctrl+1"));
    EXPECT_EQ(controls->chip(QStringLiteral("ko"))->text(), outputLanguageFor(QStringLiteral("ko")).nativeName);
    EXPECT_TRUE(controls->chip(QStringLiteral("en"))->isChecked());
    EXPECT_FALSE(controls->chip(QStringLiteral("ko"))->isChecked());
    // The add menu offers every catalogue language that has no chip yet, here all but the ten.
    EXPECT_EQ(controls->addLanguageMenu()->itemMenu()->actions().size(), int(outputLanguages().size()) - 10);

    FilterChip *korean = controls->chip(QStringLiteral("ko"));
    QTest::mouseClick(korean, Qt::LeftButton);
    EXPECT_EQ(session->outputLanguage.code, QStringLiteral("ko"));
    EXPECT_TRUE(korean->isChecked());
    EXPECT_FALSE(controls->chip(QStringLiteral("en"))->isChecked());
    // Selecting a language refreshes the chips but must reuse the chip objects, so the held
    // pointer still points at the Korean chip.
    EXPECT_EQ(controls->chip(QStringLiteral("ko")), korean) << "the same chip after the refresh";

    // A right press alone is enough to run the secondary action, which removes the language,
    // except for English, whose secondary action is off.
    QTest::mousePress(controls->chip(QStringLiteral("en")), Qt::RightButton);
    EXPECT_TRUE(session->outputLanguages.contains(QStringLiteral("en"))) << "English has no secondary action";
    QTest::mousePress(controls->chip(QStringLiteral("ja")), Qt::RightButton);
    EXPECT_FALSE(session->outputLanguages.contains(QStringLiteral("ja")));
    EXPECT_EQ(controls->chip(QStringLiteral("ja")), nullptr);
    // Removing the third language moves each later chip up one place, so zh goes from Ctrl+4 to
    // Ctrl+3 and the tenth chip becomes Ctrl+9 while staying the same object.
    EXPECT_EQ(controls->chip(QStringLiteral("zh"))->shortcutText(), QStringLiteral("Ctrl+3")) << "places move up";
    EXPECT_EQ(tenth->shortcutText(), QStringLiteral("Ctrl+9"));
    EXPECT_EQ(controls->chip(QStringLiteral("it")), tenth);
}

TEST_F(ScreenTest, TheAddMenuOffersTheOtherLanguagesInCatalogueOrder)
{
    open();
    MenuButton *add = screen->controls()->addLanguageMenu();
    EXPECT_EQ(toolTipText(add->toolTip()), QStringLiteral("Add output language"));
    QStringList expected;
    // The default chips here are English and Korean, so the menu should hold every other catalogue
    // language in catalogue order.
    for (const OutputLanguage &language : outputLanguages())
        if (language.code != QLatin1String("en") && language.code != QLatin1String("ko"))
            expected << language.code;
    EXPECT_EQ(actionValues(add), expected);
    EXPECT_EQ(add->itemMenu()->actions().front()->text(), outputLanguageFor(expected.front()).nativeName);

    // Triggering the second item appends that language, selects it and removes it from the menu.
    // Its new chip is third, after en and ko, so it gets Ctrl+3.
    add->itemMenu()->actions().at(1)->trigger();
    EXPECT_EQ(session->outputLanguages.back(), expected.at(1));
    EXPECT_EQ(session->outputLanguage.code, expected.at(1));
    expected.removeAt(1);
    EXPECT_EQ(actionValues(add), expected);
    ASSERT_NE(screen->controls()->chip(session->outputLanguage.code), nullptr);
    EXPECT_EQ(screen->controls()->chip(session->outputLanguage.code)->shortcutText(), QStringLiteral("Ctrl+3"));
}

// ---- Tone scale ----

TEST_F(ScreenTest, ToneScaleLevelsTooltipAndAccessibleValue)
{
    open();
    ToneScale *scale = screen->controls()->toneScale();
    EXPECT_EQ(scale->objectName(), QStringLiteral("tone-scale"));
    EXPECT_EQ(scale->width(), 220);
    const struct
    {
        const char *language;
        int tone;
        int levels;
        int shown;
        const char *description;
    } rows[] = {
        {"en", 1, 3, 1, "Relaxed, professional language for colleagues"},
        {"en", 3, 3, 3, "Formal language for official documents"},
        {"en", 7, 3, 3, "Formal language for official documents"},
        {"ko", 1, 4, 1, "Informal Korean without honorific endings (banmal)"},
        {"ko", 4, 4, 4, "Formal language for official documents"},
        {"ja", 0, 3, 1, "Relaxed, professional language for colleagues"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.language) + " tone " + std::to_string(row.tone));
        session->outputLanguage = outputLanguageFor(QString::fromLatin1(row.language));
        session->tone = row.tone;
        session->notify();
        EXPECT_EQ(scale->levelCount(), row.levels);
        EXPECT_EQ(scale->level(), row.shown);
        EXPECT_EQ(scale->slider()->maximum(), row.levels);
        EXPECT_EQ(scale->slider()->value(), row.shown);
        const QString description = QString::fromUtf8(row.description);
        // The tooltip is the level's description plus a line with the key range, ending at the
        // level count, for example Super+Alt+1-3.
        EXPECT_EQ(toolTipText(scale->slider()->toolTip()),
                  description + QStringLiteral("\nSuper+Alt+1-") + QString::number(row.levels));
        // The slider, which takes the focus, is what accessibility reads.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(scale->slider());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Slider);
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Tone"));
        // The accessible value is the shown level, a colon and the description, so a screen reader
        // announces both.
        EXPECT_EQ(face->text(QAccessible::Value), QString::number(row.shown) + QStringLiteral(": ") + description);
        EXPECT_EQ(face->text(QAccessible::Description), toolTipText(scale->slider()->toolTip()));
        ASSERT_NE(face->valueInterface(), nullptr);
        EXPECT_EQ(face->valueInterface()->currentValue().toInt(), row.shown);
        EXPECT_EQ(face->valueInterface()->maximumValue().toInt(), row.levels);
        QAccessibleInterface *column = QAccessible::queryAccessibleInterface(scale);
        EXPECT_EQ(column->text(QAccessible::Name), QStringLiteral("Tone"));
        // The surrounding column shares the name but must not report a slider role, or a screen
        // reader would find two sliders.
        EXPECT_NE(column->role(), QAccessible::Slider) << "the column takes no focus: it is no second slider";
    }
    // The clamped display never writes back: the last row set tone 0 and showed 1, and the session
    // keeps 0.
    EXPECT_EQ(session->tone, 0) << "showing a level changes nothing";

    // In Korean the value reads the Korean description; a screen reader's new value moves
    // the tone as the keys do.
    session->setUiLanguage(QStringLiteral("ko"));
    session->setLanguage(QStringLiteral("en"));
    QAccessibleInterface *slider = QAccessible::queryAccessibleInterface(scale->slider());
    // Tone is still 0, shown as level 1, so the value reads the Korean casual description.
    EXPECT_EQ(slider->text(QAccessible::Value),
              QStringLiteral("1: ") + localizationsFor(QStringLiteral("ko"))->toneCasualDescription());
    EXPECT_EQ(slider->text(QAccessible::Name), localizationsFor(QStringLiteral("ko"))->tone());
    // A value set through accessibility writes the session tone, just as keys and clicks do.
    slider->valueInterface()->setCurrentValue(2);
    EXPECT_EQ(session->tone, 2);
    EXPECT_EQ(slider->text(QAccessible::Value),
              QStringLiteral("2: ") + localizationsFor(QStringLiteral("ko"))->tonePoliteDescription());
    session->setUiLanguage(QStringLiteral("en"));
    session->setTone(1);

    session->setLanguage(QStringLiteral("en"));
    scale->slider()->setFocus();
    QTest::keyClick(scale->slider(), Qt::Key_Right);
    EXPECT_EQ(session->tone, 2) << "moving the slider sets the tone";
    // A click near the right end of the slider jumps to the top level instead of stepping by one.
    QTest::mouseClick(scale->slider(), Qt::LeftButton, {}, QPoint(scale->slider()->width() - 2, 10));
    EXPECT_EQ(session->tone, 3);
}

// ---- Target picker and task menu ----

TEST_F(ScreenTest, TargetPickerFaceTooltipAndMenu)
{
    open();
    MenuButton *picker = screen->controls()->targetPicker();
    EXPECT_EQ(toolTipText(picker->toolTip()), QStringLiteral("Writing context"));
    EXPECT_EQ(actionValues(picker),
              QStringList({"plain", "slack", "dm", "email", "pr_comment", "speaking"}));
    QMenu *menu = picker->itemMenu();
    // The popup keeps a width between 280 and 320.
    EXPECT_EQ(menu->minimumWidth(), 280);
    EXPECT_EQ(menu->maximumWidth(), 320);
    EXPECT_TRUE(actionNamed(picker, QStringLiteral("target-plain"))->isChecked());
    const struct
    {
        Target target;
        const char *shortcut;
    } shortcuts[] = {{Target::plain, "Ctrl+Alt+1"}, {Target::slack, "Ctrl+Alt+2"}, {Target::dm, "Ctrl+Alt+3"},
                     {Target::email, "Ctrl+Alt+4"}, {Target::prComment, "Ctrl+Alt+5"}, {Target::speaking, "Ctrl+Alt+6"}};
    // Target shortcuts number the targets 1 to 6 in menu order under Ctrl+Alt.
    for (const auto &row : shortcuts)
        EXPECT_EQ(targetShortcut(row.target), QString::fromUtf8(row.shortcut));

    actionNamed(picker, QStringLiteral("target-speaking"))->trigger();
    EXPECT_EQ(session->target, Target::speaking);
    // The tooltip names the target for speaking but falls back to the generic "Writing context"
    // for plain and, as below, for PR comments.
    EXPECT_EQ(toolTipText(picker->toolTip()), QStringLiteral("Text to read aloud in meetings and presentations"));
    // The menu's checks follow the session, so exactly one target item is checked.
    EXPECT_TRUE(actionNamed(picker, QStringLiteral("target-speaking"))->isChecked());
    EXPECT_FALSE(actionNamed(picker, QStringLiteral("target-plain"))->isChecked());
    actionNamed(picker, QStringLiteral("target-pr_comment"))->trigger();
    EXPECT_EQ(session->target, Target::prComment);
    EXPECT_EQ(toolTipText(picker->toolTip()), QStringLiteral("Writing context"));

    session->setUiLanguage(QStringLiteral("ko"));
    // Changing the interface language relabels the same actions in place, so lookups by object
    // name still find them.
    EXPECT_EQ(actionNamed(picker, QStringLiteral("target-plain"))->text(), QStringLiteral("일반"));
}

TEST_F(ScreenTest, TaskMenuTextsChecksAndLock)
{
    open();
    MenuButton *task = screen->controls()->taskMenu();
    EXPECT_EQ(task->objectName(), QStringLiteral("writing-task"));
    // The tooltip names the current task, so it changes when the task does.
    EXPECT_EQ(toolTipText(task->toolTip()), QStringLiteral("Rewrite my text"));
    QAction *rewrite = actionNamed(task, QStringLiteral("writing-task-rewrite"));
    QAction *composeItem = actionNamed(task, QStringLiteral("writing-task-compose"));
    ASSERT_TRUE(rewrite && composeItem);
    EXPECT_EQ(rewrite->text(), QStringLiteral("Rewrite my text"));
    EXPECT_EQ(composeItem->text(), QStringLiteral("Compose a message"));
    EXPECT_TRUE(rewrite->isChecked());
    EXPECT_FALSE(composeItem->isChecked());

    composeItem->trigger();
    EXPECT_EQ(session->task, WritingTask::compose);
    EXPECT_EQ(toolTipText(task->toolTip()), QStringLiteral("Compose a message"));
    EXPECT_TRUE(composeItem->isChecked());
    EXPECT_FALSE(rewrite->isChecked());

    screen->input()->setFocus();
    sendPreedit(screen->input(), QStringLiteral("ㄱ"));
    // While the input holds an uncommitted composition, the task menu is disabled.
    EXPECT_FALSE(task->isEnabled());
    // Triggering the action directly still reaches the session, which refuses the switch. The menu
    // then re-checks the task the session kept.
    rewrite->trigger();
    EXPECT_EQ(session->task, WritingTask::compose) << "the session refuses a switch while composing";
    EXPECT_TRUE(composeItem->isChecked()) << "the menu shows what the session holds";
    // Committing the composition ends it and enables the menu again.
    sendCommit(screen->input(), QStringLiteral("가"));
    EXPECT_TRUE(task->isEnabled());
}

// ---- Evaluation record ----

TEST_F(ScreenTest, RecordStandsSideBySideFrom640TimesTheTextScale)
{
    make();
    const struct
    {
        double scale;
        int width;
        bool sideBySide;
    } rows[] = {{1.0, 639, false}, {1.0, 640, true}, {1.0, 800, true},
                {1.25, 640, false}, {1.25, 799, false}, {1.25, 800, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.scale) + " at " + std::to_string(row.width));
        metrics::setTextScale(row.scale);
        auto *note = new ComposingTextEdit;
        EvaluationRecord record(*session, note);
        // Padding is added to the record's width so the inner box gets exactly row.width, which
        // the assertion below checks.
        record.resize(row.width + 2 * EvaluationRecord::kPadding, 300);
        record.show();
        QApplication::processEvents();
        ASSERT_EQ(record.box()->width() - 2 * EvaluationRecord::kPadding, row.width);
        EXPECT_EQ(record.sideBySide(), row.sideBySide);
        QWidget *actions = record.actions();
        QWidget *noteFrame = record.noteFrame();
        if (row.sideBySide) {
            // Side by side, the actions take their share of the width rounded to the nearest
            // pixel, the note frame takes the rest minus the gap, and both start at the same y.
            const int actionsWidth = int(std::lround(row.width * EvaluationRecord::kActionsShare));
            EXPECT_EQ(actions->width(), actionsWidth);
            EXPECT_EQ(noteFrame->width(), row.width - actionsWidth - EvaluationRecord::kGap);
            EXPECT_EQ(actions->y(), noteFrame->y());
        } else {
            EXPECT_EQ(actions->width(), row.width);
            EXPECT_EQ(noteFrame->width(), row.width);
            // Stacked, both are full width and the actions start at least one gap below the note
            // frame.
            EXPECT_GE(actions->y(), noteFrame->geometry().bottom() + EvaluationRecord::kGap);
        }
    }
}

TEST_F(ScreenTest, TheNoteHoldsTwoToFourLinesAndGoesToTheSessionWithoutARevisionStep)
{
    open();
    ComposingTextEdit *note = screen->note();
    EXPECT_EQ(note->objectName(), QStringLiteral("evaluation-note"));
    EXPECT_EQ(screen->record()->noteFrame()->label(), QStringLiteral("Evaluation note Ctrl+Shift+N"));
    // The layouts above the note catch up with its lines over several turns.
    const auto laidOut = [&] {
        settle();
        return spinUntil([&] { return note->height() == note->sizeHint().height(); });
    };
    ASSERT_TRUE(laidOut());
    const int empty = note->height();
    note->setFocus();
    const quint64 revision = session->revision;
    QTest::keyClicks(note, QStringLiteral("line one"));
    EXPECT_EQ(session->evaluationNote, QStringLiteral("line one"));
    // Typing in the note updates the session text but leaves the revision unchanged.
    EXPECT_EQ(session->revision, revision);
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(note, Qt::Key_Return);
        QTest::keyClicks(note, QStringLiteral("more"));
    }
    ASSERT_TRUE(laidOut());
    EXPECT_EQ(session->evaluationNote, QStringLiteral("line one\nmore\nmore")) << "Return breaks the line";
    const int three = note->height();
    EXPECT_GT(three, empty);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(note, Qt::Key_Return);
        QTest::keyClicks(note, QStringLiteral("more"));
    }
    ASSERT_TRUE(laidOut());
    const int many = note->height();
    EXPECT_GT(many, three);
    // The empty note is two lines high, three lines add one line, and nine lines stop at four. The
    // two increases are each one line high, so they must be equal.
    EXPECT_EQ(many - three, three - empty) << "two, three, then at most four lines";
    QTest::keyClick(note, Qt::Key_Return);
    ASSERT_TRUE(laidOut());
    // A further line leaves the height at four lines, so the extra text scrolls.
    EXPECT_EQ(note->height(), many) << "beyond four lines the note scrolls";
}

TEST_F(ScreenTest, DontLogChip)
{
    open();
    FilterChip *chip = screen->record()->dontLog();
    EXPECT_EQ(chip->objectName(), QStringLiteral("dont-log"));
    EXPECT_EQ(chip->text(), QStringLiteral("Don't log"));
    EXPECT_EQ(chip->shortcutText(), QStringLiteral("Ctrl+Shift+X"));
    EXPECT_EQ(toolTipText(chip->toolTip()), QStringLiteral("Do not save this request to the usage log"));
    EXPECT_EQ(chip->parentWidget()->objectName(), QStringLiteral("evaluation-actions"));
    EXPECT_NE(find(QStringLiteral("evaluation-record")), nullptr);
    EXPECT_NE(find(QStringLiteral("writing-footer")), nullptr);
    const quint64 revision = session->revision;
    // Each click toggles private mode in the session and bumps the revision by exactly one. The
    // chip's checked state follows the session.
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_TRUE(session->privateMode);
    EXPECT_TRUE(chip->isChecked());
    EXPECT_EQ(session->revision, revision + 1);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_FALSE(session->privateMode);
    EXPECT_FALSE(chip->isChecked());
}
