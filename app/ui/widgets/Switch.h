#pragma once
// An on/off switch. Track: primary when on, else the highest surface container with an
// outline; thumb: on primary when on, else the muted text colour, the outline when
// disabled. Hover tints the thumb's circle with on surface at 8 %. Toggles itself on a
// click (toggled() tells the new state).

#include <QAbstractButton>

namespace inkfold {

class Switch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool _hovered = false;
};

} // namespace inkfold
