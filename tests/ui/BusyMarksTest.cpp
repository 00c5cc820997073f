// Spinners and running progress bars: one shared clock drives them all, each frame repaints
// only the mark's own rectangle, they stand still while motion is frozen or the desktop has
// animations off (asked when they start), and accessibility sees a busy progress bar.
#include "app/ui/widgets/Motion.h"
#include "app/ui/widgets/MotionClock.h"
#include "app/ui/widgets/Spinner.h"
#include "tests/testkit/EventLoop.h"
#include "tests/ui/UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Puts the desktop's answer and the freeze back as they were.
struct MotionScope
{
    ~MotionScope()
    {
        motion::setReducedQuery({});
        motion::setFrozen(false);
    }
};

// Every paint event of the widgets under a window, with the region asked for.
class PaintLog : public QObject
{
public:
    struct Paint
    {
        QWidget *widget;
        QRegion region; // in the window's coordinates
    };
    std::vector<Paint> paints;

    explicit PaintLog(QWidget *window) : _window(window) { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == _window || _window->isAncestorOf(widget))
                paints.push_back({widget, static_cast<QPaintEvent *>(event)->region().translated(
                                              widget->mapTo(_window, QPoint(0, 0)))});
        }
        return false;
    }

private:
    QWidget *_window;
};

// Counts the shared clock's ticks while it lives.
struct TickCount
{
    TickCount()
    {
        connection = QObject::connect(&MotionClock::shared().timer(), &QTimer::timeout, [this] { ++ticks; });
    }
    ~TickCount() { QObject::disconnect(connection); }
    int ticks = 0;
    QMetaObject::Connection connection;
};

TEST(BusyMarks, AllMarksMoveOnOneSharedClockThatStopsWithoutThem)
{
    MotionScope scope;
    MotionClock &clock = MotionClock::shared();
    const int others = clock.members();
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    std::vector<Spinner *> spinners;
    for (int i = 0; i < 3; ++i) {
        spinners.push_back(new Spinner(14 + 6 * i, 2));
        row->addWidget(spinners.back());
    }
    auto *bar = new LinearProgress;
    row->addWidget(bar);
    window.show();

    EXPECT_EQ(clock.members(), others + 4);
    EXPECT_TRUE(clock.running());
    EXPECT_GE(clock.timer().interval(), 30) << "no faster than a small turning mark needs";
    // One tick moves each by one frame.
    const int before = spinners[0]->phase();
    ASSERT_TRUE(spinUntil([&] { return spinners[0]->phase() != before; }));
    const int phase = spinners[0]->phase();
    for (const Spinner *spinner : spinners)
        EXPECT_EQ(spinner->phase(), phase);

    // A bar given a value leaves the clock; hidden marks leave it; none left: it stops.
    bar->setValue(0.5);
    EXPECT_FALSE(bar->moving());
    EXPECT_EQ(clock.members(), others + 3);
    spinners[0]->hide();
    delete spinners[1];
    EXPECT_EQ(clock.members(), others + 1);
    window.hide();
    EXPECT_EQ(clock.members(), others);
    if (others == 0)
        EXPECT_FALSE(clock.running());
}

// A frame repaints the mark's own rectangle: a label beside it is not painted, and what
// lies under the mark is painted only inside it.
TEST(BusyMarks, AFrameRepaintsOnlyTheMarksRectangle)
{
    MotionScope scope;
    for (const bool bar : {false, true}) {
        SCOPED_TRACE(bar ? "running bar" : "spinner");
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *label = new QLabel(QStringLiteral("Writing your answer"));
        row->addWidget(label);
        QWidget *mark = bar ? static_cast<QWidget *>(new LinearProgress) : new Spinner(14, 2);
        row->addWidget(mark);
        window.resize(400, 60);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QApplication::processEvents();

        PaintLog log(&window);
        const int start = bar ? static_cast<LinearProgress *>(mark)->phase() : static_cast<Spinner *>(mark)->phase();
        ASSERT_TRUE(spinUntil([&] {
            const int now = bar ? static_cast<LinearProgress *>(mark)->phase() : static_cast<Spinner *>(mark)->phase();
            return now - start >= 4 && !log.paints.empty();
        }));
        const QRect own(mark->mapTo(&window, QPoint(0, 0)), mark->size());
        int markPaints = 0;
        for (const PaintLog::Paint &paint : log.paints) {
            EXPECT_NE(paint.widget, label) << "a label beside the mark was painted";
            EXPECT_TRUE(paint.region.subtracted(QRegion(own)).isEmpty())
                << "painted outside the mark: " << paint.widget->metaObject()->className();
            markPaints += paint.widget == mark;
        }
        EXPECT_GT(markPaints, 0);
        if (bar) {
            // It covers its rectangle: nothing beneath it is painted for a frame.
            EXPECT_TRUE(mark->testAttribute(Qt::WA_OpaquePaintEvent));
            for (const PaintLog::Paint &paint : log.paints)
                EXPECT_EQ(paint.widget, mark);
        }
    }
}

