#pragma once
// The two fixed colour schemes and the application-wide theme built from them: a palette
// for the application's style (ThemeStyle, Fusion painting the parts the palette cannot say
// from the active theme). A theme is applied to the whole application, because menus,
// tooltips and dialogs are top-level windows of their own; widgets that paint themselves
// read the colours of the active theme.

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace inkfold {

enum class Brightness { Light, Dark };

// Every colour role the screens use. The listed roles are fixed per brightness; a
// container role that is not listed falls back to its base role.
struct ColorScheme
{
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant; // the muted text colour
    QColor outline;
    QColor outlineVariant;
    QColor surfaceTint;
    QColor background;
    QColor onBackground;

    // Unlisted roles, resolved as the design system defines them.
    QColor primaryContainer() const { return primary; }
    QColor onPrimaryContainer() const { return onPrimary; }
    QColor tertiary() const { return secondary; }
    QColor onTertiary() const { return onSecondary; }
    QColor tertiaryContainer() const { return tertiary(); }
    QColor onTertiaryContainer() const { return onTertiary(); }
    QColor inverseSurface() const { return onSurface; }
    QColor onInverseSurface() const { return surface; }
    QColor inversePrimary() const { return onPrimary; }

    static ColorScheme light();
    static ColorScheme dark();
    static ColorScheme of(Brightness brightness);

    bool operator==(const ColorScheme &) const = default;
};

// The fill of text inputs, which is not a role of the scheme: white, or RGB 34, 30, 26 in
// the dark theme.
QColor inputFill(Brightness brightness);

// A colour at opacity p (0..1): alpha round(255·p).
QColor withOpacity(const QColor &color, double opacity);
// What `overlay` painted over the opaque `base` looks like.
QColor blend(const QColor &base, const QColor &overlay);

struct Theme
{
    Brightness brightness = Brightness::Light;
    ColorScheme colors;
    QPalette palette;

    // The theme applied last (light before any); one object whose content changes.
    static const Theme &active();
};

// Builds the theme of one brightness.
Theme buildTheme(Brightness brightness);
// The theme of a brightness, built on first use and kept for the whole run.
const Theme &themeFor(Brightness brightness);

// The style and palette for the whole application; makes it the active theme.
void applyTheme(const Theme &theme);

// The brightness that a theme mode shows: "light" and "dark" force it, every other mode
// follows the desktop.
Brightness brightnessForMode(const QString &themeMode, Brightness desktop);

} // namespace inkfold
