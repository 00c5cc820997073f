/*
 * Renders widgets under the applied theme and compares sampled pixels with colours built from the
 * ColorScheme roles: buttons of four kinds in three states, scroll bars, line edits, menus,
 * tooltips, views with transparent backgrounds and a standard style icon. Each test applies a
 * theme through applyTheme, and most switch light, dark and back on the same widgets, so the
 * colours must follow a change at run time. A ThemeGuard puts the light theme back whenever a test
 * ends. Expected colours are composed here with over, and near accepts small blending differences.
 */
#include "app/ui/Theme.h"
#include "app/ui/ThemeStyle.h"
#include "app/ui/widgets/Button.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Label for the SCOPED_TRACE messages; every brightness other than Light is named dark.
const char *name(Brightness b) { return b == Brightness::Light ? "light" : "dark"; }

// Restores the light theme after a test that applied another.
struct ThemeGuard
{
    // Runs on every exit from the test, a failed ASSERT included, so the next test starts in
    // light.
    ~ThemeGuard() { applyTheme(themeFor(Brightness::Light)); }
};

// Colours typed from the roles here, apart from the style that paints them.
QColor over(const QColor &base, const QColor &color, double opacity)
{
    // Lays color at the given opacity over base, the way a state layer sits on a fill; for example
    // onSurface at 0.08 over surface gives the pressed text button.
    return blend(base, withOpacity(color, opacity));
}

