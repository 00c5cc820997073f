// The built program in a desktop session, on application folders that hold what they
// should not: whatever is there, it starts or says why, and a termination signal ends it.
// Each program gets an application folder of its own (tests/fakes/ProgramHome.h).
#include "tests/native/x11/X11Session.h"
#include "tests/native/x11/X11Windows.h"

#include "tests/fakes/AdoptedPortTurn.h"
#include "tests/fakes/ProgramHome.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

constexpr auto kWatchdog = std::chrono::milliseconds(kProgramQuitWatchdog);

class X11ProgramFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString(); }

    // The program's server takes the default lane's port.
    AdoptedPortTurn portTurn;

    // A termination signal ends the program with 0, the library having answered, well
    // within the watchdog's limit, with no sanitizer report.
    static void expectSignalEndsIt(Program &program, int signal = SIGTERM)
    {
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        program.signal(signal);
        ASSERT_TRUE(program.waitForExit(2 * kWatchdog)) << program.log().constData();
        EXPECT_LT(sinceQuit.elapsed(), kWatchdog.count()) << program.log().constData();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.log().constData();
        EXPECT_EQ(program.exitCode(), 0) << program.log().constData();
        EXPECT_TRUE(program.log().contains("the library answered quit")) << program.log().constData();
        EXPECT_FALSE(hasSanitizerReport(program.log())) << program.log().constData();
    }
};

// What sits at a log's path instead of a log. A FIFO that nobody reads would hold a
// blocking open() for good; a link would send the log elsewhere.
struct LogPathCase
{
    const char *name;
    const char *file;
    enum Kind { fifo, folder, danglingLink } kind;
    const char *problem;
};

const LogPathCase kLogPathCases[] = {
    {"a FIFO at app.log", "app.log", LogPathCase::fifo, "not a regular file"},
    {"a folder at app.log", "app.log", LogPathCase::folder, "a folder"},
    {"a dangling link at app.log", "app.log", LogPathCase::danglingLink, "a symbolic link"},
    {"a FIFO at the server's log", "58940.server.log", LogPathCase::fifo, "not a regular file"},
    {"a folder at the server's log", "58940.server.log", LogPathCase::folder, "a folder"},
    {"a dangling link at the server's log", "58940.server.log", LogPathCase::danglingLink, "a symbolic link"},
};

