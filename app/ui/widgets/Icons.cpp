/*
 * Draws a fixed set of line icons as strokes on a 24-unit grid and wraps them as QIcons. paintIcon
 * maps the grid onto any rectangle and sets a 2-unit round pen, and draw then strokes each icon's
 * shapes with that pen. makeIcon bakes one colour into pixmaps, while themedIcon reads the active
 * theme's colour each time it paints.
 */
#include "app/ui/widgets/Icons.h"

#include "app/ui/Theme.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QScreen>

#include <initializer_list>

namespace inkfold {

namespace {

QPolygonF poly(std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); }

// Reflects a shape across x = 12, the vertical centre line of the grid.
QPolygonF mirrorX(const QPolygonF &p)
{
    QPolygonF out;
    for (const QPointF &pt : p)
        out << QPointF(24 - pt.x(), pt.y());
    return out;
}

// Maps each point through the grid's centre (12, 12), which turns the shape half a turn: both
// coordinates change, not only y.
QPolygonF flipY(const QPolygonF &p)
{
    QPolygonF out;
    for (const QPointF &pt : p)
        out << QPointF(24 - pt.x(), 24 - pt.y());
    return out;
}

void line(QPainter &p, double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }

// Fills without stroking, so the dot's size is its radius alone and the pen does not widen it.
void dot(QPainter &p, double x, double y, double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(x, y), r, r);
    p.fillPath(path, p.pen().color());
}

// Fills in the pen colour, then strokes the outline with the same pen, so a filled icon has the
// same outer size as its outlined twin.
void fillPolygon(QPainter &p, const QPolygonF &polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    p.fillPath(path, p.pen().color());
    p.drawPath(path);
}

// Shared by the filled pin and the outlined pin, which differ only in fillPolygon against
// drawPolygon.
QPolygonF pinShape()
{
    return poly({{9, 3.5}, {15, 3.5}, {15, 10}, {18, 14}, {6, 14}, {9, 10}});
}

// The hand shared by the four thumb icons; the down icons are this shape turned half a turn by
// flipY.
QPolygonF thumbHand()
{
    return poly({{9, 21}, {9, 10.5}, {13.5, 3.5}, {15.2, 4.6}, {14.2, 10}, {20, 10}, {21, 11.8}, {18.6, 20}, {17.2, 21}});
}

