/*
 * Tests for ComposingTextEdit, a text field that is checked through its own text(), selection and
 * valueChanged signal rather than only through QTextEdit's API. The tests cover how text and line
 * breaks are read back, when valueChanged fires, and how an input-method composition counts
 * against the length limit. They also cover height and whole-line sizing, which keys pass on to
 * the parent, and where a field scrolls when text is set while it lacks focus. Paint logs restrict
 * how much of the viewport each change repaints. Compositions are driven through sendPreedit and
 * sendCommit, and queued work is flushed with drainEvents.
 */
#include "app/ui/widgets/ComposingTextEdit.h"
#include "tests/testkit/EventLoop.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;

TEST(ComposingTextEdit, ReadsRawTextWithLineBreaksAsNewlines)
{
    ComposingTextEdit edit;
    // The string mixes a no-break space, a single break and an empty paragraph, so text() must map
    // paragraphs back to \n while keeping U+00A0 as it is.
    const QString text = QStringLiteral("a\u00A0b\nsecond\n\nfourth");
    edit.setText(text);
    EXPECT_EQ(edit.text(), text) << "a no-break space stays one; paragraphs read as \\n";
    EXPECT_NE(edit.toPlainText(), text) << "Qt's own reading turns the no-break space into a space";
    // After setText the caret sits at the end of the text: "a", no-break space, "b", "\n",
    // "second", "\n\n" and "fourth" make 18 characters, so both ends are 18.
    EXPECT_EQ(edit.selectionStart(), int(text.size()));
    EXPECT_EQ(edit.selectionEnd(), int(text.size()));
}

TEST(ComposingTextEdit, OneValueChangePerChangeOfTextSelectionOrComposition)
{
    ComposingTextEdit edit;
    edit.show();
    edit.setFocus();
    // Both signals are spied so that valueChanged, which must rise by exactly one per step, can be
    // contrasted with Qt's textChanged.
    QSignalSpy values(&edit, &ComposingTextEdit::valueChanged);
    QSignalSpy texts(&edit, &QTextEdit::textChanged);

    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(values.count(), 1) << "a typed letter changes text and caret at once";
    QTest::keyClick(&edit, Qt::Key_Left);
    EXPECT_EQ(values.count(), 2) << "a caret move";
    QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(values.count(), 3) << "a selection";

    // Before this the Left and Shift+Right keys selected the typed "a", so the pre-edit replaces
    // that selection and the text becomes empty.
    sendPreedit(&edit, QStringLiteral("ㅎ"));
    EXPECT_TRUE(edit.isComposing());
    EXPECT_EQ(edit.text(), QString()) << "a composition replaces the selection";
    EXPECT_EQ(values.count(), 4) << "the composition starts (and the selection goes) in one step";
    // Only a lower bound is checked on textChanged, so its exact count may vary while valueChanged
    // must stay at 4.
    const int textsBefore = int(texts.count());
    sendPreedit(&edit, QStringLiteral("하"));
    EXPECT_EQ(values.count(), 4) << "a pre-edit change inside a composition changes no value";
    EXPECT_GE(texts.count(), textsBefore) << "Qt's textChanged also fires for pre-edits; valueChanged does not";
    EXPECT_EQ(edit.text(), QString()) << "Qt keeps the pre-edit out of the document";
    sendCommit(&edit, QStringLiteral("한"));
    EXPECT_FALSE(edit.isComposing());
    EXPECT_EQ(edit.text(), QStringLiteral("한"));
    EXPECT_EQ(values.count(), 5) << "the commit changes text and ends the composition in one step";

    // After the commit the text is "한" with the caret at 1; setText puts the caret at the end,
    // which is also 1, so nothing changes and no signal fires.
    edit.setText(QStringLiteral("한"));
    EXPECT_EQ(values.count(), 5) << "the same text and caret";
}

