// The Qt window and running program: window states kept across the bridge's operations,
// and termination signals reaching the delegate through the self-pipe.
#include "native/platform/qt/QtHostApplication.h"
#include "native/platform/qt/QtHostWindow.h"

#include "tests/testkit/EventLoop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

#include <csignal>

using namespace inkfold;
using namespace inkfold::host;

namespace {

// Setting window flags in Qt hides a shown widget, so this checks that switching the stay-on-top
// hint both ways leaves a shown widget shown, and does not show a hidden one.
TEST(QtHostWindowTest, FloatingKeepsAVisibleWindowOnScreen)
{
    QWidget widget;
    QtHostWindow window(&widget);
    widget.show();

    window.setFloating(true);
    EXPECT_TRUE(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(widget.isVisible());
    window.setFloating(false);
    EXPECT_FALSE(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(widget.isVisible());

    // A hidden window stays hidden.
    widget.hide();
    window.setFloating(true);
    EXPECT_FALSE(widget.isVisible());
}

TEST(QtHostWindowTest, DeminiaturizingClearsOnlyTheMinimisedState)
{
    QWidget widget;
    QtHostWindow window(&widget);
    widget.show();
    // Starting from full screen shows that minimising adds its flag to the state instead of
    // replacing it.
    widget.setWindowState(Qt::WindowFullScreen);
    window.miniaturize();
    EXPECT_EQ(widget.windowState(), Qt::WindowFullScreen | Qt::WindowMinimized);

    window.deminiaturize();
    EXPECT_EQ(widget.windowState(), Qt::WindowFullScreen);
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_FALSE(window.isMaximized());
}

TEST(QtHostWindowTest, FrameAndScreenAreaAndGone)
{
    // Made on the heap so the test can delete the widget while the QtHostWindow that points to it
    // still lives.
    auto *widget = new QWidget;
    QtHostWindow window(widget);
    widget->show();
    window.setFrame(QRectF(40.4, 30.6, 500.2, 420.5));
    // Lets the pending geometry change be applied before the frame is read back.
    QCoreApplication::processEvents();
    // The fractional frame comes back in whole pixels: 40.4 gives 40, 30.6 gives 31, 500.2 gives
    // 500 and 420.5 gives 421.
    EXPECT_EQ(window.frame(), QRectF(40, 31, 500, 421));
    EXPECT_EQ(window.screenArea(), QRectF(QGuiApplication::primaryScreen()->availableGeometry()));
    window.setTitle("Title");
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Title"));

    delete widget;
    EXPECT_TRUE(window.gone());
    EXPECT_EQ(window.frame(), std::nullopt);
    EXPECT_FALSE(window.isFullScreen());
    // Everything is skipped once the widget is gone.
    window.raiseAndFocus();
    window.setFrame(QRectF(0, 0, 10, 10));
    window.setTitle("x");
    // Without a window, the primary screen's area.
    EXPECT_EQ(window.screenArea(), QRectF(QGuiApplication::primaryScreen()->availableGeometry()));
}

// Answers Later to each request, so the application stays running and ending() is still false
// after a signal.
struct CountingDelegate final : ApplicationDelegate
{
    TerminateReply applicationShouldTerminate(TerminationCause cause) override
    {
        ++terminations;
        causes.push_back(cause);
        return TerminateReply::Later;
    }
    bool applicationShouldHandleReopen() override
    {
        ++reopens;
        return true;
    }
    int terminations = 0;
    std::vector<TerminationCause> causes;
    int reopens = 0;
};

TEST(QtHostApplicationTest, TerminationSignalsReachTheDelegate)
{
    for (int signal : QtHostApplication::kSignals) {
        SCOPED_TRACE(signal);
        // A fresh application and delegate for each signal, so the counts start at zero and each
        // pass installs its handlers anew.
        QtHostApplication application;
        auto delegate = std::make_shared<CountingDelegate>();
        application.setDelegate(delegate);

        ASSERT_EQ(::raise(signal), 0);
        // The signal reaches the delegate only when the event loop runs, so the test spins it
        // rather than checking right after raise.
        EXPECT_TRUE(test::spinUntil([&] { return delegate->terminations == 1; }));
        EXPECT_FALSE(application.ending());
        // Two at once are two requests.
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(test::spinUntil([&] { return delegate->terminations == 3; }));
        // The session asked, not the user.
        EXPECT_EQ(delegate->causes, std::vector<TerminationCause>(3, TerminationCause::session));
        // A direct call is recorded as the user's request, unlike the signals before it.
        application.terminate();
        EXPECT_EQ(delegate->causes.back(), TerminationCause::user);

        application.reopen();
        EXPECT_EQ(delegate->reopens, 1);
    }
}

TEST(QtHostApplicationTest, ThePreviousHandlersComeBack)
{
    // Records SIGHUP's handler before the application exists, to compare it with the handler while
    // the application lives and after it is destroyed.
    struct sigaction before = {};
    ::sigaction(SIGHUP, nullptr, &before);
    {
        QtHostApplication application;
        struct sigaction during = {};
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after = {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
