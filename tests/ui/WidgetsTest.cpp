/*
 * Checks the reusable widgets one by one through their public behaviour: sizes, signals,
 * accessibility texts, tooltips and layout geometry. Each test builds its widgets on the stack or
 * parents them to a local host, drives them with QTest input or direct calls, and compares the
 * results with values derived from font metrics or fixed layout numbers. Several tests need
 * pending events processed before they measure, through drainEvents, spinUntil or the theme calls.
 * The tests share process-wide state: the active theme, the frozen-motion switch and the text
 * scale. The Spinner test turns the frozen-motion switch back off before it ends.
 */
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/Motion.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/SegmentedOption.h"
#include "app/ui/widgets/ShortcutLabel.h"
#include "app/ui/widgets/Spinner.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "tests/testkit/EventLoop.h"
#include "tests/ui/UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;

TEST(FilterChip, SecondaryClickIsItsOwnSignalAndSelectionStaysWithTheOwner)
{
    FilterChip chip(QStringLiteral("English"));
    chip.setShortcutText(QStringLiteral("⌘1"));
    chip.show();
    QSignalSpy clicks(&chip, &QAbstractButton::clicked);
    QSignalSpy secondary(&chip, &FilterChip::secondaryClicked);
    // A right click must raise only secondaryClicked and never clicked, so the owner can give it a
    // separate action.
    QTest::mouseClick(&chip, Qt::RightButton);
    EXPECT_EQ(secondary.count(), 1);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // The chip leaves checking to its owner: a left click reports the press but does not toggle
    // the check. The click after setChecked(true) likewise leaves the chip checked.
    EXPECT_FALSE(chip.isChecked()) << "a click does not select by itself";
    chip.setChecked(true);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_TRUE(chip.isChecked());

    // With the secondary action off, a right click is dropped, so the count stays at the one
    // earlier emission.
    chip.setSecondaryEnabled(false); // the "en" chip has no secondary action
    QTest::mouseClick(&chip, Qt::RightButton);
    EXPECT_EQ(secondary.count(), 1);
}

TEST(FilterChip, ShortcutMakesTheChipWiderInItsOwnSize)
{
    FilterChip plain(QStringLiteral("English"));
    FilterChip withShortcut(QStringLiteral("English"));
    withShortcut.setShortcutText(QStringLiteral("⌘1"));
    // The width grows by exactly the gap plus the shortcut's advance at the 9-point metrics font.
    // Any other padding that the shortcut added would break this equality.
    const int expected = ShortcutText::kGap + QFontMetrics(metrics::font(9)).horizontalAdvance(QStringLiteral("⌘1"));
    EXPECT_EQ(withShortcut.sizeHint().width() - plain.sizeHint().width(), expected);
}

TEST(FlowLayout, WrapsIntoRunsWithSpacingAndAlignment)
{
    QWidget host;
    // The two numbers are the horizontal and vertical spacing, as the arithmetic below shows. Runs
    // align to the right, and the items within a run align to its bottom.
    auto *flow = new FlowLayout(&host, 6, 4, Qt::AlignRight | Qt::AlignBottom);
    std::vector<QWidget *> items;
    for (int i = 0; i < 4; ++i) {
        auto *w = new QWidget;
        // The second item is taller, so any run that holds it is 40 high while the others are 30.
        w->setFixedSize(100, i == 1 ? 40 : 30);
        flow->addWidget(w);
        items.push_back(w);
    }
    // 4 × 100 + 3 × 6 = 418 in one run.
    EXPECT_EQ(flow->heightForWidth(418), 40);
    // At 417 the first three fit (3 × 100 + 2 × 6 = 312), but adding the fourth needs 418, so a
    // 30-high run follows after the vertical gap of 4.
    EXPECT_EQ(flow->heightForWidth(417), 40 + 4 + 30) << "the fourth wraps";
    // 206 is exactly 100 + 6 + 100, so two items fit per run: runs of 40 and 30.
    EXPECT_EQ(flow->heightForWidth(206), 40 + 4 + 30) << "two per run";
    // One pixel less fits only one item per run, giving four runs: 30 + 4 + 40 + 4 + 30 + 4 + 30 =
    // 146.
    EXPECT_EQ(flow->heightForWidth(205), 30 + 4 + 40 + 4 + 30 + 4 + 30) << "one per run";
    // An item wider than the available width still takes a run of its own rather than vanishing.
    EXPECT_EQ(flow->heightForWidth(99), 30 + 4 + 40 + 4 + 30 + 4 + 30);

    host.resize(330, 200);
    flow->setGeometry(QRect(0, 0, 330, 200));
    // First run: three items 312 wide, aligned right (x from 18), bottoms aligned to 40.
    EXPECT_EQ(items[0]->geometry(), QRect(18, 10, 100, 30));
    EXPECT_EQ(items[1]->geometry(), QRect(124, 0, 100, 40));
    EXPECT_EQ(items[2]->geometry(), QRect(230, 10, 100, 30));
    // The second run starts at 40 + 4 = 44, and its lone item is right-aligned at 330 − 100.
    EXPECT_EQ(items[3]->geometry(), QRect(230, 44, 100, 30));

    items[1]->hide(); // hidden children take no place
    flow->setGeometry(QRect(0, 0, 330, 200));
    // Without the tall item the remaining three (312 wide) fit one run of height 30.
    EXPECT_EQ(flow->heightForWidth(330), 30);
}