// Coordinates are grid units, and the pen and scaling come from paintIcon. An icon with no case
// draws nothing.
void draw(QPainter &p, Icon icon)
{
    switch (icon) {
    case Icon::Add:
        line(p, 12, 5, 12, 19);
        line(p, 5, 12, 19, 12);
        break;
    case Icon::AlternateEmail: {
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        QPainterPath path;
        path.moveTo(15.5, 8.5);
        path.lineTo(15.5, 13.5);
        path.cubicTo(15.5, 16.8, 20.5, 16.8, 20.5, 12);
        // The cubic ends at the circle's rightmost point (20.5, 12), where the arc starts, so no
        // joining line is drawn. The 300-degree counter-clockwise sweep leaves a gap at the lower
        // right.
        path.arcTo(QRectF(3.5, 3.5, 17, 17), 0, 300);
        p.drawPath(path);
        break;
    }
    case Icon::ArrowBack:
        line(p, 19, 12, 5, 12);
        p.drawPolyline(poly({{11, 6}, {5, 12}, {11, 18}}));
        break;
    case Icon::Article:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        line(p, 7.5, 9, 16.5, 9);
        line(p, 7.5, 12, 16.5, 12);
        line(p, 7.5, 15, 13.5, 15);
        break;
    case Icon::ChatBubbleOutline:
        p.drawPolygon(poly({{4, 4}, {20, 4}, {20, 16}, {8, 16}, {4, 20}}));
        break;
    case Icon::Check:
        p.drawPolyline(poly({{5, 12.5}, {10, 17.5}, {19, 7}}));
        break;
    case Icon::ChevronRight:
        p.drawPolyline(poly({{10, 6}, {16, 12}, {10, 18}}));
        break;
    case Icon::Close:
        line(p, 6, 6, 18, 18);
        line(p, 18, 6, 6, 18);
        break;
    case Icon::Code:
        p.drawPolyline(poly({{8, 7}, {3, 12}, {8, 17}}));
        p.drawPolyline(poly({{16, 7}, {21, 12}, {16, 17}}));
        break;
    case Icon::Computer:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        line(p, 12, 16, 12, 20);
        line(p, 8, 20, 16, 20);
        break;
    case Icon::Delete:
        line(p, 4, 6, 20, 6);
        p.drawPolyline(poly({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}}));
        p.drawPolygon(poly({{6, 6}, {7, 20}, {17, 20}, {18, 6}}));
        break;
    case Icon::Description:
        p.drawPolygon(poly({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}}));
        p.drawPolyline(poly({{14, 3}, {14, 8}, {19, 8}}));
        line(p, 9, 13, 16, 13);
        line(p, 9, 17, 16, 17);
        break;
    case Icon::Edit:
        p.drawPolygon(poly({{4, 20}, {4.5, 16}, {16, 4.5}, {19.5, 8}, {8, 19.5}}));
        line(p, 13.5, 7, 17, 10.5);
        break;
    case Icon::ExpandLess:
        p.drawPolyline(poly({{7, 14}, {12, 9}, {17, 14}}));
        break;
    case Icon::ExpandMore:
        p.drawPolyline(poly({{7, 10}, {12, 15}, {17, 10}}));
        break;
    case Icon::InfoOutline:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        line(p, 12, 11, 12, 17);
        dot(p, 12, 7.5, 1.3);
        break;
    case Icon::Language:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        line(p, 3.8, 9, 20.2, 9);
        line(p, 3.8, 15, 20.2, 15);
        break;
    case Icon::Lock: {
        p.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 10);
        shackle.lineTo(8, 7);
        // The arc starts at the left point (8, 7), where the line ended. Its negative sweep runs
        // clockwise over the top to (16, 7).
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 10);
        p.drawPath(shackle);
        dot(p, 12, 15.5, 1.4);
        break;
    }
    case Icon::MailOutline:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 1.5, 1.5);
        p.drawPolyline(poly({{3.5, 6.5}, {12, 13}, {20.5, 6.5}}));
        break;
    case Icon::MoreVert:
        dot(p, 12, 5, 1.9);
        dot(p, 12, 12, 1.9);
        dot(p, 12, 19, 1.9);
        break;
    case Icon::Notes:
        line(p, 5, 7, 19, 7);
        line(p, 5, 12, 19, 12);
        line(p, 5, 17, 14, 17);
        break;
    case Icon::OpenInNew:
        p.drawPolyline(poly({{11, 5}, {5, 5}, {5, 19}, {19, 19}, {19, 13}}));
        line(p, 11, 13, 19, 5);
        p.drawPolyline(poly({{13, 5}, {19, 5}, {19, 11}}));
        break;
    case Icon::Power:
        // drawArc takes sixteenths of a degree. Running from 120 degrees round 300 degrees to 60
        // leaves a 60-degree gap at the top, centred on the stem drawn next.
        p.drawArc(QRectF(5, 6, 14, 14), 120 * 16, 300 * 16);
        line(p, 12, 3, 12, 12);
        break;
    case Icon::PushPinFilled:
        fillPolygon(p, pinShape());
        line(p, 12, 14, 12, 21);
        break;
    case Icon::PushPinOutlined:
        p.drawPolygon(pinShape());
        line(p, 12, 14, 12, 21);
        break;
    case Icon::Redo:
    case Icon::Undo: {
        QPainterPath path;
        QPolygonF head = poly({{8, 5}, {3, 10}, {8, 15}});
        path.moveTo(3, 10);
        path.lineTo(14, 10);
        path.cubicTo(17.9, 10, 21, 13.1, 21, 17);
        // Redo is Undo mirrored: the head goes through mirrorX, and the path goes through a
        // transform mapping x to 24 − x, the same reflection.
        if (icon == Icon::Redo) {
            head = mirrorX(head);
            path = QTransform(-1, 0, 0, 1, 24, 0).map(path);
        }
        p.drawPolyline(head);
        p.drawPath(path);
        break;
    }
    case Icon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 5.5, 5.5);
        line(p, 14.5, 14.5, 20, 20);
        break;
    case Icon::SettingsOutlined:
        // Eight teeth, one every 45 degrees. Each is a 3.2-wide flat-capped stroke from radius 6.5
        // to 9.5, drawn in a frame rotated about the centre; save and restore reset the transform
        // and the pen for the next tooth.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(45.0 * i);
            QPen teeth = p.pen();
            teeth.setWidthF(3.2);
            teeth.setCapStyle(Qt::FlatCap);
            p.setPen(teeth);
            p.drawLine(QPointF(0, -6.5), QPointF(0, -9.5));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
        break;
    case Icon::Shield: {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(19, 6);
        path.lineTo(19, 11);
        path.cubicTo(19, 16, 16, 19.5, 12, 21);
        path.cubicTo(8, 19.5, 5, 16, 5, 11);
        path.lineTo(5, 6);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Icon::SpeechBubble:
        p.drawPolygon(poly({{4, 4}, {20, 4}, {20, 20}, {16, 16}, {4, 16}}));
        break;
    case Icon::Tag:
        line(p, 10, 4, 8, 20);
        line(p, 16, 4, 14, 20);
        line(p, 5, 9, 19.5, 9);
        line(p, 4.5, 15, 19, 15);
        break;
    case Icon::ThumbDownFilled:
        // The hand and the cuff both turn through the centre, so the cuff moves from the lower
        // left to the upper right.
        fillPolygon(p, flipY(thumbHand()));
        fillPolygon(p, flipY(poly({{3, 10.5}, {6, 10.5}, {6, 21}, {3, 21}})));
        break;
    case Icon::ThumbDownOutlined:
        p.drawPolygon(flipY(thumbHand()));
        p.drawPolygon(flipY(poly({{3, 10.5}, {6, 10.5}, {6, 21}, {3, 21}})));
        break;
    case Icon::ThumbUpFilled:
        fillPolygon(p, thumbHand());
        fillPolygon(p, poly({{3, 10.5}, {6, 10.5}, {6, 21}, {3, 21}}));
        break;
    case Icon::ThumbUpOutlined:
        p.drawPolygon(thumbHand());
        p.drawPolygon(poly({{3, 10.5}, {6, 10.5}, {6, 21}, {3, 21}}));
        break;
    case Icon::VoiceOverOutline:
        p.drawEllipse(QPointF(9, 8.5), 3.8, 3.8);
        p.drawArc(QRectF(2, 15, 14, 12), 0, 180 * 16);
        p.drawArc(QRectF(13, 6, 5, 6), -60 * 16, 120 * 16);
        p.drawArc(QRectF(13, 3, 9, 12), -55 * 16, 110 * 16);
        break;
    }
}

} // namespace

