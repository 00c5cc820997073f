/*
 * Runs a circular spinner and a linear progress bar on the shared MotionClock and makes both
 * readable as progress bars. Each widget joins the clock with a callback that advances _phase
 * modulo its phase count and repaints. It leaves the clock on hide and in its destructor. The
 * spinner moves whenever it is shown. The bar moves only while shown without a value. Unless
 * motion::still() holds, a widget that is not moving keeps its last phase. A factory installed
 * once per process gives both classes a ProgressAccessible, and busyChanged announces the busy
 * flag when it may have flipped.
 */
#include "app/ui/widgets/Spinner.h"

#include "app/ui/Theme.h"
#include "app/ui/widgets/Motion.h"
#include "app/ui/widgets/MotionClock.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace inkfold {

namespace {
// About 1.4 s per turn of the spinner, 2.8 s per sweep of the bar, at the clock's rate.
constexpr int kPhases = int(1400 / MotionClock::kFrame.count());
// Twice the phases at the same frame rate, so one sweep of the bar takes twice as long as one turn
// of the spinner.
constexpr int kBarPhases = 2 * kPhases;

// Both indicators as a screen reader meets them: a progress bar, busy while it runs
// without a value, with the bar's value in per cent when it has one.
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ProgressAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The spinner is not a bar, so it is busy whenever visible. A bar holding a value,
        // including 0.0, is not busy.
        s.busy = widget()->isVisible() && !(bar() && bar()->value());
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The value interface is offered only while a bar holds a value, so busy indicators expose
        // no number.
        if (type == QAccessible::ValueInterface && bar() && bar()->value())
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override
    {
        // Rounds to per cent, so 0.434 reads as 43.
        return bar() && bar()->value() ? int(std::lround(*bar()->value() * 100)) : 0;
    }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }

private:
    const LinearProgress *bar() const { return qobject_cast<const LinearProgress *>(widget()); }
};

QAccessibleInterface *progressAccessible(const QString &className, QObject *object)
{
    // Returning nullptr for other classes lets other factories and Qt's own reading handle them.
    if (className != QLatin1String(Spinner::staticMetaObject.className())
        && className != QLatin1String(LinearProgress::staticMetaObject.className()))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    return widget ? new ProgressAccessible(widget) : nullptr;
}

void installAccessible()
{
    // A function-local static runs the lambda once per process, however many widgets are made.
    static const bool installed = [] {
        QAccessible::installFactory(progressAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void busyChanged(QWidget *widget)
{
    // Only the busy flag is marked as changed. Screen readers read its new value from state().
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}
} // namespace

Spinner::Spinner(int diameter, double stroke, QWidget *parent) : QWidget(parent), _diameter(diameter), _stroke(stroke)
{
    installAccessible();
    setFixedSize(diameter, diameter);
}

Spinner::~Spinner() { MotionClock::shared().leave(this); }

bool Spinner::moving() const { return MotionClock::shared().contains(this); }

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = _stroke / 2;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(Theme::active().colors.primary, _stroke, Qt::SolidLine, Qt::RoundCap));
    // The arc turns and breathes between a quarter and three quarters of the circle.
    const double t = double(_phase) / kPhases;
    // Qt's angles run counter-clockwise from three o'clock. Starting at 90° and decreasing turns
    // the arc clockwise from twelve o'clock.
    const double start = 90.0 - 360.0 * t;
    // At t = 0 the span is 90°, at t = 0.5 it is 270°, and at t = 1 it is 90° again.
    const double span = 90.0 + 180.0 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
    // Angles are in sixteenths of a degree. The negative span draws the arc clockwise from its
    // start.
    painter.drawArc(circle, int(start * 16), int(-span * 16));
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!motion::still()) {
        MotionClock::shared().join(this, [this] {
            _phase = (_phase + 1) % kPhases;
            update();
        });
    }
    // busy depends on isVisible(), so showing and hiding may flip it.
    busyChanged(this);
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    MotionClock::shared().leave(this);
    busyChanged(this);
}

LinearProgress::LinearProgress(QWidget *parent) : QWidget(parent)
{
    installAccessible();
    // A quarter sweep: t = 0.25 gives x = −0.4w + 1.4w × 0.25 = −0.05w, so a bar that never moves
    // shows most of its segment.
    _phase = kBarPhases / 4;
    // It fills its whole rectangle: nothing beneath it is painted for its frames.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
}

LinearProgress::~LinearProgress() { MotionClock::shared().leave(this); }

bool LinearProgress::moving() const { return MotionClock::shared().contains(this); }

void LinearProgress::setValue(std::optional<double> value)
{
    // Out-of-range values are held at the ends, so 1.3 paints and reads as 1.
    if (value)
        value = std::clamp(*value, 0.0, 1.0);
    // Busy means no value. The announcement is sent only when that changes.
    const bool wasBusy = !_value;
    _value = value;
    updateMotion();
    update();
    if (wasBusy != !_value)
        busyChanged(this);
}

void LinearProgress::updateMotion()
{
    MotionClock &clock = MotionClock::shared();
    // Leaves the clock when a value is shown or the bar is hidden.
    if (_value || !isVisible()) {
        clock.leave(this);
        return;
    }
    // Asked when the bar starts to run, not on each frame.
    if (clock.contains(this) || motion::still())
        return;
    clock.join(this, [this] {
        _phase = (_phase + 1) % kBarPhases;
        update();
    });
}

void LinearProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ColorScheme &c = Theme::active().colors;
    // Paints the whole rectangle first, which the opaque-paint attribute relies on.
    painter.fillRect(rect(), c.secondaryContainer);
    if (_value) {
        painter.fillRect(QRectF(0, 0, width() * *_value, height()), c.primary);
        return;
    }
    // A segment of 40 % that sweeps across.
    const double t = double(_phase) / kBarPhases;
    const double segment = width() * 0.4;
    // At t = 0 the segment sits just left of the bar (x = −segment), and as t nears 1 it leaves on
    // the right (x nears width).
    const double x = -segment + (width() + segment) * t;
    painter.fillRect(QRectF(x, 0, segment, height()).intersected(QRectF(rect())), c.primary);
}

void LinearProgress::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateMotion();
}

void LinearProgress::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    MotionClock::shared().leave(this);
}

} // namespace inkfold