TEST(IconButton, HasItsExactSize)
{
    // The second argument is the widget's side, as the square size checks below show.
    IconButton header(Icon::SettingsOutlined, 24, 18);
    EXPECT_EQ(header.size(), QSize(24, 24));
    // The size hint, minimum and maximum all equal the side, so no layout can stretch or shrink
    // the button.
    EXPECT_EQ(header.sizeHint(), QSize(24, 24));
    EXPECT_EQ(header.minimumSize(), QSize(24, 24));
    EXPECT_EQ(header.maximumSize(), QSize(24, 24));
}

// A result card sets its thumbs' icons and colours on every redraw while it streams.
TEST(IconButton, RepaintsOnlyWhenItsIconOrColourChanges)
{
    IconButton thumb(Icon::ThumbUpOutlined, 32, 20);
    thumb.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&thumb));
    // Any paint still pending from showing the window is flushed here, so the counts below cover
    // only the repaints caused by each step.
    ASSERT_TRUE(drainEvents());
    int paints = 0;
    // Counts Paint events on the button without consuming them, since the filter returns false.
    struct Counter : QObject
    {
        int &count;
        explicit Counter(int &count) : count(count) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } counter(paints);
    thumb.installEventFilter(&counter);
    const QColor primary = Theme::active().colors.primary;
    const struct
    {
        const char *what;
        Icon icon;
        std::optional<QColor> color;
        int paints;
    } steps[] = {
        {"the same icon, no colour", Icon::ThumbUpOutlined, std::nullopt, 0},
        {"another icon", Icon::ThumbUpFilled, std::nullopt, 1},
        {"a colour", Icon::ThumbUpFilled, primary, 1},
        {"the same again", Icon::ThumbUpFilled, primary, 0},
        {"back to the theme's colour", Icon::ThumbUpFilled, std::nullopt, 1},
    };
    for (const auto &step : steps) {
        paints = 0;
        thumb.setIcon(step.icon);
        thumb.setIconColor(step.color);
        // Processes the queued repaint before counting, because update() only schedules a paint.
        ASSERT_TRUE(drainEvents());
        EXPECT_EQ(paints, step.paints) << step.what;
        EXPECT_EQ(thumb.icon(), step.icon) << step.what;
    }
}

