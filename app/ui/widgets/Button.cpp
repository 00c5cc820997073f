/*
 * Draws a push button whose shape comes from the application style and whose content the button
 * paints itself. The style draws only the pill, with the text, icon and focus state stripped from
 * its options. The button then draws the icon, text and shortcut either on one line or stacked.
 * Stacking happens when the shortcut is put below, or when a wrapping button gets less than its
 * one-line width. Sizing goes through `oneLineWidth`, `stackedText` and `stackedBlock`, and the
 * `_size` measurer sizes the one-line content. The free functions walk a widget's nested flow
 * layouts to measure or refold every button they hold.
 */
#include "app/ui/widgets/Button.h"

#include "app/ui/Metrics.h"
#include "app/ui/ThemeStyle.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/PressKeys.h"
#include "app/ui/widgets/ShortcutLabel.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace inkfold {

namespace {

// The same names drive the style property and buttonFace's colours; an out-of-range value falls
// back to "text".
const char *variantName(Button::Variant v)
{
    switch (v) {
    case Button::Variant::Text:
        return "text";
    case Button::Variant::Outlined:
        return "outlined";
    case Button::Variant::Filled:
        return "filled";
    case Button::Variant::Tonal:
        return "tonal";
    }
    return "text";
}

constexpr int kHeight = 32;
constexpr int kMinWidth = 56;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;
// The style's corner radius: a pill at the usual height.
constexpr double kRadius = 16;

} // namespace

Button::Button(Variant variant, const QString &text, QWidget *parent) : QPushButton(text, parent), _variant(variant)
{
    // The style paints the shape of the kind this property names.
    setProperty("variant", QString::fromLatin1(variantName(variant)));
    setFont(metrics::font(14, 500));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // At least the usual height whatever its layout offers, its outline outside it: an outlined
    // button is 2 pixels taller.
    setMinimumHeight(variant == Variant::Outlined ? kHeight + 2 : kHeight);
}

void Button::setShortcutText(const QString &shortcut)
{
    _shortcut = shortcut;
    updateGeometry();
    update();
}

void Button::setLeadingIcon(std::optional<Icon> icon)
{
    _icon = icon;
    updateGeometry();
    update();
}

// Text buttons have 8 pixels of padding on each side and the other kinds 20.
int Button::horizontalPadding() const { return _variant == Variant::Text ? 8 : 20; }

int Button::iconWidth() const
{
    if (!_icon)
        return 0;
    // The 8-pixel gap is only added when a label follows, so an icon-only button's icon is 18
    // wide.
    return kIconSize + (text().isEmpty() && _shortcut.isEmpty() ? 0 : kIconGap);
}

void Button::setShortcutBelow(bool below)
{
    if (_below == below)
        return;
    _below = below;
    updateGeometry();
    update();
}

void Button::setWraps(bool wraps)
{
    _wraps = wraps;
    // Maximum lets the layout shrink the button below its hint, and height-for-width lets it grow
    // taller when it does.
    QSizePolicy policy(wraps ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    updateGeometry();
}

// Example: content 60 wide with an icon on a filled button gives 60 + 26 + 40 = 126; anything
// narrower is raised to 56.
int Button::oneLineWidth() const
{
    const QSize size = _size.of(ShortcutText{withoutMnemonics(text()), _shortcut, font(), metrics::font(10)});
    return std::max(kMinWidth, size.width() + iconWidth() + 2 * horizontalPadding());
}

// A wrapping button stacks only when it is given less than its one-line width.
bool Button::stackedAt(int width) const { return _below || (_wraps && width < oneLineWidth()); }

// With no shortcut set, keys after the last double space become the second line in the text's own
// font. For example, "Run  Ctrl+R" splits into "Run" and "Ctrl+R". Because the index must be above
// zero, leading spaces never split the label.
Button::Stacked Button::stacked() const
{
    const QString label = withoutMnemonics(text());
    if (_shortcut.isEmpty()) {
        const int keys = label.lastIndexOf(QLatin1String("  "));
        if (keys > 0)
            return {label.left(keys), label.mid(keys + 2).trimmed(), font()};
    }
    return {label, _shortcut, metrics::font(10)};
}

QSize Button::stackedText(int width) const
{
    const QString label = stacked().text;
    if (label.isEmpty())
        return {};
    const QFontMetrics fm(font());
    if (!_wraps)
        return {fm.horizontalAdvance(label), fm.height()};
    // The room is kept at 1 or more, and the 100000-pixel-tall box lets the wrapped height grow
    // freely.
    const int room = std::max(1, width - iconWidth() - 2 * horizontalPadding());
    return fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap | Qt::AlignLeft, label).size();
}

QSize Button::stackedBlock(int width) const
{
    QSize block = stackedText(width);
    const Stacked parts = stacked();
    if (!parts.shortcut.isEmpty()) {
        const QFontMetrics sm(parts.shortcutFont);
        // The shortcut line adds its height, and the block is as wide as the wider line.
        block = QSize(std::max(block.width(), sm.horizontalAdvance(parts.shortcut)), block.height() + sm.height());
    }
    return block;
}

QSize Button::minimumSizeHint() const
{
    const QSize natural = sizeHint();
    // A wrapping button may be squeezed to 56 pixels, or to its natural width when that is
    // smaller; its height hint is unchanged.
    return _wraps ? QSize(std::min(natural.width(), kMinWidth), natural.height()) : natural;
}

