#include "app/ui/BrandMark.h"
#include "app/ui/Theme.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace inkfold;

namespace {

QImage paint(double size)
{
    QImage image(int(size), int(size), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintBrandMark(painter, QPointF(0, 0), size, ColorScheme::light().primary);
    return image;
}

// Maps a point of the 100-unit drawing space to the image.
QPoint at(double size, double x, double y)
{
    const double margin = 0.14 * size;
    const double scale = (size - 2 * margin) / 100.0;
    return QPoint(int(margin + x * scale), int(margin + y * scale));
}

bool white(const QColor &c) { return c.alpha() == 255 && c.red() > 235 && c.green() > 235 && c.blue() > 235; }

} // namespace

TEST(BrandMark, RoundedPrimarySquareWithAWhiteMarkInsideTheMargin)
{
    const QColor primary = ColorScheme::light().primary;
    for (double size : {24.0, 100.0}) {
        SCOPED_TRACE(size);
        const QImage image = paint(size);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner is rounded away";
        EXPECT_EQ(image.pixelColor(int(size) - 1, int(size) - 1).alpha(), 0);
        // The margin left of the W and above it is the primary colour.
        EXPECT_EQ(image.pixelColor(int(0.07 * size), int(size / 2)), primary);
        EXPECT_EQ(image.pixelColor(int(size / 2), int(0.07 * size)), primary);
        // The strokes: the middle peak of the W, a lower vertex and the underline.
        EXPECT_TRUE(white(image.pixelColor(at(size, 50, 85)))) << "underline";
        EXPECT_TRUE(white(image.pixelColor(at(size, 32, 60)))) << "lower left vertex";
        EXPECT_TRUE(white(image.pixelColor(at(size, 50, 36)))) << "middle peak";
        // Between the W's arms, inside the margin, stays primary.
        EXPECT_EQ(image.pixelColor(at(size, 50, 70)), primary);
    }
}

TEST(BrandMark, WidgetHasTheExactSize)
{
    BrandMark header(24);
    EXPECT_EQ(header.size(), QSize(24, 24));
    BrandMark about(40);
    EXPECT_EQ(about.sizeHint(), QSize(40, 40));
}
