// The keyboard's and the screen reader's road through the screens: Tab and Shift+Tab go
// round each screen and dialog in the order it is read, stop only on controls, and every
// stop has a name in the UI language and a description without markup.
#include "app/core/WritingGuidance.h"
#include "app/l10n/Localizations.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/FeedbackDialog.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/LicensesPage.h"
#include "app/ui/ModelStorage.h"
#include "app/ui/ResultCard.h"
#include "app/ui/Results.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/SettingsOptions.h"
#include "app/ui/StartupScreens.h"
#include "app/ui/WritingControls.h"
#include "app/ui/WritingScreen.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/ReadingOrder.h"
#include "tests/ui/SessionWindow.h"

#include <QAccessible>
#include <QLabel>
#include <QTextEdit>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// What a user acts on: buttons, menus, switches, sliders, text fields, links, and the
// read-only text views of documents (which take the focus to scroll and reach links).
bool isControl(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return false;
    switch (face->role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Slider:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::Link:
        return true;
    case QAccessible::StaticText:
        return qobject_cast<QTextEdit *>(widget) != nullptr;
    default:
        return false;
    }
}

QString key(const QWidget *widget)
{
    QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                  : widget->objectName();
    // The two thumbs of a card share their names: the card tells them apart.
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (const auto *card = qobject_cast<const ResultCard *>(w))
            return card->objectName() + QLatin1Char('/') + name;
    }
    return name;
}

QStringList keys(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (const QWidget *w : widgets)
        out << key(w);
    return out;
}

// Presses Tab (Shift+Tab) where the focus is until the focus comes back to the first stop
// it reached; the stops in the order they were reached. A document view keeps the focus
// while Tab goes from link to link in it: it counts once.
QList<QWidget *> walk(bool forward = true)
{
    QList<QWidget *> stops;
    int repeats = 0;
    for (int i = 0; i < 300; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            break;
        QTest::keyClick(focus, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        QWidget *now = QApplication::focusWidget();
        if (!stops.isEmpty() && now == stops.last()) {
            // A view's next link, or a screen with one stop.
            if (++repeats > 40)
                return stops;
            continue;
        }
        repeats = 0;
        if (!stops.isEmpty() && now == stops.first())
            return stops;
        stops << now;
    }
    ADD_FAILURE() << "Tab never came back to where it started: " << keys(stops).join(", ").toStdString();
    return stops;
}

// `stops` turned so that it starts at `first`.
QList<QWidget *> from(QList<QWidget *> stops, QWidget *first)
{
    const qsizetype at = stops.indexOf(first);
    if (at <= 0)
        return stops;
    return stops.mid(at) + stops.mid(0, at);
}

// Only the widgets that are shown and enabled: those Tab stops on.
QList<QWidget *> reachable(const QList<QWidget *> &widgets)
{
    QList<QWidget *> out;
    for (QWidget *w : widgets) {
        if (w && w->isVisible() && w->isEnabled())
            out << w;
    }
    return out;
}

class KeyboardRoad : public SessionWindowTest
{
protected:
    // Walks Tab from `start` both ways: the order must be `expected` (the shown and enabled
    // ones) either way round, and every stop a control with a name and a plain description.
    void expectRoad(QWidget *start, const QList<QWidget *> &expected)
    {
        ASSERT_NE(start, nullptr);
        start->setFocus(Qt::OtherFocusReason);
        settle();
        const QList<QWidget *> wanted = reachable(expected);
        ASSERT_FALSE(wanted.isEmpty());
        const QList<QWidget *> forward = from(walk(true), wanted.first());
        EXPECT_EQ(keys(forward), keys(wanted));
        QList<QWidget *> backward = walk(false);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(keys(from(backward, wanted.first())), keys(wanted)) << "Shift+Tab goes the same way back";
        for (QWidget *stop : forward)
            expectNamedControl(stop);
    }

    void expectNamedControl(QWidget *stop)
    {
        SCOPED_TRACE(key(stop).toStdString());
        EXPECT_TRUE(isControl(stop)) << "role " << int(QAccessible::queryAccessibleInterface(stop)->role());
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(stop);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty()) << "no name";
        const QString description = face->text(QAccessible::Description);
        EXPECT_FALSE(Qt::mightBeRichText(description) || description.contains(QLatin1String("<p")))
            << description.toStdString();
    }

    WritingScreen *screen() const { return root->writingScreen(); }
    template<typename T = QWidget>
    T *named(const QString &name) const
    {
        return root->findChild<T *>(name);
    }

    // Two finished lanes, so that every card and its thumbs are there.
    void answerBothLanes()
    {
        session->setInput(QStringLiteral("hello there"));
        startRun();
        engines.last(QStringLiteral("alpha"))->finish(QStringLiteral("Hello there."));
        engines.last(QStringLiteral("beta"))->finish(QStringLiteral("Hi there."));
        awaitRun();
        settle();
    }

    // The writing screen's controls in the order they are read: header, controls, input,
    // toolbar and run bar, each card with its thumbs, the result actions, the evaluation
    // record, then the notes panel beside them.
    QList<QWidget *> writingOrder() const
    {
        QList<QWidget *> order{named("pin-window"), named("open-settings"), named("quit-app")};
        WritingControls *controls = screen()->controls();
        for (const QString &code : session->outputLanguages)
            order << controls->chip(code);
        order << controls->addLanguageMenu() << controls->toneScale()->slider() << controls->targetPicker()
              << controls->taskMenu();
        order << named("input") << named("protect-selection") << named("add-context") << named("run-writing")
              << named("stop-writing") << named("previous-input") << named("next-input");
        for (ResultCard *card : screen()->results()->cards())
            order << card->field() << card->findChild<QWidget *>(QStringLiteral("thumb-up"))
                  << card->findChild<QWidget *>(QStringLiteral("thumb-down"));
        order << named("replace-result") << named("copy-result") << named("refine-composition")
              << named("evaluation-note") << named("dont-log");
        order << named("editing-request") << named("clear-request") << named("toggle-notes");
        return order;
    }
};

} // namespace

