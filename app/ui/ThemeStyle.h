#pragma once
// The application's style: Fusion, with the parts the palette cannot say painted from the
// active theme's colours: the button kinds (a push button's "variant" property), menus,
// tooltips, thin scroll bars without arrows and the single-line inputs. It reads the theme
// when it paints, so one instance serves the whole run and a theme switch only repaints.

#include <QColor>
#include <QProxyStyle>
#include <QString>

namespace inkfold {

// The colours of a push button of one kind ("text", "outlined", "filled", "tonal") in one
// state (hovered stands for pressed too). An invalid fill or border is not painted.
struct ButtonFace
{
    QColor fill;
    QColor border;
    QColor content;
};
ButtonFace buttonFace(const QString &variant, bool enabled, bool hovered);

// Single-line inputs keep their text in the on-surface colour when disabled, and show their
// placeholder in it at half opacity. Set when the style polishes one and again when the
// theme changes.
void applyLineEditColors(QWidget *lineEdit);

// Lets what lies behind a widget show through it and its children: their background brushes
// (base, window, button and its own background role) become transparent in every state.
void setTransparentBackground(QWidget *widget);

class ThemeStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ThemeStyle();

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override;
};

} // namespace inkfold
