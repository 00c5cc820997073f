// The built program in a desktop session: asked to quit while a capture or a paste is
// under way it ends, within the quit watchdog's limit and with nothing touched after it
// was freed (in the sanitizer build a report lands on its standard error, which every
// run checks); and one program runs per application folder, a later start showing the
// running one's window; a remembered frame larger than the screen comes up inside it.
// Each program gets an application folder of its own
// (tests/fakes/ProgramHome.h).
#include "tests/native/x11/X11Session.h"
#include "tests/native/x11/X11Windows.h"

#include "tests/fakes/AdoptedPortTurn.h"
#include "tests/fakes/ProgramHome.h"
#include "tests/fakes/StandInServer.h"
#include "tests/fakes/WindowFrameFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <csignal>
#include <functional>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

constexpr auto kWatchdog = std::chrono::milliseconds(kProgramQuitWatchdog);

// One way the user or the system asks the program to end.
struct QuitWay
{
    const char *name;
    int signal = 0; // 0: the window's close button
};
const QuitWay kQuitWays[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"the close button"}};
// While a paste waits the window is hidden: no close button to press.
const QuitWay kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

class X11ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString(); }

    // The program's server takes the default lane's port.
    AdoptedPortTurn portTurn;

    static bool ready(Program &program, const ProgramHome &home) { return program.waitForWritingPage(home); }

    bool focusOn(TestEditor &editor)
    {
        editor.send({{"activate", true}});
        return waitUntil([&] { return windows.focusedPid() == editor.pid(); });
    }

    void quit(Program &program, const QuitWay &way)
    {
        if (way.signal) {
            program.signal(way.signal);
            return;
        }
        const std::vector<xcb_window_t> shown = windows.shownWindowsOf(program.pid());
        ASSERT_FALSE(shown.empty());
        windows.close(shown.front());
    }

    // The quit ends the program with 0 within the watchdog's limit, the library having
    // answered, and no sanitizer report.
    static void expectCleanExit(Program &program, const QElapsedTimer &sinceQuit)
    {
        ASSERT_TRUE(program.waitForExit(2 * kWatchdog)) << program.log().constData();
        EXPECT_LT(sinceQuit.elapsed(), std::chrono::milliseconds(kWatchdog).count()) << program.log().constData();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.log().constData();
        EXPECT_EQ(program.exitCode(), 0) << program.log().constData();
        EXPECT_TRUE(program.log().contains("the library answered quit")) << program.log().constData();
        EXPECT_FALSE(program.log().contains("did not answer")) << program.log().constData();
        EXPECT_FALSE(hasSanitizerReport(program.log())) << program.log().constData();
    }

    Typist typist;
    X11Windows windows{typist.connection(), typist.root()};
};

TEST_F(X11ProgramTest, AQuitDuringACaptureEndsTheProgramCleanly)
{
    for (const QuitWay &way : kQuitWays) {
        SCOPED_TRACE(way.name);
        ProgramHome home;
        Program program(home);
        ASSERT_TRUE(ready(program, home)) << program.log().constData();
        // An editor off the accessibility bus: the capture searches for its focus for 1.5 s,
        // having turned the desktop's switch on first.
        setAccessibilityEnabled(false);
        TestEditor editor({"--no-accessibility"});
        ASSERT_TRUE(editor.ready());
        ASSERT_TRUE(focusOn(editor));

        typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_w});
        ASSERT_TRUE(waitUntil([] { return accessibilityEnabled() == true; })) << program.log().constData();
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        quit(program, way);
        expectCleanExit(program, sinceQuit);
        home.stopServers();
        setAccessibilityEnabled(false);
    }
}

TEST_F(X11ProgramTest, AQuitDuringAPasteEndsTheProgramCleanlyWithoutPasting)
{
    const QString text = QStringLiteral("Please review the draft today.");
    for (const QuitWay &way : kSignals) {
        SCOPED_TRACE(way.name);
        ProgramHome home;
        Program program(home);
        ASSERT_TRUE(ready(program, home)) << program.log().constData();
        TestEditor editor;
        ASSERT_TRUE(editor.ready());
        ASSERT_TRUE(editor.setText("editor", text));
        ASSERT_TRUE(editor.select("editor", 14, 23));
        ASSERT_TRUE(focusOn(editor));

        // The capture brings our window to the front; the lane's request comes.
        typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_w});
        ASSERT_TRUE(waitUntil([&] { return windows.focusedPid() == program.pid(); })) << program.log().constData();
        ASSERT_TRUE(waitUntil([&] { return home.completionRequested(); }, kProgramStartLimit)) << program.log().constData();

        // Alt stays held: the paste waits for it to come up (1 s at most), with the editor in front.
        typist.press(XKB_KEY_Alt_L);
        ASSERT_TRUE(waitUntil([&] {
            if (windows.focusedPid() == editor.pid())
                return true;
            // Replace, again until the result is there to paste.
            typist.chord({XKB_KEY_Control_L, XKB_KEY_Return});
            runFor(200ms);
            return windows.focusedPid() == editor.pid();
        }, 30s)) << program.log().constData();
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        program.signal(way.signal);
        expectCleanExit(program, sinceQuit);
        typist.release(XKB_KEY_Alt_L);
        EXPECT_EQ(editor.text("editor"), text);
        home.stopServers();
    }
}

