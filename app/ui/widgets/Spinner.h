#pragma once
// Progress indicators in the primary colour: a circular spinner without a value (a result
// card's is 14 by 14 with a 2-point stroke) and a linear bar that shows a value or runs
// without one. Both stand still while motion is frozen (screenshots).

#include <QTimer>
#include <QWidget>

#include <optional>

namespace inkfold {

class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int diameter = 14, double stroke = 2, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _diameter;
    double _stroke;
    int _phase = 0;
    QTimer _timer;
};

class LinearProgress : public QWidget
{
    Q_OBJECT
public:
    explicit LinearProgress(QWidget *parent = nullptr);

    // A value from 0 to 1, or none to run without one.
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return _value; }

    QSize sizeHint() const override { return {200, 4}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    std::optional<double> _value;
    int _phase = 45; // a frozen bar still shows its segment
    QTimer _timer;
};

} // namespace inkfold
