/*
 * Checks the colour schemes, palettes and mode selection against fixed expectations, then reads
 * pixels from live widgets to confirm each component paints the role its theme assigns. The kRoles
 * table pairs a display name with a pointer to a ColorScheme member and the expected light and
 * dark ARGB values, so one loop compares every role of both schemes. Tests that call applyTheme
 * hold a ThemeGuard, so the light theme is applied again when they end, even after a dark pass.
 * Pixels come from render and pixel, which grab the widget into an ARGB32 image.
 */
#include "app/ui/Theme.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/SegmentedOption.h"
#include "app/ui/widgets/Switch.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// The colour roles, typed here apart from the code that defines them.
struct RoleRow
{
    // Name passed to SCOPED_TRACE, so a failing comparison says which role it was.
    const char *role;
    // Pointer to a QColor member of ColorScheme, read with .* on each scheme, so one row checks
    // the same field in both.
    QColor ColorScheme::*member;
    // Expected colours as 0xAARRGGBB, turned into a QColor by argb; alpha is part of the
    // comparison, since hex keeps it.
    quint32 light;
    quint32 dark;
};

// Twenty-three rows; BothSchemesHoldEveryRoleOfTheTable asserts that count, so adding or dropping
// a row means changing that number too.
const RoleRow kRoles[] = {
    {"primary", &ColorScheme::primary, 0xFFE11D48, 0xFFE11D48},
    {"on primary", &ColorScheme::onPrimary, 0xFFFFFFFF, 0xFFFFFFFF},
    {"secondary", &ColorScheme::secondary, 0xFFE11D48, 0xFFE11D48},
    {"on secondary", &ColorScheme::onSecondary, 0xFFFFFFFF, 0xFFFFFFFF},
    {"secondary container", &ColorScheme::secondaryContainer, 0xFFFFF1F2, 0xFF43151D},
    {"on secondary container", &ColorScheme::onSecondaryContainer, 0xFF1C1917, 0xFFF2EDE6},
    {"error", &ColorScheme::error, 0xFFB91C1C, 0xFFF08A8A},
    {"on error", &ColorScheme::onError, 0xFFFFFFFF, 0xFF161311},
    {"error container", &ColorScheme::errorContainer, 0xFFF6DCDC, 0xFF3A2E2E},
    {"on error container", &ColorScheme::onErrorContainer, 0xFF7A1F1F, 0xFFF3C4C4},
    {"surface", &ColorScheme::surface, 0xFFFAF7F2, 0xFF161311},
    {"on surface", &ColorScheme::onSurface, 0xFF1C1917, 0xFFF2EDE6},
    {"surface container lowest", &ColorScheme::surfaceContainerLowest, 0xFFFFFFFF, 0xFF161311},
    {"surface container low", &ColorScheme::surfaceContainerLow, 0xFFFAF7F2, 0xFF221E1A},
    {"surface container", &ColorScheme::surfaceContainer, 0xFFFAF7F2, 0xFF221E1A},
    {"surface container high", &ColorScheme::surfaceContainerHigh, 0xFFF1ECE4, 0xFF221E1A},
    {"surface container highest", &ColorScheme::surfaceContainerHighest, 0xFFF1ECE4, 0xFF221E1A},
    {"on surface variant", &ColorScheme::onSurfaceVariant, 0xFF6B6560, 0xFFA8A29E},
    {"outline", &ColorScheme::outline, 0xFFC9C2B8, 0xFF57534E},
    {"outline variant", &ColorScheme::outlineVariant, 0xFFE7E2DB, 0xFF3A332D},
    {"surface tint", &ColorScheme::surfaceTint, 0x00000000, 0x00000000},
    {"background", &ColorScheme::background, 0xFFFFFFFF, 0xFF121212},
    {"on background", &ColorScheme::onBackground, 0xFF000000, 0xFFFFFFFF},
};

// Compares colours as #AARRGGBB strings, so a mismatch prints readably and an alpha difference
// counts, which QColor::rgb would drop.
QString hex(const QColor &c) { return c.name(QColor::HexArgb); }

// fromRgba takes the top byte as alpha; the QColor(QRgb) constructor would force it opaque and
// break the zero-alpha rows.
QColor argb(quint32 v) { return QColor::fromRgba(v); }

// Restores the light theme after a test that applied another.
struct ThemeGuard
{
    // Runs when the test leaves scope, even after a failed EXPECT, so later tests start from the
    // light theme.
    ~ThemeGuard() { applyTheme(themeFor(Brightness::Light)); }
};

} // namespace

TEST(Theme, BothSchemesHoldEveryRoleOfTheTable)
{
    const ColorScheme light = ColorScheme::light();
    const ColorScheme dark = ColorScheme::dark();
    for (const RoleRow &row : kRoles) {
        SCOPED_TRACE(row.role);
        // Both sides go through hex, so alpha must match as well as RGB.
        EXPECT_EQ(hex(light.*row.member), hex(argb(row.light)));
        EXPECT_EQ(hex(dark.*row.member), hex(argb(row.dark)));
    }
    // Guards the table itself: a row dropped by mistake would otherwise pass unnoticed.
    EXPECT_EQ(std::size(kRoles), 23u);
}