TEST_F(X11ProgramTest, ALaterStartShowsTheRunningProgramAndLeavesItsServerRunning)
{
    ProgramHome home;
    Program first(home);
    ASSERT_TRUE(ready(first, home)) << first.log().constData();
    const qint64 server = home.serverPids().front();
    TestEditor editor;
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(focusOn(editor));

    Program later(home);
    ASSERT_TRUE(later.waitForExit(60s)) << later.log().constData();
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.log().constData();
    EXPECT_TRUE(later.log().contains("showed its window")) << later.log().constData();
    EXPECT_FALSE(hasSanitizerReport(later.log())) << later.log().constData();

    EXPECT_TRUE(first.waitForLog("another start asked to show the window", 10s)) << first.log().constData();
    EXPECT_TRUE(waitUntil([&] { return windows.focusedPid() == first.pid(); }));
    // One server, the first program's, still running; the later start started none.
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(processAlive(server));
    EXPECT_EQ(home.serverPids(), std::vector<qint64>{server});

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    first.signal(SIGTERM);
    expectCleanExit(first, sinceQuit);
    home.stopServers();
}

TEST_F(X11ProgramTest, ALaterStartWithCaptureHasTheRunningProgramCaptureFromTheApplicationInFront)
{
    const QString text = QStringLiteral("Please review the draft today.");
    ProgramHome home;
    Program first(home);
    ASSERT_TRUE(ready(first, home)) << first.log().constData();
    TestEditor editor;
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.setText("editor", text));
    ASSERT_TRUE(editor.select("editor", 14, 23));
    ASSERT_TRUE(focusOn(editor));

    // As a shortcut of the desktop runs it, with the editor in front.
    Program later(home, {QStringLiteral("--capture")});
    ASSERT_TRUE(later.waitForExit(60s)) << later.log().constData();
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.log().constData();
    EXPECT_TRUE(later.log().contains("is capturing")) << later.log().constData();
    EXPECT_FALSE(hasSanitizerReport(later.log())) << later.log().constData();

    EXPECT_TRUE(first.waitForLog("another start asked to capture", 10s)) << first.log().constData();
    // The selection reached the library, which asks its lane about it and shows the window.
    EXPECT_TRUE(waitUntil([&] { return home.completionRequested(QStringLiteral("the draft")); }, kProgramStartLimit))
        << first.log().constData();
    EXPECT_TRUE(waitUntil([&] { return windows.focusedPid() == first.pid(); })) << first.log().constData();

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    first.signal(SIGTERM);
    expectCleanExit(first, sinceQuit);
    home.stopServers();
}

TEST_F(X11ProgramTest, AProgramKilledWithSigkillDoesNotBlockTheNextStart)
{
    ProgramHome home;
    auto killed = std::make_unique<Program>(home);
    ASSERT_TRUE(ready(*killed, home)) << killed->log().constData();
    // Its server was not given the lock's descriptor, so nothing but the program held it.
    for (const QJsonValue fd : home.records("start").front().value("fds").toArray())
        EXPECT_FALSE(fd.toObject().value("target").toString().endsWith("inkfold.lock"));
    killed->signal(SIGKILL);
    ASSERT_TRUE(killed->waitForExit(30s));

    Program next(home);
    ASSERT_TRUE(next.waitForLog("holding ", 60s)) << next.log().constData();
    ASSERT_TRUE(next.waitForLog("the library is initialized")) << next.log().constData();
    EXPECT_TRUE(next.running());
    // The socket the killed program left was replaced: a later start reaches the next one.
    Program later(home);
    ASSERT_TRUE(later.waitForExit(60s)) << later.log().constData();
    EXPECT_EQ(later.exitCode(), 0) << later.log().constData();
    EXPECT_TRUE(next.waitForLog("another start asked to show the window", 10s)) << next.log().constData();

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    next.signal(SIGTERM);
    expectCleanExit(next, sinceQuit);
    home.stopServers();
}

// The window's frame is remembered in the application folder; the program writes nothing
// into the user's home or configuration folders.
TEST_F(X11ProgramTest, TheWindowsFrameIsKeptInTheApplicationFolderAndNothingElseIsWritten)
{
    ProgramHome home;
    Program program(home);
    ASSERT_TRUE(ready(program, home)) << program.log().constData();
    const std::vector<xcb_window_t> shown = windows.shownWindowsOf(program.pid());
    ASSERT_FALSE(shown.empty());
    windows.move(shown.front(), 40, 30);
    const QString frame = home.app() + QStringLiteral("/InkfoldMainWindow.frame");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(frame).size() > 0; }, 30s)) << program.log().constData();

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    program.signal(SIGTERM);
    expectCleanExit(program, sinceQuit);
    home.stopServers();
    EXPECT_TRUE(QFileInfo(frame).isFile());
    EXPECT_EQ(home.filesOutside(), QStringList());
}

// A remembered frame far larger than any screen, with a sound digest, brings the window up
// inside the screen, and the program still ends promptly on SIGTERM.
TEST_F(X11ProgramTest, AnOversizedRememberedFrameComesUpInsideTheScreen)
{
    ProgramHome home;
    {
        QFile file(home.app() + QStringLiteral("/InkfoldMainWindow.frame"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sealedWindowFrame(QRect(0, 0, 99999, 99999), windows.screen().width()));
    }
    Program program(home);
    ASSERT_TRUE(ready(program, home)) << program.log().constData();
    const std::vector<xcb_window_t> shown = windows.shownWindowsOf(program.pid());
    ASSERT_FALSE(shown.empty());
    const QRect frame = windows.geometry(shown.front());
    EXPECT_TRUE(windows.screen().contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    program.signal(SIGTERM);
    expectCleanExit(program, sinceQuit);
    home.stopServers();
}

} // namespace