// Equal up to the rounding of the painter's blending.
::testing::AssertionResult near(const QColor &seen, const QColor &expected)
{
    // Uses the largest of the three channel differences and ignores alpha, so a pixel passes when
    // each of red, green and blue is within 2 of the expected value.
    const int d = std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                            std::abs(seen.blue() - expected.blue())});
    if (d <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw " << seen.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

// Rest buttons are enabled and up, Pressed ones are held down with setDown, and Disabled ones are
// disabled.
enum class State { Rest, Pressed, Disabled };

// One button case: its kind, its state, a trace label and the two expected colours as functions of
// the scheme, so a single table serves both themes.
struct ButtonRow
{
    Button::Variant variant;
    State state;
    const char *what;
    // The fill inside the pill and the colour of its top edge, over the page's surface.
    std::function<QColor(const ColorScheme &)> fill;
    std::function<QColor(const ColorScheme &)> edge;
};

// ButtonPage makes its buttons in the order of this table, and expectTheme pairs them by index.
// Disabled filled and tonal buttons both turn to onSurface at 12 % over surface, the disabled
// outline uses the same mix, and the rest fills of text and outlined buttons are the bare surface.
const ButtonRow kButtons[] = {
    {Button::Variant::Text, State::Rest, "text", [](auto &c) { return c.surface; }, [](auto &c) { return c.surface; }},
    {Button::Variant::Text, State::Pressed, "text pressed", [](auto &c) { return over(c.surface, c.onSurface, 0.08); },
     [](auto &c) { return over(c.surface, c.onSurface, 0.08); }},
    {Button::Variant::Text, State::Disabled, "text disabled", [](auto &c) { return c.surface; },
     [](auto &c) { return c.surface; }},
    {Button::Variant::Outlined, State::Rest, "outlined", [](auto &c) { return c.surface; },
     [](auto &c) { return c.outline; }},
    {Button::Variant::Outlined, State::Pressed, "outlined pressed",
     [](auto &c) { return over(c.surface, c.onSurface, 0.08); }, [](auto &c) { return c.outline; }},
    {Button::Variant::Outlined, State::Disabled, "outlined disabled", [](auto &c) { return c.surface; },
     [](auto &c) { return over(c.surface, c.onSurface, 0.12); }},
    {Button::Variant::Filled, State::Rest, "filled", [](auto &c) { return c.primary; }, [](auto &c) { return c.primary; }},
    {Button::Variant::Filled, State::Pressed, "filled pressed", [](auto &c) { return over(c.primary, c.onPrimary, 0.12); },
     [](auto &c) { return over(c.primary, c.onPrimary, 0.12); }},
    {Button::Variant::Filled, State::Disabled, "filled disabled",
     [](auto &c) { return over(c.surface, c.onSurface, 0.12); }, [](auto &c) { return over(c.surface, c.onSurface, 0.12); }},
    {Button::Variant::Tonal, State::Rest, "tonal", [](auto &c) { return c.secondaryContainer; },
     [](auto &c) { return c.secondaryContainer; }},
    {Button::Variant::Tonal, State::Pressed, "tonal pressed",
     [](auto &c) { return over(c.secondaryContainer, c.onSecondaryContainer, 0.08); },
     [](auto &c) { return over(c.secondaryContainer, c.onSecondaryContainer, 0.08); }},
    {Button::Variant::Tonal, State::Disabled, "tonal disabled",
     [](auto &c) { return over(c.surface, c.onSurface, 0.12); }, [](auto &c) { return over(c.surface, c.onSurface, 0.12); }},
};

// A page on the surface colour holding one button per row.
struct ButtonPage
{
    // The page fills its own background, so the corner checks see the surface colour behind the
    // rounded pills.
    QWidget page;
    std::vector<Button *> buttons;

    ButtonPage()
    {
        page.setAutoFillBackground(true);
        page.setFocusPolicy(Qt::StrongFocus);
        auto *column = new QVBoxLayout(&page);
        for (const ButtonRow &row : kButtons) {
            auto *button = new Button(row.variant, QStringLiteral("Save"));
            // With no focus allowed, no button is painted in a focused look that its row does not
            // describe.
            button->setFocusPolicy(Qt::NoFocus);
            button->setEnabled(row.state != State::Disabled);
            // setDown paints the pressed state without a click, and it lasts because nothing
            // releases the button.
            button->setDown(row.state == State::Pressed);
            column->addWidget(button);
            buttons.push_back(button);
        }
        page.show();
        // Pending events are processed so the layout has placed the buttons before their geometry
        // is read.
        QApplication::processEvents();
    }

    void expectTheme(Brightness b)
    {
        // Expected colours come from the scheme of the requested brightness, not from the widgets'
        // palette, so a theme that failed to reach the widgets shows up as a mismatch.
        const ColorScheme c = ColorScheme::of(b);
        // The change has reached the widgets when the theme is applied.
        ASSERT_EQ(page.palette().color(QPalette::Window), c.surface);
        // A single rendering of the whole page is sampled, and each button is located through its
        // geometry in page coordinates.
        const QImage image = render(&page);
        for (size_t i = 0; i < buttons.size(); ++i) {
            const ButtonRow &row = kButtons[i];
            SCOPED_TRACE(std::string(name(b)) + ", " + row.what);
            const QRect r = buttons[i]->geometry();
            // Left of the text, inside the pill's straight part.
            EXPECT_TRUE(near(image.pixelColor(r.left() + 18, r.center().y()), row.fill(c))) << "fill";
            // The middle of the top row is where an outline would be drawn; for kinds without one,
            // the expected edge equals the fill.
            EXPECT_TRUE(near(image.pixelColor(r.center().x(), r.top()), row.edge(c))) << "top edge";
            // Outside the rounded corner the page shows.
            EXPECT_TRUE(near(image.pixelColor(r.left(), r.top()), c.surface)) << "corner";
        }
    }
};

} // namespace