TEST_F(KeyboardRoad, TheWritingScreenIsReadInOrderWithTheNotesPanelBesideIt)
{
    openWindow();
    answerBothLanes();
    ASSERT_EQ(screen()->results()->cards().size(), 2u);
    ASSERT_TRUE(named("guidance-side")->isVisible()) << "the notes panel stands beside the workspace";
    expectRoad(named("pin-window"), writingOrder());
}

TEST_F(KeyboardRoad, EveryStopHasAKoreanNameAndNamesFollowTheLanguage)
{
    openWindow();
    answerBothLanes();
    auto *pin = named("pin-window");
    auto *thumb = screen()->results()->cards().front()->findChild<QWidget *>(QStringLiteral("thumb-up"));
    auto *field = screen()->results()->cards().front()->field();
    EXPECT_TRUE(pin->accessibleName().startsWith(QStringLiteral("Always on Top")));
    EXPECT_EQ(thumb->accessibleName(), QStringLiteral("Good result"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Result 1"));

    session->setUiLanguage(QStringLiteral("ko"));
    settle();
    const auto ko = localizationsFor(QStringLiteral("ko"));
    EXPECT_TRUE(pin->accessibleName().startsWith(ko->alwaysOnTop())) << pin->accessibleName().toStdString();
    EXPECT_EQ(pin->accessibleName(), ko->alwaysOnTop()) << "the tooltip's text without its keys";
    EXPECT_EQ(thumb->accessibleName(), ko->goodResult());
    EXPECT_EQ(field->accessibleName(), ko->resultNumber(1));
    EXPECT_EQ(toolTipText(named("open-settings")->toolTip()),
              ko->settings() + QStringLiteral("  ") + named("open-settings")->accessibleDescription())
        << "the keys are the description";
    expectRoad(pin, writingOrder());
}

TEST_F(KeyboardRoad, IconControlsAreNamedByTheirTooltipsAndDescribedWithoutMarkup)
{
    openWindow();
    answerBothLanes();
    const auto en = localizationsFor(QStringLiteral("en"));
    const struct
    {
        const char *name;
        QString text;
    } rows[] = {
        {"add-language", en->addOutputLanguage()},
        {"previous-input", en->previousInput()},
        {"next-input", en->nextInput()},
        {"target-picker", en->writingContext()},
        {"writing-task", en->rewriteMyText()},
        {"toggle-notes", en->collapseNotes()},
        {"clear-request", en->clearRequest()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget *widget = named(QString::fromLatin1(row.name));
        ASSERT_NE(widget, nullptr);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        EXPECT_EQ(face->text(QAccessible::Name), row.text);
        EXPECT_FALSE(face->text(QAccessible::Description).contains(QLatin1Char('<')));
        EXPECT_FALSE(widget->toolTip().isEmpty());
    }
    // The picker's face shows the target: accessibility reads it as the description.
    EXPECT_EQ(named("target-picker")->accessibleDescription(), en->targetGeneral());

    // Toggles say whether they are on: the pin and a lane's rating.
    auto state = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->state(); };
    QWidget *pin = named("pin-window");
    EXPECT_TRUE(state(pin).checkable);
    EXPECT_FALSE(state(pin).checked);
    QTest::mouseClick(static_cast<QAbstractButton *>(pin), Qt::LeftButton);
    settle();
    EXPECT_TRUE(session->alwaysOnTop);
    EXPECT_TRUE(state(pin).checked);
    QTest::keyClick(pin, Qt::Key_Space);
    settle();
    EXPECT_FALSE(session->alwaysOnTop) << "the keyboard presses it too";
    EXPECT_FALSE(state(pin).checked);
    ResultCard *card = screen()->results()->cards().front();
    auto *up = card->findChild<QAbstractButton *>(QStringLiteral("thumb-up"));
    auto *down = card->findChild<QAbstractButton *>(QStringLiteral("thumb-down"));
    QTest::mouseClick(up, Qt::LeftButton);
    settle();
    EXPECT_EQ(card->lane()->rating, QStringLiteral("up"));
    EXPECT_TRUE(state(up).checked);
    EXPECT_FALSE(state(down).checked);
    QTest::mouseClick(up, Qt::LeftButton);
    settle();
    EXPECT_EQ(card->lane()->rating, QStringLiteral("none"));
    EXPECT_FALSE(state(up).checked) << "pressed twice: unrated";
}

TEST_F(KeyboardRoad, TheSettingsDialogIsReadInOrderAndKeepsTabInside)
{
    openWindow();
    showSettings(overlay(), *session, *servers);
    auto *dialog = top<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    settle();
    auto find = [&](const char *name) { return dialog->findChild<QWidget *>(QString::fromLatin1(name)); };
    QList<QWidget *> order;
    for (const char *options : {"settings-language", "settings-theme"}) {
        for (QAbstractButton *b : find(options)->findChildren<QAbstractButton *>())
            order << b;
    }
    // The options in the order they are laid out.
    std::stable_sort(order.begin(), order.end(), [](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    order << find("hotkey-button") << find("hotkey-reset") << find("settings-check-updates")
          << find("settings-feedback") << find("settings-model-storage") << find("settings-about")
          << find("settings-cancel") << find("settings-save");
    expectRoad(find("settings-cancel"), order);

    // The shortcut's field is named by its label; the shortcut it holds is its description.
    EXPECT_EQ(find("hotkey-button")->accessibleName(), QStringLiteral("Global shortcut"));
    EXPECT_EQ(find("hotkey-button")->accessibleDescription(), QStringLiteral("Alt+Shift+W"));
    auto *updates = find("settings-check-updates");
    EXPECT_EQ(updates->accessibleName(), QStringLiteral("Check for updates"));
    EXPECT_EQ(updates->accessibleDescription(), QStringLiteral("Applies the next time the app starts."));
    session->setUiLanguage(QStringLiteral("ko"));
    settle();
    EXPECT_EQ(updates->accessibleName(), localizationsFor(QStringLiteral("ko"))->checkForUpdates());
    expectRoad(find("settings-cancel"), order);
}

TEST_F(KeyboardRoad, TheOtherDialogsAndPagesAreReadInOrder)
{
    openWindow();
    // Feedback: the message, the address, the privacy policy, then the actions.
    showFeedback(overlay(), *session);
    auto *feedback = top<FeedbackDialog>();
    ASSERT_NE(feedback, nullptr);
    settle();
    auto in = [](QWidget *w, const char *name) { return w->findChild<QWidget *>(QString::fromLatin1(name)); };
    expectRoad(in(feedback, "feedback-message"),
               {in(feedback, "feedback-message"), in(feedback, "feedback-email"), in(feedback, "feedback-privacy"),
                in(feedback, "feedback-cancel"), in(feedback, "feedback-send")});
    EXPECT_EQ(in(feedback, "feedback-message")->accessibleName(), QStringLiteral("Feedback"));
    overlay()->dismissTop();
    settle();

    // Model storage: the removal, then Close.
    showModelStorage(overlay(), *session, *servers, ModelStore({}, dir.filePath(QStringLiteral("store"))));
    auto *storage = top<ModelStorage>();
    ASSERT_NE(storage, nullptr);
    ASSERT_TRUE(spinUntil([&] { return in(storage, "storage-remove")->isVisible(); }));
    expectRoad(in(storage, "storage-close"), {in(storage, "storage-remove"), in(storage, "storage-close")});
    overlay()->dismissTop();
    settle();

    // About: the site, the documents, the contact, Close; then a document's page.
    showAbout(overlay(), [](QString) -> QCoro::Task<> { co_return; }, session->uiLanguage);
    auto *about = top<AboutDialog>();
    ASSERT_NE(about, nullptr);
    settle();
    expectRoad(in(about, "about-website"),
               {in(about, "about-website"), in(about, "about-privacy"), in(about, "about-terms"),
                in(about, "about-licenses"), in(about, "about-contact"), in(about, "about-close")});
    QTest::mouseClick(static_cast<QAbstractButton *>(in(about, "about-privacy")), Qt::LeftButton);
    auto *page = top<LegalDocumentPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->state() == LegalDocumentPage::State::Document; }));
    settle();
    expectRoad(in(page, "page-back"), {in(page, "page-back"), in(page, "legal-document")});
    EXPECT_EQ(in(page, "page-back")->accessibleName(), QStringLiteral("Back"));
    EXPECT_EQ(in(page, "legal-document")->accessibleName(), QStringLiteral("Privacy Policy"));
    overlay()->dismissTop();
    settle();

    // The licences: back, the notices, the search, then the list.
    QTest::mouseClick(static_cast<QAbstractButton *>(in(about, "about-licenses")), Qt::LeftButton);
    auto *licenses = top<InkfoldLicensesPage>();
    ASSERT_NE(licenses, nullptr);
    ASSERT_TRUE(spinUntil([&] { return licenses->phase() == LoadingPage::Phase::Shown; }));
    settle();
    QList<QWidget *> order{in(licenses, "page-back"), in(licenses, "licenses-notices"), in(licenses, "licenses-search")};
    QWidget *list = in(licenses, "licenses-list");
    ASSERT_NE(list, nullptr);
    const QList<QWidget *> items = tabStops(list);
    ASSERT_FALSE(items.isEmpty());
    order << items;
    expectRoad(in(licenses, "page-back"), order);
    EXPECT_EQ(in(licenses, "licenses-search")->accessibleName(), QStringLiteral("Search by name"));
}

TEST_F(KeyboardRoad, TabPicksAResultAndTheKeysCopyItWithoutARating)
{
    openWindow();
    answerBothLanes();
    ResultCard *first = screen()->results()->cards().front();
    ResultCard *second = screen()->results()->cards().back();
    ASSERT_TRUE(first->selected());
    // From the first card's last thumb, Tab reaches the second card's text.
    first->findChild<QWidget *>(QStringLiteral("thumb-down"))->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), second->field());
    EXPECT_TRUE(second->selected());
    EXPECT_FALSE(first->selected());
    EXPECT_EQ(second->lane()->rating, QStringLiteral("none"));

    pasteboard.setText(QString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(spinUntil([&] { return session->status == QStringLiteral("Copied"); }));
    EXPECT_EQ(pasteboard.text(), second->lane()->text) << "the lane picked by the keyboard is the one used";
    EXPECT_EQ(first->lane()->rating, QStringLiteral("none"));
    EXPECT_EQ(second->lane()->rating, QStringLiteral("none"));
}

