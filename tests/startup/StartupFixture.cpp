/*
 * Backs the start-up tests with three pieces: a window that records each page it is asked to show,
 * a host end that reports each library call before passing it on, and a base test that builds
 * Startup over temporary folders. The constructor fills the options with a feed that answers 404,
 * a fixed clock, no ingest URL, the tests' own model store and short server timings that record
 * child pids. make() hands these options and platformLocale to Startup as they stand at that call,
 * so any change to them must come first. Teardown stops the servers, waits for the release check
 * and link traffic, destroys start-up and then requires every recorded server pid to have ended.
 */
#include "tests/startup/StartupFixture.h"

#include "app/services/ModelStore.h"
#include "app/services/RuntimeAsset.h"
#include "app/session/Session.h"
#include "app/support/Async.h"
#include "app/support/Sha256.h"
#include "channel/StandardCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace inkfold::test {

void RecordingWindow::showLoading(const QString &uiLanguage)
{
    pages << QStringLiteral("loading:") + uiLanguage;
}

// Keeps the runtime and the ready callback so a test can act as the setup page would.
void RecordingWindow::showSetup(DesktopRuntime shownRuntime, std::function<void()> ready, const QString &uiLanguage)
{
    pages << QStringLiteral("setup:") + uiLanguage;
    runtime = std::move(shownRuntime);
    onReady = std::move(ready);
}

// Keeps the quit callback and the release check for a test to call or inspect.
void RecordingWindow::showWriting(Session &shownSession, Servers &shownServers, std::function<void()> quit,
                                  UpdateCheck check)
{
    pages << QStringLiteral("writing");
    session = &shownSession;
    servers = &shownServers;
    onQuit = std::move(quit);
    updateCheck = std::move(check);
}

void RecordingWindow::showFailure(const QString &text, const QString &uiLanguage)
{
    pages << QStringLiteral("failure:") + uiLanguage;
    failureText = text;
}

void WatchedHostEnd::send(const QString &channel, const QByteArray &message, BinaryReplyCallback onReply)
{
    _inner.send(channel, message, std::move(onReply));
}

void WatchedHostEnd::setMessageHandler(const QString &channel, BinaryMessageHandler handler)
{
    // A null handler clears the inner handler directly, with no wrapper left behind.
    if (!handler)
        return _inner.setMessageHandler(channel, {});
    // beforeHost is read on each message, so a test can set or clear it after the handler is
    // installed, and it sees the decoded call before the host acts.
    _inner.setMessageHandler(channel, [this, handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
        if (beforeHost)
            beforeHost(StandardCodec::decodeMethodCall(message));
        handler(message, std::move(reply));
    });
}