struct StillCase
{
    const char *name;
    bool frozen;
    std::optional<bool> reduced; // none: nobody tells
    bool moves;
};

// Marks stand still while motion is frozen or the desktop has animations off, and move
// otherwise. The desktop is asked when a mark starts: a reference mark that started
// before the desktop said "off" keeps turning, and the clock ticks for it.
TEST(BusyMarks, MarksStandStillWhenFrozenOrTheDesktopTurnedAnimationsOff)
{
    const StillCase cases[] = {
        {"nobody tells", false, std::nullopt, true},
        {"animations on", false, false, true},
        {"animations off", false, true, false},
        {"frozen for pictures", true, std::nullopt, false},
    };
    for (const StillCase &row : cases) {
        for (const bool bar : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (bar ? ", running bar" : ", spinner"));
            MotionScope scope;
            QWidget window;
            auto *layout = new QHBoxLayout(&window);
            auto *reference = new Spinner(14, 2);
            layout->addWidget(reference);
            // Wide enough for the bar's segment to be seen moving.
            window.resize(320, 40);
            window.show();
            ASSERT_TRUE(reference->moving());

            int asked = 0;
            if (row.reduced) {
                motion::setReducedQuery([&asked, reduced = *row.reduced] {
                    ++asked;
                    return reduced;
                });
            }
            motion::setFrozen(row.frozen);
            QWidget *mark = bar ? static_cast<QWidget *>(new LinearProgress) : new Spinner(14, 2);
            auto phaseOf = [&] {
                return bar ? static_cast<LinearProgress *>(mark)->phase() : static_cast<Spinner *>(mark)->phase();
            };
            layout->addWidget(mark);
            mark->show();
            layout->activate();
            const int start = phaseOf();
            const QImage first = render(mark);
            TickCount count;
            ASSERT_TRUE(spinUntil([&] { return count.ticks >= 3; }));
            EXPECT_EQ(row.moves, phaseOf() != start);
            EXPECT_EQ(row.moves, render(mark) != first);
            EXPECT_EQ(row.moves, bar ? static_cast<LinearProgress *>(mark)->moving() : static_cast<Spinner *>(mark)->moving());
            EXPECT_TRUE(reference->moving()) << "asked when a mark starts, not on each frame";
            if (row.reduced && !row.frozen)
                EXPECT_EQ(asked, 1);
        }
    }
}

// To a screen reader both marks are progress bars; busy while they run without a value.
TEST(BusyMarks, AccessibilitySeesABusyProgressBar)
{
    MotionScope scope;
    motion::setFrozen(true);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *spinner = new Spinner(14, 2);
    auto *bar = new LinearProgress;
    layout->addWidget(spinner);
    layout->addWidget(bar);
    window.show();

    QAccessibleInterface *spinnerAccess = QAccessible::queryAccessibleInterface(spinner);
    QAccessibleInterface *barAccess = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(spinnerAccess, nullptr);
    ASSERT_NE(barAccess, nullptr);
    EXPECT_EQ(spinnerAccess->role(), QAccessible::ProgressBar);
    EXPECT_EQ(barAccess->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(spinnerAccess->state().busy);
    EXPECT_TRUE(barAccess->state().busy);
    EXPECT_EQ(barAccess->valueInterface(), nullptr) << "no value while it runs without one";

    bar->setValue(0.25);
    EXPECT_FALSE(barAccess->state().busy);
    ASSERT_NE(barAccess->valueInterface(), nullptr);
    EXPECT_EQ(barAccess->valueInterface()->currentValue().toInt(), 25);

    spinner->hide();
    EXPECT_FALSE(spinnerAccess->state().busy);
}

} // namespace
