#include "app/ui/widgets/Spinner.h"

#include "app/ui/Theme.h"
#include "app/ui/widgets/Motion.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace inkfold {

namespace {
constexpr int kFrameMs = 16;
constexpr int kPhases = 90; // about 1.4 s per turn
} // namespace

Spinner::Spinner(int diameter, double stroke, QWidget *parent) : QWidget(parent), _diameter(diameter), _stroke(stroke)
{
    setFixedSize(diameter, diameter);
    _timer.setInterval(kFrameMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _phase = (_phase + 1) % kPhases;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = _stroke / 2;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(Theme::active().colors.primary, _stroke, Qt::SolidLine, Qt::RoundCap));
    // The arc turns and breathes between a quarter and three quarters of the circle.
    const double t = double(_phase) / kPhases;
    const double start = 90.0 - 360.0 * t;
    const double span = 90.0 + 180.0 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
    painter.drawArc(circle, int(start * 16), int(-span * 16));
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!motion::frozen())
        _timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}

LinearProgress::LinearProgress(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
    _timer.setInterval(kFrameMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _phase = (_phase + 1) % (kPhases * 2);
        update();
    });
}

void LinearProgress::setValue(std::optional<double> value)
{
    if (value)
        value = std::clamp(*value, 0.0, 1.0);
    _value = value;
    updateTimer();
    update();
}

void LinearProgress::updateTimer()
{
    if (!_value && isVisible() && !motion::frozen())
        _timer.start();
    else
        _timer.stop();
}

void LinearProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ColorScheme &c = Theme::active().colors;
    painter.fillRect(rect(), c.secondaryContainer);
    if (_value) {
        painter.fillRect(QRectF(0, 0, width() * *_value, height()), c.primary);
        return;
    }
    // A segment of 40 % that sweeps across.
    const double t = double(_phase) / (kPhases * 2);
    const double segment = width() * 0.4;
    const double x = -segment + (width() + segment) * t;
    painter.fillRect(QRectF(x, 0, segment, height()).intersected(QRectF(rect())), c.primary);
}

void LinearProgress::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void LinearProgress::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}

} // namespace inkfold
