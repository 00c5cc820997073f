/*
 * Defines the two colour schemes as one table of roles, builds a Qt palette from each scheme, and
 * keeps a single active Theme object that applyTheme() overwrites in place. themeFor() keeps one
 * built Theme per brightness. applyTheme() copies one into the active theme, installs ThemeStyle
 * once, sets the font and palette and flushes the palette change at once. Only when the brightness
 * differs does it also refresh line edit colours and repaint every widget. brightnessForMode()
 * maps a stored theme mode to a brightness and falls back to the desktop's for anything but light
 * or dark.
 */
#include "app/ui/Theme.h"

#include "app/ui/Metrics.h"
#include "app/ui/ThemeStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolTip>
#include <QWidget>

#include <cmath>

namespace inkfold {

namespace {

// QColor::fromRgba reads the value as 0xAARRGGBB, with alpha in the top byte.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

const QColor kBlack = argb(0xFF000000);

QPalette buildPalette(Brightness b, const ColorScheme &c)
{
    QPalette p;
    // Primary at 22%: alpha round(255 * 0.22) = 56.
    const QColor selection = withOpacity(c.primary, 0.22);
    const QColor disabledText = withOpacity(c.onSurface, 0.38);
    // All three groups get the same colours first; only the disabled text roles are overridden
    // after the loop.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c.surface);
        p.setColor(group, QPalette::WindowText, c.onSurface);
        p.setColor(group, QPalette::Base, inputFill(b));
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainer);
        p.setColor(group, QPalette::ToolTipBase, c.inverseSurface());
        p.setColor(group, QPalette::ToolTipText, c.onInverseSurface());
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::Text, c.onSurface);
        p.setColor(group, QPalette::Button, c.surface);
        p.setColor(group, QPalette::ButtonText, c.onSurface);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Light, c.surfaceContainerLowest);
        p.setColor(group, QPalette::Midlight, c.surfaceContainerHigh);
        p.setColor(group, QPalette::Mid, c.outlineVariant);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Shadow, withOpacity(kBlack, 0.3));
        // Selected text keeps its colour under a translucent primary.
        p.setColor(group, QPalette::Highlight, selection);
        p.setColor(group, QPalette::HighlightedText, c.onSurface);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.primary);
    }
    // Disabled text is onSurface at 38%, alpha round(255 * 0.38) = 97.
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

// One object for the whole run, so references to the active theme stay valid when it changes.
Theme &activeTheme()
{
    // A static local built on first use; it holds the light theme until applyTheme() replaces its
    // contents.
    static Theme active = buildTheme(Brightness::Light);
    return active;
}

} // namespace

namespace {

// The two schemes, one row per role: light, then dark.
struct RoleValues
{
    // A pointer to member, so of() can fill any role from one loop.
    QColor ColorScheme::*role;
    quint32 light;
    quint32 dark;
};

constexpr quint32 kWhiteArgb = 0xFFFFFFFF;

// of() fills a scheme from these rows alone, one light and one dark value per role.
const RoleValues kRoleTable[] = {
    {&ColorScheme::primary, 0xFFE11D48, 0xFFE11D48},
    {&ColorScheme::onPrimary, kWhiteArgb, kWhiteArgb},
    {&ColorScheme::secondary, 0xFFE11D48, 0xFFE11D48},
    {&ColorScheme::onSecondary, kWhiteArgb, kWhiteArgb},
    {&ColorScheme::secondaryContainer, 0xFFFFF1F2, 0xFF43151D},
    {&ColorScheme::onSecondaryContainer, 0xFF1C1917, 0xFFF2EDE6},
    {&ColorScheme::error, 0xFFB91C1C, 0xFFF08A8A},
    {&ColorScheme::onError, kWhiteArgb, 0xFF161311},
    {&ColorScheme::errorContainer, 0xFFF6DCDC, 0xFF3A2E2E},
    {&ColorScheme::onErrorContainer, 0xFF7A1F1F, 0xFFF3C4C4},
    {&ColorScheme::surface, 0xFFFAF7F2, 0xFF161311},
    {&ColorScheme::onSurface, 0xFF1C1917, 0xFFF2EDE6},
    {&ColorScheme::surfaceContainerLowest, kWhiteArgb, 0xFF161311},
    {&ColorScheme::surfaceContainerLow, 0xFFFAF7F2, 0xFF221E1A},
    {&ColorScheme::surfaceContainer, 0xFFFAF7F2, 0xFF221E1A},
    {&ColorScheme::surfaceContainerHigh, 0xFFF1ECE4, 0xFF221E1A},
    {&ColorScheme::surfaceContainerHighest, 0xFFF1ECE4, 0xFF221E1A},
    {&ColorScheme::onSurfaceVariant, 0xFF6B6560, 0xFFA8A29E},
    {&ColorScheme::outline, 0xFFC9C2B8, 0xFF57534E},
    {&ColorScheme::outlineVariant, 0xFFE7E2DB, 0xFF3A332D},
    {&ColorScheme::surfaceTint, 0x00000000, 0x00000000},
    {&ColorScheme::background, kWhiteArgb, 0xFF121212},
    {&ColorScheme::onBackground, 0xFF000000, kWhiteArgb},
};

} // namespace

