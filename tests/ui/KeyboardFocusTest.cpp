// What a keyboard-only user meets: where the focus starts on each screen and dialog (a
// named control, never a container), Enter and Space pressing the focused button, Escape
// closing a dialog or leaving a page, every control Tab reaches showing that it has the
// focus with a whole mark of 3:1 in both themes, measured in pixels, and the controls of a
// stopped request still in the Tab chain.
#include "app/l10n/Localizations.h"
#include "app/support/Launch.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/FeedbackDialog.h"
#include "app/ui/LicensesPage.h"
#include "app/ui/ResultCard.h"
#include "app/ui/Results.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/SettingsOptions.h"
#include "app/ui/Theme.h"
#include "app/ui/WritingScreen.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/NavigationTile.h"
#include "app/ui/widgets/ReadingOrder.h"
#include "app/ui/widgets/SegmentedOption.h"
#include "app/ui/widgets/Switch.h"
#include "tests/ui/SessionWindow.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

QWidget *focus() { return QApplication::focusWidget(); }

QString nameOf(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(nothing)");
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

// The focus is on `expected`, which a screen reader can name.
void expectFocusOn(const QWidget *expected)
{
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(nameOf(focus()), nameOf(expected));
    if (QWidget *now = focus()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(now);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty()) << nameOf(now).toStdString() << " has no name";
        EXPECT_TRUE(face->state().focused);
    }
}

// Where a control shows its focus: itself and a pixel around it, or the whole frame of a
// framed field (its border and floating label show it).
QImage look(QWidget *control)
{
    QWidget *area = control;
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<FieldFrame *>(w)) {
            area = w;
            break;
        }
    }
    QWidget *window = control->window();
    return window->grab(QRect(area->mapTo(window, QPoint()), area->size()).adjusted(-1, -1, 1, 1)).toImage();
}

// WCAG's relative luminance and contrast ratio.
double luminance(QRgb rgb)
{
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The focus mark, read from a control's picture with the focus and without it. The mark
// is what changed; its colour is the one most of it has; its surroundings are the pixels
// next to it that did not change. `contrast` is what nine in ten of those stand against
// the mark's colour at least; `whole` says the mark closes round something (a ring cut at
// the control's edge lets the outside in).
struct Mark
{
    double contrast = 0;
    bool whole = false;
    QString colour;
};

Mark markBetween(const QImage &withFocus, const QImage &without)
{
    const QImage a = withFocus.convertToFormat(QImage::Format_RGB32);
    const QImage b = without.convertToFormat(QImage::Format_RGB32);
    Mark mark;
    if (a.size() != b.size() || a.isNull())
        return mark;
    const int w = a.width();
    const int h = a.height();
    auto at = [w](int x, int y) { return y * w + x; };
    // Changed beyond the fringe that antialiasing leaves.
    std::vector<char> changed(std::size_t(w) * h, 0);
    std::map<QRgb, int> colours;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (distance(a.pixel(x, y), b.pixel(x, y)) > 16) {
                changed[at(x, y)] = 1;
                ++colours[a.pixel(x, y)];
            }
        }
    }
    if (colours.empty())
        return mark;
    const QRgb ring = std::max_element(colours.begin(), colours.end(), [](const auto &l, const auto &r) {
                          return l.second < r.second;
                      })->first;
    mark.colour = QColor(ring).name();

    std::vector<double> around;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                continue;
            const int dx[] = {1, -1, 0, 0};
            const int dy[] = {0, 0, 1, -1};
            for (int i = 0; i < 4; ++i) {
                const int nx = x + dx[i];
                const int ny = y + dy[i];
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && changed[at(nx, ny)] && distance(a.pixel(nx, ny), ring) <= 24) {
                    around.push_back(contrast(a.pixel(x, y), ring));
                    break;
                }
            }
        }
    }
    if (!around.empty()) {
        std::sort(around.begin(), around.end());
        mark.contrast = around[around.size() / 10];
    }

    // Whole: from the picture's edge, across what did not change, something stays out of reach.
    std::vector<char> reached(changed.size(), 0);
    std::vector<int> todo;
    for (int x = 0; x < w; ++x)
        for (int y : {0, h - 1})
            if (!changed[at(x, y)] && !reached[at(x, y)])
                reached[at(x, y)] = 1, todo.push_back(at(x, y));
    for (int y = 0; y < h; ++y)
        for (int x : {0, w - 1})
            if (!changed[at(x, y)] && !reached[at(x, y)])
                reached[at(x, y)] = 1, todo.push_back(at(x, y));
    while (!todo.empty()) {
        const int i = todo.back();
        todo.pop_back();
        const int x = i % w;
        const int y = i / w;
        for (auto [nx, ny] : {std::pair{x + 1, y}, std::pair{x - 1, y}, std::pair{x, y + 1}, std::pair{x, y - 1}}) {
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || changed[at(nx, ny)] || reached[at(nx, ny)])
                continue;
            reached[at(nx, ny)] = 1;
            todo.push_back(at(nx, ny));
        }
    }
    for (std::size_t i = 0; i < changed.size(); ++i)
        if (!changed[i] && !reached[i])
            mark.whole = true;
    return mark;
}

