/*
 * Measures and paints a text followed by its shortcut in a second font, kGap pixels apart, and
 * caches that size for widgets' size hints. ShortcutTextSize compares the whole ShortcutText (both
 * strings and both fonts) with the last one it measured, and measures again only when they differ.
 * ShortcutLabel keeps one ShortcutText. Each setter calls updateGeometry and update, and sizeHint
 * and paintEvent both read that content.
 */
#include "app/ui/widgets/ShortcutLabel.h"

#include "app/ui/Metrics.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace inkfold {

QSize ShortcutText::size() const
{
    const QFontMetrics fm(font);
    int width = fm.horizontalAdvance(text);
    int height = fm.height();
    if (!shortcut.isEmpty()) {
        const QFontMetrics sm(shortcutFont);
        // The gap counts only between two parts. A text 50 wide and a shortcut 30 wide give 86,
        // and an empty text gives 30.
        width += (text.isEmpty() ? 0 : kGap) + sm.horizontalAdvance(shortcut);
        height = std::max(height, sm.height());
    }
    return {width, height};
}

QSize ShortcutTextSize::of(const ShortcutText &content) const
{
    // Any difference in text, shortcut or either font measures again and counts once in
    // measurements().
    if (!_measured || !(*_measured == content)) {
        _size = content.size();
        _measured = content;
        ++_measurements;
    }
    return _size;
}

void ShortcutText::paint(QPainter &painter, const QRect &rect, const QColor &color) const
{
    painter.save();
    painter.setPen(color);
    const QFontMetrics fm(font);
    int x = rect.x();
    if (!text.isEmpty()) {
        painter.setFont(font);
        const int w = fm.horizontalAdvance(text);
        painter.drawText(QRect(x, rect.y(), w + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        // Advances by the same width plus gap that size() adds, so the painted shortcut fits the
        // measured size.
        x += w + kGap;
    }
    if (!shortcut.isEmpty()) {
        painter.setFont(shortcutFont);
        const QFontMetrics sm(shortcutFont);
        painter.drawText(QRect(x, rect.y(), sm.horizontalAdvance(shortcut) + 1, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, shortcut);
    }
    painter.restore();
}

ShortcutLabel::ShortcutLabel(const QString &text, const QString &shortcut, QWidget *parent) : QWidget(parent)
{
    _content.text = text;
    _content.shortcut = shortcut;
    // Sets both fonts, at 14 points regular for the text and the default shortcut size.
    setTextStyle(14);
}

void ShortcutLabel::setText(const QString &text)
{
    _content.text = text;
    updateGeometry();
    update();
}

void ShortcutLabel::setShortcut(const QString &shortcut)
{
    _content.shortcut = shortcut;
    updateGeometry();
    update();
}

void ShortcutLabel::setTextStyle(double points, int weight, double shortcutPoints)
{
    _content.font = metrics::font(points, weight);
    _content.shortcutFont = metrics::font(shortcutPoints, 400);
    updateGeometry();
    update();
}

QSize ShortcutLabel::sizeHint() const { return _size.of(_content); }

void ShortcutLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Uses the WindowText colour of the disabled palette group when the label is disabled.
    _content.paint(painter, rect(), palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                     QPalette::WindowText));
}

} // namespace inkfold
