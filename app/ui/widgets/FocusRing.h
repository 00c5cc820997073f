#pragma once
// The keyboard focus mark of the screens' own controls: a 2-point ring that follows the
// control's shape (a pill, a circle, a rounded box), drawn inside its edge so that no
// neighbour paints over it, and always whole. It stands at least 3:1 against what is on
// either side of it, in both themes: in the primary colour on a plain face; one ring
// further in, with the face between, where the edge is already a primary border; in the
// on-primary colour one ring further in on a face filled with the primary colour; and in
// the on-surface colour along the edge where the primary fill reaches the edge. Where a
// border of another colour may run along the edge, the ring keeps one width off it.

class QPainter;
class QRectF;

namespace inkfold {

enum class FocusFace {
    Plain,         // a face and edge that are not the primary colour
    PrimaryBorder, // a primary border round a face that is not primary
    Bordered,      // a face whose edge another control's border may touch (a row in a bordered group)
    PrimaryFill,   // a face filled with primary, with room inside its edge
    PrimaryEdge,   // primary up to the edge, with no room inside (a switch's track)
};

// `shape` is the control's outer edge with corner radius `radius` (half the height for a
// pill, half the width for a circle).
void paintFocusRing(QPainter &painter, const QRectF &shape, double radius, FocusFace face = FocusFace::Plain);

} // namespace inkfold
