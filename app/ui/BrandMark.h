#pragma once
// The product's mark, drawn at any size: a rounded square (radius 0.225·size) in the
// primary colour and, inside a margin of 0.14·size, a white W with an underline drawn in
// a 100-unit space (round caps and joins).

#include <QColor>
#include <QWidget>

class QPainter;

namespace inkfold {

// Paints the mark into the square `size` by `size` at `topLeft`.
void paintBrandMark(QPainter &painter, const QPointF &topLeft, double size, const QColor &primary,
                    const QColor &stroke = Qt::white);

class BrandMark : public QWidget
{
    Q_OBJECT
public:
    explicit BrandMark(double size = 24, QWidget *parent = nullptr);

    double markSize() const { return _size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _size;
};

} // namespace inkfold
