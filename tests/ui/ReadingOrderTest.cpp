// Tab's reading order: layouts decide, not the order widgets were made in; scroll areas
// count with their content only; hidden, disabled and proxied widgets take no turn; and
// the overlay host keeps Tab and Shift+Tab going round the top layer.
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/OverlayDialog.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/ReadingOrder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace inkfold;

namespace {

// StrongFocus is set on every helper button, so each one is a Tab stop that tabStops and press can
// rely on.
QPushButton *button(const char *name, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromLatin1(name), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// The window shown and active, its page holding one button, "below" the dialogs to come.
void showWithOneButtonBelow(OverlayHost &host)
{
    host.resize(600, 500);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addWidget(button("below", page));
    host.setContent(page);
    host.show();
    QApplication::setActiveWindow(&host);
    // A failed ASSERT here returns only from this helper, so callers check HasFatalFailure
    // afterwards.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
}

// Object names turn widget lists into readable comparisons.
QStringList names(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (const QWidget *w : widgets)
        out << w->objectName();
    return out;
}

// Tab (or Shift+Tab) pressed where the focus is, `count` times; the focus widgets seen.
QStringList press(int count, bool forward = true)
{
    QStringList seen;
    for (int i = 0; i < count; ++i) {
        QWidget *focus = QApplication::focusWidget();
        // Stops early once nothing has focus; after a key press a lost focus is recorded as
        // "(none)".
        if (!focus)
            break;
        QTest::keyClick(focus, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        seen << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)"));
    }
    return seen;
}

// A window whose widgets were made in an order unlike the one they are laid out in.
struct Scrambled
{
    // The window is owned through a unique_ptr so a test can release it into a host; window is
    // just a reference to it.
    std::unique_ptr<QWidget> owned = std::make_unique<QWidget>();
    QWidget &window = *owned;
    QPushButton *last;
    QPushButton *first;
    QPushButton *second;
    QLineEdit *field;
    QScrollArea *scroll;
    QPushButton *inside;
    QTextEdit *text;
    QPushButton *hidden;
    QPushButton *disabled;
    QPushButton *freeLow;
    QPushButton *freeHigh;

    Scrambled()
    {
        window.setObjectName(QStringLiteral("window"));
        // Made first, laid out last.
        last = button("last", &window);
        hidden = button("hidden", &window);
        disabled = button("disabled", &window);
        auto *column = new QVBoxLayout(&window);
        auto *row = new QHBoxLayout;
        column->addLayout(row);
        // second is made before first but laid out after it in the row.
        second = button("second", &window);
        first = button("first", &window);
        row->addWidget(first);
        row->addWidget(second);
        field = new QLineEdit(&window);
        field->setObjectName(QStringLiteral("field"));
        column->addWidget(field);
        scroll = new QScrollArea(&window);
        scroll->setObjectName(QStringLiteral("scroll"));
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("content"));
        auto *inner = new QVBoxLayout(content);
        inside = button("inside", content);
        inner->addWidget(inside);
        // setWidget moves content into the scroll area's viewport; the order must list it right
        // after the scroll area, without the viewport.
        scroll->setWidget(content);
        column->addWidget(scroll);
        text = new QTextEdit(&window);
        text->setObjectName(QStringLiteral("text"));
        // Without tabChangesFocus, Tab would insert a tab character into the text edit instead of
        // moving on.
        text->setTabChangesFocus(true);
        column->addWidget(text);
        column->addWidget(hidden);
        hidden->hide();
        column->addWidget(disabled);
        disabled->setEnabled(false);
        column->addWidget(last);
        // Outside any layout: placed by hand, read top to bottom.
        freeLow = button("freeLow", &window);
        freeHigh = button("freeHigh", &window);
        window.resize(400, 600);
        freeLow->setGeometry(10, 500, 50, 20);
        // freeHigh, made later, sits higher (y 2) than freeLow (y 500); widgets outside the
        // layouts come after the laid-out ones, read from top to bottom.
        freeHigh->setGeometry(200, 2, 50, 20);
    }
};

} // namespace

