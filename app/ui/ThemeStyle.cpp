/*
 * A Fusion proxy style whose overrides pick out line edits, tooltip labels, menus, scroll bars,
 * push buttons carrying a "variant" property and one toolbar icon, and otherwise pass calls
 * through to Fusion. Colours come from colors() on every call, so the style keeps no colour state
 * of its own. Sizes and paint are kept in step by the shared constants: pixelMetric,
 * sizeFromContents and subElementRect reserve the same border and padding that drawPrimitive and
 * drawControl paint into, and subControlRect places the scroll bar handle that drawComplexControl
 * fills. polish hands each line edit to applyLineEditColors.
 */
#include "app/ui/ThemeStyle.h"

#include "app/ui/Theme.h"
#include "app/ui/widgets/Icons.h"

#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

namespace inkfold {

namespace {

// paintBox drops this to 0 when a button is under 32 pixels wide or tall.
constexpr double kButtonRadius = 16;
// Square corners below 16 pixels in either direction.
constexpr double kLineEditRadius = 8;
// Single-line inputs: a 1-pixel border, then 10 pixels beside the text and 6 above and below.
constexpr int kLineEditBorder = 1;
constexpr int kLineEditPaddingX = 10;
constexpr int kLineEditPaddingY = 6;
// Scroll bars: 10 pixels thick, the handle drawn 2 pixels inside its place with corners of 3,
// at least 24 long (its place at least 28).
constexpr int kScrollBarExtent = 10;
constexpr int kScrollHandleMargin = 2;
constexpr double kScrollHandleRadius = 3;
// The margin counts at both ends, so 24 + 2·2 = 28; subControlRect and PM_ScrollBarSliderMin both
// use this value.
constexpr int kScrollHandleMin = 24 + 2 * kScrollHandleMargin;
// Menus: a 1-pixel border, 4 pixels above the first item and below the last; items padded
// 6 above and below, 12 before the text and 16 after; a separator is a 1-pixel line with 4
// pixels above and below it.
constexpr int kMenuBorder = 1;
constexpr int kMenuPaddingY = 4;
constexpr QMargins kMenuItemPadding{12, 6, 16, 6};
constexpr int kMenuSeparatorMargin = 4;
// In a menu with checkable items or icons, the column before the texts; the items are 4
// pixels wider than the column.
constexpr int kMenuColumnGap = 4;
// A shortcut after a tab: room between it and the text.
constexpr int kMenuShortcutGap = 12;
// Tooltips: a frame padded 8 pixels beside the text and 4 above and below; the label's own
// margin, 1 more than its frame width, comes inside it.
constexpr int kTipPaddingX = 8;
constexpr int kTipPaddingY = 4;

const ColorScheme &colors() { return Theme::active().colors; }

QString variantOf(const QWidget *widget)
{
    // A null widget or a missing property gives an empty string, which drawControl treats as a
    // plain Fusion button.
    return widget ? widget->property("variant").toString() : QString();
}

// Tooltips are matched by class name through the meta-object, so no header of that class is
// needed.
bool isTipLabel(const QWidget *widget) { return widget && widget->inherits("QTipLabel"); }

const QLineEdit *lineEditOf(const QWidget *widget) { return qobject_cast<const QLineEdit *>(widget); }

bool framed(const QLineEdit *line)
{
    const QVariant value = line->property("framed");
    // An unset "framed" property counts as framed; only a value that converts to false removes the
    // border, padding and fill.
    return !value.isValid() || value.toBool();
}

// The rounded box of a button or an input: a fill over the whole rectangle, a 1-pixel border on
// its inner edge.
void paintBox(QPainter *painter, const QRect &rect, double radius, const QColor &fill, const QColor &border)
{
    // Corners only where two fit along each side.
    if (rect.width() < 2 * radius || rect.height() < 2 * radius)
        radius = 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect);
    // With a border, the fill shrinks by half a pixel and its radius with it, so the fill's
    // antialiased edge lies under the 1-pixel stroke, which is centred half a pixel inside the
    // rectangle and so covers its outermost pixel row.
    const double inset = border.isValid() ? 0.5 : 0;
    // A fully transparent colour is skipped like an invalid one.
    if (fill.isValid() && fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
        painter->fillPath(path, fill);
    }
    if (border.isValid() && border.alpha() > 0) {
        painter->setPen(QPen(border, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    painter->restore();
}

// The width of the column of check marks or icons before a menu's texts, 0 without one.
int menuColumn(const QStyleOptionMenuItem *item, const QStyle *style, const QWidget *widget)
{
    // An icon wins over a check mark; taking the larger of the menu's widest icon (maxIconWidth)
    // and this item's own keeps every text in the menu starting at the same x.
    if (!item->icon.isNull()) {
        const int size = style->pixelMetric(QStyle::PM_SmallIconSize, item, widget);
        return std::max(item->maxIconWidth, item->icon.actualSize(QSize(size, size)).width());
    }
    if (item->menuHasCheckableItems)
        return std::max(item->maxIconWidth, style->pixelMetric(QStyle::PM_IndicatorWidth, item, widget));
    // A 0 here also makes sizeFromContents leave out the column gap.
    return 0;
}

} // namespace

ButtonFace buttonFace(const QString &variant, bool enabled, bool hovered)
{
    const ColorScheme &c = colors();
    // Hover, disabled fill and disabled content are onSurface at alpha round(255·0.08) = 20,
    // round(255·0.12) = 31 and round(255·0.38) = 97.
    const QColor hoverOnSurface = withOpacity(c.onSurface, 0.08);
    const QColor disabledContent = withOpacity(c.onSurface, 0.38);
    const QColor disabledFill = withOpacity(c.onSurface, 0.12);
    if (variant == QLatin1String("outlined")) {
        if (!enabled)
            return {{}, disabledFill, disabledContent};
        // An invalid QColor() fill is left unpainted, so an outlined button shows only its border
        // until hovered.
        return {hovered ? hoverOnSurface : QColor(), c.outline, c.onSurface};
    }
    if (variant == QLatin1String("filled")) {
        if (!enabled)
            return {disabledFill, {}, disabledContent};
        // The 12% onPrimary hover is blended onto primary ahead of time, so the fill stays opaque.
        return {hovered ? blend(c.primary, withOpacity(c.onPrimary, 0.12)) : c.primary, {}, c.onPrimary};
    }
    if (variant == QLatin1String("tonal")) {
        if (!enabled)
            return {disabledFill, {}, disabledContent};
        return {hovered ? blend(c.secondaryContainer, withOpacity(c.onSecondaryContainer, 0.08)) : c.secondaryContainer,
                {},
                c.onSecondaryContainer};
    }
    // Any other variant, "text" included, gets neither fill nor border.
    if (!enabled)
        return {{}, {}, disabledContent};
    return {hovered ? hoverOnSurface : QColor(), {}, c.onSurface};
}

void applyLineEditColors(QWidget *lineEdit)
{
    const QColor text = colors().onSurface;
    QColor placeholder = text;
    // Half the text's alpha, rounded up: an opaque 255 gives (255 + 1) / 2 = 128.
    placeholder.setAlpha((text.alpha() + 1) / 2);
    QPalette palette = lineEdit->palette();
    // Writing the Disabled group too is what stops a disabled input from taking the palette's
    // greyed text.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    lineEdit->setPalette(palette);
}

void setTransparentBackground(QWidget *widget)
{
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // The widget's own background role is added because it may be none of the three; a role
        // already listed is just set twice.
        for (auto role : {QPalette::Base, QPalette::Window, QPalette::Button, widget->backgroundRole()})
            palette.setBrush(group, role, Qt::transparent);
    }
    widget->setPalette(palette);
}

// QProxyStyle takes ownership of the Fusion style created here.
ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("inkfold"));
}

void ThemeStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Runs after the base polish, so these palette writes are the last made when the widget is
    // polished.
    if (qobject_cast<QLineEdit *>(widget))
        applyLineEditColors(widget);
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    switch (element) {
    case PE_PanelLineEdit:
        // Only a real QLineEdit gets the rounded box; anything else asking for this panel falls
        // back to Fusion.
        if (const QLineEdit *line = lineEditOf(widget)) {
            if (framed(line)) {
                const ColorScheme &c = colors();
                // Focus swaps the border from outlineVariant to primary; the fill is inputFill for
                // the active brightness, not a scheme role.
                paintBox(painter, option->rect, kLineEditRadius, inputFill(Theme::active().brightness),
                         (option->state & State_HasFocus) ? c.primary : c.outlineVariant);
            }
            // An unframed line edit paints no panel at all, yet the return still keeps Fusion's
            // panel away.
            return;
        }
        break;
    case PE_PanelTipLabel:
        // A call without a widget gets the tooltip fill too.
        if (isTipLabel(widget) || !widget) {
            painter->fillRect(option->rect, colors().inverseSurface());
            return;
        }
        break;
    case PE_PanelMenu:
        if (qobject_cast<const QMenu *>(widget)) {
            const ColorScheme &c = colors();
            // The 1-pixel stroke half a pixel in lands on the outermost pixel row, the same pixel
            // that PM_MenuPanelWidth reserves.
            painter->fillRect(option->rect, c.surfaceContainer);
            painter->save();
            painter->setPen(QPen(c.outlineVariant, kMenuBorder));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        break;
    case PE_FrameMenu:
        // The panel draws the border.
        if (qobject_cast<const QMenu *>(widget))
            return;
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    switch (element) {
    case CE_PushButtonBevel: {
        const QString variant = variantOf(widget);
        // Buttons without a variant keep Fusion's bevel.
        if (variant.isEmpty())
            break;
        const bool enabled = option->state & State_Enabled;
        const bool hovered = option->state & (State_MouseOver | State_Sunken);
        const ButtonFace face = buttonFace(variant, enabled, hovered);
        // Only the bevel is painted here; the label and focus frame stay with the base style.
        paintBox(painter, option->rect, kButtonRadius, face.fill, face.border);
        return;
    }
    case CE_MenuEmptyArea:
        // The panel already filled the whole menu; painting the empty area again would cover its
        // fill and border.
        if (qobject_cast<const QMenu *>(widget))
            return;
        break;
    case CE_MenuItem: {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!item || !qobject_cast<const QMenu *>(widget))
            break;
        const ColorScheme &c = colors();
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            // sizeFromContents makes a separator 1 + 2·4 = 9 high, so the line at top + 4 is its
            // middle row.
            painter->fillRect(QRect(item->rect.left(), item->rect.top() + kMenuSeparatorMargin, item->rect.width(), 1),
                              c.outlineVariant);
            return;
        }
        const bool enabled = item->state & State_Enabled;
        // onSurface at 8% blended onto surfaceContainer, so the highlight is opaque.
        if (item->state & State_Selected)
            painter->fillRect(item->rect, blend(c.surfaceContainer, withOpacity(c.onSurface, 0.08)));
        // Icons and check marks are placed from item->rect, not from contents, so they start at
        // the item's left edge, within the 12-pixel padding.
        const QRect contents = item->rect.marginsRemoved(kMenuItemPadding);
        const bool checkable = item->checkType != QStyleOptionMenuItem::NotCheckable;
        if (!item->icon.isNull()) {
            const int size = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
            // Enabled and selected gives Active, enabled gives Normal, disabled gives Disabled.
            QIcon::Mode mode = enabled ? ((item->state & State_Selected) ? QIcon::Active : QIcon::Normal) : QIcon::Disabled;
            // The pixmap is asked for at the device pixel ratio so it stays sharp on scaled
            // screens; deviceIndependentSize gives back the logical size used for centring.
            const QPixmap pixmap = item->icon.pixmap(QSize(size, size), painter->device()->devicePixelRatioF(), mode,
                                                     checkable && item->checked ? QIcon::On : QIcon::Off);
            const QSize shown = pixmap.deviceIndependentSize().toSize();
            painter->drawPixmap(QPoint(item->rect.left(), item->rect.top() + (item->rect.height() - shown.height()) / 2),
                                pixmap);
        } else if (checkable && item->checked) {
            // A copy of the option with only its rect changed: indicator-sized and centred
            // vertically. Checkable items that are unchecked draw nothing.
            QStyleOptionMenuItem mark = *item;
            const int w = proxy()->pixelMetric(PM_IndicatorWidth, option, widget);
            const int h = proxy()->pixelMetric(PM_IndicatorHeight, option, widget);
            mark.rect = QRect(item->rect.left(), item->rect.top() + (item->rect.height() - h) / 2, w, h);
            // Goes to the base style directly, skipping this class's drawPrimitive.
            QProxyStyle::drawPrimitive(PE_IndicatorMenuCheckMark, &mark, painter, widget);
        }
        QString text = item->text;
        // Returning here also skips the submenu arrow.
        if (text.isEmpty())
            return;
        painter->save();
        painter->setPen(enabled ? c.onSurface : withOpacity(c.onSurface, 0.38));
        int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
        // Without the hint, the mnemonic's ampersand is still consumed but no underline is shown.
        if (!proxy()->styleHint(SH_UnderlineShortcut, item, widget))
            flags |= Qt::TextHideMnemonic;
        QRect textRect = contents;
        // For an item 240 wide, contents span x 12..223; reserving 60 for the shortcut ends the
        // text at 163, a 20-pixel column moves its start to 32, and the shortcut is drawn from 163
        // to 223.
        textRect.setWidth(textRect.width() - item->reservedShortcutWidth);
        textRect.setLeft(textRect.left() + menuColumn(item, proxy(), widget));
        // The part after the tab is the shortcut, drawn left-aligned in the reserved space; the
        // part before it goes in textRect.
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            painter->drawText(QRect(textRect.topRight(), QPoint(contents.right(), textRect.bottom())), flags,
                              text.mid(tab + 1));
            text = text.left(tab);
        }
        painter->drawText(textRect, flags, text);
        painter->restore();
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
            QStyleOptionMenuItem arrow = *item;
            const int size = proxy()->pixelMetric(PM_MenuButtonIndicator, option, widget);
            // Placed against item->rect's right edge, so it sits in the right padding rather than
            // after contents.
            arrow.rect = QRect(item->rect.right() - size, item->rect.top() + (item->rect.height() - size) / 2, size, size);
            QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
        }
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        // No groove and no arrows: only the handle.
        const QRect handle = proxy()->subControlRect(control, option, SC_ScrollBarSlider, widget);
        // A zero-length track gives a zero-length handle, whose rect is invalid, so nothing is
        // drawn.
        if (!handle.isValid())
            return;
        const ColorScheme &c = colors();
        // Hovered only while the pointer is over the handle itself, not over the empty track.
        const bool hovered = (option->state & State_MouseOver) && (option->activeSubControls & SC_ScrollBarSlider);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // In a 10-pixel bar the visible handle is 10 − 2·2 = 6 thick, so corners of 3 make its
        // ends fully round.
        path.addRoundedRect(QRectF(handle.marginsRemoved(QMargins(kScrollHandleMargin, kScrollHandleMargin,
                                                                  kScrollHandleMargin, kScrollHandleMargin))),
                            kScrollHandleRadius, kScrollHandleRadius);
        painter->fillPath(path, hovered ? c.onSurfaceVariant : c.outline);
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    // Asked of a scroll bar; asked of anything else it stays Fusion's.
    case PM_ScrollBarExtent:
        if (qobject_cast<const QScrollBar *>(widget))
            return kScrollBarExtent;
        break;
    case PM_ScrollBarSliderMin:
        if (qobject_cast<const QScrollBar *>(widget))
            return kScrollHandleMin;
        break;
    case PM_MenuPanelWidth:
        if (qobject_cast<const QMenu *>(widget))
            return kMenuBorder;
        break;
    case PM_MenuHMargin:
        if (qobject_cast<const QMenu *>(widget))
            return 0;
        break;
    case PM_MenuVMargin:
        if (qobject_cast<const QMenu *>(widget))
            return kMenuPaddingY;
        break;
    case PM_ToolTipLabelFrameWidth:
        if (isTipLabel(widget))
            return kTipPaddingX;
        break;
    case PM_DefaultFrameWidth:
        if (const QLineEdit *line = lineEditOf(widget))
            return framed(line) ? kLineEditBorder : 0;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize ThemeStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                                   const QWidget *widget) const
{
    switch (type) {
    case CT_LineEdit:
        if (const QLineEdit *line = lineEditOf(widget)) {
            if (!framed(line))
                return contents;
            // Text 100×18 becomes 100 + 2·(1 + 10) = 122 wide and 18 + 2·(1 + 6) = 32 high,
            // matching the insets of SE_LineEditContents.
            return contents + QSize(2 * (kLineEditBorder + kLineEditPaddingX), 2 * (kLineEditBorder + kLineEditPaddingY));
        }
        break;
    case CT_ScrollBar:
        // Unchanged, since the bar has no arrow buttons to make room for.
        return contents;
    case CT_Menu:
        if (qobject_cast<const QMenu *>(widget))
            return contents;
        break;
    case CT_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            item && qobject_cast<const QMenu *>(widget)) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator)
                return {contents.width(), 1 + 2 * kMenuSeparatorMargin};
            // The 12-pixel gap is added only when the text holds a tab, that is, when a shortcut
            // follows it.
            const int shortcut = item->text.contains(QLatin1Char('\t')) ? kMenuShortcutGap : 0;
            const int column = menuColumn(item, proxy(), widget);
            // Contents 100×16 with a shortcut and a 20-pixel column give 100 + 12 + (20 + 4) + 12
            // + 16 = 164 wide and 16 + 6 + 6 = 28 high.
            return {contents.width() + shortcut + (column ? column + kMenuColumnGap : 0) + kMenuItemPadding.left()
                        + kMenuItemPadding.right(),
                    contents.height() + kMenuItemPadding.top() + kMenuItemPadding.bottom()};
        }
        break;
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