TEST(Theme, UnlistedContainerRolesFallBackToTheirBase)
{
    // The container accessors are methods, not fields, and must return base roles in both schemes;
    // the tertiary pair follows secondary, not a separate colour.
    for (const ColorScheme &c : {ColorScheme::light(), ColorScheme::dark()}) {
        EXPECT_EQ(c.primaryContainer(), c.primary);
        EXPECT_EQ(c.onPrimaryContainer(), c.onPrimary);
        EXPECT_EQ(c.tertiaryContainer(), c.secondary);
        EXPECT_EQ(c.onTertiaryContainer(), c.onSecondary);
    }
}

TEST(Theme, OpacityIsAlphaRoundedFrom255)
{
    const struct
    {
        double opacity;
        int alpha;
    } rows[] = {{0.22, 56}, {0.12, 31}, {0.08, 20}, {0.38, 97}, {1.0, 255}, {0.0, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(withOpacity(QColor(Qt::black), row.opacity).alpha(), row.alpha) << row.opacity;
}

TEST(Theme, PaletteCarriesSelectionInputFillAndPageBackground)
{
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        const Theme &theme = themeFor(b);
        const ColorScheme &c = theme.colors;
        SCOPED_TRACE(b == Brightness::Light ? "light" : "dark");
        // rgb() drops alpha, so Highlight is checked in two parts: its colour against primary and
        // its alpha as 56, the 0.22 row of OpacityIsAlphaRoundedFrom255.
        const QColor selection = theme.palette.color(QPalette::Active, QPalette::Highlight);
        EXPECT_EQ(selection.rgb(), c.primary.rgb());
        EXPECT_EQ(selection.alpha(), 56) << "selected text is primary at 22 %";
        EXPECT_EQ(theme.palette.color(QPalette::HighlightedText), c.onSurface);
        EXPECT_EQ(theme.palette.color(QPalette::Window), c.surface) << "the surface is the page background";
        // Base, the input fill, is white in light and (34, 30, 26) in dark, the same colour as the
        // 0xFF221E1A entries of the table's dark column.
        EXPECT_EQ(theme.palette.color(QPalette::Base), b == Brightness::Light ? QColor(Qt::white) : QColor(34, 30, 26));
        // 97 is the alpha that 0.38 yields in OpacityIsAlphaRoundedFrom255, here on disabled
        // button text.
        EXPECT_EQ(theme.palette.color(QPalette::Disabled, QPalette::ButtonText).alpha(), 97);
    }
}

TEST(Theme, ThemeForBuildsEachBrightnessOnce)
{
    // Equal addresses show themeFor hands back one stored theme per brightness rather than a new
    // one on each call.
    EXPECT_EQ(&themeFor(Brightness::Light), &themeFor(Brightness::Light));
    EXPECT_EQ(&themeFor(Brightness::Dark), &themeFor(Brightness::Dark));
    EXPECT_NE(themeFor(Brightness::Light).palette, themeFor(Brightness::Dark).palette);
    // buildTheme returns a fresh value; its palette equalling the stored dark one shows the stored
    // theme is what building yields.
    const Theme rebuilt = buildTheme(Brightness::Dark);
    EXPECT_EQ(rebuilt.brightness, Brightness::Dark);
    EXPECT_EQ(rebuilt.palette, themeFor(Brightness::Dark).palette);
}

TEST(Theme, ModesOtherThanLightAndDarkFollowTheDesktop)
{
    const struct
    {
        const char *mode;
        Brightness desktop;
        Brightness shown;
    } rows[] = {
        {"light", Brightness::Light, Brightness::Light}, {"light", Brightness::Dark, Brightness::Light},
        {"dark", Brightness::Light, Brightness::Dark},   {"dark", Brightness::Dark, Brightness::Dark},
        {"system", Brightness::Light, Brightness::Light}, {"system", Brightness::Dark, Brightness::Dark},
        {"sepia", Brightness::Light, Brightness::Light},  {"sepia", Brightness::Dark, Brightness::Dark},
        {"", Brightness::Dark, Brightness::Dark},         {"Dark", Brightness::Light, Brightness::Light},
    };
    // Only the exact lower-case "light" and "dark" force a brightness; any other string, such as
    // "", an unknown mode or the capitalised "Dark", yields the desktop's brightness.
    for (const auto &row : rows)
        EXPECT_EQ(brightnessForMode(QString::fromUtf8(row.mode), row.desktop), row.shown) << row.mode;
}

// The component rules, read from what the widgets paint.
TEST(Theme, ComponentsPaintTheirRoles)
{
    // Declared before the loop, so the light theme returns after the dark pass as well.
    ThemeGuard guard;
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        SCOPED_TRACE(b == Brightness::Light ? "light" : "dark");
        // Applied before the widgets are created, so each starts under the brightness being
        // checked.
        applyTheme(themeFor(b));
        const ColorScheme &c = themeFor(b).colors;
        QWidget page;
        // The layout and every widget added to it belong to page, so all are destroyed at the end
        // of each pass.
        auto *column = new QVBoxLayout(&page);
        auto *filled = new Button(Button::Variant::Filled, QStringLiteral("Save"));
        auto *on = new Switch;
        on->setChecked(true);
        auto *off = new Switch;
        auto *options = new SegmentedOption;
        options->setOptions({{QStringLiteral("light"), QStringLiteral("Light")}, {QStringLiteral("dark"), QStringLiteral("Dark")}});
        options->setSelected(QStringLiteral("dark"));
        auto *field = new FieldFrame(new ComposingTextEdit);
        field->setLabel(QStringLiteral("Label"));
        for (QWidget *w : {static_cast<QWidget *>(filled), static_cast<QWidget *>(on), static_cast<QWidget *>(off),
                           static_cast<QWidget *>(options), static_cast<QWidget *>(field)})
            column->addWidget(w);
        page.resize(400, 400);
        // The roles of the resting faces: the page holds the focus, so no control draws its mark.
        page.setFocusPolicy(Qt::StrongFocus);
        page.show();
        page.setFocus();
        // Lets show and focus take effect before any pixel is grabbed.
        QApplication::processEvents();

        // Only rgb() is compared, so alpha is ignored; on the on switch the thumb is sampled near
        // the right end, on the off switch near the left.
        EXPECT_EQ(pixel(filled, filled->width() / 2, 3).rgb(), c.primary.rgb()) << "filled button";
        EXPECT_EQ(pixel(on, 8, on->height() / 2).rgb(), c.primary.rgb()) << "track of a switch that is on";
        EXPECT_EQ(pixel(on, on->width() - 16, on->height() / 2).rgb(), c.onPrimary.rgb()) << "its thumb";
        EXPECT_EQ(pixel(off, 16, off->height() / 2).rgb(), c.onSurfaceVariant.rgb()) << "thumb when off";
        EXPECT_EQ(pixel(off, off->width() - 10, off->height() / 2).rgb(), c.surfaceContainerHighest.rgb())
            << "track when off";
        QWidget *selected = options->button(QStringLiteral("dark"));
        QWidget *other = options->button(QStringLiteral("light"));
        // The selected option's fill differs by brightness, primary in light and
        // secondaryContainer in dark, while its top row is primary in both.
        EXPECT_EQ(pixel(selected, 4, selected->height() / 2).rgb(),
                  (b == Brightness::Light ? c.primary : c.secondaryContainer).rgb())
            << "selected option";
        EXPECT_EQ(pixel(selected, selected->width() / 2, 0).rgb(), c.primary.rgb()) << "its border";
        EXPECT_EQ(pixel(other, other->width() / 2, 0).rgb(), c.outlineVariant.rgb()) << "border of the others";
        // Same fill as the palette Base above, sampled 20 px from the right and 6 px from the
        // bottom, inside the frame; the last row, y = height - 1, is the border.
        const QColor fill = b == Brightness::Light ? QColor(Qt::white) : QColor(34, 30, 26);
        EXPECT_EQ(pixel(field, field->width() - 20, field->height() - 6).rgb(), fill.rgb()) << "input fill";
        EXPECT_EQ(pixel(field, field->width() / 2, field->height() - 1).rgb(), c.outlineVariant.rgb())
            << "input border";
    }
}

