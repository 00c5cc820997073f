#include "app/ui/widgets/Button.h"

#include "app/ui/Metrics.h"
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
// The style sheet's corner radius: a pill at the usual height.
constexpr double kRadius = 16;

} // namespace

Button::Button(Variant variant, const QString &text, QWidget *parent) : QPushButton(text, parent), _variant(variant)
{
    // Set before the first polish, so the style sheet's kind rules apply from the start.
    setProperty("variant", QString::fromLatin1(variantName(variant)));
    setFont(metrics::font(14, 500));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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

int Button::horizontalPadding() const { return _variant == Variant::Text ? 8 : 20; }

void Button::setElidable(bool elidable)
{
    _elidable = elidable;
    setSizePolicy(elidable ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

QSize Button::minimumSizeHint() const
{
    const QSize natural = sizeHint();
    return _elidable ? QSize(std::min(natural.width(), kMinWidth), natural.height()) : natural;
}

QSize Button::sizeHint() const
{
    const QSize size = _size.of(ShortcutText{withoutMnemonics(text()), _shortcut, font(), metrics::font(10)});
    int width = size.width();
    if (_icon)
        width += kIconSize + (text().isEmpty() && _shortcut.isEmpty() ? 0 : kIconGap);
    return {std::max(kMinWidth, width + 2 * horizontalPadding()), std::max(kHeight, size.height() + 8)};
}

void Button::syncElidedToolTip()
{
    const bool elided = _elidable && width() < sizeHint().width() && !text().isEmpty();
    if (elided) {
        const QString whole = plainToolTip(withoutMnemonics(text()));
        if (toolTip() != whole)
            setToolTip(whole);
        _elidedToolTip = true;
    } else if (_elidedToolTip) {
        setToolTip(QString());
        _elidedToolTip = false;
    }
}

void Button::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    syncElidedToolTip();
}

void Button::paintEvent(QPaintEvent *)
{
    // The text may have changed since the last resize.
    syncElidedToolTip();
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    // The style's focus mark is a flat rectangle inside the pill: the ring below replaces it.
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButton, option);
    if (hasFocus()) {
        const bool filled = _variant == Variant::Filled && isEnabled();
        paintFocusRing(painter, QRectF(rect()), std::min(kRadius, height() / 2.0),
                       filled ? FocusFace::PrimaryFill : FocusFace::Plain);
    }

    const QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    ShortcutText content{withoutMnemonics(text()), _shortcut, font(), metrics::font(10)};
    int width = _size.of(content).width();
    const bool hasLabel = !text().isEmpty() || !_shortcut.isEmpty();
    if (_icon)
        width += kIconSize + (hasLabel ? kIconGap : 0);
    const int excess = width + 2 * horizontalPadding() - this->width();
    if (_elidable && excess > 0 && !content.text.isEmpty()) {
        const QFontMetrics fm(font());
        content.text = fm.elidedText(content.text, Qt::ElideRight, std::max(0, fm.horizontalAdvance(content.text) - excess));
        width -= excess;
    }
    int x = (this->width() - width) / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    if (_icon) {
        paintIcon(painter, QRectF(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize), *_icon, color);
        x += kIconSize + kIconGap;
    }
    if (hasLabel)
        content.paint(painter, QRect(x, 0, this->width() - x, height()), color);
}

void Button::keyPressEvent(QKeyEvent *event)
{
    if (pressOnEnter(this, event))
        return;
    QPushButton::keyPressEvent(event);
}

} // namespace inkfold