TEST(SegmentedOption, ChoosingRaisesTheValueEvenWhenSelected)
{
    SegmentedOption options;
    // Each pair is a value and the label shown for it. The emitted chosen signal carries the
    // value.
    options.setOptions({{QStringLiteral("system"), QStringLiteral("System")},
                        {QStringLiteral("light"), QStringLiteral("Light")},
                        {QStringLiteral("dark"), QStringLiteral("Dark")}});
    options.setSelected(QStringLiteral("light"));
    options.resize(400, 100);
    options.show();
    QSignalSpy chosen(&options, &SegmentedOption::chosen);
    QAbstractButton *light = options.button(QStringLiteral("light"));
    QAbstractButton *dark = options.button(QStringLiteral("dark"));
    ASSERT_TRUE(light && dark);
    EXPECT_TRUE(light->isChecked());
    EXPECT_FALSE(dark->isChecked());
    // Clicking dark raises chosen("dark") but leaves the check on light, because only setSelected
    // moves the selection. Clicking the already selected light therefore still emits
    // chosen("light").
    QTest::mouseClick(dark, Qt::LeftButton);
    QTest::mouseClick(light, Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("dark"));
    EXPECT_EQ(chosen[1][0].toString(), QStringLiteral("light"));
    EXPECT_TRUE(light->isChecked()) << "the owner moves the selection";
    EXPECT_FALSE(dark->isChecked());
    // Each segment is at least 76 × 32, and neighbouring segments are 6 apart.
    EXPECT_GE(light->width(), 76);
    EXPECT_GE(light->height(), 32);
    EXPECT_EQ(dark->x() - (light->x() + light->width()), 6);

    // Relabelling keeps the buttons.
    options.setOptions({{QStringLiteral("system"), QStringLiteral("시스템")},
                        {QStringLiteral("light"), QStringLiteral("라이트")},
                        {QStringLiteral("dark"), QStringLiteral("다크")}});
    EXPECT_EQ(options.button(QStringLiteral("light")), light);
    EXPECT_EQ(light->text(), QStringLiteral("라이트"));
    EXPECT_TRUE(light->isChecked());
}

TEST(MenuButton, ChoosingAnItemRaisesItsValue)
{
    MenuButton button;
    // The second number is the square face size, as the 40 × 40 check below shows.
    button.setIconFace(Icon::Add, 40, 24);
    QAction *ko = button.addItem(QStringLiteral("한국어"), QStringLiteral("ko"));
    QAction *speaking = button.addItem(QStringLiteral("Speaking"), QStringLiteral("speaking"), QStringLiteral("⌃6"),
                                       Icon::VoiceOverOutline);
    // The shortcut is appended to the item text after a tab, which menus show as a right-hand
    // column.
    EXPECT_EQ(speaking->text(), QStringLiteral("Speaking\t⌃6"));
    EXPECT_FALSE(speaking->icon().isNull());
    QSignalSpy chosen(&button, &MenuButton::chosen);
    // Triggering the action directly raises chosen with the action's value, with no menu opened.
    ko->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("ko"));
    EXPECT_EQ(button.size(), QSize(40, 40));
    button.clearItems();
    EXPECT_TRUE(button.itemMenu()->actions().isEmpty());
}

TEST(PlainText, DataIsNeverReadAsMarkup)
{
    // The data holds markup tags and an entity, so the label shows it literally only if the text
    // format is plain.
    const QString data = QStringLiteral("<b>bold</b> &amp; <a href='x'>link</a>");
    PlainLabel label(data);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), data);

    const QString tip = QStringLiteral("<i>Always on Top</i>  ⌘P\nsecond line");
    // plainToolTip turns plain text into tooltip markup that displays it literally. toolTipText
    // reverses that, so the round trip must return the original string exactly, including the
    // double space and the newline.
    const QString markup = plainToolTip(tip);
    EXPECT_FALSE(markup.contains(QStringLiteral("<i>")));
    EXPECT_EQ(toolTipText(markup), tip) << "spaces, the line break and the angle brackets survive";
    QWidget widget;
    setPlainToolTip(&widget, tip);
    EXPECT_EQ(toolTipText(widget.toolTip()), tip);
    // Empty input gives an empty tooltip, which Qt does not show.
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

TEST(PlainText, LabelToneFollowsTheTheme)
{
    QWidget parent;
    // The label is owned by parent, which deletes it. The reference only shortens the calls.
    PlainLabel &label = *new PlainLabel(QStringLiteral("muted"), &parent);
    label.setTone(TextTone::Muted);
    parent.show();
    // Switching the theme after show must recolour an existing muted label to the new scheme's
    // onSurfaceVariant, in both directions.
    applyTheme(themeFor(Brightness::Dark));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), ColorScheme::dark().onSurfaceVariant);
    applyTheme(themeFor(Brightness::Light));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), ColorScheme::light().onSurfaceVariant);
}