// The same ButtonPage is checked in light, dark and light again, so painting must follow a switch
// without new widgets.
TEST(ThemeStyle, ButtonKindsPaintTheirRolesInEveryStateAndAfterASwitch)
{
    ThemeGuard guard;
    applyTheme(themeFor(Brightness::Light));
    // Without a style sheet and with a ThemeStyle installed, the colours checked below come from
    // the style's own painting.
    ASSERT_TRUE(qApp->styleSheet().isEmpty());
    ASSERT_NE(qobject_cast<ThemeStyle *>(QApplication::style()), nullptr);
    ButtonPage page;
    page.expectTheme(Brightness::Light);
    // The same widgets after the switch at run time.
    applyTheme(themeFor(Brightness::Dark));
    page.expectTheme(Brightness::Dark);
    applyTheme(themeFor(Brightness::Light));
    page.expectTheme(Brightness::Light);
    for (size_t i = 0; i < page.buttons.size(); ++i) {
        // The outline lies outside the usual height.
        EXPECT_EQ(page.buttons[i]->height(), kButtons[i].variant == Button::Variant::Outlined ? 34 : 32) << kButtons[i].what;
        // The pointer over a button repaints it in its hover colour.
        EXPECT_TRUE(page.buttons[i]->testAttribute(Qt::WA_Hover)) << kButtons[i].what;
    }
}

TEST(ThemeStyle, ScrollBarsAreThinHandlesWithoutArrows)
{
    ThemeGuard guard;
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        SCOPED_TRACE(name(b));
        applyTheme(themeFor(b));
        const ColorScheme c = ColorScheme::of(b);
        QTextEdit edit;
        QString text;
        // Two hundred lines in an edit 200 pixels tall overflow it, so the vertical bar is shown.
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        edit.setPlainText(text);
        edit.resize(300, 200);
        edit.show();
        QApplication::processEvents();
        QScrollBar *bar = edit.verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->width(), 10);
        EXPECT_TRUE(bar->testAttribute(Qt::WA_Hover)) << "the handle under the pointer changes colour";

        // The option is filled by hand from the bar's values so the style's geometry can be
        // queried directly, as the bar itself would.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        option.subControls = QStyle::SC_All;
        QStyle *style = bar->style();
        // Both arrow sub-controls have empty rectangles, so the groove and the handle take the
        // whole length.
        for (auto arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty()) << "no arrow";
        // The far end of the bar moves a page, not a line.
        EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, bar->height() - 1), bar),
                  QStyle::SC_ScrollBarAddPage);
        // With the bar at its start the handle begins at 0, and it is at least 28 tall however
        // long the content is.
        const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        EXPECT_EQ(handle.top(), 0) << "at the top, the handle starts at the bar's end";
        EXPECT_GE(handle.height(), 28);

        const QImage image = render(bar);
        // x = 5 is the middle of the 10-pixel bar.
        EXPECT_TRUE(near(image.pixelColor(5, handle.center().y()), c.outline)) << "handle";
        const QImage area = render(&edit);
        // The bar's left column at the handle's height, mapped into the edit, must not be
        // outline-coloured; this is how the gap beside the handle is seen.
        const QPoint margin = bar->mapTo(&edit, QPoint(0, handle.center().y()));
        EXPECT_FALSE(near(area.pixelColor(margin), c.outline)) << "the handle stays 2 pixels off the bar's edge";
        edit.hide();
    }
}

