/*
 * Implements the menu button: the constructor gives it an owned menu, and any action that menu
 * triggers raises chosen with the action's data. The face comes either from setIconFace, which
 * fixes a square size and paints the icon in paintEvent, or from setFace, which puts a widget in a
 * margin-less layout and draws the focus ring over it from an event filter. Item icons remember
 * their Icon in a dynamic property, so a palette change can redraw them in the current theme
 * colour.
 */
#include "app/ui/widgets/MenuButton.h"

#include "app/ui/Theme.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/ButtonAccessible.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/PressKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace inkfold {

namespace {
// Dynamic property on each item action holding its Icon as an int; recolorIcons reads it back, and
// actions without it keep whatever icon they have.
const char *const kIconProperty = "inkfoldIcon";
}

MenuButton::MenuButton(QWidget *parent) : QToolButton(parent)
{
    installButtonAccessibility();
    _menu = new QMenu(this);
    setMenu(_menu);
    // InstantPopup: a press anywhere on the button opens the menu, with no separate arrow part.
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The value emitted is whatever addItem stored as the action's data.
    connect(_menu, &QMenu::triggered, this, [this](QAction *action) { emit chosen(action->data()); });
}

void MenuButton::setIconFace(Icon icon, int size, int iconSize)
{
    _icon = icon;
    _iconSize = iconSize;
    _size = QSize(size, size);
    // A round face by default, the radius half the side (40 gives 20); calling setIconFace after
    // setCornerRadius puts this back.
    _radius = size / 2.0;
    setFixedSize(_size);
    update();
}

void MenuButton::setFace(QWidget *face)
{
    // The previous face widget is deleted; the layout made on the first call is kept and reused.
    delete _face;
    _face = face;
    // A widget face replaces the icon face, so paintEvent stops drawing the icon.
    _icon.reset();
    if (!layout()) {
        auto *box = new QHBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
    }
    // Mouse events go through the face to the button, so a click on the face still opens the menu.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The face covers the button: the focus ring goes on top of what the face paints.
    face->installEventFilter(this);
    layout()->addWidget(face);
    updateGeometry();
}

void MenuButton::setCornerRadius(double radius)
{
    _radius = radius;
    update();
}

QAction *MenuButton::addItem(const QString &text, const QVariant &value, const QString &shortcut,
                             std::optional<Icon> icon)
{
    // The shortcut follows a tab, which QMenu shows as a right-hand shortcut column: "Copy" and
    // "Ctrl+C" become "Copy\tCtrl+C".
    QAction *action = _menu->addAction(shortcut.isEmpty() ? text : text + QLatin1Char('\t') + shortcut);
    action->setData(value);
    if (icon) {
        action->setProperty(kIconProperty, int(*icon));
        action->setIcon(makeIcon(*icon, Theme::active().colors.onSurface, 20));
    }
    return action;
}

void MenuButton::clearItems() { _menu->clear(); }

QSize MenuButton::sizeHint() const
{
    // A widget face sizes the button by its layout, an icon face by its fixed square, and a button
    // with neither falls back to the tool button's hint.
    if (_face)
        return layout()->sizeHint();
    if (_size.isValid())
        return _size;
    return QToolButton::sizeHint();
}

void MenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::active().colors;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), _radius, _radius);
    // Hover tints the rounded shape at 8 % of onSurface and a press at 12 %; a disabled button
    // gets no tint.
    if (isEnabled() && (underMouse() || isDown()))
        painter.fillPath(shape, withOpacity(c.onSurface, isDown() ? 0.12 : 0.08));
    if (_icon) {
        const QColor color = isEnabled() ? c.onSurfaceVariant : withOpacity(c.onSurface, 0.38);
        // The icon is centred: a 40-wide button with a 24 icon gives an offset of 8 on each side.
        const double offset = (width() - _iconSize) / 2.0;
        paintIcon(painter, QRectF(offset, (height() - _iconSize) / 2.0, _iconSize, _iconSize), *_icon, color);
    }
    // With a widget face this ring would be painted under the face, so eventFilter draws it
    // instead.
    if (hasFocus() && !_face)
        paintFocusRing(painter, QRectF(rect()), _radius);
}

bool MenuButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _face && event->type() == QEvent::Paint && hasFocus()) {
        // The face paints itself first; the ring then goes over it, along the button's edge.
        _face->removeEventFilter(this);
        QCoreApplication::sendEvent(_face, event);
        _face->installEventFilter(this);
        QPainter painter(_face);
        // The button's rectangle mapped into the face's coordinates, so the ring follows the
        // button's edge even if the face is offset.
        paintFocusRing(painter, QRectF(_face->mapFrom(this, QPoint()), size()), _radius);
        // Returning true stops Qt from delivering the same paint to the face a second time.
        return true;
    }
    return QToolButton::eventFilter(watched, event);
}

void MenuButton::keyPressEvent(QKeyEvent *event)
{
    if (isPressKey(event)) {
        event->accept();
        // Auto-repeat is accepted but ignored, so holding the key opens the menu once.
        if (isEnabled() && !event->isAutoRepeat())
            showMenu();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void MenuButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // Item icons are baked pixmaps in one colour, so a palette change redraws them.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        recolorIcons();
}

bool MenuButton::event(QEvent *event)
{
    // The hover tint depends on underMouse, so entering and leaving must repaint.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        update();
    // The ring over a widget face is painted in the face's paint, so a focus change repaints the
    // face.
    if (_face && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        _face->update();
    if (event->type() == QEvent::ToolTipChange)
        nameAfterToolTip(this);
    return QToolButton::event(event);
}

void MenuButton::recolorIcons()
{
    for (QAction *action : _menu->actions()) {
        const QVariant icon = action->property(kIconProperty);
        // Only actions added with an icon carry the property; others are left alone.
        if (icon.isValid())
            action->setIcon(makeIcon(Icon(icon.toInt()), Theme::active().colors.onSurface, 20));
    }
}

} // namespace inkfold