QRect ThemeStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_LineEditContents:
        if (const QLineEdit *line = lineEditOf(widget)) {
            if (!framed(line))
                return option->rect;
            const int x = kLineEditBorder + kLineEditPaddingX;
            const int y = kLineEditBorder + kLineEditPaddingY;
            // The same insets that sizeFromContents adds: 11 at each side, 7 above and below.
            return option->rect.adjusted(x, y, -x, -y);
        }
        break;
    case SE_FrameContents:
    case SE_ShapedFrameContents:
        if (isTipLabel(widget))
            return option->rect.adjusted(kTipPaddingX, kTipPaddingY, -kTipPaddingX, -kTipPaddingY);
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect ThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                                 const QWidget *widget) const
{
    if (control != CC_ScrollBar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect track = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? track.width() : track.height();
    int handleLength = length;
    // With maximum equal to minimum, the handle fills the whole track. Otherwise it is
    // pageStep/(range + pageStep) of the track: range 0..900, pageStep 100 and a track 400 long
    // give 100·400/1000 = 40 pixels.
    if (bar->maximum != bar->minimum) {
        // 64-bit arithmetic, so maximum − minimum cannot overflow when the two span the whole int
        // range.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        handleLength = int(qint64(bar->pageStep) * length / (range + bar->pageStep));
        if (handleLength < kScrollHandleMin || range > INT_MAX / 2)
            handleLength = kScrollHandleMin;
        // Never longer than the track, so a track under 28 pixels gets a handle as long as itself.
        handleLength = std::min(handleLength, length);
    }
    // The position is mapped onto the free length, length − handleLength, and upsideDown is
    // honoured: with the 40-pixel handle above, value 450 of 900 starts at 450/900·360 = 180.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handleLength,
                                              bar->upsideDown);
    auto along = [&](int from, int size) {
        return horizontal ? QRect(track.left() + from, track.top(), size, track.height())
                          : QRect(track.left(), track.top() + from, track.width(), size);
    };
    QRect rect;
    // The sub page lies before the handle and the add page after it; together with the slider they
    // tile the track.
    switch (sub) {
    case SC_ScrollBarSlider:
        rect = along(start, handleLength);
        break;
    case SC_ScrollBarSubPage:
        rect = along(0, start);
        break;
    case SC_ScrollBarAddPage:
        rect = along(start + handleLength, length - start - handleLength);
        break;
    case SC_ScrollBarGroove:
        rect = track;
        break;
    default:
        // No arrow buttons.
        return {};
    }
    // The rects are computed left to right; visualRect mirrors the horizontal ones in
    // right-to-left layouts.
    return visualRect(bar->direction, track, rect);
}

QIcon ThemeStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    // The menu bar asks for its overflow button's icon when it is made. The common style's
    // is an image file, and reading one loads every image format plugin Qt has (GIF, ICO,
    // JPEG and libjpeg here) before the first paint; ours is drawn.
    if (icon == SP_ToolBarHorizontalExtensionButton)
        return themedIcon(Icon::ChevronRight);
    return QProxyStyle::standardIcon(icon, option, widget);
}

} // namespace inkfold