TEST(ThemeStyle, LineEditsAreFilledBoxesUnlessUnframed)
{
    ThemeGuard guard;
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        SCOPED_TRACE(name(b));
        applyTheme(themeFor(b));
        const ColorScheme c = ColorScheme::of(b);
        QWidget page;
        page.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&page);
        // The boxed edit's hint is 2 × (1 + 10) = 22 wider and 2 × (1 + 6) = 14 taller than the
        // unframed one.
        auto *boxed = new QLineEdit;
        auto *plain = new QLineEdit;
        // A "framed" property of false asks for the unframed look on this edit only.
        plain->setProperty("framed", false);
        column->addWidget(boxed);
        column->addWidget(plain);
        page.resize(300, 120);
        page.setFocusPolicy(Qt::StrongFocus);
        page.show();
        // The page takes the focus first, so neither edit is focused when the resting look is
        // rendered.
        page.setFocus();
        QApplication::processEvents();
        // Border 1 and padding 10 beside the text, 6 above and below.
        EXPECT_EQ(boxed->sizeHint() - plain->sizeHint(), QSize(22, 14));

        const QImage image = render(&page);
        const QRect r = boxed->geometry();
        EXPECT_TRUE(near(image.pixelColor(r.center().x(), r.top()), c.outlineVariant)) << "border";
        // Four pixels in from the left lies past the border and before the text, so it shows the
        // fill; inputFill gives the expected fill for each brightness.
        EXPECT_TRUE(near(image.pixelColor(r.left() + 4, r.center().y()), inputFill(b))) << "fill";
        EXPECT_TRUE(near(image.pixelColor(r.left(), r.top()), c.surface)) << "rounded corner";
        const QRect p = plain->geometry();
        EXPECT_TRUE(near(image.pixelColor(p.center().x(), p.top()), c.surface)) << "no border when unframed";
        EXPECT_TRUE(near(image.pixelColor(p.left() + 4, p.center().y()), c.surface)) << "no fill when unframed";
        boxed->setFocus();
        ASSERT_TRUE(boxed->hasFocus());
        // A fresh rendering after the focus moves shows the top border in primary.
        EXPECT_TRUE(near(render(&page).pixelColor(r.center().x(), r.top()), c.primary)) << "border with the focus";
        // The disabled text colour in the palette is the full onSurface.
        EXPECT_EQ(boxed->palette().color(QPalette::Disabled, QPalette::Text), c.onSurface);
    }
}

TEST(ThemeStyle, MenusAndTooltipsTakeTheThemeColours)
{
    ThemeGuard guard;
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        SCOPED_TRACE(name(b));
        applyTheme(themeFor(b));
        const ColorScheme c = ColorScheme::of(b);
        QMenu menu;
        menu.addAction(QStringLiteral("First"));
        QAction *second = menu.addAction(QStringLiteral("Second"));
        menu.addSeparator();
        QAction *third = menu.addAction(QStringLiteral("Third"));
        // The menu is shown with popup and given an active action, so the rendering includes the
        // highlighted item.
        menu.popup(QPoint(0, 0));
        QApplication::processEvents();
        menu.setActiveAction(second);
        QApplication::processEvents();
        const QImage image = render(&menu);
        // Row 0 is border and row 2 is already panel, so the border is at most two pixels thick.
        EXPECT_TRUE(near(image.pixelColor(menu.width() / 2, 0), c.outlineVariant)) << "border";
        EXPECT_TRUE(near(image.pixelColor(menu.width() / 2, 2), c.surfaceContainer)) << "panel";
        const QRect active = menu.actionGeometry(second);
        // The highlighted item is as tall as an ordinary one.
        EXPECT_EQ(active.height(), menu.actionGeometry(third).height());
        // Sampled near the right end of the item, away from its text.
        EXPECT_TRUE(near(image.pixelColor(active.right() - 2, active.center().y()),
                         over(c.surfaceContainer, c.onSurface, 0.08)))
            << "the item under the pointer";
        const QRect separator = menu.actionGeometry(menu.actions().at(2));
        // A separator is 9 pixels tall, and its line is sampled 4 below its top, on the middle
        // row.
        EXPECT_EQ(separator.height(), 9);
        EXPECT_TRUE(near(image.pixelColor(separator.center().x(), separator.top() + 4), c.outlineVariant)) << "separator";
        menu.hide();

        QWidget owner;
        owner.resize(100, 50);
        owner.show();
        const QString text = QStringLiteral("Tip in ") + QString::fromLatin1(name(b));
        QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), text, &owner);
        QWidget *tip = nullptr;
        // The tooltip is found among the top-level widgets as a QLabel of class QTipLabel showing
        // this test's text.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *label = qobject_cast<QLabel *>(w);
            if (label && w->inherits("QTipLabel") && label->text() == text)
                tip = w;
        }
        ASSERT_NE(tip, nullptr);
        // The contents start 8 pixels in from the left and 4 down from the top.
        EXPECT_EQ(tip->contentsRect().topLeft(), QPoint(8, 4)) << "padding";
        const QImage tipImage = render(tip);
        // Pixel (1, 1) is already inverseSurface, so no border of another colour lies at the edge.
        EXPECT_TRUE(near(tipImage.pixelColor(1, 1), c.inverseSurface())) << "tooltip fill, no border";
        QToolTip::hideText();
        QApplication::processEvents();
    }
}

