#include "tests/fakes/ProgramHome.h"

#include "app/services/AppConfig.h"
#include "app/services/ModelStore.h"
#include "app/services/RuntimeAsset.h"
#include "app/support/Json.h"
#include "tests/fakes/StandInServer.h"
#include "tests/testkit/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace inkfold::test {

namespace {

const char kStream[] = "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"the final "
                       "draft\"}}]}\n\n"
                       "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
                       "data: [DONE]\n\n";

} // namespace

bool waitWhileRunning(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // Each pass processes events for up to 5 ms then sleeps 2 ms, so the limit can be overshot by
    // about one pass; pred is evaluated once more afterwards so a condition met at the deadline
    // still counts.
    while (!pred() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return pred();
}

QString programPath()
{
    return QDir(qEnvironmentVariable("INKFOLD_TEST_BINARY_DIR")).filePath(QStringLiteral("native/inkfold"));
}

bool hasSanitizerReport(const QByteArray &log)
{
    // A plain substring test: any output containing "Sanitizer" or "runtime error:" counts as a
    // report.
    return log.contains("Sanitizer") || log.contains("runtime error:");
}

ProgramHome::ProgramHome()
{
    writePlain(app() + "/preferences.json", R"({"updates.enabled": false})");
    AppConfig config = AppConfig::defaults(app());
    config.llamaServer = fakeServerProgram();
    writePlain(app() + "/config.json", dumpIndented(config.toJson()));
    // Where start-up's model adoption looks first: the store's file of the required model.
    const EnvGuard store("INKFOLD_MODEL_HOME", models());
    // The store is built while INKFOLD_MODEL_HOME names models(), the same folder environment()
    // gives the program, so both resolve the same model file.
    const ModelStore release = ModelStore::release();
    const RuntimeAsset *asset = catalogueEntry(release.catalogue(), requiredModelTags().value(0));
    EXPECT_NE(asset, nullptr);
    if (asset) {
        const QString file = release.assetFile(*asset);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile model(file);
        EXPECT_TRUE(model.open(QIODevice::WriteOnly));
        // Resizing to asset->bytes gives the file the catalogue's size without writing any
        // content.
        EXPECT_TRUE(model.resize(asset->bytes));
    }
}

QProcessEnvironment ProgramHome::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("INKFOLD_HOME", app());
    environment.insert("INKFOLD_MODEL_HOME", models());
    environment.insert("HOME", home());
    environment.insert("XDG_CONFIG_HOME", _dir.filePath("config"));
    environment.insert("XDG_DATA_HOME", _dir.filePath("data"));
    environment.insert("XDG_CACHE_HOME", _dir.filePath("cache"));
    // Turns on the quit and instance info categories so their lines reach the merged log that
    // tests search.
    environment.insert("QT_LOGGING_RULES", "inkfold.quit.info=true;inkfold.instance.info=true");
    environment.insert("FAKE_LLAMA_RECORD", record());
    environment.insert("FAKE_LLAMA_STREAM", kStream);
    return environment;
}

QStringList ProgramHome::filesOutside() const
{
    QStringList files;
    // Only the home and config folders are scanned; the data and cache folders are left out.
    for (const QString &root : {home(), _dir.filePath(QStringLiteral("config"))}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    return files;
}

std::vector<QJsonObject> ProgramHome::records(const QString &event) const
{
    std::vector<QJsonObject> found;
    QFile file(record());
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Lines that are not JSON objects, such as the empty one after the final newline, give an
        // empty object whose "event" does not match a non-empty name.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value("event").toString() == event)
            found.push_back(object);
    }
    return found;
}

bool ProgramHome::completionRequested(const QString &text) const
{
    for (const QJsonObject &request : records("request")) {
        // An empty text matches every completion request, since any string contains the empty
        // string.
        if (request.value("path") == QLatin1String("/v1/chat/completions")
            && request.value("body").toString().contains(text))
            return true;
    }
    return false;
}

std::vector<qint64> ProgramHome::serverPids() const
{
    std::vector<qint64> pids;
    for (const QJsonObject &start : records("start"))
        pids.push_back(start.value("pid").toInteger());
    return pids;
}

void ProgramHome::stopServers() const
{
    // Servers that already ended are skipped; each live one gets SIGKILL without waiting for it to
    // end.
    for (const qint64 pid : serverPids()) {
        if (processAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}

Program::Program(const QProcessEnvironment &environment, std::function<void()> childSetup,
                 const QStringList &arguments)
{
    _process.setProcessEnvironment(environment);
    // childSetup runs in the forked child before exec, so limits and signal dispositions it sets
    // apply only to the program.
    if (childSetup)
        _process.setChildProcessModifier(childSetup);
    _process.setProcessChannelMode(QProcess::MergedChannels);
    // Output is appended as it arrives, so log() grows while the program runs, not only after it
    // exits.
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { _log += _process.readAll(); });
    _process.start(programPath(), arguments);
    EXPECT_TRUE(_process.waitForStarted(30000)) << _process.errorString().toStdString();
}

Program::~Program()
{
    // A program still running is killed and reaped, waiting up to 30 s, so it does not outlive the
    // test.
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(30000);
    }
}

bool Program::waitForLog(const QByteArray &line, std::chrono::milliseconds limit)
{
    // Stops waiting early when the program exits, but then succeeds only if the line was already
    // logged.
    return waitWhileRunning([&] { return _log.contains(line) || !running(); }, limit) && _log.contains(line);
}

void Program::signal(int number)
{
    ASSERT_EQ(::kill(pid_t(pid()), number), 0);
}

bool Program::waitForExit(std::chrono::milliseconds limit)
{
    const bool ended = waitWhileRunning([&] { return !running(); }, limit);
    // Collects output still buffered at exit that no readyRead delivered.
    _log += _process.readAll();
    return ended;
}

bool Program::waitForWritingPage(const ProgramHome &home)
{
    // Three stages: the initialized line, a recorded server start or the program ending, and the
    // program still running, so an exit during start-up fails.
    return waitForLog("the library is initialized")
           && waitWhileRunning([&] { return !home.serverPids().empty() || !running(); }, kProgramStartLimit)
           && running();
}

} // namespace inkfold::test
