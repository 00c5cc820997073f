/*
 * Checks how the writing workspace splits spare height between its input and results areas. First
 * the pure workspaceHeights function is tested against a table of heights, fixed space and text
 * scales. Then a fixture places five fixed-height labels in a WorkspaceView and reads their
 * geometry after real layout passes. Each test resizes or shows the view and runs processEvents
 * before reading sizes, so queued layout has happened. The last test counts LayoutRequest events
 * to show that setMetrics with unchanged values asks for no new layout.
 */
#include "app/ui/WritingWorkspace.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace inkfold;

TEST(WorkspaceHeights, InputAndResultsShareTheFreeHeight)
{
    // Each row is the height on offer, the height already fixed, the text scale, then the expected
    // input and results heights; for example 800 − 300 leaves 500, split 250 and 250.
    const struct
    {
        const char *name;
        double maxHeight, fixed, scale;
        double input, results;
    } rows[] = {
        {"enough room: equal halves", 800, 300, 1, 250, 250},
        {"results keep their minimum", 800, 500, 1, 140, 160},
        {"input keeps two lines and the workspace grows", 600, 450, 1, 64.6, 160},
        {"larger text scales both minimums", 600, 450, 1.5, 40.6 * 1.5 + 24, 240},
        {"negative free height", 100, 300, 1, 64.6, 160},
        {"exactly twice the minimum", 620, 300, 1, 160, 160},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Rows two and six show the results floor of 160: 800 − 500 leaves 300, so input gets 140,
        // and 620 − 300 leaves 320, split 160 each.
        const WorkspaceHeights h = workspaceHeights(row.maxHeight, row.fixed, row.scale);
        EXPECT_NEAR(h.input, row.input, 1e-9);
        EXPECT_NEAR(h.results, row.results, 1e-9);
    }
    // The two-line minimum at s = 1.5 is 84.9: the 24 of padding does not scale.
    EXPECT_NEAR(workspaceHeights(0, 0, 1.5).input, 84.9, 1e-9);
    // 600 high with 450 taken: 674.6 in all, 74.6 taller than the window.
    const WorkspaceHeights tall = workspaceHeights(600, 450, 1);
    // 450 + 64.6 + 160 exceeds 600, so the content must scroll rather than shrink below the
    // minimums.
    EXPECT_NEAR(450 + tall.input + tall.results, 674.6, 1e-9);
}

TEST(WorkspaceHeights, RoomAroundTheEditorBoxComesOnTopOfTheTwoLines)
{
    // A frame 9 taller than its box: the box keeps 40.6·s + 24 when space is short, and
    // with room to spare the halves stay as they were.
    EXPECT_NEAR(workspaceHeights(600, 450, 1, 9).input, 64.6 + 9, 1e-9);
    // The frame's 9 is added after scaling: 40.6·1.5 + 24 = 84.9, plus 9 gives 93.9.
    EXPECT_NEAR(workspaceHeights(600, 450, 1.5, 9).input, 84.9 + 9, 1e-9);
    // With 500 free the 250 halves already exceed 64.6 + 9, so the frame changes nothing.
    EXPECT_NEAR(workspaceHeights(800, 300, 1, 9).input, 250, 1e-9);
    EXPECT_NEAR(workspaceHeights(800, 300, 1, 9).results, 250, 1e-9);
}

namespace {

// A child of a fixed natural height.
QLabel *block(const QString &name, int height)
{
    auto *label = new QLabel(name);
    label->setObjectName(name);
    label->setFixedHeight(height);
    return label;
}

struct Workspace : ::testing::Test
{
    WorkspaceView view;
    WritingWorkspace *workspace = view.workspace();
    QLabel *controls = block(QStringLiteral("controls"), 100);
    QLabel *input = block(QStringLiteral("input"), 10);
    QLabel *tools = block(QStringLiteral("tools"), 120);
    QLabel *results = block(QStringLiteral("results"), 10);
    QLabel *footer = block(QStringLiteral("footer"), 80);
    int layoutRequests = 0;