QSize Button::sizeHint() const
{
    if (_below) {
        // At unlimited width the text never wraps, so this is the folded button's widest shape; 8
        // pixels of vertical padding are added, and the result is at least 32.
        const QSize block = stackedBlock(QWIDGETSIZE_MAX);
        return {std::max(kMinWidth, block.width() + iconWidth() + 2 * horizontalPadding()),
                std::max(kHeight, block.height() + 8)};
    }
    const QSize size = _size.of(ShortcutText{withoutMnemonics(text()), _shortcut, font(), metrics::font(10)});
    return {oneLineWidth(), std::max(kHeight, size.height() + 8)};
}

bool Button::hasHeightForWidth() const { return _wraps; }

int Button::heightForWidth(int width) const
{
    // A button that is not stacked at this width keeps its one-line height.
    if (!stackedAt(width))
        return sizeHint().height();
    return std::max(kHeight, stackedBlock(width).height() + 8);
}

void Button::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style gets no text, icon or focus, so it draws only the pill; the content is painted
    // below.
    option.text.clear();
    option.icon = QIcon();
    // The style's focus mark is a flat rectangle inside the pill: the ring below replaces it.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButton, option);
    if (hasFocus()) {
        // A focused filled button uses the ring face meant for a primary fill; when disabled it
        // takes the plain one.
        const bool filled = _variant == Variant::Filled && isEnabled();
        paintFocusRing(painter, QRectF(rect()), std::min(kRadius, height() / 2.0),
                       filled ? FocusFace::PrimaryFill : FocusFace::Plain);
    }

    const QColor color = buttonFace(QString::fromLatin1(variantName(_variant)), isEnabled(), false).content;
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hasLabel = !text().isEmpty() || !_shortcut.isEmpty();
    if (stackedAt(this->width())) {
        const QSize textSize = stackedText(this->width());
        const QSize block = stackedBlock(this->width());
        // The icon and text block are centred together as one group.
        int x = (this->width() - iconWidth() - block.width()) / 2;
        if (_icon) {
            paintIcon(painter, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), *_icon, color);
            x += kIconSize + kIconGap;
        }
        const int top = (height() - block.height()) / 2;
        painter.setPen(color);
        painter.setFont(font());
        const Stacked parts = stacked();
        painter.drawText(QRect(x, top, block.width() + 1, textSize.height()),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, parts.text);
        if (!parts.shortcut.isEmpty()) {
            painter.setFont(parts.shortcutFont);
            painter.drawText(
                QRect(x, top + textSize.height(), block.width() + 1, QFontMetrics(parts.shortcutFont).height()),
                Qt::AlignLeft | Qt::AlignVCenter, parts.shortcut);
        }
        return;
    }
    // This is the same content the one-line size was measured from, so the painted width matches
    // the hint.
    const ShortcutText content{withoutMnemonics(text()), _shortcut, font(), metrics::font(10)};
    const int width = _size.of(content).width() + iconWidth();
    int x = (this->width() - width) / 2;
    if (_icon) {
        paintIcon(painter, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), *_icon, color);
        x += kIconSize + kIconGap;
    }
    if (hasLabel)
        content.paint(painter, QRect(x, 0, this->width() - x, height()), color);
}

void Button::keyPressEvent(QKeyEvent *event)
{
    // Enter is handled by pressOnEnter when it accepts the key; everything else goes to the push
    // button.
    if (pressOnEnter(this, event))
        return;
    QPushButton::keyPressEvent(event);
}

int oneLineWidth(const QWidget *widget)
{
    if (auto *button = qobject_cast<const Button *>(widget))
        return button->oneLineWidth();
    // A widget that is neither a button nor held in a flow layout counts as its hint or its
    // minimum width, whichever is larger.
    auto *flow = qobject_cast<const FlowLayout *>(widget->layout());
    if (!flow)
        return std::max(widget->sizeHint().width(), widget->minimumWidth());
    int width = 0;
    int shown = 0;
    // Example: shown children 100 and 80 wide, spacing 8 and margins of 4 on each side give 100 +
    // 8 + 80 + 8 = 196. Hidden items add neither width nor spacing.
    for (int i = 0; i < flow->count(); ++i) {
        QLayoutItem *item = flow->itemAt(i);
        if (item->isEmpty())
            continue;
        width += (shown++ ? flow->spacing() : 0);
        width += item->widget() ? oneLineWidth(item->widget()) : item->sizeHint().width();
    }
    const QMargins m = flow->contentsMargins();
    return width + m.left() + m.right();
}

void setShortcutsBelow(QWidget *widget, bool below)
{
    if (auto *button = qobject_cast<Button *>(widget)) {
        button->setShortcutBelow(below);
        return;
    }
    // The recursion follows flow layouts only; buttons inside other layouts are left as they are.
    if (auto *flow = qobject_cast<FlowLayout *>(widget->layout())) {
        for (int i = 0; i < flow->count(); ++i) {
            if (QWidget *child = flow->itemAt(i)->widget())
                setShortcutsBelow(child, below);
        }
        // Its parent's layout keeps its last size hint until told.
        widget->updateGeometry();
    }
}

} // namespace inkfold