StartupTest::StartupTest()
{
    // Every request to the feed gets a 404 unless a test sets its own handler.
    feed.setHandler([](const RecordedRequest &) {
        ScriptedResponse response;
        response.status = 404;
        return response;
    });
    options.updateFeed = feed.url(QStringLiteral("/latest.json"));
    options.session.clock = [] { return qint64(1'767'225'600'123'000); }; // 2026-01-01T00:00:00.123Z
    // With no ingest URL, rated events have nowhere to go and wait in the queue.
    options.session.feedback.ingestUrl.clear();
    // The store is built when start-up asks for it, from the current folders.
    options.modelStore = [this] { return modelStore(); };
    options.servers = [this](Servers &servers) {
        auto &t = servers.timings();
        t.healthInterval = 20ms;
        t.loadLimit = 30s; // a ceiling only: a loaded machine can take seconds to start the stand-in
        t.terminateGrace = 500ms;
        t.staleCheckInterval = 20ms;
        // Each child pid started is appended to serverPids, which the destructor checks.
        recordServerPids(servers, serverPids);
    };
}

StartupTest::~StartupTest()
{
    // Skipped when start-up is already quitting, as the host's quit has stopped the servers.
    if (startup && startup->servers() && !startup->quitting()) {
        try {
            // stop()'s Completion is wrapped in a coroutine so runUntilDone can drive it. A throw
            // is recorded as a failure instead of leaving the destructor.
            runUntilDone([](Completion<> stopped) -> QCoro::Task<void> { co_await stopped; }(startup->servers()->stop()),
                         30s);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "servers did not stop: " << e.what();
        }
    }
    // The release check and the host's answers still on their way end first.
    waitFor([this] { return !startup || startup->updateCheck().isCompleted(); }, 10s);
    waitFor([this] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; }, 2s);
    startup.reset();
    // No server child outlives its test.
    for (const qint64 pid : std::as_const(serverPids)) {
        // Each pid gets 15 s to end. A survivor fails the test and is killed with SIGKILL.
        if (!waitFor([pid] { return !processAlive(pid); }, 15s)) {
            ADD_FAILURE() << "server left running: " << pid;
            ::kill(pid_t(pid), SIGKILL);
        }
    }
}

ModelStore StartupTest::modelStore() const
{
    ModelCatalogue catalogue = modelCatalogue();
    // Each digest becomes sha256Hex("test model " + tag), so it depends only on the tag and not on
    // the build's catalogue.
    for (auto &[tag, asset] : catalogue)
        asset.sha256 = sha256Hex(QStringLiteral("test model ") + tag);
    return ModelStore(std::move(catalogue), modelDir());
}

QString StartupTest::requiredModelFile() const
{
    const ModelStore store = modelStore();
    // Takes the first required tag and dereferences its entry, so that tag must be in the
    // catalogue.
    return store.assetFile(*catalogueEntry(store.catalogue(), requiredModelTags().first()));
}

Json StartupTest::config() const
{
    AppConfig config = AppConfig::defaults(appDir());
    config.llamaServer = fakeServerProgram();
    config.autoStartServers = false;
    config.gpuLayers = 0;
    return config.toJson();
}

void StartupTest::writeConfig(const Json &value)
{
    writePlain(configFile(), dumpIndented(value));
}

void StartupTest::writePreferences(const Json &preferences)
{
    writePlain(preferencesFile(), dumpIndented(preferences));
}

void StartupTest::placeRequiredModel()
{
    const QString file = requiredModelFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile model(file);
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    // Sparse: nothing is written, and nothing here ever reads it.
    ASSERT_TRUE(model.resize(catalogueEntry(modelStore().catalogue(), requiredModelTags().first())->bytes));
}

Startup &StartupTest::make(StartupWindow *shown)
{
    // A null shown uses the recording window. Any earlier start-up is replaced.
    startup = std::make_unique<Startup>(StartupOptions{.messenger = link.library(),
                                                       .clipboard = pasteboard,
                                                       .window = shown ? *shown : window,
                                                       .platformLocale = platformLocale,
                                                       .test = options});
    return *startup;
}

void StartupTest::runStartup()
{
    // Without an earlier make(), the recording window is used.
    if (!startup)
        make();
    try {
        runUntilDone(startup->run(), 60s);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "start-up did not end: " << e.what();
    }
}

bool StartupTest::waitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // Events run in turns of up to 5 ms. pred is asked once more at the end, so a condition that
    // turns true on the last turn still counts.
    while (!pred() && clock.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

QStringList StartupTest::logEntries() const
{
    QStringList entries;
    const QByteArray text = readAll(logFile());
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The entry is the text after the first double space. "T  quit  requested" gives "quit
        // requested", and lines with no double space, or starting with one, are dropped.
        const qsizetype gap = line.indexOf(QStringLiteral("  "));
        if (gap > 0)
            entries << line.mid(gap + 2);
    }
    return entries;
}

std::vector<MethodCall> StartupTest::callsOf(const QString &method) const
{
    std::vector<MethodCall> out;
    for (const MethodCall &call : host.calls)
        if (call.method == method)
            out.push_back(call);
    return out;
}

void StartupTest::hostSends(const QString &method, const EncodableValue &arguments)
{
    // The count from before the send makes the wait need one new answer, not any earlier one.
    const std::size_t before = host.libraryAnswers.size();
    host.sendToLibrary(method, arguments);
    EXPECT_TRUE(waitFor([&] { return host.libraryAnswers.size() > before; }, 5s)) << method.toStdString();
}

} // namespace inkfold::test
