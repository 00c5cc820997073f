/*
 * Draws a checkable chip and routes its input. The label and the shortcut are measured and painted
 * as one ShortcutText, so the size hint and the painting agree. The check state changes only
 * through setChecked, because nextCheckState does nothing.
 */
#include "app/ui/widgets/FilterChip.h"

#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/ShortcutLabel.h"
#include "app/ui/widgets/PressKeys.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace inkfold {

namespace {
// The least chip height; taller content makes the chip taller.
constexpr int kHeight = 32;
constexpr int kPadding = 12;
constexpr double kRadius = 8;
} // namespace

FilterChip::FilterChip(const QString &label, QWidget *parent) : QAbstractButton(parent)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTextStyle(14, 9);
}

void FilterChip::setTextStyle(double points, double shortcutPoints)
{
    _points = points;
    _shortcutPoints = shortcutPoints;
    setFont(metrics::font(points, 500));
    // Both fonts shape the size hint, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void FilterChip::setShortcutText(const QString &shortcut)
{
    _shortcut = shortcut;
    updateGeometry();
    update();
}

ShortcutText FilterChip::content() const { return ShortcutText{text(), _shortcut, font(), metrics::font(_shortcutPoints)}; }

QSize FilterChip::sizeHint() const
{
    // Content of 60 by 20 gives 84 by 32; content 30 high gives a height of 38, four points above
    // and below.
    const QSize size = _size.of(content());
    return {size.width() + 2 * kPadding, std::max(kHeight, size.height() + 8)};
}

void FilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::active().colors;
    const bool selected = isChecked();
    // Half a pixel in keeps the 1-pixel border on whole pixels and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);

    QColor fill = selected ? c.secondaryContainer : QColor(Qt::transparent);
    QColor foreground = selected ? c.onSecondaryContainer : c.onSurfaceVariant;
    QColor border = selected ? c.primary : c.outlineVariant;
    if (!isEnabled()) {
        foreground = withOpacity(c.onSurface, 0.38);
        border = withOpacity(c.onSurface, 0.12);
        fill = selected ? withOpacity(c.onSurface, 0.12) : QColor(Qt::transparent);
    }
    painter.fillPath(shape, fill);
    // The hover tint (8 %) or press tint (12 %) goes over the fill in the text colour, so it shows
    // whether the chip is selected or not.
    if (isEnabled() && (_hovered || isDown()))
        painter.fillPath(shape, withOpacity(foreground, isDown() ? 0.12 : 0.08));
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    // A selected, enabled chip has a primary border, so the ring steps one ring further in; a
    // disabled chip counts as plain.
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), kRadius, selected && isEnabled() ? FocusFace::PrimaryBorder : FocusFace::Plain);

    const ShortcutText shown = content();
    const int x = (width() - _size.of(shown).width()) / 2;
    shown.paint(painter, QRect(x, 0, width() - x, height()), foreground);
}

void FilterChip::mousePressEvent(QMouseEvent *event)
{
    // A right press is accepted and never reaches the base button, so it neither presses nor
    // clicks the chip; the signal also needs the chip to be enabled.
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (_secondary && isEnabled())
            emit secondaryClicked();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void FilterChip::contextMenuEvent(QContextMenuEvent *event)
{
    // The secondary click has been handled on press; no menu rises behind it.
    event->accept();
}

void FilterChip::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FilterChip::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Enter presses it as Space does.
void FilterChip::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace inkfold