TEST(ComposingTextEdit, LengthLimitCutsInGraphemesOnceTheCompositionEnds)
{
    ComposingTextEdit edit;
    edit.setMaxLength(1000);
    edit.show();
    edit.setFocus();
    // 999 user-perceived characters, one of them a family emoji of several code points.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // The emoji is several UTF-16 units but one grapheme, so the text holds 999 graphemes against
    // the limit of 1000, and one more character still fits.
    edit.setText(QString(998, QLatin1Char('x')) + family);
    ASSERT_EQ(edit.text().size(), 998 + family.size());

    sendPreedit(&edit, QStringLiteral("하"));
    sendCommit(&edit, QStringLiteral("하"));
    EXPECT_EQ(edit.text(), QString(998, QLatin1Char('x')) + family + QStringLiteral("하")) << "exactly 1000";

    // A second composition into the now full field is shown while composing; the cut happens only
    // at the commit, which then drops the whole committed "한".
    sendPreedit(&edit, QStringLiteral("ㅎ"));
    sendPreedit(&edit, QStringLiteral("한"));
    EXPECT_TRUE(edit.isComposing()) << "nothing is cut while composing";
    EXPECT_EQ(edit.preeditText(), QStringLiteral("한"));
    sendCommit(&edit, QStringLiteral("한"));
    EXPECT_FALSE(edit.isComposing());
    EXPECT_EQ(edit.text(), QString(998, QLatin1Char('x')) + family + QStringLiteral("하"))
        << "typing into a full field changes nothing once committed";

    // A paste that overshoots keeps the first 1000 characters.
    edit.setText(QString(990, QLatin1Char('y')));
    // 990 y, 5 z and the emoji make 996 graphemes, so only 4 of the 20 w fit before the limit of
    // 1000.
    QApplication::clipboard()->setText(QString(5, QLatin1Char('z')) + family + QString(20, QLatin1Char('w')));
    edit.paste();
    EXPECT_EQ(edit.text(), QString(990, QLatin1Char('y')) + QString(5, QLatin1Char('z')) + family + QString(4, QLatin1Char('w')));

    // The model may put a longer text in; only input is limited.
    edit.setText(QString(1200, QLatin1Char('m')));
    // setText is not cut by the limit, so 1200 characters stay.
    EXPECT_EQ(edit.text().size(), 1200);
}

TEST(ComposingTextEdit, HeightFollowsTheLinesBetweenTheLimitsAndScrollsBeyond)
{
    ComposingTextEdit edit;
    edit.setTextStyle(12, 1.5);
    edit.setContentPadding(10);
    edit.setLineLimits(2, 4);
    edit.resize(300, 100);
    edit.show();
    const int line = int(std::ceil(12 * 1.5));
    struct Row
    {
        const char *name;
        QString text;
        int lines;
    };
    const Row rows[] = {
        {"empty", QString(), 2},
        {"one line", QStringLiteral("one"), 2},
        {"three lines", QStringLiteral("1\n2\n3"), 3},
        {"four lines", QStringLiteral("1\n2\n3\n4"), 4},
        {"seven lines", QStringLiteral("1\n2\n3\n4\n5\n6\n7"), 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        edit.setText(row.text);
        EXPECT_NEAR(edit.sizeHint().height(), row.lines * 12 * 1.5 + 20, 1.0);
    }
    EXPECT_GE(line, 18);
    edit.setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    // The hint stops at four lines, so at that height the seven-line text overflows and the scroll
    // bar gets a range.
    edit.resize(300, edit.sizeHint().height());
    QApplication::processEvents();
    EXPECT_GT(edit.verticalScrollBar()->maximum(), 0) << "beyond four lines the field scrolls";
}

namespace {

// A parent that records the keys its field leaves unhandled.
class KeyMap : public QWidget
{
public:
    QList<QKeyCombination> keys;

protected:
    // Key events the field ignores propagate to this parent, so every recorded combination is one
    // the field did not consume.
    void keyPressEvent(QKeyEvent *event) override { keys << event->keyCombination(); }
};

} // namespace

TEST(ComposingTextEdit, ShortcutKeysGoOnToTheScreenTypingStaysInTheField)
{
    KeyMap screen;
    auto *edit = new ComposingTextEdit(&screen);
    screen.show();
    QApplication::setActiveWindow(&screen);
    edit->setFocus();
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool reachesScreen;
    } rows[] = {
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, true},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, true},
        {"Ctrl+Shift+Return", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+Shift+X", Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Ctrl+comma", Qt::Key_Comma, Qt::ControlModifier, true},
        {"letter", Qt::Key_Q, Qt::NoModifier, false},
        {"Return", Qt::Key_Return, Qt::NoModifier, false},
        // Keys with Ctrl or Meta held never type, whatever text they carry.
        {"Meta+Alt+3", Qt::Key_3, Qt::MetaModifier | Qt::AltModifier, true},
        {"Ctrl+Alt+3", Qt::Key_3, Qt::ControlModifier | Qt::AltModifier, true},
        {"Meta+3", Qt::Key_3, Qt::MetaModifier, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        screen.keys.clear();
        QTest::keyClick(edit, row.key, row.modifiers);
        EXPECT_EQ(!screen.keys.isEmpty(), row.reachesScreen);
    }
    // Only the plain letter and the plain Return were typed, giving "q\n"; every key with Ctrl or
    // Meta was passed on instead.
    EXPECT_EQ(edit->text(), QStringLiteral("q\n")) << "no key with Ctrl or Meta typed its character";
    QTest::keyClick(edit, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("q\n3")) << "Alt alone types";
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A is consumed by the field and selects the whole three-character text "q\n3".
    EXPECT_EQ(edit->selectionStart(), 0);
    EXPECT_EQ(edit->selectionEnd(), 3) << "select all stays in the field";
}

