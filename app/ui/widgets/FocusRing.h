#pragma once
// The keyboard focus mark of the screens' own controls: a 2-point ring that follows the
// control's shape (a pill, a circle, a rounded box), drawn just inside its edge so that no
// neighbour paints over it. It is in the primary colour, and in the on-primary colour one
// ring further in on a face filled with the primary colour, where primary would not show.

class QPainter;
class QRectF;

namespace inkfold {

// `shape` is the control's outer edge with corner radius `radius` (half the height for a
// pill, half the width for a circle).
void paintFocusRing(QPainter &painter, const QRectF &shape, double radius, bool onPrimaryFill = false);

} // namespace inkfold
