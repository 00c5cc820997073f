#pragma once
// A button that opens a menu under itself on press. Its face is either an icon or any
// widget laid inside it (a chip with an icon, a label and an arrow); hover and press tint
// the face's rounded rectangle, and the focus shows as a ring along it, over a widget face
// too. Enter opens the menu as Space does. Items carry values; choosing one raises chosen(value).
// Item icons are drawn in the theme's text colour and follow theme changes. The face is
// drawn, not read: the button's accessible name is its tooltip's text, following every new
// tooltip.

#include "app/ui/widgets/Icons.h"

#include <QMenu>
#include <QToolButton>
#include <QVariant>

#include <optional>

namespace inkfold {

class MenuButton : public QToolButton
{
    Q_OBJECT
public:
    explicit MenuButton(QWidget *parent = nullptr);

    // An icon face of an exact size.
    void setIconFace(Icon icon, int size = 40, int iconSize = 24);
    // A widget face (owned by the button); the button takes its size.
    void setFace(QWidget *face);
    QWidget *face() const { return _face; }
    void setCornerRadius(double radius);

    // Appends an item: its text, a shortcut shown at the right ("Ctrl+Alt+1") and an icon.
    QAction *addItem(const QString &text, const QVariant &value, const QString &shortcut = {},
                     std::optional<Icon> icon = std::nullopt);
    void clearItems();
    QMenu *itemMenu() const { return _menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void chosen(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void recolorIcons();

    QMenu *_menu;
    QWidget *_face = nullptr;
    std::optional<Icon> _icon;
    int _iconSize = 24;
    QSize _size;
    double _radius = 8;
};

} // namespace inkfold
