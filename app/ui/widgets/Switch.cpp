/*
 * Paints an on/off switch on top of QAbstractButton, which does the checking, toggling and
 * signals. paintEvent draws a pill track, a thumb at one end whose size and colour follow the
 * checked state, a hover or press halo, and a focus ring. Enter and leave events keep _hovered
 * current for the halo. Keys go to pressOnEnter first and reach the base class only when it
 * returns false.
 */
#include "app/ui/widgets/Switch.h"

#include "app/ui/Theme.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/PressKeys.h"

#include <QPainter>
#include <QPainterPath>

namespace inkfold {

Switch::Switch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(52, 32);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::active().colors;
    const bool on = isChecked();
    const bool enabled = isEnabled();

    // Inset by 1 so the 2-pixel outline of the off track stays inside the widget.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath trackPath;
    // A corner radius of half the height rounds both ends fully. The 52 by 32 widget gives a 50 by
    // 30 track.
    trackPath.addRoundedRect(track, track.height() / 2, track.height() / 2);
    QColor trackColor = on ? c.primary : c.surfaceContainerHighest;
    if (!enabled)
        trackColor = on ? withOpacity(c.onSurface, 0.12) : withOpacity(c.surfaceContainerHighest, 0.12);
    painter.fillPath(trackPath, trackColor);
    if (!on) {
        painter.setPen(QPen(enabled ? c.outline : withOpacity(c.onSurface, 0.12), 2));
        painter.drawPath(trackPath);
    }

    const double diameter = on ? 24 : 16;
    // The thumb centres half a track height from the end: x = 1 + 15 = 16 when off and 51 − 15 =
    // 36 when on, with y = 16.
    const QPointF centre(on ? track.right() - track.height() / 2 : track.left() + track.height() / 2, track.center().y());
    if (enabled && (_hovered || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.onSurface, 0.08));
        // The 15-pixel radius gives a 30-pixel halo, the height of the track.
        painter.drawEllipse(centre, 15, 15);
    }
    QColor thumb = on ? c.onPrimary : c.onSurfaceVariant;
    if (!enabled)
        thumb = c.outline;
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
    // Along the outer edge: the thumb leaves no room inside the track.
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), height() / 2.0, on && enabled ? FocusFace::PrimaryEdge : FocusFace::Plain);
}

void Switch::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    // The base handlers run after the flag is set and the repaint is asked for.
    QAbstractButton::enterEvent(event);
}

void Switch::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Enter presses it as Space does.
void Switch::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace inkfold