TEST(ThemeStyle, TransparentBackgroundsShowThePageInEitherTheme)
{
    ThemeGuard guard;
    applyTheme(themeFor(Brightness::Light));
    QWidget page;
    page.setAutoFillBackground(true);
    // A page colour that neither the input fill nor the window colour is.
    page.setBackgroundRole(QPalette::Midlight);
    auto *column = new QVBoxLayout(&page);
    auto *edit = new QTextEdit;
    auto *browser = new QTextBrowser;
    auto *area = new QScrollArea;
    area->setWidget(new QWidget);
    area->widget()->setAutoFillBackground(true);
    // The inner widget fills itself with the Window role, yet the check below expects the page
    // colour in the middle of the area.
    area->widget()->setBackgroundRole(QPalette::Window);
    area->setWidgetResizable(true);
    const std::vector<QWidget *> views{edit, browser, area};
    for (QWidget *view : views) {
        setTransparentBackground(view);
        column->addWidget(view);
    }
    page.resize(300, 400);
    page.show();
    QApplication::processEvents();
    // Light, dark and light again on the same widgets, so the transparency must last through each
    // switch.
    for (Brightness b : {Brightness::Light, Brightness::Dark, Brightness::Light}) {
        SCOPED_TRACE(name(b));
        applyTheme(themeFor(b));
        const QImage image = render(&page);
        for (QWidget *view : views) {
            // The middle of each view in page coordinates, read from one rendering of the page.
            const QPoint middle = view->geometry().center();
            // surfaceContainerHigh is the colour the page's Midlight role must show in each theme,
            // so every view has to let the page through.
            EXPECT_TRUE(near(image.pixelColor(middle), ColorScheme::of(b).surfaceContainerHigh))
                << view->metaObject()->className();
        }
    }
}

TEST(ThemeStyle, TheMenuBarsOverflowIconIsDrawnInTheThemeItIsPaintedIn)
{
    ThemeGuard guard;
    applyTheme(themeFor(Brightness::Light));
    // The icon is made once, in light, and drawn again after each switch, so its colour has to
    // follow the theme in force when it is drawn.
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    ASSERT_FALSE(icon.isNull());
    // The strongest ink in the icon: its stroke's colour where the stroke covers a pixel whole.
    auto ink = [&](QIcon::Mode mode) {
        // Drawn at 48 by 48 at scale 1 in the given mode and converted to ARGB32, so pixel()
        // returns plain ARGB values.
        const QImage image = icon.pixmap(QSize(48, 48), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
        // Starts at alpha 0, so the first pixel with any alpha replaces it; on equal alpha the
        // first pixel in row order is kept.
        QColor strongest(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > strongest.alpha())
                    strongest = QColor::fromRgba(image.pixel(x, y));
        return strongest;
    };
    for (const Brightness b : {Brightness::Light, Brightness::Dark, Brightness::Light}) {
        SCOPED_TRACE(name(b));
        // The same icon, made once, after a switch at run time.
        applyTheme(themeFor(b));
        const QColor onSurface = themeFor(b).colors.onSurface;
        const QColor normal = ink(QIcon::Normal);
        // In normal mode at least one pixel must be fully opaque and in onSurface.
        EXPECT_EQ(normal.alpha(), 255);
        EXPECT_TRUE(near(normal, onSurface));
        const QColor disabled = ink(QIcon::Disabled);
        // 38 % of 255 is about 97, with 3 of slack for rounding.
        EXPECT_NEAR(disabled.alpha(), 97, 3) << "38 % of the colour";
        EXPECT_TRUE(near(QColor(disabled.red(), disabled.green(), disabled.blue()), onSurface));
    }
}
