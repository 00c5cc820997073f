/*
 * Checks how OverlayHost stacks dialogs, pages and bottom messages over a content widget: what
 * dismisses a dialog, where keys and focus may go, how pages close back to the dialog beneath, how
 * messages queue, and when a dialog scrolls. The Overlay fixture shows a window that holds the
 * host, whose content is a KeyRecorder wrapping a ComposingTextEdit, and it waits until that
 * editor has the focus. showDialog, showPage and showMessage return Completion values, which the
 * tests await through awaitCompletion and runUntilDone with a two second limit.
 */
#include "app/support/Async.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/OverlayDialog.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/testkit/EventLoop.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// A content that records the keys that reach it.
class KeyRecorder : public QWidget
{
public:
    // Holds each key that reaches the recorder itself, as the text of its key sequence; it stays
    // empty while the host keeps keys away from the content.
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << QKeySequence(event->key()).toString(); }
};

struct Overlay : ::testing::Test
{
    QWidget window;
    // The host is a child of window and goes with the fixture; content and below get their parents
    // in SetUp through setContent and the inner layout.
    OverlayHost *host = new OverlayHost(&window);
    KeyRecorder *content = new KeyRecorder;
    ComposingTextEdit *below = new ComposingTextEdit;

    void SetUp() override
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(host);
        auto *inner = new QVBoxLayout(content);
        inner->addWidget(below);
        host->setContent(content);
        window.resize(800, 600);
        window.show();
        // Focus only lands once the window is active, so SetUp spins until below has it and fails
        // if it never arrives.
        QApplication::setActiveWindow(&window);
        below->setFocus();
        ASSERT_TRUE(spinUntil([&] { return below->hasFocus(); }));
    }

    // Builds a dialog whose only field is a line edit named dialog-field, plus a Cancel action; a
    // caller that wants that field passes an out-pointer, and the default null skips it.
    OverlayDialog *dialogWithField(QLineEdit **field = nullptr)
    {
        auto *dialog = new OverlayDialog;
        dialog->setTitle(QStringLiteral("Settings"));
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        auto *edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("dialog-field"));
        column->addWidget(edit);
        dialog->setContent(body, 400);
        dialog->addAction(Button::Variant::Text, QStringLiteral("Cancel"));
        if (field)
            *field = edit;
        return dialog;
    }

    // The click goes to the topmost child under the point, in that child's own coordinates, as a
    // real tap would; a failed ASSERT returns from this helper only.
    void clickAt(QPoint point)
    {
        QWidget *target = window.childAt(point);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, point));
    }
};

} // namespace

