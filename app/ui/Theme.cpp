#include "app/ui/Theme.h"

#include "app/ui/Metrics.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>

namespace inkfold {

namespace {

QColor argb(quint32 value) { return QColor::fromRgba(value); }

const QColor kBlack = argb(0xFF000000);

QString css(const QColor &c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette buildPalette(Brightness b, const ColorScheme &c)
{
    QPalette p;
    const QColor selection = withOpacity(c.primary, 0.22);
    const QColor disabledText = withOpacity(c.onSurface, 0.38);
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
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

// Rules for what the palette cannot say: the button kinds, menus, tooltips and the
// plain text inputs. Widgets that paint themselves (switch, chips, options, field frame)
// read the scheme directly.
QString buildStyleSheet(Brightness b, const ColorScheme &c)
{
    const QColor hoverOnSurface = withOpacity(c.onSurface, 0.08);
    const QColor disabledFg = withOpacity(c.onSurface, 0.38);
    const QColor disabledBg = withOpacity(c.onSurface, 0.12);
    const QColor filledHover = blend(c.primary, withOpacity(c.onPrimary, 0.12));
    const QColor tonalHover = blend(c.secondaryContainer, withOpacity(c.onSecondaryContainer, 0.08));
    const QColor menuBackground = c.surfaceContainer;
    const QColor menuHover = blend(menuBackground, hoverOnSurface);

    QString s;
    s += QStringLiteral("QToolTip { color: %1; background-color: %2; border: none; padding: 4px 8px; }\n")
             .arg(css(c.onInverseSurface()), css(c.inverseSurface()));
    s += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 0px; }\n")
             .arg(css(menuBackground), css(c.onSurface), css(c.outlineVariant));
    s += QStringLiteral("QMenu::item { padding: 6px 16px 6px 12px; background-color: transparent; }\n");
    s += QStringLiteral("QMenu::item:selected { background-color: %1; }\n").arg(css(menuHover));
    s += QStringLiteral("QMenu::item:disabled { color: %1; }\n").arg(css(disabledFg));
    s += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 4px 0px; }\n").arg(css(c.outlineVariant));

    // Buttons: the shape is shared, the kind is the "variant" property.
    s += QStringLiteral("QPushButton[variant] { border-radius: 16px; padding: 0px 20px; min-height: 32px; "
                        "border: none; background-color: transparent; }\n");
    s += QStringLiteral("QPushButton[variant=\"text\"] { color: %1; padding: 0px 8px; }\n").arg(css(c.onSurface));
    s += QStringLiteral("QPushButton[variant=\"text\"]:hover, QPushButton[variant=\"text\"]:pressed "
                        "{ background-color: %1; }\n")
             .arg(css(hoverOnSurface));
    s += QStringLiteral("QPushButton[variant=\"text\"]:disabled { color: %1; background-color: transparent; }\n")
             .arg(css(disabledFg));
    s += QStringLiteral("QPushButton[variant=\"outlined\"] { color: %1; border: 1px solid %2; }\n")
             .arg(css(c.onSurface), css(c.outline));
    s += QStringLiteral("QPushButton[variant=\"outlined\"]:hover, QPushButton[variant=\"outlined\"]:pressed "
                        "{ background-color: %1; }\n")
             .arg(css(hoverOnSurface));
    s += QStringLiteral("QPushButton[variant=\"outlined\"]:disabled { color: %1; border-color: %2; "
                        "background-color: transparent; }\n")
             .arg(css(disabledFg), css(disabledBg));
    s += QStringLiteral("QPushButton[variant=\"filled\"] { color: %1; background-color: %2; }\n")
             .arg(css(c.onPrimary), css(c.primary));
    s += QStringLiteral("QPushButton[variant=\"filled\"]:hover, QPushButton[variant=\"filled\"]:pressed "
                        "{ background-color: %1; }\n")
             .arg(css(filledHover));
    s += QStringLiteral("QPushButton[variant=\"tonal\"] { color: %1; background-color: %2; }\n")
             .arg(css(c.onSecondaryContainer), css(c.secondaryContainer));
    s += QStringLiteral("QPushButton[variant=\"tonal\"]:hover, QPushButton[variant=\"tonal\"]:pressed "
                        "{ background-color: %1; }\n")
             .arg(css(tonalHover));
    s += QStringLiteral("QPushButton[variant=\"filled\"]:disabled, QPushButton[variant=\"tonal\"]:disabled "
                        "{ color: %1; background-color: %2; }\n")
             .arg(css(disabledFg), css(disabledBg));

    // Thin scroll bars without arrows.
    s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }\n");
    s += QStringLiteral("QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; margin: 2px; }\n"
                        "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; margin: 2px; }\n")
             .arg(css(c.outline));
    s += QStringLiteral("QScrollBar::handle:hover { background: %1; }\n").arg(css(c.onSurfaceVariant));
    s += QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n");

    // Single-line inputs outside a field frame: filled, 1-point outline variant, radius 8.
    s += QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                        "padding: 6px 10px; }\n")
             .arg(css(inputFill(b)), css(c.onSurface), css(c.outlineVariant));
    s += QStringLiteral("QLineEdit:focus { border-color: %1; }\n").arg(css(c.primary));
    s += QStringLiteral("QLineEdit[framed=\"false\"] { background-color: transparent; border: none; padding: 0px; }\n");
    return s;
}

// One object for the whole run, so references to the active theme stay valid when it changes.
Theme &activeTheme()
{
    static Theme active = buildTheme(Brightness::Light);
    return active;
}

} // namespace

namespace {

// The two schemes, one row per role: light, then dark.
struct RoleValues
{
    QColor ColorScheme::*role;
    quint32 light;
    quint32 dark;
};

constexpr quint32 kWhiteArgb = 0xFFFFFFFF;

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
    c.setAlpha(int(std::lround(255.0 * opacity)));
    return c;
}

QColor blend(const QColor &base, const QColor &overlay)
{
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
    t.styleSheet = buildStyleSheet(brightness, t.colors);
    return t;
}

const Theme &themeFor(Brightness brightness)
{
    static const Theme light = buildTheme(Brightness::Light);
    static const Theme dark = buildTheme(Brightness::Dark);
    return brightness == Brightness::Dark ? dark : light;
}

const Theme &Theme::active() { return activeTheme(); }

void applyTheme(const Theme &theme)
{
    activeTheme() = theme;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(metrics::font(14));
    QApplication::setPalette(theme.palette);
    if (app->styleSheet() != theme.styleSheet)
        app->setStyleSheet(theme.styleSheet);
}

Brightness brightnessForMode(const QString &themeMode, Brightness desktop)
{
    if (themeMode == QLatin1String("light"))
        return Brightness::Light;
    if (themeMode == QLatin1String("dark"))
        return Brightness::Dark;
    return desktop;
}

} // namespace inkfold