void paintIcon(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color)
{
    // Saved and restored, so the caller's transform, pen and brush come back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // The grid is scaled to the rectangle, and the 2-unit pen scales with it: an 18-point icon has
    // a scale of 0.75 and 1.5-point strokes.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    draw(painter, icon);
    painter.restore();
}

QIcon makeIcon(Icon icon, const QColor &color, int size)
{
    QIcon result;
    // Without an application or a primary screen, the pixmaps are drawn at ratio 1.
    const qreal ratio = qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->devicePixelRatio() : 1.0;
    // Disabled gets the same colour at 38 % opacity. Both colours are fixed when the icon is made.
    for (auto [mode, c] : {std::pair{QIcon::Normal, color}, std::pair{QIcon::Disabled, withOpacity(color, 0.38)}}) {
        // Size 24 at ratio 2 gives a 48-pixel pixmap; setting the pixmap's ratio lets paintIcon
        // draw in 24 logical units.
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintIcon(painter, QRectF(0, 0, size, size), icon, c);
        painter.end();
        result.addPixmap(pixmap, mode);
    }
    return result;
}

namespace {

// Paints on demand instead of holding pixmaps, so an icon built once follows a later theme change.
class ThemedIconEngine : public QIconEngine
{
public:
    explicit ThemedIconEngine(Icon icon) : _icon(icon) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QColor color = Theme::active().colors.onSurface;
        // Only Disabled is dimmed; the Active and Selected modes and every state draw in the plain
        // colour.
        paintIcon(*painter, QRectF(rect), _icon, mode == QIcon::Disabled ? withOpacity(color, 0.38) : color);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // A copy needs only the icon value, because the colour is looked up at paint time.
    QIconEngine *clone() const override { return new ThemedIconEngine(_icon); }

private:
    Icon _icon;
};

} // namespace

QIcon themedIcon(Icon icon) { return QIcon(new ThemedIconEngine(icon)); }

} // namespace inkfold