TEST(ComposingTextEdit, AFieldNobodyTypesInKeepsItsScrollPlace)
{
    QWidget window;
    auto *edit = new ComposingTextEdit(&window);
    auto *other = new ComposingTextEdit(&window);
    edit->setGeometry(0, 0, 200, 80);
    other->setGeometry(0, 100, 200, 80);
    QString lines;
    for (int i = 0; i < 40; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    edit->setText(lines);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus goes to the second field, so the first one is a field nobody types in when its text is
    // set.
    other->setFocus();
    QApplication::processEvents();
    QScrollBar *bar = edit->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0) << "shown from its top, not at its caret";

    bar->setValue(20);
    // The new text starts with the old one, so it is appended and the scroll value 20 is kept.
    edit->setText(lines + QStringLiteral("streamed on"));
    EXPECT_EQ(edit->text(), lines + QStringLiteral("streamed on")) << "a growing text is appended";
    EXPECT_EQ(bar->value(), 20);
    // This text does not start with the old one, so it replaces it whole and scrolling restarts at
    // the top.
    edit->setText(QStringLiteral("another\n") + lines);
    EXPECT_EQ(bar->value(), 0) << "a new text starts at the top";

    edit->setFocus();
    QApplication::processEvents();
    // Once the field has focus, setting text scrolls to the caret at the end, which is the scroll
    // bar's maximum.
    edit->setText(lines + lines);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the field being typed in follows its caret";
}