TEST_F(X11ProgramFoldersTest, ALogPathThatIsNoRegularFileNeitherHoldsTheStartNorTheQuit)
{
    for (const LogPathCase &c : kLogPathCases) {
        SCOPED_TRACE(c.name);
        ProgramHome home;
        const QString path = QDir(home.app()).filePath(QStringLiteral("logs/") + QLatin1String(c.file));
        const QString elsewhere = home.path(QStringLiteral("elsewhere.log"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        std::optional<WatchedFifo> fifo;
        switch (c.kind) {
        case LogPathCase::fifo:
            // Let go after a while, so that a program that waits in open() does not hang the test.
            fifo.emplace(path, 20s, WatchedFifo::Watch::writers);
            break;
        case LogPathCase::folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case LogPathCase::danglingLink:
            ASSERT_TRUE(QFile::link(elsewhere, path));
            break;
        }

        Program program(home);
        ASSERT_TRUE(program.waitForWritingPage(home)) << program.log().constData();
        // The server's first line may come after the writing page: the quit waits for the
        // problem to have been met.
        const QByteArray said = "inkfold: not logging to " + QFile::encodeName(path) + ": " + c.problem + "\n";
        EXPECT_TRUE(program.waitForLog(said)) << program.log().constData();
        expectSignalEndsIt(program);
        // Named once on the standard error, however many entries or lines were lost.
        EXPECT_EQ(program.log().count(said), 1) << program.log().constData();
        EXPECT_FALSE(QFileInfo::exists(elsewhere));
        if (fifo) {
            EXPECT_FALSE(fifo->wasWritten());
            EXPECT_FALSE(QFileInfo(path).isFile());
        }
        home.stopServers();
    }
}

// preferences.json cannot be replaced: every write of it fails ("File too large": the
// program runs under a file-size limit smaller than the file, which no permission can
// lift). The user's quits (Ctrl+Q, the close button) are refused while the save fails; a
// termination signal is not: the program ends, its log naming what was not saved.
TEST_F(X11ProgramFoldersTest, AnUnreplaceablePreferencesFileRefusesTheUsersQuitButNotTheSessions)
{
    constexpr rlim_t kFileSizeLimit = 64 * 1024;
    ProgramHome home;
    // The first start is on record, so that nothing writes the file before a choice changes.
    const QByteArray padding(2 * kFileSizeLimit, 'x');
    writePlain(home.app() + "/preferences.json",
               R"({"updates.enabled": false, "feedback.first_launch": "2026-01-01T09:00:00.000", "padding": ")"
                   + padding + R"("})");
    Program program(home.environment(), [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(program.waitForWritingPage(home)) << program.log().constData();

    Typist typist;
    X11Windows windows{typist.connection(), typist.root()};
    const std::vector<xcb_window_t> shown = windows.shownWindowsOf(program.pid());
    ASSERT_FALSE(shown.empty());
    windows.focus(shown.front());
    ASSERT_TRUE(waitUntil([&] { return windows.focusedPid() == program.pid(); })) << program.log().constData();
    // A tone step each way: at least one changes the choice, which is saved (and fails).
    typist.chord({XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_bracketleft});
    typist.chord({XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_bracketright});

    // The user's quits: refused, the program runs on.
    typist.chord({XKB_KEY_Control_L, XKB_KEY_q});
    ASSERT_TRUE(program.waitForLog("the library cancelled the quit", 60s)) << program.log().constData();
    windows.close(shown.front());
    ASSERT_TRUE(waitUntil([&] { return program.log().count("the library cancelled the quit") == 2 || !program.running(); },
                          60s))
        << program.log().constData();
    EXPECT_TRUE(program.running());
    const QByteArray refused = readAll(home.app() + "/logs/app.log");
    EXPECT_EQ(refused.count("  quit-failed  "), 2) << refused.constData();

    expectSignalEndsIt(program);
    const QByteArray log = readAll(home.app() + "/logs/app.log");
    EXPECT_TRUE(log.contains("  quit  ending for the session; not saved: " + QFile::encodeName(home.app())
                             + "/preferences.json\n"))
        << log.constData();
    EXPECT_TRUE(readAll(home.app() + "/preferences.json").contains(padding));
    home.stopServers();
}

// An application folder that cannot hold the lock file (read-only; here a folder stands
// at its name, which stops root too): the lock is taken in the runtime folder, and a later
// start still shows the running program. One program, one server.
TEST_F(X11ProgramFoldersTest, AFolderThatCannotHoldTheLockStillRunsOneProgramAndOneServer)
{
    ProgramHome home;
    ASSERT_TRUE(QDir().mkpath(home.app() + "/inkfold.lock"));
    Program first(home);
    ASSERT_TRUE(first.waitForWritingPage(home)) << first.log().constData();
    EXPECT_TRUE(first.log().contains("locking ")) << first.log().constData();

    Program later(home);
    ASSERT_TRUE(later.waitForExit(60s)) << later.log().constData();
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.log().constData();
    EXPECT_TRUE(later.log().contains("showed its window")) << later.log().constData();
    EXPECT_TRUE(first.waitForLog("another start asked to show the window", 10s)) << first.log().constData();
    EXPECT_EQ(home.serverPids().size(), 1u);
    EXPECT_TRUE(first.running());

    expectSignalEndsIt(first);
    home.stopServers();
}

// A later start whose runtime folder is another one than the running program's cannot
// ask it to show its window: it says why on its standard error and in a small notice, and
// ends when the notice goes, leaving the running program and its server alone.
TEST_F(X11ProgramFoldersTest, ALaterStartWithAnotherRuntimeFolderSaysWhyAndEnds)
{
    ProgramHome home;
    Program first(home);
    ASSERT_TRUE(first.waitForWritingPage(home)) << first.log().constData();

    const QString runtime = home.path(QStringLiteral("other-runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = home.environment();
    environment.insert("XDG_RUNTIME_DIR", runtime);
    Program later(environment);
    ASSERT_TRUE(later.waitForLog("but it could not be asked to show its window", 60s)) << later.log().constData();
    EXPECT_TRUE(later.log().contains("inkfold: Inkfold is already running on " + QFile::encodeName(home.app())))
        << later.log().constData();

    Typist typist;
    X11Windows windows{typist.connection(), typist.root()};
    std::vector<xcb_window_t> notice;
    ASSERT_TRUE(waitUntil([&] {
        notice = windows.shownWindowsOf(later.pid());
        return !notice.empty() || !later.running();
    }, 60s)) << later.log().constData();
    ASSERT_FALSE(notice.empty()) << later.log().constData();
    windows.close(notice.front());
    ASSERT_TRUE(later.waitForExit(60s)) << later.log().constData();
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 1) << later.log().constData();
    EXPECT_FALSE(hasSanitizerReport(later.log())) << later.log().constData();

    EXPECT_TRUE(first.running());
    EXPECT_EQ(home.serverPids().size(), 1u);
    expectSignalEndsIt(first);
    home.stopServers();
}

} // namespace
