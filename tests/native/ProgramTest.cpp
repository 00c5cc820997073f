// The program itself: started on the offscreen platform with its folders in a temporary
// place, then asked by the system to end. The host holds the request, asks the library,
// and exits with 0 on the library's answer (not on the watchdog).
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QString programPath()
{
    return QDir(qEnvironmentVariable("INKFOLD_TEST_BINARY_DIR")).filePath(QStringLiteral("native/inkfold"));
}

// Reads the program's diagnostics until they hold the line, or the program ended, or the limit passed.
bool waitForLine(QProcess &process, QByteArray &log, const QByteArray &line, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!log.contains(line) && clock.elapsed() < limitMs) {
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(100);
        log += process.readAllStandardError();
    }
    log += process.readAllStandardError();
    return log.contains(line);
}

// The program's folders in a temporary place, on the offscreen platform, with its
// diagnostics on. No release check: the test must not reach out to the network.
QProcessEnvironment programEnvironment(const QTemporaryDir &home)
{
    EXPECT_TRUE(QDir().mkpath(home.filePath("app")));
    QFile preferences(home.filePath("app/preferences.json"));
    EXPECT_TRUE(preferences.open(QIODevice::WriteOnly));
    preferences.write(R"({"updates.enabled": false})");
    preferences.close();
    // The instance socket's folder: the user's own and closed to others.
    EXPECT_TRUE(QDir().mkpath(home.filePath("runtime")));
    EXPECT_TRUE(QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("INKFOLD_HOME", home.filePath("app"));
    environment.insert("INKFOLD_MODEL_HOME", home.filePath("models"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("QT_LOGGING_RULES", "inkfold.quit.info=true;inkfold.instance.info=true");
    return environment;
}

TEST(Program, ATerminationSignalRunsTheQuitHandshakeAndExitsWithZero)
{
    ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment environment = programEnvironment(home);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(programPath(), {});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    QByteArray log;
    // A sanitizer build on a loaded machine starts slowly; the limit only bounds a failure.
    ASSERT_TRUE(waitForLine(program, log, "the library is initialized", 120000)) << log.constData();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);

    ASSERT_TRUE(program.waitForFinished(120000)) << log.constData();
    log += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << log.constData();

    const QByteArrayList steps{"signal 15: termination requested", "termination request 1 held",
                               "sending quit of the session to the library", "the library answered quit", "exiting with 0"};
    qsizetype at = 0;
    for (const QByteArray &step : steps) {
        const qsizetype found = log.indexOf(step, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << step.constData() << "\n" << log.constData();
        if (found >= 0)
            at = found;
    }
    EXPECT_FALSE(log.contains("did not answer")) << log.constData();
}

} // namespace

namespace {

TEST(Program, ALaterStartWithCaptureAsksTheRunningProgramToCaptureAndExitsWithZero)
{
    ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment environment = programEnvironment(home);

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(programPath(), {});
    ASSERT_TRUE(first.waitForStarted(30000)) << first.errorString().toStdString();
    QByteArray log;
    ASSERT_TRUE(waitForLine(first, log, "the library is initialized", 120000)) << log.constData();

    // The desktop's shortcut asks over the socket alone: no display is needed (a Wayland
    // connection that cannot be made would end a graphical start at once).
    QProcessEnvironment plain = environment;
    plain.insert("QT_QPA_PLATFORM", "wayland");
    plain.insert("WAYLAND_DISPLAY", "no-such-display");
    QProcess later;
    later.setProcessEnvironment(plain);
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(programPath(), {QStringLiteral("--capture")});
    ASSERT_TRUE(later.waitForStarted(30000)) << later.errorString().toStdString();
    ASSERT_TRUE(later.waitForFinished(120000));
    const QByteArray laterLog = later.readAll();
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << laterLog.constData();
    EXPECT_TRUE(laterLog.contains("is capturing")) << laterLog.constData();
    // The running program took it as a capture, not as a request to show its window.
    EXPECT_TRUE(waitForLine(first, log, "another start asked to capture", 60000)) << log.constData();
    EXPECT_FALSE(log.contains("asked to show the window")) << log.constData();

    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
    ASSERT_TRUE(first.waitForFinished(120000)) << log.constData();
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace

namespace {

TEST(Program, AnUnknownOrMisspeltOptionIsAnErrorNamingTheOptions)
{
    ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = programEnvironment(home);
    // Said before any display is asked for.
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("WAYLAND_DISPLAY", "no-such-display");
    for (const char *option : {"--capture=1", "-capture", "--CAPTURE", "--captur", "--show"}) {
        SCOPED_TRACE(option);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(programPath(), {QString::fromLatin1(option)});
        ASSERT_TRUE(program.waitForFinished(60000));
        const QByteArray error = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 2) << error.constData();
        EXPECT_TRUE(error.startsWith("inkfold: ")) << error.constData();
        EXPECT_TRUE(error.contains("--capture  Ask the running Inkfold")) << error.constData();
        // Nothing of the folder was touched.
        EXPECT_FALSE(QFileInfo::exists(home.filePath("app/inkfold.lock")));
    }
}

TEST(Program, ACaptureWithNoProgramRunningStartsOneThatNotesTheApplicationInFront)
{
    ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    program.setProcessEnvironment(programEnvironment(home));
    program.start(programPath(), {QStringLiteral("--capture")});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();
    QByteArray log;
    // The offscreen platform shows no other application: the capture, once the writing
    // page shows (DesktopCaptureTest), finds none and says so.
    ASSERT_TRUE(waitForLine(program, log, "this start captures from no application once its writing page shows", 120000))
        << log.constData();
    EXPECT_TRUE(waitForLine(program, log, "holding", 120000)) << log.constData();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(120000)) << log.constData();
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