TEST_F(Overlay, OutsideTapAndEscapeCloseUnlessBusy)
{
    struct Row
    {
        const char *name;
        bool busy;
        bool byEscape;
        bool closes;
    };
    // Each row is name, busy, byEscape and closes: a busy dialog ignores both a tap outside and
    // Escape.
    const Row rows[] = {
        {"tap outside", false, false, true},
        {"escape", false, true, true},
        {"tap outside a busy dialog", true, false, false},
        {"escape on a busy dialog", true, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OverlayDialog *dialog = dialogWithField();
        dialog->setBusy(row.busy);
        // The QPointer turns null once the dialog is deleted, which the end of each row waits for.
        QPointer<OverlayDialog> alive(dialog);
        Completion<QVariant> result = host->showDialog(dialog);
        QApplication::processEvents();
        if (row.byEscape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            clickAt(QPoint(5, 5));
        QApplication::processEvents();
        EXPECT_EQ(result.isCompleted(), row.closes);
        EXPECT_EQ(host->layerCount(), row.closes ? 0 : 1);
        if (row.closes) {
            // A dismissal completes the result with an invalid QVariant.
            EXPECT_FALSE(runUntilDone(awaitCompletion(result), 2s).isValid()) << "a dismissal answers nothing";
            EXPECT_TRUE(spinUntil([&] { return below->hasFocus(); })) << "focus returns below";
        } else {
            // The busy dialog is still open, and done completes it with the value passed.
            dialog->done(QStringLiteral("saved"));
            EXPECT_EQ(runUntilDone(awaitCompletion(result), 2s).toString(), QStringLiteral("saved"));
        }
        EXPECT_TRUE(spinUntil([&] {
            // Sending the posted DeferredDelete events runs pending deleteLater calls, which
            // processEvents alone does not run outside an event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !alive;
        })) << "the dialog is deleted once closed";
    }
}

TEST_F(Overlay, TapInsideTheDialogDoesNotCloseIt)
{
    OverlayDialog *dialog = dialogWithField();
    Completion<QVariant> result = host->showDialog(dialog);
    QApplication::processEvents();
    // The point (10, 10) inside the dialog is mapped into window coordinates for clickAt.
    const QPoint inside = dialog->mapTo(&window, QPoint(10, 10));
    clickAt(inside);
    EXPECT_FALSE(result.isCompleted());
    EXPECT_EQ(host->top(), dialog);
}

TEST_F(Overlay, KeysNeverReachWidgetsBelow)
{
    below->setText(QStringLiteral("kept"));
    QLineEdit *field = nullptr;
    host->showDialog(dialogWithField(&field));
    QApplication::processEvents();
    EXPECT_TRUE(field->hasFocus()) << "the dialog takes the focus";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    EXPECT_EQ(below->text(), QStringLiteral("kept"));

    // Tab and a screen's own focus call cannot move the focus below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // A direct setFocus on a widget below stands for a screen moving focus itself; the host must
    // keep the focus in the top layer.
    below->setFocus();
    QApplication::processEvents();
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // The focus may be inside the top layer or on a widget that contains it, such as the layer
    // holding the focus.
    EXPECT_TRUE(host->top()->isAncestorOf(focus) || focus->isAncestorOf(host->top()));
    QTest::keyClicks(focus, QStringLiteral("x"));
    // Ctrl+R reaches neither the editor's text nor the content's keyPressEvent.
    QTest::keyClick(focus, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(below->text(), QStringLiteral("kept"));
    EXPECT_TRUE(content->keys.isEmpty()) << "the content's key map hears nothing";

    // A tap on the field below closes the dialog without moving the field's caret.
    clickAt(below->mapTo(&window, QPoint(2, 2)));
    EXPECT_EQ(host->layerCount(), 0);
    // 4 is the length of "kept", where the caret stood, so the tap that closed the dialog did not
    // move it.
    EXPECT_EQ(below->selectionStart(), 4);
}

TEST_F(Overlay, PageOpensAboveADialogAndClosesBackToIt)
{
    QLineEdit *field = nullptr;
    OverlayDialog *dialog = dialogWithField(&field);
    Completion<QVariant> dialogResult = host->showDialog(dialog);
    auto *page = new OverlayPage(QStringLiteral("Privacy Policy"));
    auto *pageField = new QLineEdit;
    page->setBody(pageField);
    Completion<> pageClosed = host->showPage(page);
    QApplication::processEvents();
    EXPECT_EQ(host->layerCount(), 2);
    EXPECT_EQ(host->top(), page);
    // Unlike a dialog, a page fills the host's whole rect.
    EXPECT_EQ(page->geometry(), host->rect()) << "full window";
    EXPECT_TRUE(pageField->hasFocus() || page->isAncestorOf(QApplication::focusWidget()));

    // Keys typed on the page stay there.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("p"));
    EXPECT_TRUE(field->text().isEmpty());

    // Escape goes back from the page to the dialog, which stays open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape completes only the page; the dialog's result stays open beneath it.
    EXPECT_TRUE(pageClosed.isCompleted());
    EXPECT_EQ(host->layerCount(), 1);
    EXPECT_EQ(host->top(), dialog);
    EXPECT_FALSE(dialogResult.isCompleted());
    // Spun for, because the focus may go back to the dialog after Escape has returned.
    EXPECT_TRUE(spinUntil([&] { return field->hasFocus(); })) << "focus goes back into the dialog";

    // So does the page's back button.
    page = new OverlayPage(QStringLiteral("Privacy Policy"));
    page->setBody(new QLineEdit);
    Completion<> secondClosed = host->showPage(page);
    QApplication::processEvents();
    ASSERT_EQ(host->top(), page);
    auto *back = page->findChild<QAbstractButton *>(QStringLiteral("page-back"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(secondClosed.isCompleted());
    EXPECT_EQ(host->top(), dialog);
    EXPECT_FALSE(dialogResult.isCompleted());
    EXPECT_TRUE(spinUntil([&] { return field->hasFocus(); })) << "focus goes back into the dialog";
}

TEST_F(Overlay, BottomMessagesShowOneAfterTheOther)
{
    // A short duration lets the queued messages expire quickly.
    host->setMessageDuration(30ms);
    Completion<> first = host->showMessage(QStringLiteral("<b>Could not open the link.</b>"));
    Completion<> second = host->showMessage(QStringLiteral("Copied"));
    QWidget *bar = host->messageBar();
    ASSERT_NE(bar, nullptr);
    auto *text = bar->findChild<QLabel *>(QStringLiteral("message-text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("<b>Could not open the link.</b>"));
    // PlainText keeps the <b> tags as visible text instead of formatting them.
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "message texts are shown as they are";
    // The bar ends 12 pixels above the host's bottom edge; QRect::bottom is top plus height minus
    // one, hence the extra minus one.
    EXPECT_EQ(bar->geometry().bottom(), host->height() - 12 - 1);
    EXPECT_FALSE(first.isCompleted());
    runUntilDone(awaitCompletion(first), 2s);
    // The second message waits until the first has finished.
    EXPECT_FALSE(second.isCompleted());
    ASSERT_NE(host->messageBar(), nullptr);
    EXPECT_EQ(host->messageBar()->findChild<QLabel *>(QStringLiteral("message-text"))->text(), QStringLiteral("Copied"));
    runUntilDone(awaitCompletion(second), 2s);
    // With the queue empty, the host has no bar left.
    EXPECT_EQ(host->messageBar(), nullptr);
}

TEST_F(Overlay, MessagesStayAboveDialogs)
{
    host->showMessage(QStringLiteral("Copied"));
    host->showDialog(dialogWithField());
    QApplication::processEvents();
    QWidget *bar = host->messageBar();
    // childAt returns the topmost widget under the bar's centre, so a hit on the bar or its
    // children means the bar lies above the dialog layer.
    const QPoint centre = bar->mapTo(&window, bar->rect().center());
    QWidget *hit = window.childAt(centre);
    EXPECT_TRUE(hit == bar || bar->isAncestorOf(hit));
}

TEST_F(Overlay, DialogScrollsOnlyWhenTheWindowIsTooShort)
{
    auto *dialog = new OverlayDialog;
    dialog->setTitle(QStringLiteral("Settings"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    for (int i = 0; i < 4; ++i)
        column->addWidget(new QLineEdit);
    dialog->setContent(body, 500, true);
    dialog->addAction(Button::Variant::Filled, QStringLiteral("Save"));
    host->showDialog(dialog);
    QApplication::processEvents();
    // A maximum of 0 means the scroll bar has no range, since all four fields fit.
    EXPECT_EQ(dialog->scrollArea()->verticalScrollBar()->maximum(), 0) << "everything fits";
    EXPECT_GE(dialog->scrollArea()->viewport()->width(), 500);

    window.resize(800, 200);
    QApplication::processEvents();
    // The dialog keeps 24 pixels above and below inside the window: 200 − 2·24 = 152 at most.
    EXPECT_LE(dialog->height(), 200 - 2 * 24);
    EXPECT_GT(dialog->scrollArea()->verticalScrollBar()->maximum(), 0) << "a short window scrolls the content";
}

TEST_F(Overlay, AHostGoesQuietlyWhileItsContentHoldsTheFocus)
{
    ASSERT_TRUE(below->hasFocus());
    QPointer<ComposingTextEdit> field = below;
    // Deleting the host also destroys below while it holds the focus; the focus must not stay on
    // anything inside the window, and the QPointer turns null.
    delete host; // the focused field goes with it and moves the focus as it goes
    EXPECT_TRUE(field.isNull());
    EXPECT_FALSE(window.isAncestorOf(QApplication::focusWidget()));
}