TEST_F(KeyboardRoad, StackedUnderTheRunBarTheNotesAreReadBeforeTheResults)
{
    openWindow();
    root->resize(720, 900); // too narrow for the side column
    settle();
    session->setInput(QStringLiteral("alpha beta gamma"));
    session->guidance = WritingGuidance::create(
        {QStringLiteral("gamma")},
        {MeaningNote(QStringLiteral("the first letter"), QStringLiteral("alpha"), QStringLiteral("a"), false, 0)});
    session->notify();
    answerBothLanes();
    ASSERT_FALSE(named("guidance-side")->isVisible());
    ASSERT_TRUE(named("guidance-stacked")->isVisible());

    QList<QWidget *> order{named("pin-window"), named("open-settings"), named("quit-app")};
    WritingControls *controls = screen()->controls();
    for (const QString &code : session->outputLanguages)
        order << controls->chip(code);
    order << controls->addLanguageMenu() << controls->toneScale()->slider() << controls->targetPicker()
          << controls->taskMenu() << named("input") << named("protect-selection") << named("add-context")
          << named("run-writing") << named("previous-input") << named("next-input");
    // The notes panel, stacked: the request, the header, each card's title and buttons.
    order << named("editing-request") << named("toggle-notes");
    for (const char *card : {"card-term:gamma", "card-note:a"}) {
        QWidget *c = named(QString::fromLatin1(card));
        ASSERT_NE(c, nullptr) << card;
        order << tabStops(c);
    }
    EXPECT_EQ(keys(order.mid(order.indexOf(named("toggle-notes")) + 1, 5)),
              (QStringList{"locate-term:gamma", "delete-term:gamma", "locate-note:a", "edit-note:a", "more-note:a"}))
        << "a card's title first, then its buttons in their row";
    order << named("clear-guidance");
    for (ResultCard *card : screen()->results()->cards())
        order << card->field() << card->findChild<QWidget *>(QStringLiteral("thumb-up"))
              << card->findChild<QWidget *>(QStringLiteral("thumb-down"));
    order << named("copy-result") << named("evaluation-note") << named("dont-log");
    expectRoad(named("pin-window"), order);

    // The cards' icon buttons are named by what they do; the titles by kind and passage.
    const auto en = localizationsFor(QStringLiteral("en"));
    EXPECT_EQ(named("delete-term:gamma")->accessibleName(), en->deleteLabel());
    EXPECT_EQ(named("edit-note:a")->accessibleName(), en->edit());
    EXPECT_EQ(named("more-note:a")->accessibleName(), en->more());
    EXPECT_EQ(named("locate-note:a")->accessibleName(), en->addContext() + QStringLiteral(": alpha"));
}