// Tab pressed from `start` round the scope it is in; at every step the control just left
// is seen once with the focus and once without. The stops reached, in order, and those
// whose mark is faint (under 3:1 against its surroundings) or not whole.
struct Walk
{
    QStringList stops;
    QStringList unmarked; // no mark at all
    QStringList faint;    // a mark under 3:1, or one that does not close
};

// Where the scroll areas round a control stood: Tab scrolls the next stop into view, and
// the control is seen again without the focus as it stood with it.
class Scrolled
{
public:
    explicit Scrolled(QWidget *control) : _control(control)
    {
        for (QWidget *w = control->parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
                _at.push_back({area, area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()});
    }

    QImage lookBack() const
    {
        std::vector<Place> now;
        for (const Place &p : _at)
            now.push_back({p.area, p.area->horizontalScrollBar()->value(), p.area->verticalScrollBar()->value()});
        for (const Place &p : _at)
            p.scroll();
        QCoreApplication::processEvents();
        const QImage picture = look(_control);
        for (const Place &p : now)
            p.scroll();
        QCoreApplication::processEvents();
        return picture;
    }

private:
    struct Place
    {
        QPointer<QAbstractScrollArea> area;
        int x;
        int y;
        void scroll() const
        {
            if (!area)
                return;
            area->horizontalScrollBar()->setValue(x);
            area->verticalScrollBar()->setValue(y);
        }
    };
    QWidget *_control;
    std::vector<Place> _at;
};

Walk walkWithMarks(QWidget *start)
{
    Walk out;
    // A real Tab first: the window then draws focus the way it does for the keyboard.
    start->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(start, Qt::Key_Tab);
    start->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    for (int i = 0; i < 200; ++i) {
        QWidget *at = focus();
        if (!at)
            break;
        const QImage focused = look(at);
        const Scrolled where(at);
        QTest::keyClick(at, Qt::Key_Tab);
        QCoreApplication::processEvents();
        out.stops << nameOf(at);
        const Mark mark = markBetween(focused, where.lookBack());
        if (mark.colour.isEmpty())
            out.unmarked << nameOf(at);
        else if (mark.contrast < 3.0 || !mark.whole) {
            out.faint << QStringLiteral("%1 (%2 at %3:1%4)")
                                .arg(nameOf(at), mark.colour.isEmpty() ? QStringLiteral("none") : mark.colour)
                                .arg(mark.contrast, 0, 'f', 2)
                                .arg(mark.whole ? QString() : QStringLiteral(", not whole"));
        }
        if (focus() == start || focus() == at)
            return out;
    }
    ADD_FAILURE() << "Tab never came back: " << out.stops.join(", ").toStdString();
    return out;
}

class KeyboardFocus : public SessionWindowTest
{
protected:
    KeyboardFocus()
    {
        // A caret that does not blink shows in every picture of a focused field.
        _flash = QGuiApplication::styleHints()->cursorFlashTime();
        QApplication::setCursorFlashTime(0);
    }
    ~KeyboardFocus() override { QApplication::setCursorFlashTime(_flash); }

