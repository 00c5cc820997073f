/*
 * Builds a full application window over a real Session whose outside world is faked. The
 * constructor writes a config with one lane reading a small file under dir, silences feedback and
 * logging, and gives Servers hooks that start FakeServerProcess objects, report every health check
 * as passing and every port as free. open() must follow any changes to config, since it builds the
 * Session and the root from it; wait() pumps events for a fixed time. sessionPicture hands each
 * picture to the context, which keeps it until the picture is taken.
 */
#include "tests/screenshots/SessionPicture.h"

#include "app/support/Launch.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace inkfold::screenshots {

using namespace std::chrono_literals;

SessionPicture::SessionPicture()
{
    const QString app = dir.filePath(QStringLiteral("app"));
    config = std::make_shared<AppConfig>(AppConfig::defaults(app));
    config->machineId = QStringLiteral("picture-inkfold");
    // The lane's model path points at a real four-byte file.
    const QString model = dir.filePath(QStringLiteral("models/gemma.gguf"));
    QDir().mkpath(QFileInfo(model).absolutePath());
    QFile file(model);
    if (file.open(QIODevice::WriteOnly))
        file.write("gguf");
    config->lanes = {LaneConfig(QStringLiteral("gemma4-e4b-QAT-q4_0"), {.modelPath = model, .port = 58940})};
    options.feedback.ingestUrl.clear();
    options.log = [](const QString &, const QString &) {};
    servers = std::make_unique<Servers>(config, dir.filePath(QStringLiteral("logs")));
    Servers::Hooks &hooks = servers->hooks();
    // Each start gets a new fake whose number counts up from 9000 (the first is 9000, the second
    // 9001), and is kept in processes so a state can reach it later, for instance to make it
    // ignore termination.
    hooks.startProcess = [this](QString, QStringList) -> QCoro::Task<ServerProcessPtr> {
        auto process = std::make_shared<FakeServerProcess>(9000 + qint64(processes.size()));
        processes.push_back(process);
        co_return process;
    };
    hooks.health = [](QString) -> QCoro::Task<bool> { co_return true; };
    hooks.acceptsKey = [](QString) -> QCoro::Task<bool> { co_return false; };
    hooks.portFree = [](int) { return true; };
    hooks.processName = [](qint64) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    // A 5 ms health interval lets started servers count as healthy almost at once.
    servers->timings().healthInterval = 5ms;
}

// Resets in this order: the root first, since it was built on the session and the servers, then
// the session, then the servers whose hooks capture this.
SessionPicture::~SessionPicture()
{
    root.reset();
    session.reset();
    servers.reset();
}

InkfoldApp *SessionPicture::open(const QString &uiLanguage, const QString &themeMode, const Arrange &arrange)
{
    // Runs before the Session is built, so changes to config take effect.
    if (arrange)
        arrange(*this);
    // Every lane's engine call completes at once with a Generation built from "cancelled", without
    // running a model.
    auto noEngine = [](const LaneConfig &) -> EngineCall {
        return [](Messages, CancellationPtr, OnDelta) -> QCoro::Task<Generation> { co_return Generation(QStringLiteral("cancelled")); };
    };
    session = std::make_unique<Session>(config, Storage::at(dir.filePath(QStringLiteral("app"))), desktop, pasteboard,
                                        noEngine, options);
    session->uiLanguage = stateLanguage(uiLanguage);
    session->themeMode = themeMode;
    // Starts loading the feedback queue as a named, detached task.
    launch(QStringLiteral("picture: event queue"), session->feedback.load());
    // The release check found nothing (the writing screen's banner waits for it).
    InkfoldApp::UpdateCheck noRelease;
    noRelease.complete(std::nullopt);
    root = std::make_unique<InkfoldApp>(*session, servers.get(), [] {}, noRelease,
                                        InkfoldAppOptions{0ms, &appearance, {}});
    // Sized at the fixed kSize, not at the context's picture size.
    root->resize(ScreenshotContext::kSize);
    // Xvfb puts the pointer in the middle of the screen, where it would hover a control.
    QCursor::setPos(1270, 1010);
    // Gives the new window 50 ms of events, so it lays out and takes in the completed release
    // check.
    wait(50);
    return root.get();
}

// Pumps all events for `ms` milliseconds, in slices of at most 10 ms.
void SessionPicture::wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

SessionPicture &sessionPicture(ScreenshotContext &context)
{
    // Owned by the context; the reference stays valid until the context is destroyed.
    return *context.keep(std::make_unique<SessionPicture>());
}

} // namespace inkfold::screenshots