TEST(ShortcutLabel, TextGapAndSmallerShortcut)
{
    ShortcutLabel label(QStringLiteral("Mark as term"), QStringLiteral("⇧⌘T"));
    const int text = QFontMetrics(metrics::font(14)).horizontalAdvance(QStringLiteral("Mark as term"));
    const int shortcut = QFontMetrics(metrics::font(10)).horizontalAdvance(QStringLiteral("⇧⌘T"));
    // The label's width is the text at 14 points, a 6-pixel gap, and the shortcut at the smaller
    // 10 points.
    EXPECT_EQ(label.sizeHint().width(), text + 6 + shortcut);
}

TEST(Button, ShortcutAndIconWidenTheButton)
{
    Button plain(Button::Variant::Filled, QStringLiteral("Run"));
    Button withShortcut(Button::Variant::Filled, QStringLiteral("Run"));
    withShortcut.setShortcutText(QStringLiteral("⌘R"));
    EXPECT_GT(withShortcut.sizeHint().width(), plain.sizeHint().width());
    // A filled button asks for a height of 32. Its variant is also exposed as a lowercase
    // property, so style sheets can select on it.
    EXPECT_EQ(plain.sizeHint().height(), 32);
    EXPECT_EQ(plain.property("variant").toString(), QStringLiteral("filled"));
    Button text(Button::Variant::Text, QStringLiteral("Later"));
    // The text variant keeps a minimum width of 56 even for a short label.
    EXPECT_GE(text.sizeHint().width(), 56);
}

// A wrapping button narrower than its one line puts its words on lines of their own and the
// shortcut under them, and asks for the height they take; nothing is elided, its name stays
// the whole text.
TEST(Button, ANarrowButtonWrapsItsTextAndAsksForTheHeight)
{
    const QString text = QStringLiteral("Noch einmal bei der Situation beginnen");
    Button button(Button::Variant::Text, text);
    button.setShortcutText(QStringLiteral("Strg+Umschalt+D"));
    // Wrapping turns on height-for-width, so layouts must ask heightForWidth for each width.
    button.setWraps(true);
    ASSERT_TRUE(button.hasHeightForWidth());
    const int natural = button.sizeHint().width();
    // oneLineWidth is the width with the text and the shortcut side by side, which is also the
    // natural size hint.
    EXPECT_EQ(button.oneLineWidth(), natural);
    const QFontMetrics fm(button.font());
    const int line = fm.height();
    const int shortcutLine = QFontMetrics(metrics::font(10)).height();
    const struct
    {
        int width;
        int textLines; // 0: text and shortcut on one line
    } rows[] = {{natural + 40, 0}, {natural, 0}, {natural - 1, 1}, {fm.horizontalAdvance(text) / 2 + 60, 2}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " wide");
        const int height = button.heightForWidth(row.width);
        if (row.textLines == 0)
            EXPECT_EQ(height, button.sizeHint().height());
        else {
            // With the shortcut below, the height covers the text lines, one shortcut line and 8
            // more, but stays under one extra text line, so there are no blank lines.
            EXPECT_GE(height, row.textLines * line + shortcutLine + 8);
            EXPECT_LT(height, (row.textLines + 1) * line + shortcutLine + 8);
        }
        button.resize(row.width, height);
        // A wrapped button elides nothing, so it needs no tooltip to show the full text.
        EXPECT_TRUE(button.toolTip().isEmpty());
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(face, nullptr);
        // Only the start is compared: the accessible name begins with the whole text at every
        // width.
        EXPECT_EQ(face->text(QAccessible::Name).left(text.size()), text);
    }
    // A button that does not wrap keeps its width.
    Button fixed(Button::Variant::Text, text);
    EXPECT_FALSE(fixed.hasHeightForWidth());
    // Without wrapping, the minimum width is the full width, so a layout cannot squeeze the
    // button.
    EXPECT_EQ(fixed.minimumSizeHint().width(), fixed.sizeHint().width());
}