TEST(ComposingTextEdit, WholeLinesLeaveNoLineCutAtTheBottom)
{
    ComposingTextEdit field;
    field.setTextStyle(16, 1.5); // 24-pixel lines
    field.setContentPadding(10);
    // Splitting on an empty string puts each x on a line of its own, giving around sixty lines,
    // far more than any tested height shows.
    field.setText(QString(60, QLatin1Char('x')).split(QString()).join(QLatin1Char('\n')));
    field.show();
    const double line = field.lineHeightPixels();
    ASSERT_GT(line, 0);
    // Heights are chosen off the 24-pixel grid: at 67 the plain area is 47, whole lines cut it to
    // 24 and the slack is 23; at 239 the plain area is 219, nine lines give 216 and the slack is
    // 3.
    for (const int height : {60, 67, 91, 100, 123, 171, 200, 239}) {
        SCOPED_TRACE(height);
        field.setWholeLines(false);
        field.resize(300, height);
        QApplication::processEvents();
        const int plain = field.viewport()->height();
        // The padding of 10 is taken from both top and bottom, so the viewport is 20 pixels
        // shorter than the field.
        EXPECT_EQ(plain, height - 20) << "without whole lines the text area takes what is given";
        EXPECT_EQ(field.wholeLinesSlack(), 0);

        field.setWholeLines(true);
        QApplication::processEvents();
        const int area = field.viewport()->height();
        const int lines = int(area / line);
        EXPECT_GE(lines, 1);
        EXPECT_LT(area - lines * line, 1.0) << "the text area ends on a whole line";
        // The slack is exactly the pixels taken off the plain text area to end it on a line
        // boundary.
        EXPECT_EQ(field.wholeLinesSlack(), plain - area);
        EXPECT_LT(field.wholeLinesSlack(), line) << "no whole line given away";
        EXPECT_GT(field.verticalScrollBar()->maximum(), 0) << "the rest scrolls";
    }
    // A resize keeps it so.
    field.resize(300, 150);
    QApplication::processEvents();
    EXPECT_LT(field.viewport()->height() - int(field.viewport()->height() / line) * line, 1.0);
}

namespace {

// Paint events of one widget and the part of it they covered.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget *watched) { watched->installEventFilter(this); }
    int paints = 0;
    QRegion painted;

protected:
    // Every paint event of the watched widget is counted and its region added; returning false
    // lets the widget paint as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

} // namespace

TEST(ComposingTextEdit, TextStreamedIntoAFieldNobodyTypesInRepaintsOnlyWhatChanged)
{
    QWidget window;
    auto *edit = new ComposingTextEdit(&window);
    auto *other = new ComposingTextEdit(&window);
    edit->setGeometry(0, 0, 300, 100);
    other->setGeometry(0, 120, 300, 80);
    // The field stays read-only and the second field keeps focus, so text arrives the way a
    // streamed result does.
    edit->setReadOnly(true); // as a result streams in
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QString text = QStringLiteral("first line\nsecond line\n");
    edit->setText(text);
    ASSERT_TRUE(drainEvents());
    // The log starts only after the first text has been drained, so its paints are not counted.
    PaintLog log(edit->viewport());

    // Pieces on the third line: the lines above it are not painted again.
    for (const QString &piece : {QStringLiteral("and "), QStringLiteral("more")}) {
        text += piece;
        edit->setText(text);
        ASSERT_TRUE(drainEvents());
    }
    EXPECT_GE(log.paints, 1);
    // The earliest painted pixel must lie at or below the top of the third line, allowing one
    // pixel for rounding, so the two lines above stay unpainted.
    EXPECT_GE(log.painted.boundingRect().top(), int(2 * edit->lineHeightPixels()) - 1)
        << "painted from " << log.painted.boundingRect().top();

    // Pieces below the fold: nothing on screen changes, nothing repaints.
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("\nline %1").arg(i);
    edit->setText(text);
    ASSERT_TRUE(drainEvents());
    ASSERT_GT(edit->verticalScrollBar()->maximum(), 0);
    // Paints caused by the bulk setText above are discarded, so only the two small pieces are
    // measured.
    log.paints = 0;
    for (const QString &piece : {QStringLiteral(" and"), QStringLiteral(" on")}) {
        text += piece;
        edit->setText(text);
        ASSERT_TRUE(drainEvents());
    }
    EXPECT_EQ(log.paints, 0);
    EXPECT_EQ(edit->verticalScrollBar()->value(), 0) << "the field keeps its place";
    EXPECT_EQ(edit->selectionStart(), int(text.size())) << "the caret stays at the end";
    EXPECT_EQ(edit->selectionEnd(), int(text.size()));
}

