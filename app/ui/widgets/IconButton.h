#pragma once
// A round icon button of an exact size (a header button is 24 by 24 with an 18-point
// icon). Hover and press tint the circle with the icon colour at 8 %; disabled draws the
// icon at 38 %; the focus shows as a ring around the circle, and Enter presses it as Space
// does. It shows no text: its accessible name is its tooltip's text, and follows
// every new tooltip (a new UI language among them).

#include "app/ui/widgets/Icons.h"

#include <QAbstractButton>

#include <optional>

namespace inkfold {

class IconButton : public QAbstractButton
{
    Q_OBJECT
public:
    IconButton(Icon icon, int size = 40, int iconSize = 24, QWidget *parent = nullptr);

    void setIcon(Icon icon);
    Icon icon() const { return _icon; }
    // The icon colour; by default the theme's muted text colour.
    void setIconColor(std::optional<QColor> color);

    QSize sizeHint() const override { return {_size, _size}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Icon _icon;
    int _size;
    int _iconSize;
    std::optional<QColor> _color;
    bool _hovered = false;
};

} // namespace inkfold
