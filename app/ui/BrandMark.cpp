/*
 * Paints the product mark with QPainter. It fills a rounded square, then maps a 100-by-100 unit
 * space onto the square's inner area and strokes a W and an underline in that space. The widget
 * paints the mark at a fixed size derived from its double size.
 */
#include "app/ui/BrandMark.h"

#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace inkfold {

void paintBrandMark(QPainter &painter, const QPointF &topLeft, double size, const QColor &primary, const QColor &stroke)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    const double radius = 0.225 * size;
    square.addRoundedRect(QRectF(topLeft, QSizeF(size, size)), radius, radius);
    painter.fillPath(square, primary);

    const double margin = 0.14 * size;
    const double drawing = size - 2 * margin;
    painter.translate(topLeft + QPointF(margin, margin));
    // One unit becomes drawing/100 pixels, and the pen widths scale with it. At size 24, the
    // margin is 3.36 and the drawing 17.28, so the 13-unit pen is about 2.25 pixels wide.
    painter.scale(drawing / 100.0, drawing / 100.0);
    QPen pen(stroke, 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF w[] = {{14, 26}, {32, 62}, {50, 34}, {68, 62}, {86, 26}};
    painter.drawPolyline(w, 5);
    pen.setWidthF(11);
    painter.setPen(pen);
    painter.drawLine(QPointF(20, 85), QPointF(80, 85));
    painter.restore();
}

BrandMark::BrandMark(double size, QWidget *parent) : QWidget(parent), _size(size)
{
    setFixedSize(sizeHint());
}

QSize BrandMark::sizeHint() const
{
    // Rounded up so a fractional size still fits: 24.5 gives a 25 by 25 widget.
    const int side = int(std::ceil(_size));
    return {side, side};
}

void BrandMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The theme's primary colour is read at each paint; the stroke is the default white.
    paintBrandMark(painter, QPointF(0, 0), _size, Theme::active().colors.primary);
}

} // namespace inkfold
