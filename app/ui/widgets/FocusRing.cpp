#include "app/ui/widgets/FocusRing.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace inkfold {

namespace {
constexpr double kWidth = 2;
}

void paintFocusRing(QPainter &painter, const QRectF &shape, double radius, bool onPrimaryFill)
{
    const ColorScheme &c = Theme::active().colors;
    // The pen is centred on its path: half a width in keeps the ring inside the edge.
    const double inset = kWidth / 2 + (onPrimaryFill ? kWidth : 0);
    const QRectF ring = shape.adjusted(inset, inset, -inset, -inset);
    const double r = std::max(0.0, std::min(radius - inset, std::min(ring.width(), ring.height()) / 2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(onPrimaryFill ? c.onPrimary : c.primary, kWidth));
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

} // namespace inkfold
