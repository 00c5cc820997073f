#pragma once
// Progress indicators in the primary colour: a circular spinner without a value (a result
// card's is 14 by 14 with a 2-point stroke) and a linear bar that shows a value or runs
// without one. What runs moves on the shared motion clock, repainting only its own
// rectangle, and stands still while motion is frozen (screenshots) or the desktop has
// animations turned off; to accessibility both are progress bars, busy while they run
// without a value.

#include <QWidget>

#include <optional>

namespace inkfold {

class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int diameter = 14, double stroke = 2, QWidget *parent = nullptr);
    ~Spinner() override;

    QSize sizeHint() const override { return {_diameter, _diameter}; }

    // The frame shown, from 0; it stays while the spinner stands still.
    int phase() const { return _phase; }
    // Moving on the motion clock now.
    bool moving() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _diameter;
    double _stroke;
    int _phase = 0;
};

class LinearProgress : public QWidget
{
    Q_OBJECT
public:
    explicit LinearProgress(QWidget *parent = nullptr);
    ~LinearProgress() override;

    // A value from 0 to 1, or none to run without one.
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return _value; }

    QSize sizeHint() const override { return {200, 4}; }

    int phase() const { return _phase; }
    bool moving() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateMotion();

    std::optional<double> _value;
    int _phase; // a bar that stands still still shows its segment
};

} // namespace inkfold