TEST(ReadingOrder, FollowsTheLayoutsNotTheOrderOfMaking)
{
    Scrambled s;
    // With NoFocus the scroll area itself is no stop, and only its content's button counts.
    s.scroll->setFocusPolicy(Qt::NoFocus);
    EXPECT_EQ(names(tabStops(&s.window)),
              (QStringList{"first", "second", "field", "inside", "text", "last", "freeHigh", "freeLow"}));
    const QList<QWidget *> all = readingOrder(&s.window);
    // readingOrder starts with the window itself, which is not among the tab stops.
    EXPECT_EQ(all.first(), &s.window);
    EXPECT_LT(all.indexOf(s.scroll), all.indexOf(s.inside)) << "a scroll area, then its content";
    EXPECT_FALSE(all.contains(s.scroll->viewport())) << "the viewport is part of the scroll area";
    EXPECT_FALSE(all.contains(s.text->viewport()));
    EXPECT_TRUE(all.contains(s.hidden)) << "in the order, but no stop";
    EXPECT_FALSE(isTabStop(s.hidden, &s.window));
    EXPECT_FALSE(isTabStop(s.disabled, &s.window));
}

TEST(ReadingOrder, AFocusableScrollAreaIsAStopAndAProxiedWidgetIsNot)
{
    Scrambled s;
    // Here the scroll area keeps Qt's default focus policy, so it is a stop of its own.
    EXPECT_TRUE(tabStops(&s.window).contains(s.scroll)) << "Qt's scroll areas take the focus unless told";
    auto *frame = new QWidget(&s.window);
    frame->setFocusPolicy(Qt::StrongFocus);
    frame->setFocusProxy(s.field);
    // The frame hands its focus to field, which is already a stop, so the frame takes no turn.
    EXPECT_FALSE(tabStops(&s.window).contains(frame));
}

TEST(ReadingOrder, TabAndShiftTabGoRoundTheOrderBothWays)
{
    Scrambled s;
    s.scroll->setFocusPolicy(Qt::NoFocus);
    // An overlay host makes Tab follow the reading order of its content.
    OverlayHost host;
    host.resize(400, 600);
    // release moves ownership to the host through setContent, leaving the unique_ptr empty so the
    // page is deleted only once.
    QWidget *page = s.owned.release();
    host.setContent(page);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    s.first->setFocus();

    // Eight presses from first visit every stop and wrap back to first.
    EXPECT_EQ(press(8), (QStringList{"second", "field", "inside", "text", "last", "freeHigh", "freeLow", "first"}))
        << "wrapping after the last";
    // Going backwards from first wraps round to freeLow.
    EXPECT_EQ(press(3, false), (QStringList{"freeLow", "freeHigh", "last"})) << "Shift+Tab wraps before the first";
}

TEST(ReadingOrder, TabStaysInTheTopDialogAndNeverStopsOnItsScrim)
{
    OverlayHost host;
    showWithOneButtonBelow(host);
    if (HasFatalFailure())
        return;

    auto *dialog = new OverlayDialog;
    auto *content = new QWidget;
    auto *fields = new QVBoxLayout(content);
    auto *name = new QLineEdit(content);
    name->setObjectName(QStringLiteral("name"));
    fields->addWidget(name);
    dialog->setContent(content, 300);
    dialog->addAction(Button::Variant::Text, QStringLiteral("Cancel"))->setObjectName(QStringLiteral("cancel"));
    dialog->addAction(Button::Variant::Filled, QStringLiteral("Save"))->setObjectName(QStringLiteral("save"));
    host.showDialog(dialog);
    // No processEvents is needed here, because the focus is expected on name as soon as showDialog
    // returns.
    ASSERT_EQ(QApplication::focusWidget(), name) << "the dialog's first stop takes the focus";

    // From name, Tab goes to the actions and wraps back without ever reaching the button below.
    EXPECT_EQ(press(3), (QStringList{"cancel", "save", "name"}));
    EXPECT_EQ(press(3, false), (QStringList{"save", "cancel", "name"}));
    // The dialog's parent is the scrim, and it is never listed among its own stops.
    EXPECT_FALSE(tabStops(dialog->parentWidget()).contains(dialog->parentWidget())) << "the scrim is no stop";
}

TEST(ReadingOrder, ADialogWithoutStopsKeepsTheFocus)
{
    OverlayHost host;
    showWithOneButtonBelow(host);
    if (HasFatalFailure())
        return;

    auto *dialog = new OverlayDialog;
    dialog->setTitle(QStringLiteral("Nothing to press"));
    host.showDialog(dialog);
    QWidget *holder = QApplication::focusWidget();
    ASSERT_NE(holder, nullptr);
    // With nothing to stop on in the dialog, the scrim takes the focus so Escape still reaches the
    // host.
    EXPECT_EQ(holder, dialog->parentWidget()) << "the scrim holds the focus for Escape";
    // Tab has nowhere to go, so the holder keeps the focus each time.
    EXPECT_EQ(press(2), (QStringList{holder->objectName(), holder->objectName()}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(host.layerCount(), 0);
}
