#pragma once
// A selectable chip without a check mark: its 1-point border takes the primary colour
// when selected. A label with an optional smaller shortcut after it ("English Ctrl+1"). A
// secondary (right) click raises secondaryClicked and changes nothing else. The chip shows
// the selection its owner sets (setChecked); a click only raises clicked().

#include "app/ui/widgets/ShortcutLabel.h"

#include <QAbstractButton>

namespace inkfold {

class FilterChip : public QAbstractButton
{
    Q_OBJECT
public:
    explicit FilterChip(const QString &label = {}, QWidget *parent = nullptr);

    void setLabel(const QString &label) { setText(label); }
    // Size of the label and of the shortcut, in points.
    void setTextStyle(double points, double shortcutPoints = 9);
    void setShortcutText(const QString &shortcut);
    QString shortcutText() const { return _shortcut; }
    // Whether a secondary click means something here (a tooltip or a cursor may tell).
    void setSecondaryEnabled(bool enabled) { _secondary = enabled; }
    bool secondaryEnabled() const { return _secondary; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // How often the label and shortcut were measured.
    int measurements() const { return _size.measurements(); }

signals:
    void secondaryClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void nextCheckState() override {}
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ShortcutText content() const;

    QString _shortcut;
    ShortcutTextSize _size;
    double _points = 14;
    double _shortcutPoints = 9;
    bool _secondary = true;
    bool _hovered = false;
};

} // namespace inkfold