// A row short of width puts its buttons' shortcuts under their texts rather than wrap, and
// back beside them once it is wide again; a row too narrow even folded still wraps.
TEST(FlowLayout, ARowShortOfWidthFoldsItsShortcutsBeforeItWraps)
{
    QWidget row;
    // Horizontal spacing is 8, which also separates the buttons in the folded-width sum below.
    auto *flow = new FlowLayout(&row, 8, 6);
    std::vector<Button *> buttons;
    for (const char *text : {"Als Begriff markieren", "Kontext hinzufügen", "Ausführen"}) {
        auto *button = new Button(Button::Variant::Text, QString::fromUtf8(text));
        button->setShortcutText(QStringLiteral("Strg+Umschalt+T"));
        flow->addWidget(button);
        buttons.push_back(button);
    }
    int folds = 0;
    // The first callback gives the width at which the row fits on one line. The second is told
    // when folding should change, and here moves every button's shortcut below or beside its text.
    flow->setFolding([&row] { return oneLineWidth(&row); },
                     [&row, &folds](bool fold) {
                         ++folds;
                         setShortcutsBelow(&row, fold);
                     });
    const int oneLine = oneLineWidth(&row);
    // folded starts with the two gaps between three buttons, then adds each button's folded width.
    // It is the narrowest width at which the folded row still fits one run.
    int folded = 2 * flow->spacing();
    for (Button *button : buttons) {
        EXPECT_EQ(button->sizeHint().width(), button->oneLineWidth());
        // Putting the shortcut below makes a button narrower than its one-line width but taller
        // than 32. The flag is reset afterwards, so the layout starts unfolded.
        button->setShortcutBelow(true);
        EXPECT_LT(button->sizeHint().width(), button->oneLineWidth());
        EXPECT_GT(button->sizeHint().height(), 32);
        folded += button->sizeHint().width();
        button->setShortcutBelow(false);
    }
    // The test needs a band of widths between folded and oneLine where folding alone avoids
    // wrapping.
    ASSERT_LT(folded, oneLine);
    const auto oneRun = [&] {
        return std::all_of(buttons.begin(), buttons.end(), [&](Button *b) { return b->y() == buttons[0]->y(); });
    };
    const struct
    {
        int width;
        bool folded;
        bool oneRun;
    } rows[] = {{oneLine, false, true}, {oneLine - 1, true, true}, {folded, true, true},
                {oneLine + 100, false, true}, {folded - 1, true, false}};
    for (const auto &step : rows) {
        SCOPED_TRACE(std::to_string(step.width) + " wide");
        flow->setGeometry(QRect(0, 0, step.width, 200));
        EXPECT_EQ(flow->folded(), step.folded);
        for (Button *button : buttons)
            EXPECT_EQ(button->shortcutBelow(), step.folded);
        EXPECT_EQ(oneRun(), step.oneRun);
    }
    // The answer changes three times: unfolded to folded at oneLine − 1, back at oneLine + 100,
    // folded again at folded − 1. Repeats of the same answer must not call the callback.
    EXPECT_EQ(folds, 3) << "folds only when the answer changes";
}

