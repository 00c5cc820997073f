/*
 * Lays out and paints the navigation row: the two labels are child widgets placed by place(),
 * while the icons, the hover and press tint and the focus ring are painted. Height follows width:
 * textWidth takes away the icon columns, textHeight stacks the wrapped labels, and heightForWidth
 * pads that and keeps the 48 minimum. Each setter that changes text or icons calls updateGeometry
 * and place, so the layout asks for the height again and the labels move at once.
 */
#include "app/ui/widgets/NavigationTile.h"

#include "app/ui/Theme.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/PressKeys.h"

#include <QFocusEvent>
#include <QPainter>

#include <algorithm>

namespace inkfold {

namespace {

// Points: a side margin of 16, a leading icon of 24, a trailing icon of 20, a gap of 12 between
// icon and text, 10 above and below the text, and rows at least 48 high.
constexpr int kSide = 16;
constexpr int kIcon = 24;
constexpr int kTrailingIcon = 20;
constexpr int kGap = 12;
constexpr int kVertical = 10;
constexpr int kMinHeight = 48;
// Rounded as the groups that hold tiles are (12 outside a 1-point border), so that a ring
// in a group's first or last tile stays inside the group's corners.
constexpr double kFocusRadius = 11;

} // namespace

NavigationTile::NavigationTile(std::optional<Icon> leading, const QString &title, QWidget *parent)
    : QAbstractButton(parent), _leading(leading), _trailing(Icon::ChevronRight)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Not Fixed: a fixed row would claim its height at the hint's width as its minimum.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _title = new PlainLabel(QString(), this);
    _title->setObjectName(QStringLiteral("tile-title"));
    _title->setTextStyle(14);
    _title->setWordWrap(true);
    // The labels let mouse events through, so clicks and hover reach the row itself.
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _subtitle = new PlainLabel(QString(), this);
    _subtitle->setObjectName(QStringLiteral("tile-subtitle"));
    _subtitle->setTextStyle(12);
    _subtitle->setTone(TextTone::Muted);
    _subtitle->setWordWrap(true);
    _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The subtitle stays hidden until setSubtitle is given non-empty text.
    _subtitle->hide();
    setTitle(title);
}

void NavigationTile::setTitle(const QString &title)
{
    // The button's text is what assistive technology reads; the label shows it.
    setText(title);
    _title->setText(title);
    updateGeometry();
    place();
}

void NavigationTile::setSubtitle(const QString &subtitle)
{
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    updateGeometry();
    place();
}

QString NavigationTile::subtitle() const { return _subtitle->text(); }

void NavigationTile::setTrailingIcon(std::optional<Icon> icon)
{
    _trailing = icon;
    updateGeometry();
    place();
    update();
}

int NavigationTile::textLeft() const { return _leading ? kTextIndent : kSide; }

int NavigationTile::textWidth(int width) const
{
    // A trailing icon reserves 16 + 20 + 12 = 48 at the right. At width 320 with a leading icon
    // the text gets 320 − 52 − 48 = 220, and it never gets less than 40.
    const int right = _trailing ? kSide + kTrailingIcon + kGap : kSide;
    return std::max(40, width - textLeft() - right);
}

int NavigationTile::textHeight(int width) const
{
    const int w = textWidth(width);
    int height = _title->heightForWidth(w);
    // A 2-point gap separates title and subtitle; place() uses the same gap.
    if (!_subtitle->text().isEmpty())
        height += 2 + _subtitle->heightForWidth(w);
    return height;
}

// A one-line title 20 high gives 20 + 2 × 10 = 40, which is raised to 48.
int NavigationTile::heightForWidth(int width) const { return std::max(kMinHeight, textHeight(width) + 2 * kVertical); }

QSize NavigationTile::sizeHint() const
{
    // 320 is only a nominal width; layouts that honour height-for-width ask heightForWidth for the
    // real one.
    const int width = 320;
    return {width, heightForWidth(width)};
}

// The narrowest row is the text start, 40 for the text and the side margin: 52 + 40 + 16 = 108
// with a leading icon.
QSize NavigationTile::minimumSizeHint() const { return {textLeft() + 40 + kSide, kMinHeight}; }

void NavigationTile::place()
{
    const int w = textWidth(width());
    const int titleHeight = _title->heightForWidth(w);
    // The text block is centred vertically in the row as it is actually sized.
    const int top = (height() - textHeight(width())) / 2;
    _title->setGeometry(textLeft(), top, w, titleHeight);
    // An empty subtitle is hidden and is not placed.
    if (!_subtitle->text().isEmpty())
        _subtitle->setGeometry(textLeft(), top + titleHeight + 2, w, _subtitle->heightForWidth(w));
}

void NavigationTile::resizeEvent(QResizeEvent *) { place(); }

void NavigationTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::active().colors;
    // Hover tints the whole row at 8 % of onSurface and a press at 12 %; a disabled row stays
    // plain.
    if (isEnabled() && (isDown() || _hovered))
        painter.fillRect(rect(), withOpacity(c.onSurface, isDown() ? 0.12 : 0.08));
    // The ring shows only for focus that came from the keyboard.
    if (_keyboardFocus && hasFocus())
        paintFocusRing(painter, QRectF(rect()), kFocusRadius, FocusFace::Bordered);
    const QColor iconColor = isEnabled() ? c.onSurfaceVariant : withOpacity(c.onSurface, 0.38);
    if (_leading)
        paintIcon(painter, QRectF(kSide, (height() - kIcon) / 2.0, kIcon, kIcon), *_leading, iconColor);
    if (_trailing) {
        // The trailing icon sits 16 from the right edge and is centred vertically.
        paintIcon(painter, QRectF(width() - kSide - kTrailingIcon, (height() - kTrailingIcon) / 2.0, kTrailingIcon,
                                  kTrailingIcon),
                  *_trailing, iconColor);
    }
}

void NavigationTile::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavigationTile::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NavigationTile::focusInEvent(QFocusEvent *event)
{
    // Only Tab and Backtab count as keyboard focus; focus from a click or set by code shows no
    // ring.
    _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void NavigationTile::focusOutEvent(QFocusEvent *event)
{
    // Losing focus clears the flag, so the next focus decides afresh.
    _keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// Enter presses it as Space does.
void NavigationTile::keyPressEvent(QKeyEvent *event)
{
    // Keys that pressOnEnter does not take go to the usual button handling.
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace inkfold