    WritingScreen *screen() const { return root->writingScreen(); }
    template<typename T = QWidget>
    T *named(const QString &name) const
    {
        return root->findChild<T *>(name);
    }
    template<typename T = QWidget>
    static T *in(QWidget *scope, const char *name)
    {
        return scope->findChild<T *>(QString::fromLatin1(name));
    }

    // Both lanes answered.
    void answerBothLanes(const QString &input = QStringLiteral("hello there"))
    {
        session->setInput(input);
        startRun();
        engines.last(QStringLiteral("alpha"))->finish(QStringLiteral("Hello there."));
        engines.last(QStringLiteral("beta"))->finish(QStringLiteral("Hi there."));
        awaitRun();
        settle();
    }

private:
    int _flash = 0;
};

} // namespace

TEST_F(KeyboardFocus, TheWritingScreenStartsOnTheInputAndTheHotkeyBringsTheFocusBackToIt)
{
    openWindow();
    // The input, not the screen around it; its frame does not count as focused itself.
    expectFocusOn(screen()->input());
    EXPECT_EQ(screen()->focusPolicy(), Qt::NoFocus);
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(named("input-frame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->state().focused) << "the field's container reports no focus";

    // The user went on to a button; the global hotkey captures text elsewhere.
    named("open-settings")->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focus(), named("open-settings"));
    Capture captured;
    captured.text = QStringLiteral("captured text");
    captured.source = QStringLiteral("selection");
    captured.token = QStringLiteral("tok");
    launch(QStringLiteral("test: capture"), session->onCapture(captured));
    ASSERT_TRUE(spinUntil([&] { return session->input == QStringLiteral("captured text") && session->isRunning(); }));
    settle();
    expectFocusOn(screen()->input());
    EXPECT_EQ(screen()->input()->toPlainText(), QStringLiteral("captured text"));
    // Typing in the app moves nothing.
    named("open-settings")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(named("open-settings"), Qt::Key_Tab);
    session->setInput(QStringLiteral("typed"));
    settle();
    EXPECT_NE(focus(), screen()->input());
}

TEST_F(KeyboardFocus, SettingsOpensOnANamedControlEscapeClosesItAndSaveGivesTheInputBack)
{
    openWindow();
    startServers();
    ASSERT_EQ(focus(), screen()->input());
    showSettings(overlay(), *session, *servers);
    auto *dialog = top<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    settle();
    expectFocusOn(in<SettingsOptions>(dialog, "settings-language")->button(QStringLiteral("en")));

    QTest::keyClick(focus(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(overlay()->layerCount(), 0);
    expectFocusOn(screen()->input());

    // Save pressed by Enter: the dialog closes, the servers restart, and the focus is on a
    // named control again, the input.
    showSettings(overlay(), *session, *servers);
    dialog = top<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    settle();
    auto *save = in<QAbstractButton>(dialog, "settings-save");
    save->setFocus(Qt::TabFocusReason);
    QTest::keyClick(save, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return overlay()->layerCount() == 0; }, 10s));
    settle();
    expectFocusOn(screen()->input());
    QTest::keyClick(focus(), Qt::Key_Tab);
    EXPECT_NE(focus(), nullptr) << "one Tab on, the focus is still somewhere";
    expectFocusOn(focus());
}

TEST_F(KeyboardFocus, DialogsOpenOnTheirFirstControlAndPagesGoBackOnEscape)
{
    openWindow();
    showFeedback(overlay(), *session);
    auto *feedback = top<FeedbackDialog>();
    ASSERT_NE(feedback, nullptr);
    settle();
    expectFocusOn(in(feedback, "feedback-message"));
    QTest::keyClick(focus(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(overlay()->layerCount(), 0);

    showAbout(overlay(), [](QString) -> QCoro::Task<> { co_return; }, session->uiLanguage);
    auto *about = top<AboutDialog>();
    ASSERT_NE(about, nullptr);
    settle();
    expectFocusOn(in(about, "about-website"));

    // The licences by keyboard: Enter on the tile, Escape back to it, Escape out.
    QWidget *tile = in(about, "about-licenses");
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_Return);
    auto *licenses = top<InkfoldLicensesPage>();
    ASSERT_NE(licenses, nullptr);
    ASSERT_TRUE(spinUntil([&] { return licenses->phase() == LoadingPage::Phase::Shown; }));
    settle();
    expectFocusOn(in(licenses, "page-back"));
    // Escape leaves the page from its search field too.
    in(licenses, "licenses-search")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focus(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(overlay()->top(), about);
    expectFocusOn(tile);
    QTest::keyClick(focus(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(overlay()->layerCount(), 0);
    expectFocusOn(screen()->input());
}

// Every control Tab reaches shows a focus mark that stands 3:1 against what is next to it
// (WCAG's non-text contrast) and closes round the control, in both themes.
TEST_F(KeyboardFocus, EveryControlTabReachesShowsAFocusMarkOfAtLeast3To1)
{
    openWindow();
    answerBothLanes();
    for (const auto &[mode, brightness] : {std::pair{"light", Brightness::Light}, std::pair{"dark", Brightness::Dark}}) {
        SCOPED_TRACE(mode);
        session->setThemeMode(QString::fromLatin1(mode));
        settle();
        ASSERT_EQ(Theme::active().brightness, brightness);

        const Walk writing = walkWithMarks(named("pin-window"));
        EXPECT_GE(writing.stops.size(), 20) << writing.stops.join(", ").toStdString();
        for (const char *expected : {"target-picker", "writing-task", "run-writing", "copy-result", "input"})
            EXPECT_TRUE(writing.stops.contains(QString::fromLatin1(expected))) << expected;
        EXPECT_EQ(writing.unmarked, QStringList()) << "stops: " << writing.stops.join(", ").toStdString();
        EXPECT_EQ(writing.faint, QStringList()) << "stops: " << writing.stops.join(", ").toStdString();

        showSettings(overlay(), *session, *servers);
        settle();
        const Walk settings = walkWithMarks(in(top<SettingsDialog>(), "settings-cancel"));
        EXPECT_TRUE(settings.stops.contains(QStringLiteral("settings-save")));
        EXPECT_EQ(settings.unmarked, QStringList()) << "stops: " << settings.stops.join(", ").toStdString();
        EXPECT_EQ(settings.faint, QStringList()) << "stops: " << settings.stops.join(", ").toStdString();
        overlay()->dismissTop();
        settle();

        showAbout(overlay(), [](QString) -> QCoro::Task<> { co_return; }, session->uiLanguage);
        settle();
        const Walk about = walkWithMarks(in(top<AboutDialog>(), "about-close"));
        EXPECT_EQ(about.unmarked, QStringList()) << "stops: " << about.stops.join(", ").toStdString();
        EXPECT_EQ(about.faint, QStringList()) << "stops: " << about.stops.join(", ").toStdString();
        overlay()->dismissTop();
        settle();

        showFeedback(overlay(), *session);
        settle();
        const Walk feedback = walkWithMarks(in(top<FeedbackDialog>(), "feedback-cancel"));
        EXPECT_EQ(feedback.unmarked, QStringList()) << "stops: " << feedback.stops.join(", ").toStdString();
        EXPECT_EQ(feedback.faint, QStringList()) << "stops: " << feedback.stops.join(", ").toStdString();
        overlay()->dismissTop();
        settle();
    }
}

TEST_F(KeyboardFocus, AStoppedRequestAndTheInputHistoryStayInTheTabChain)
{
    openWindow();
    answerBothLanes(QStringLiteral("first text"));
    // A second input: "Previous input" is enabled, and Tab reaches it.
    session->setInput(QStringLiteral("second text"));
    startRun();
    engines.last(QStringLiteral("alpha"))->finish(QStringLiteral("Second."));
    ASSERT_TRUE(spinUntil([&] { return named("stop-writing")->isVisible(); }));
    settle();

    // Stop by keyboard, with one lane still writing.
    auto *stop = named<QAbstractButton>("stop-writing");
    stop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stop, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !session->isRunning(); }));
    settle();

    const QList<QWidget *> stops = tabStops(screen());
    QStringList names;
    for (QWidget *w : stops)
        names << nameOf(w);
    EXPECT_TRUE(stops.contains(named("previous-input"))) << names.join(", ").toStdString();
    const std::vector<ResultCard *> cards = screen()->results()->cards();
    ASSERT_EQ(cards.size(), 2u);
    for (ResultCard *card : cards) {
        SCOPED_TRACE(card->objectName().toStdString());
        if (card->lane()->finishedCleanly()) {
            // The finished lane: its text and its thumbs.
            EXPECT_TRUE(stops.contains(card->field()));
            EXPECT_TRUE(stops.contains(in(card, "thumb-up")));
            EXPECT_TRUE(stops.contains(in(card, "thumb-down")));
        } else {
            // The stopped lane: its "Stopped." is read in the card's place.
            QWidget *error = in(card, "result-error");
            EXPECT_TRUE(stops.contains(error));
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(error)->text(QAccessible::Name).contains(
                localizationsFor(QStringLiteral("en"))->stopped()));
        }
    }

    // Enter on "Previous input" steps back.
    auto *previous = named<QAbstractButton>("previous-input");
    previous->setFocus(Qt::TabFocusReason);
    QTest::keyClick(previous, Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    EXPECT_EQ(session->input, QStringLiteral("first text"));
}

// Enter and Return press every kind of button the screens use, as Space does; with Ctrl
// held the key goes on to the window's key map instead.
TEST(PressKeys, EnterPressesEveryKindOfButtonAndCtrlEnterGoesOn)
{
    struct Recorder : QWidget
    {
        QStringList keys;
        void keyPressEvent(QKeyEvent *event) override { keys << QKeySequence(event->keyCombination()).toString(); }
    };
    Recorder window;
    auto *layout = new QVBoxLayout(&window);
    auto *options = new SegmentedOption(&window);
    options->setOptions({{QStringLiteral("a"), QStringLiteral("A")}});
    auto *menu = new MenuButton(&window);
    menu->setIconFace(Icon::Add);
    menu->addItem(QStringLiteral("One"), 1);
    QList<QAbstractButton *> buttons{new Button(Button::Variant::Filled, QStringLiteral("Save"), &window),
                                     new IconButton(Icon::Undo, 32, 20, &window),
                                     options->button(QStringLiteral("a")),
                                     new Switch(&window),
                                     new NavigationTile(Icon::Article, QStringLiteral("Licences"), &window),
                                     new FilterChip(QStringLiteral("English"), &window)};
    for (QAbstractButton *b : buttons)
        layout->addWidget(b == buttons[2] ? static_cast<QWidget *>(options) : b);
    layout->addWidget(menu);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (QAbstractButton *button : buttons) {
        SCOPED_TRACE(button->metaObject()->className());
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 3);
        window.keys.clear();
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(clicks.count(), 3) << "Ctrl+Return is not a press";
        EXPECT_TRUE(window.keys.contains(QStringLiteral("Ctrl+Return"))) << "it went on to the window";
    }

    // The menu button opens its menu on Enter.
    bool opened = false;
    QTimer::singleShot(0, &window, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            opened = popup == menu->itemMenu();
            popup->close();
        }
    });
    menu->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(opened);
}