TEST(FieldFrame, LabelFloatsWithContentOrFocusAndHintShowsOnlyThen)
{
    // The frame takes ownership of the editor, so the test does not delete it.
    auto *edit = new ComposingTextEdit;
    FieldFrame frame(edit);
    frame.setLabel(QStringLiteral("Writing request or received message"));
    frame.setHint(QStringLiteral("Describe what to write."));
    frame.resize(400, 120);
    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    frame.show();
    other.show();
    // Making another window active takes the focus from the empty editor, so the label rests
    // inside the field.
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(frame.labelFloats());
    // The hint is kept out of the placeholder while the label rests, so the two texts never
    // overlap.
    EXPECT_TRUE(edit->placeholderText().isEmpty()) << "the resting label stands where the hint would";
    QApplication::setActiveWindow(&frame);
    edit->setFocus();
    EXPECT_TRUE(frame.labelFloats());
    // Focus floats the label and frees the space, so the hint becomes the placeholder.
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Describe what to write."));
    QApplication::setActiveWindow(&other);
    edit->setText(QStringLiteral("x"));
    // Content alone keeps the label floating even after the window loses focus. Clearing it lets
    // the label rest again.
    EXPECT_TRUE(frame.labelFloats());
    edit->setText(QString());
    EXPECT_FALSE(frame.labelFloats());
    sendPreedit(edit, QStringLiteral("ㅎ"));
    // An uncommitted input-method composition holds no text yet but must count as content, or the
    // resting label would cover the composing character.
    EXPECT_TRUE(frame.editorHasContent()) << "a composition counts as content";
    (void)otherEdit;

    frame.setError(QStringLiteral("Check your email address."));
    // The error label is found by its object name, which the frame sets.
    auto *error = frame.findChild<QLabel *>(QStringLiteral("field-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    frame.setError(QString());
    EXPECT_FALSE(error->isVisible());
}

TEST(FieldFrame, HelperGivesWayToTheErrorAndTheCounterCountsCharacters)
{
    auto *line = new QLineEdit;
    FieldFrame frame(line);
    frame.setHelper(QStringLiteral("We only use it to respond."));
    frame.resize(400, 120);
    frame.show();
    // Helper and error share the one label below the field: the error replaces the helper while
    // set, and clearing it brings the helper back.
    auto *below = frame.findChild<QLabel *>(QStringLiteral("field-error"));
    auto *counter = frame.findChild<QLabel *>(QStringLiteral("field-counter"));
    ASSERT_TRUE(below && counter);
    EXPECT_EQ(below->text(), QStringLiteral("We only use it to respond."));
    EXPECT_TRUE(below->isVisible());
    EXPECT_FALSE(counter->isVisible()) << "no counter unless asked";
    frame.setError(QStringLiteral("Check your email address."));
    EXPECT_EQ(below->text(), QStringLiteral("Check your email address."));
    frame.setError(QString());
    EXPECT_EQ(below->text(), QStringLiteral("We only use it to respond."));

    // 254 is the limit shown after the slash. The counter label appears only once a limit is set.
    frame.setCounter(254);
    EXPECT_TRUE(counter->isVisible());
    const struct
    {
        QString text;
        const char *shown;
    } rows[] = {{QString(), "0/254"},
                {QStringLiteral("abc"), "3/254"},
                {QStringLiteral("e\u0301\U0001F468\u200D\U0001F469"), "2/254"}, // accent, ZWJ pair
                {QStringLiteral("한글"), "2/254"}};
    for (const auto &row : rows) {
        line->setText(row.text);
        EXPECT_EQ(counter->text(), QString::fromLatin1(row.shown)) << row.text.toStdString();
        EXPECT_EQ(frame.counterText(), QString::fromLatin1(row.shown));
    }
    EXPECT_GT(counter->x(), below->x()) << "at the right";
}

TEST(Spinner, FrozenMotionStandsStill)
{
    // Freezing motion must stop the spinner, so two renders 60 ms apart match. The switch is reset
    // before the second spinner so it can move.
    motion::setFrozen(true);
    Spinner spinner;
    spinner.show();
    const QImage first = render(&spinner);
    QTest::qWait(60);
    EXPECT_EQ(render(&spinner), first);
    motion::setFrozen(false);

    Spinner moving;
    moving.show();
    const QImage start = render(&moving);
    // spinUntil keeps processing events until a render differs from the first one.
    EXPECT_TRUE(spinUntil([&] { return render(&moving) != start; })) << "unfrozen, it turns";
}

TEST(FieldFrame, TheEditorIsNamedByTheLabelOrTheHintAndDescribedByTheRest)
{
    const struct
    {
        const char *label;
        const char *hint;
        const char *helper;
        const char *error;
        const char *name;
        const char *description;
    } rows[] = {
        {"", "Enter text", "", "", "Enter text", ""},
        {"Request", "Describe it", "", "", "Request", "Describe it"},
        {"Email", "", "For a reply", "", "Email", "For a reply"},
        {"Email", "", "For a reply", "Not an address", "Email", "Not an address"},
        {"Request", "Describe it", "", "Too long", "Request", "Describe it\nToo long"},
        {"", "", "", "", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.label) + "|" + row.hint + "|" + row.helper + "|" + row.error);
        auto *editor = new ComposingTextEdit;
        FieldFrame frame(editor);
        frame.setLabel(QString::fromUtf8(row.label));
        frame.setHint(QString::fromUtf8(row.hint));
        frame.setHelper(QString::fromUtf8(row.helper));
        frame.setError(QString::fromUtf8(row.error));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(editor);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(row.name));
        EXPECT_EQ(face->text(QAccessible::Description), QString::fromUtf8(row.description));
    }

    // A title outside the frame and a hint cut to fit: the owner says what is read.
    auto *line = new QLineEdit;
    FieldFrame frame(line);
    frame.setHint(QStringLiteral("Keep my tone, impr…"));
    // Explicit accessible texts override the derived ones, so an elided hint is not what gets
    // read. An error is still appended to the given description.
    frame.setAccessibleTexts(QStringLiteral("Editing request"), QStringLiteral("Keep my tone, improve flow"));
    EXPECT_EQ(line->accessibleName(), QStringLiteral("Editing request"));
    EXPECT_EQ(line->accessibleDescription(), QStringLiteral("Keep my tone, improve flow"));
    frame.setError(QStringLiteral("Too long"));
    EXPECT_EQ(line->accessibleDescription(), QStringLiteral("Keep my tone, improve flow\nToo long"));
}

