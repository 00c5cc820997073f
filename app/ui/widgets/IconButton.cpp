/*
 * Paints a fixed-size round button. Its circle shows only as a hover or press tint, the icon is
 * centred in it, and the focus ring runs along its edge.
 */
#include "app/ui/widgets/IconButton.h"

#include "app/ui/Theme.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/ButtonAccessible.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/PressKeys.h"

#include <QEvent>
#include <QPainter>

namespace inkfold {

IconButton::IconButton(Icon icon, int size, int iconSize, QWidget *parent)
    : QAbstractButton(parent), _icon(icon), _size(size), _iconSize(iconSize)
{
    installButtonAccessibility();
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Owners set both on every refresh of their view (a streaming result card about 60 times a
// second): only a change repaints.
void IconButton::setIcon(Icon icon)
{
    if (icon == _icon)
        return;
    _icon = icon;
    update();
}

void IconButton::setIconColor(std::optional<QColor> color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

bool IconButton::event(QEvent *event)
{
    // Every tooltip change goes to nameAfterToolTip before the base class handles the event.
    if (event->type() == QEvent::ToolTipChange)
        nameAfterToolTip(this);
    return QAbstractButton::event(event);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::active().colors;
    QColor color = _color.value_or(c.onSurfaceVariant);
    if (!isEnabled())
        color = withOpacity(c.onSurface, 0.38);
    // The circle is tinted 12 % when pressed and 8 % when hovered, in the icon colour. Otherwise
    // nothing shows, since the circle has no pen.
    if (isEnabled() && (_hovered || isDown()))
        painter.setBrush(withOpacity(color, isDown() ? 0.12 : 0.08));
    else
        painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(rect()));
    // The default 40 with a 24-point icon gives an offset of 8; 24 with 18 gives 3.
    const double offset = (_size - _iconSize) / 2.0;
    paintIcon(painter, QRectF(offset, offset, _iconSize, _iconSize), _icon, color);
    // The ring's radius is half the size, so it follows the circle.
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), _size / 2.0);
}

void IconButton::keyPressEvent(QKeyEvent *event)
{
    // When pressOnEnter takes the key, the base handler never sees it.
    if (pressOnEnter(this, event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void IconButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace inkfold