// A key typed into a long text repaints the line it changed and the caret's old and new
// places, not the whole field; after a scroll the whole field is painted again.
TEST(ComposingTextEdit, AKeyTypedIntoALongTextRepaintsItsLineAndTheCaretsTwoPlaces)
{
    QWidget window;
    auto *edit = new ComposingTextEdit(&window);
    edit->setGeometry(0, 0, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 10000));
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("line %1 of a long pasted text\n").arg(i);
    edit->setText(text);
    edit->verticalScrollBar()->setValue(0);
    // The caret is set after "line" on the first line, and each typed x lands there in turn.
    edit->setSelection(4, 4);
    ASSERT_TRUE(drainEvents());
    const QRect viewport = edit->viewport()->rect();
    const auto caret = [&] {
        // The caret rectangle comes from the input-method query and is narrowed to 2 pixels wide,
        // so the containment checks cover only the caret's stripe.
        const QRect r = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        return QRect(r.x(), r.y(), 2, r.height());
    };

    const struct
    {
        const char *what;
        int scrollBefore; // -1 leaves the place
        bool whole;
    } steps[] = {
        {"a key on the first line", -1, false},
        {"another key on the same line", -1, false},
        {"a key after the field scrolled away and back", 5, true},
    };
    for (const auto &step : steps) {
        if (step.scrollBefore >= 0) {
            // Scrolling five steps away and back before the key is expected to leave the whole
            // viewport repainted for that key.
            edit->verticalScrollBar()->setValue(step.scrollBefore);
            ASSERT_TRUE(drainEvents());
            edit->verticalScrollBar()->setValue(0);
            ASSERT_TRUE(drainEvents());
        }
        const QRect before = caret();
        PaintLog log(edit->viewport());
        QTest::keyClick(edit, Qt::Key_X);
        ASSERT_TRUE(drainEvents());
        const QRect after = caret();
        EXPECT_NE(after, before) << step.what;
        EXPECT_TRUE(log.painted.contains(before)) << step.what << ": the old caret is cleared";
        EXPECT_TRUE(log.painted.contains(after)) << step.what << ": the new caret is drawn";
        if (step.whole)
            EXPECT_TRUE(log.painted.contains(viewport)) << step.what;
        else
            EXPECT_LT(log.painted.boundingRect().bottom(), int(3 * edit->lineHeightPixels()))
                << step.what << ": painted down to " << log.painted.boundingRect().bottom();
    }
    EXPECT_EQ(edit->text().left(10), QStringLiteral("linexxx 0 "));
}

namespace {

// What the document holds, read the slow way.
QString documentText(const ComposingTextEdit &edit)
{
    // Raw text keeps Qt's paragraph and line separators and any no-break spaces; turning only the
    // separators into \n gives a reference to compare text() against.
    QString raw = edit.document()->toRawText();
    for (QChar &ch : raw)
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator)
            ch = QLatin1Char('\n');
    return raw;
}

} // namespace