    void SetUp() override
    {
        // block fixed these two at 10; clearing min and max lets the workspace give them the
        // computed heights.
        input->setMinimumHeight(0);
        input->setMaximumHeight(QWIDGETSIZE_MAX);
        results->setMinimumHeight(0);
        results->setMaximumHeight(QWIDGETSIZE_MAX);
        workspace->setWidget(WritingWorkspace::Controls, controls);
        workspace->setWidget(WritingWorkspace::Input, input);
        workspace->setWidget(WritingWorkspace::Tools, tools);
        workspace->setWidget(WritingWorkspace::Results, results);
        workspace->setWidget(WritingWorkspace::Footer, footer);
    }

    void show(int width, int height)
    {
        view.resize(width, height);
        view.show();
        // Runs the queued layout so geometry is final before any test reads it.
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(Workspace, RealChildrenStackInTheScrollView)
{
    show(500, 800);
    // S = 300, H = 800: 250 each.
    EXPECT_EQ(controls->geometry(), QRect(0, 0, 500, 100));
    EXPECT_EQ(input->geometry(), QRect(0, 100, 500, 250));
    EXPECT_EQ(tools->geometry(), QRect(0, 350, 500, 120));
    EXPECT_EQ(results->geometry(), QRect(0, 470, 500, 250));
    EXPECT_EQ(footer->geometry(), QRect(0, 720, 500, 80));
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0) << "it fits";

    // 600 high with 450 taken: the input keeps two lines (64.6) and the content is 74.6
    // taller than H.
    tools->setFixedHeight(270);
    view.resize(500, 600);
    QApplication::processEvents();
    EXPECT_EQ(workspace->maxHeight(), 600);
    // 64.6 rounds to 65; 100 + 65 + 270 + 160 + 80 = 675, and the scroll range is 675 − 600 = 75.
    EXPECT_EQ(input->height(), 65);
    EXPECT_EQ(results->height(), 160);
    EXPECT_EQ(view.widget()->height(), 675);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 75);
}

TEST_F(Workspace, WidthChangesRelayOutThroughTheChildrenMetricsThroughSetMetrics)
{
    // Sixty words wrap onto more lines as the view narrows, so this child's height depends on
    // width.
    auto *wrapping = new QLabel(QStringLiteral("word ").repeated(60));
    wrapping->setWordWrap(true);
    workspace->setWidget(WritingWorkspace::Controls, wrapping);
    show(700, 800);
    const int controlsWide = wrapping->height();
    const int inputWide = input->height();

    view.resize(300, 800); // same H, narrower: the wrapping child grows, the input shrinks
    QApplication::processEvents();
    EXPECT_GT(wrapping->height(), controlsWide);
    EXPECT_LT(input->height(), inputWide);
    EXPECT_EQ(workspace->maxHeight(), 800) << "a width change leaves the metrics";

    // The same metrics again ask for nothing.
    QApplication::processEvents();
    // Unchanged metrics return false; a new height or scale returns true.
    EXPECT_FALSE(workspace->setMetrics(800, 1));
    EXPECT_TRUE(workspace->setMetrics(300, 1.5));
    QApplication::processEvents();
    // With 300 high the fixed parts leave no room, so both areas fall to their scaled minimums:
    // 160·1.5 = 240, while minResultsHeight still reports 160.
    EXPECT_EQ(input->height(), 85) << "two lines at s = 1.5 are 84.9";
    EXPECT_EQ(results->height(), 240) << "the results minimum follows the text scale";
    EXPECT_EQ(workspace->minResultsHeight(), 160);
}

TEST_F(Workspace, SameMetricsLeaveTheLayoutAlone)
{
    show(500, 800);
    struct Counter : QObject
    {
        int requests = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::LayoutRequest)
                ++requests;
            // Returning false lets every event still reach the widget; only LayoutRequest is
            // counted.
            return false;
        }
    } counter;
    view.widget()->installEventFilter(&counter);
    // Passing back the current height and scale must post no layout request.
    workspace->setMetrics(workspace->maxHeight(), workspace->textScale());
    QApplication::processEvents();
    EXPECT_EQ(counter.requests, 0);
    workspace->setMetrics(workspace->maxHeight() + 10, workspace->textScale());
    QApplication::processEvents();
    EXPECT_GT(counter.requests, 0);
}