TEST(IconButton, ItsNameIsItsTooltipsTextAndFollowsIt)
{
    IconButton button(Icon::Delete, 28, 18);
    // Without a tooltip the button has no accessible name of its own.
    EXPECT_TRUE(button.accessibleName().isEmpty());
    setPlainToolTip(&button, QStringLiteral("Delete <b>R&D</b>"));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&button);
    // The name is the tooltip's plain text, literal angle brackets and ampersand included, not the
    // markup that setPlainToolTip stored.
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Delete <b>R&D</b>")) << "the text, not its markup";
    EXPECT_EQ(face->text(QAccessible::Description), QString()) << "neither the name again nor the tooltip's markup";
    EXPECT_EQ(face->role(), QAccessible::PushButton);
    EXPECT_TRUE(button.toolTip().startsWith(QLatin1String("<p"))) << "the tooltip itself keeps its plain markup";
    // Replacing the tooltip renames the button through the same interface object.
    setPlainToolTip(&button, QStringLiteral("삭제"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("삭제"));

    // With keys: the tooltip shows them after the text; accessibility reads them apart, as
    // the description and as the shortcut of the button and of its press action.
    setPlainToolTip(&button, QStringLiteral("Settings"), QStringLiteral("Ctrl+,"));
    // The tooltip shows the keys after the text, separated by two spaces. Accessibility reports
    // the keys separately as the description, the accelerator and the press action's key binding.
    EXPECT_EQ(toolTipText(button.toolTip()), QStringLiteral("Settings  Ctrl+,"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Settings"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(face->text(QAccessible::Accelerator), QStringLiteral("Ctrl+,"));
    QAccessibleActionInterface *actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{"Ctrl+,"});
    int presses = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++presses; });
    // The accessibility press action clicks the button, as a key or mouse press would.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);
    setPlainToolTip(&button, QStringLiteral("Einstellungen"), QStringLiteral("Strg+,"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Einstellungen"));
    EXPECT_EQ(face->text(QAccessible::Accelerator), QStringLiteral("Strg+,"));
    setPlainToolTip(&button, QStringLiteral("Delete"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Delete"));
    // Setting a tooltip without keys clears the earlier keys from the accelerator as well.
    EXPECT_EQ(face->text(QAccessible::Accelerator), QString()) << "the keys went with the tooltip that had them";

    // A toggle reads as a check box and says whether it is on.
    button.setCheckable(true);
    button.setChecked(true);
    // Once checkable, the role changes to check box and the checked state is reported.
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_TRUE(face->state().checked);

    MenuButton menu;
    menu.setIconFace(Icon::MoreVert, 28, 18);
    setPlainToolTip(&menu, QStringLiteral("More"));
    QAccessibleInterface *menuFace = QAccessible::queryAccessibleInterface(&menu);
    EXPECT_EQ(menuFace->text(QAccessible::Name), QStringLiteral("More"));
    EXPECT_EQ(menuFace->text(QAccessible::Description), QString());
    // A menu button takes its name from its tooltip as well, but reports the menu-button role and
    // that it opens a popup.
    EXPECT_EQ(menuFace->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(menuFace->state().hasPopup);
}