ColorScheme ColorScheme::light() { return of(Brightness::Light); }

ColorScheme ColorScheme::dark() { return of(Brightness::Dark); }

ColorScheme ColorScheme::of(Brightness brightness)
{
    ColorScheme c;
    for (const RoleValues &row : kRoleTable)
        c.*row.role = argb(brightness == Brightness::Dark ? row.dark : row.light);
    return c;
}

QColor inputFill(Brightness brightness)
{
    return brightness == Brightness::Light ? QColor(Qt::white) : QColor(34, 30, 26);
}

QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    // Replaces the alpha rather than scaling it: 0.5 on any colour gives alpha 128, since
    // lround(127.5) rounds up.
    c.setAlpha(int(std::lround(255.0 * opacity)));
    return c;
}

QColor blend(const QColor &base, const QColor &overlay)
{
    // Only the overlay's alpha weights the mix, and the result keeps the base's alpha; red 200
    // under red 0 at alpha 0.5 gives 100.
    const double a = overlay.alphaF();
    auto mix = [a](int b, int o) { return int(std::lround(b * (1.0 - a) + o * a)); };
    return QColor(mix(base.red(), overlay.red()), mix(base.green(), overlay.green()),
                  mix(base.blue(), overlay.blue()), base.alpha());
}

Theme buildTheme(Brightness brightness)
{
    Theme t;
    t.brightness = brightness;
    t.colors = ColorScheme::of(brightness);
    t.palette = buildPalette(brightness, t.colors);
    return t;
}

const Theme &themeFor(Brightness brightness)
{
    // Each is built once on the first call, so callers may keep the returned references for the
    // whole run.
    static const Theme light = buildTheme(Brightness::Light);
    static const Theme dark = buildTheme(Brightness::Dark);
    return brightness == Brightness::Dark ? dark : light;
}

const Theme &Theme::active() { return activeTheme(); }

void applyTheme(const Theme &theme)
{
    // Compared before the assignment, since afterwards the active theme already equals the new
    // one.
    const bool changed = activeTheme().brightness != theme.brightness;
    activeTheme() = theme;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a widget application, only the stored active theme changes.
    if (!app)
        return;
    // One style for the run: it paints from the active theme, so a switch needs no new style
    // and no repolish of every widget.
    if (!qobject_cast<ThemeStyle *>(QApplication::style()))
        QApplication::setStyle(new ThemeStyle);
    QApplication::setFont(metrics::font(14));
    QApplication::setPalette(theme.palette);
    // Qt posts the change; widgets that follow the theme hear of it now, as one change with
    // whatever else changes at the same time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    // Tooltips keep a palette of their own.
    QToolTip::setPalette(theme.palette);
    if (changed) {
        // Widgets with a palette of their own get no palette change, yet the style paints
        // parts of them in the theme's colours.
        for (QWidget *widget : QApplication::allWidgets()) {
            if (qobject_cast<QLineEdit *>(widget))
                applyLineEditColors(widget);
            widget->update();
        }
    }
}

Brightness brightnessForMode(const QString &themeMode, Brightness desktop)
{
    // Exact, case-sensitive match; "system", an empty mode or any unknown mode follows the
    // desktop.
    if (themeMode == QLatin1String("light"))
        return Brightness::Light;
    if (themeMode == QLatin1String("dark"))
        return Brightness::Dark;
    return desktop;
}

} // namespace inkfold
