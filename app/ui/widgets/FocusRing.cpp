/*
 * Strokes the 2-point focus ring inside a control's outline, with the colour and the inset chosen
 * by the face.
 */
#include "app/ui/widgets/FocusRing.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace inkfold {

namespace {
constexpr double kWidth = 2;
}

void paintFocusRing(QPainter &painter, const QRectF &shape, double radius, FocusFace face)
{
    const ColorScheme &c = Theme::active().colors;
    const bool further = face == FocusFace::PrimaryBorder || face == FocusFace::PrimaryFill || face == FocusFace::Bordered;
    QColor color = c.primary;
    if (face == FocusFace::PrimaryFill)
        color = c.onPrimary;
    else if (face == FocusFace::PrimaryEdge)
        color = c.onSurface;
    // The pen is centred on its path: half a width in keeps the ring inside the edge.
    const double inset = kWidth / 2 + (further ? kWidth : 0);
    // Plain and PrimaryEdge use inset 1, so the ring covers the outer 2 points. The others use
    // inset 3, which leaves 2 points of face outside the ring.
    const QRectF ring = shape.adjusted(inset, inset, -inset, -inset);
    // A 40-point circle of radius 20 gives a 38-point ring of radius 19; the radius is capped at
    // half the ring's smaller side.
    const double r = std::max(0.0, std::min(radius - inset, std::min(ring.width(), ring.height()) / 2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, kWidth));
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

} // namespace inkfold