TEST(Theme, ErrorColourOnlyWhileAnErrorShows)
{
    ThemeGuard guard;
    applyTheme(themeFor(Brightness::Light));
    const ColorScheme &c = themeFor(Brightness::Light).colors;
    auto *edit = new ComposingTextEdit;
    FieldFrame field(edit);
    field.setLabel(QStringLiteral("Feedback"));
    edit->setText(QStringLiteral("something")); // the label floats into the top border
    field.resize(300, 90);
    field.show();
    QApplication::processEvents();
    // Scans x 12 to 89 and y 0 to 7, the top band where the floated label sits, for any pixel
    // whose RGB equals the colour; it renders afresh on each call to see the latest state.
    auto labelHasColour = [&](const QColor &colour) {
        const QImage image = render(&field);
        for (int x = 12; x < 90; ++x) {
            for (int y = 0; y < 8; ++y) {
                if (image.pixelColor(x, y).rgb() == colour.rgb())
                    return true;
            }
        }
        return false;
    };
    // Before any error no pixel there matches, so the later true comes from setError.
    EXPECT_FALSE(labelHasColour(c.error));
    field.setError(QStringLiteral("Check your email address."));
    QApplication::processEvents();
    EXPECT_TRUE(labelHasColour(c.error)) << "the floating label turns to the error colour";
    // An empty string clears the error, and the label colour must go back.
    field.setError(QString());
    QApplication::processEvents();
    EXPECT_FALSE(labelHasColour(c.error));
}
