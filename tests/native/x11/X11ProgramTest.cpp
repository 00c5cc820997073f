// The built program in a desktop session: asked to quit while a capture or a paste is
// under way it ends, within the quit watchdog's limit and with nothing touched after it
// was freed (in the sanitizer build a report lands on its standard error, which every
// run checks); and one program runs per application folder, a later start showing the
// running one's window. Each program gets an application folder of its own with the
// stand-in llama-server and a model file of the catalogue's size (sparse: the stand-in
// never reads it).
#include "tests/native/x11/X11Session.h"
#include "tests/native/x11/X11Windows.h"

#include "app/services/AppConfig.h"
#include "app/services/ModelStore.h"
#include "app/services/RuntimeAsset.h"
#include "app/support/Json.h"
#include "tests/fakes/StandInServer.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <csignal>
#include <functional>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// The quit watchdog of the program (AppDelegate::kWatchdog): a quit must end sooner.
constexpr auto kWatchdog = 15s;
// Bounds a sanitizer build's start on a loaded machine; only a failure waits this long.
constexpr auto kStartLimit = 120s;

const char kStream[] = "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"the final "
                       "draft\"}}]}\n\n"
                       "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
                       "data: [DONE]\n\n";

QString programPath()
{
    return QDir(qEnvironmentVariable("INKFOLD_TEST_BINARY_DIR")).filePath(QStringLiteral("native/inkfold"));
}

bool hasSanitizerReport(const QByteArray &log)
{
    return log.contains("Sanitizer") || log.contains("runtime error:");
}

// An application folder for the program, with its model store, settings and data folders.
class ProgramHome
{
public:
    ProgramHome()
    {
        writePlain(app() + "/preferences.json", R"({"updates.enabled": false})");
        AppConfig config = AppConfig::defaults(app());
        config.llamaServer = fakeServerProgram();
        writePlain(app() + "/config.json", dumpIndented(config.toJson()));
        // Where start-up's model adoption looks first: the store's file of the required model.
        const EnvGuard store("INKFOLD_MODEL_HOME", models());
        const ModelStore release = ModelStore::release();
        const RuntimeAsset *asset = catalogueEntry(release.catalogue(), requiredModelTags().value(0));
        EXPECT_NE(asset, nullptr);
        if (asset) {
            const QString file = release.assetFile(*asset);
            EXPECT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            QFile model(file);
            EXPECT_TRUE(model.open(QIODevice::WriteOnly));
            EXPECT_TRUE(model.resize(asset->bytes));
        }
    }

    QString app() const { return _dir.filePath(QStringLiteral("app")); }
    QString models() const { return _dir.filePath(QStringLiteral("models")); }
    QString record() const { return _dir.filePath(QStringLiteral("server-record.jsonl")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("INKFOLD_HOME", app());
        environment.insert("INKFOLD_MODEL_HOME", models());
        environment.insert("XDG_CONFIG_HOME", _dir.filePath("config"));
        environment.insert("XDG_DATA_HOME", _dir.filePath("data"));
        environment.insert("QT_LOGGING_RULES", "inkfold.quit.info=true;inkfold.instance.info=true");
        environment.insert("FAKE_LLAMA_RECORD", record());
        environment.insert("FAKE_LLAMA_STREAM", kStream);
        return environment;
    }

    // The stand-in's record: one object per server start and per request.
    std::vector<QJsonObject> records(const QString &event) const
    {
        std::vector<QJsonObject> found;
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value("event").toString() == event)
                found.push_back(object);
        }
        return found;
    }
    // A completion was asked for, whose request holds the text when one is given.
    bool completionRequested(const QString &text = QString()) const
    {
        for (const QJsonObject &request : records("request")) {
            if (request.value("path") == QLatin1String("/v1/chat/completions")
                && request.value("body").toString().contains(text))
                return true;
        }
        return false;
    }
    std::vector<qint64> serverPids() const
    {
        std::vector<qint64> pids;
        for (const QJsonObject &start : records("start"))
            pids.push_back(start.value("pid").toInteger());
        return pids;
    }

private:
    QTemporaryDir _dir;
};

// The program as a child, its standard error and output collected as they come.
class Program
{
public:
    explicit Program(const ProgramHome &home, const QStringList &arguments = {})
    {
        _process.setProcessEnvironment(home.environment());
        _process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { _log += _process.readAll(); });
        _process.start(programPath(), arguments);
        EXPECT_TRUE(_process.waitForStarted(30000)) << _process.errorString().toStdString();
    }
    ~Program()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(30000);
        }
    }

    qint64 pid() const { return _process.processId(); }
    bool running() const { return _process.state() != QProcess::NotRunning; }
    const QByteArray &log() const { return _log; }
    bool waitForLog(const QByteArray &line, std::chrono::milliseconds limit = kStartLimit)
    {
        return waitUntil([&] { return _log.contains(line) || !running(); }, limit) && _log.contains(line);
    }
    void signal(int number) { ASSERT_EQ(::kill(pid_t(pid()), number), 0); }
    bool waitForExit(std::chrono::milliseconds limit)
    {
        const bool ended = waitUntil([&] { return !running(); }, limit);
        _log += _process.readAll();
        return ended;
    }
    int exitCode() const { return _process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return _process.exitStatus(); }

private:
    QProcess _process;
    QByteArray _log;
};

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

    // Started, introduced to the library and its server started: the writing page is up.
    static bool ready(Program &program, const ProgramHome &home)
    {
        return program.waitForLog("the library is initialized")
               && waitUntil([&] { return !home.serverPids().empty() || !program.running(); }, kStartLimit)
               && program.running();
    }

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

    static void stopServers(const ProgramHome &home)
    {
        for (const qint64 pid : home.serverPids()) {
            if (processAlive(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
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
        stopServers(home);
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
        ASSERT_TRUE(waitUntil([&] { return home.completionRequested(); }, kStartLimit)) << program.log().constData();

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
        stopServers(home);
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
    stopServers(home);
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
    EXPECT_TRUE(waitUntil([&] { return home.completionRequested(QStringLiteral("the draft")); }, kStartLimit))
        << first.log().constData();
    EXPECT_TRUE(waitUntil([&] { return windows.focusedPid() == first.pid(); })) << first.log().constData();

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    first.signal(SIGTERM);
    expectCleanExit(first, sinceQuit);
    stopServers(home);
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
    stopServers(home);
}

} // namespace