// The field reads its text from a copy it keeps up to date: after every kind of change,
// streamed, set, typed, pasted, deleted, undone, it reads what the document holds.
TEST(ComposingTextEdit, ReadsWhatTheDocumentHoldsAfterEveryKindOfChange)
{
    ComposingTextEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    struct Step
    {
        const char *name;
        std::function<void()> change;
        QString expected;
    };
    // Each step changes the text left by the previous one: deleting positions 1 to 6 of
    // "ay\nzX\n\nc" removes "y\nzX\n" and leaves "a\nc", and pasting "1\n2\n" at 1 gives
    // "a1\n2\n\nc".
    const Step steps[] = {
        {"first text", [&] { edit.setText(QStringLiteral("ab")); }, QStringLiteral("ab")},
        {"grows", [&] { edit.setText(QStringLiteral("ab\n\ncd")); }, QStringLiteral("ab\n\ncd")},
        {"grows by a no-break space", [&] { edit.setText(QStringLiteral("ab\n\ncd\u00A0e")); },
         QStringLiteral("ab\n\ncd\u00A0e")},
        {"shrinks", [&] { edit.setText(QStringLiteral("ab\n\nc")); }, QStringLiteral("ab\n\nc")},
        {"changes in the middle", [&] { edit.setText(QStringLiteral("aX\n\nc")); }, QStringLiteral("aX\n\nc")},
        {"typed in the middle",
         [&] {
             edit.setSelection(1, 1);
             QTest::keyClicks(&edit, QStringLiteral("yz"));
         },
         QStringLiteral("ayzX\n\nc")},
        {"a line break typed",
         [&] {
             edit.setSelection(2, 2);
             QTest::keyClick(&edit, Qt::Key_Return);
         },
         QStringLiteral("ay\nzX\n\nc")},
        {"a selection deleted",
         [&] {
             edit.setSelection(1, 6);
             QTest::keyClick(&edit, Qt::Key_Delete);
         },
         QStringLiteral("a\nc")},
        {"lines pasted in the middle",
         [&] {
             QApplication::clipboard()->setText(QStringLiteral("1\n2\n"));
             edit.setSelection(1, 1);
             edit.paste();
         },
         QStringLiteral("a1\n2\n\nc")},
        {"undone", [&] { edit.undo(); }, QStringLiteral("a\nc")},
        {"redone", [&] { edit.redo(); }, QStringLiteral("a1\n2\n\nc")},
        {"a committed composition",
         [&] {
             edit.setSelection(0, 0);
             sendPreedit(&edit, QStringLiteral("ㅎ"));
             sendCommit(&edit, QStringLiteral("한"));
         },
         QStringLiteral("한a1\n2\n\nc")},
        {"Qt's own setter", [&] { edit.setPlainText(QStringLiteral("plain\ntext")); }, QStringLiteral("plain\ntext")},
        {"cleared", [&] { edit.clear(); }, QString()},
        {"grows from empty", [&] { edit.setText(QStringLiteral("x")); }, QStringLiteral("x")},
        {"emptied", [&] { edit.setText(QString()); }, QString()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(documentText(edit), step.expected);
        EXPECT_EQ(edit.text(), step.expected);
    }
}

// A text that extends the one shown is added at the end: a selection stays on the same
// characters, a caret elsewhere stays, a caret at the end moves along; a text that does not
// extend it is put in whole with the caret at the end.
TEST(ComposingTextEdit, AGrowingTextKeepsTheSelectionAndTheCaret)
{
    ComposingTextEdit edit;
    edit.setReadOnly(true);
    edit.show();
    edit.setText(QStringLiteral("Hello"));
    edit.setSelection(1, 4);
    // The spy starts after the first text and selection are set, so it counts only the growth that
    // follows.
    QSignalSpy values(&edit, &ComposingTextEdit::valueChanged);
    edit.setText(QStringLiteral("Hello world"));
    EXPECT_EQ(edit.text(), QStringLiteral("Hello world"));
    EXPECT_EQ(edit.selectionStart(), 1);
    EXPECT_EQ(edit.selectionEnd(), 4);
    EXPECT_EQ(values.count(), 1) << "one change for the added text";

    // An anchor of 11 with the caret at 0 is a backwards selection; growth must keep both ends and
    // their direction.
    edit.setSelection(11, 0); // a selection to the end, made backwards
    edit.setText(QStringLiteral("Hello world, again"));
    EXPECT_EQ(edit.textCursor().anchor(), 11);
    EXPECT_EQ(edit.textCursor().position(), 0);

    edit.setSelection(3, 3);
    edit.setText(QStringLiteral("Hello world, again and"));
    EXPECT_EQ(edit.selectionStart(), 3) << "a caret inside stays";

    // The caret at 22 is at the end of the 22-character text, so adding " on" moves it to 25.
    edit.setSelection(22, 22);
    edit.setText(QStringLiteral("Hello world, again and on"));
    EXPECT_EQ(edit.selectionStart(), 25) << "a caret at the end moves along";

    edit.setSelection(1, 4);
    // "Goodbye" does not extend the old text, so it is put in whole and both selection ends move
    // to its length, 7.
    edit.setText(QStringLiteral("Goodbye"));
    EXPECT_EQ(edit.text(), QStringLiteral("Goodbye"));
    EXPECT_EQ(edit.selectionStart(), 7);
    EXPECT_EQ(edit.selectionEnd(), 7);
}
