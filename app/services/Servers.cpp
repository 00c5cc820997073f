#include "app/services/Servers.h"

#include "app/core/engine/LlamaClient.h"
#include "app/core/engine/LocalServerKey.h"
#include "app/core/engine/OpenAICompatibleEngine.h"
#include "app/core/engine/SystemModelEngine.h"
#include "app/services/Storage.h"
#include "app/support/Launch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

namespace inkfold {

using namespace std::chrono_literals;

QString ServerStatus::exited(int code)
{
    return QStringLiteral("exited (") + QString::number(code) + QStringLiteral(")");
}

QString ServerStatus::startFailed(int gpuLayers)
{
    return QStringLiteral("Model start failed (GPU layers ") + QString::number(gpuLayers) + QStringLiteral(")");
}

QString ServerStatus::couldNotStart(const QString &error)
{
    return QStringLiteral("Could not start model: ") + error;
}

QString ServerStatus::unavailable(const QString &text)
{
    return QStringLiteral("unavailable: ") + text;
}

std::vector<int> gpuLayerLadder(int n)
{
    std::vector<int> ladder{n};
    if (n >= 33)
        ladder.push_back(32);
    if (n >= 17)
        ladder.push_back(16);
    if (n > 0)
        ladder.push_back(0);
    return ladder;
}

QStringList localServerArguments(const QString &modelPath, int ctx, int gpuLayers, int port)
{
    // The key is not here: it travels in the environment, where `ps` does not show it.
    return {QStringLiteral("-m"), modelPath,
            QStringLiteral("-c"), QString::number(ctx),
            QStringLiteral("-np"), QStringLiteral("1"),
            QStringLiteral("-ngl"), QString::number(gpuLayers),
            QStringLiteral("--jinja"),
            QStringLiteral("--reasoning"), QStringLiteral("off"),
            QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--no-webui"),
            QStringLiteral("--cache-ram"), QStringLiteral("256")};
}

QString resolveServerExecutable(const QString &configured)
{
    if (configured == QLatin1String("bundled"))
        return QDir::cleanPath(QCoreApplication::applicationDirPath()
                               + QStringLiteral("/../libexec/inkfold/llama-b10621/llama-server"));
    return expandHome(configured);
}

EnginePtr createEngine(const LaneConfig &lane, const AppConfig &config, std::optional<int> maxTokens)
{
    const int tokens = maxTokens.value_or(config.maxTokens);
    switch (lane.engine()->kind()) {
    case EngineSpec::Kind::LlamaServer:
        return std::make_shared<OpenAICompatibleEngine>(
            OpenAICompatibleEngine::forLlamaServer(lane.modelTag(), *lane.llamaServer(), tokens));
    case EngineSpec::Kind::OpenAICompatible:
        return std::make_shared<OpenAICompatibleEngine>(OpenAICompatibleEngine::forOpenAI(
            lane.modelTag(), static_cast<const OpenAICompatibleSpec &>(*lane.engine()), tokens));
    case EngineSpec::Kind::System:
        break;
    }
    return std::make_shared<SystemModelEngine>(tokens);
}

namespace {

bool isLocal(const LaneConfig &lane)
{
    return lane.llamaServer() != nullptr;
}

const LlamaServerSpec &localSpec(const LaneConfig &lane)
{
    return *lane.llamaServer();
}

QString loopbackBase(int port)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

bool endsLadder(const std::optional<QString> &status)
{
    using namespace ServerStatus;
    return status && (*status == ready || *status == external || *status == modelFileMissing
                      || *status == serverFileMissing || *status == stopped);
}

// Settles a completion with the outcome of a task.
QCoro::Task<void> settle(QCoro::Task<void> task, Completion<> done)
{
    try {
        co_await task;
        done.complete();
    } catch (...) {
        done.fail(std::current_exception());
    }
}

QCoro::Task<void> awaitDone(Completion<> done)
{
    co_await done;
}

// Waits for a completion, at most `limit`; a failure counts as done.
QCoro::Task<void> waitFor(Completion<> done, std::chrono::milliseconds limit)
{
    if (done.isCompleted())
        co_return;
    Completion<> waited;
    QObject context;
    QTimer::singleShot(limit, &context, [waited]() mutable { waited.complete(); });
    launch(QStringLiteral("servers: wait"), settle(awaitDone(done), waited));
    try {
        co_await waited;
    } catch (...) {
    }
}

QCoro::Task<ServerProcessPtr> startChild(QString program, QStringList arguments)
{
    QList<std::pair<QString, QString>> environment;
    const QString key = localServerKey();
    if (!key.isEmpty())
        environment.append({QStringLiteral("LLAMA_API_KEY"), key});
    co_return ChildServerProcess::start(program, arguments, environment);
}

} // namespace

Servers::Servers(std::shared_ptr<AppConfig> config, QString logsDir, QObject *parent)
    : QObject(parent), _config(std::move(config)), _logsDir(std::move(logsDir))
{
    _hooks.startProcess = startChild;
    _hooks.health = [](QString baseUrl) { return LlamaClient::health(baseUrl); };
    _hooks.acceptsKey = acceptsKey;
    _hooks.portFree = portIsFree;
    _hooks.processName = processName;
    _hooks.engineFactory = [config = _config](LaneConfig lane) { return createEngine(lane, *config); };
}

Servers::~Servers()
{
    for (const ServerProcessPtr &process : std::as_const(_processes))
        process->kill();
}

QString Servers::pidFile(int port) const
{
    return QDir(_logsDir).filePath(QString::number(port) + QStringLiteral(".server.pid"));
}

QString Servers::logFile(int port) const
{
    return QDir(_logsDir).filePath(QString::number(port) + QStringLiteral(".server.log"));
}

void Servers::setStatus(const QString &tag, std::optional<QString> text)
{
    if (text)
        _statuses[tag] = *text;
    else
        _statuses.erase(tag);
    emit changed();
}

std::optional<QString> Servers::status(const QString &tag) const
{
    const auto it = _statuses.find(tag);
    if (it == _statuses.end())
        return std::nullopt;
    return it->second;
}

void Servers::clearStatuses()
{
    _statuses.clear();
    emit changed();
}

LaneConfig Servers::effectiveLane(const LaneConfig &lane) const
{
    if (!isLocal(lane))
        return lane;
    const auto it = _portOverrides.constFind(lane.modelTag());
    if (it == _portOverrides.constEnd() || *it == localSpec(lane).port)
        return lane;
    LaneConfig::Options moved;
    moved.engine = std::make_shared<LlamaServerSpec>(localSpec(lane).modelPath, *it);
    moved.promptVersion = lane.promptVersion();
    return LaneConfig(lane.modelTag(), moved);
}

// ---- start and stop ----

Completion<> Servers::start()
{
    if (_pendingStart)
        return _pendingStart->done;
    const int generation = _generation;
    std::optional<Completion<>> stopBefore;
    if (_pendingStop)
        stopBefore = _pendingStop->done;
    _pendingStart = Pending{_nextPendingId++, Completion<>()};
    const Completion<> done = _pendingStart->done;
    launch(QStringLiteral("servers: start"), runStart(generation, stopBefore, *_pendingStart));
    return done;
}

QCoro::Task<void> Servers::runStart(int generation, std::optional<Completion<>> stopBefore, Pending pending)
{
    QPointer<Servers> self(this);
    std::exception_ptr error;
    try {
        if (stopBefore) {
            try {
                co_await *stopBefore;
            } catch (...) {
            }
        }
        if (self && _generation == generation)
            co_await startAll(generation);
    } catch (...) {
        error = std::current_exception();
    }
    if (self && _pendingStart && _pendingStart->id == pending.id)
        _pendingStart.reset();
    if (error)
        pending.done.fail(error);
    else
        pending.done.complete();
}

Completion<> Servers::stop()
{
    ++_generation;
    _starting.clear();
    std::optional<Completion<>> startBefore;
    if (_pendingStart)
        startBefore = _pendingStart->done;
    _pendingStart.reset();
    if (_pendingStop)
        return _pendingStop->done;
    _pendingStop = Pending{_nextPendingId++, Completion<>()};
    const Completion<> done = _pendingStop->done;
    launch(QStringLiteral("servers: stop"), runStop(startBefore, *_pendingStop));
    return done;
}

QCoro::Task<void> Servers::runStop(std::optional<Completion<>> startBefore, Pending pending)
{
    QPointer<Servers> self(this);
    std::exception_ptr error;
    try {
        co_await stopAll();
    } catch (...) {
        error = std::current_exception();
    }
    if (startBefore) {
        // The start's failure belongs to its own caller.
        try {
            co_await *startBefore;
        } catch (...) {
        }
    }
    if (self && _pendingStop && _pendingStop->id == pending.id)
        _pendingStop.reset();
    if (error)
        pending.done.fail(error);
    else
        pending.done.complete();
}

QCoro::Task<void> Servers::startAll(int generation)
{
    QPointer<Servers> self(this);
    const auto lanes = _config->lanes;
    std::vector<Completion<>> begun;
    for (const LaneConfig &lane : lanes) {
        if (!self || _generation != generation)
            break;
        if (isLocal(lane)) {
            // One local server loads at a time.
            co_await startLane(lane, generation);
        } else {
            Completion<> done;
            begun.push_back(done);
            launch(QStringLiteral("servers: lane"), settle(startLane(lane, generation), done));
        }
    }
    std::exception_ptr error;
    for (const Completion<> &done : begun) {
        try {
            co_await done;
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> Servers::startLane(LaneConfig lane, int generation)
{
    QPointer<Servers> self(this);
    const QString tag = lane.modelTag();
    _starting.insert(tag);
    std::exception_ptr error;
    try {
        for (const int gpuLayers : gpuLayerLadder(_config->gpuLayers)) {
            co_await startOnce(lane, generation, gpuLayers);
            if (!self || _generation != generation)
                break;
            if (endsLadder(status(tag)) || !isLocal(lane))
                break;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        _starting.remove(tag);
        // Set again so that listeners (waitReady) look at the lane once more.
        if (_generation == generation)
            setStatus(tag, status(tag).value_or(ServerStatus::stopped));
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> Servers::startOnce(LaneConfig lane, int generation, int gpuLayers)
{
    QPointer<Servers> self(this);
    const QString tag = lane.modelTag();
    if (_processes.contains(tag) || status(tag) == ServerStatus::starting)
        co_return;

    if (!isLocal(lane)) {
        setStatus(tag, ServerStatus::checking);
        const EnginePtr engine = _hooks.engineFactory(lane);
        const Availability availability = co_await engine->availability();
        if (!self || _generation != generation)
            co_return;
        if (isAvailable(availability))
            setStatus(tag, lane.engine()->kind() == EngineSpec::Kind::System ? ServerStatus::ready
                                                                           : ServerStatus::external);
        else
            setStatus(tag, ServerStatus::unavailable(availabilityText(availability)));
        co_return;
    }

    setStatus(tag, ServerStatus::starting);
    const int port = localSpec(effectiveLane(lane)).port;
    co_await killStale(port);
    if (!self)
        co_return;

    const QString base = loopbackBase(port);
    const bool healthy = co_await _hooks.health(base);
    if (!self)
        co_return;
    if (healthy) {
        const bool ours = co_await _hooks.acceptsKey(base);
        if (!self)
            co_return;
        if (ours) {
            if (_generation == generation)
                setStatus(tag, ServerStatus::external);
            co_return;
        }
        // Someone else's server: it must not see our key or the user's texts.
        _portOverrides[tag] = freePort();
    } else if (!_hooks.portFree(port)) {
        _portOverrides[tag] = freePort();
    }

    co_await startLocal(effectiveLane(lane), generation, gpuLayers);
}

QCoro::Task<void> Servers::startLocal(LaneConfig lane, int generation, int gpuLayers)
{
    QPointer<Servers> self(this);
    const QString tag = lane.modelTag();
    const int port = localSpec(lane).port;
    if (_generation != generation)
        co_return;
    if (!_config->autoStartServers) {
        setStatus(tag, ServerStatus::stopped);
        co_return;
    }
    const QString modelPath = localSpec(lane).modelPath;
    const QString resolvedModel = expandHome(modelPath);
    if (modelPath.isEmpty() || !QFileInfo(resolvedModel).isFile()) {
        setStatus(tag, ServerStatus::modelFileMissing);
        co_return;
    }

    std::exception_ptr error;
    try {
        QDir().mkpath(_logsDir);
        if (_generation != generation)
            co_return;
        const QString program = resolveServerExecutable(_config->llamaServer);
        const QStringList arguments = localServerArguments(resolvedModel, _config->ctx, gpuLayers, port);
        const ServerProcessPtr process = co_await _hooks.startProcess(program, arguments);
        if (!self) {
            process->kill();
            co_return;
        }
        if (_generation != generation) {
            process->terminate();
            co_await waitForExit(process, _timings.terminateGrace);
            if (process->running())
                process->kill();
            co_return;
        }

        _processes.insert(tag, process);
        {
            QFile pid(pidFile(port));
            if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
                pid.write(QByteArray::number(process->pid()));
        }
        rotateLog(port);
        Completion<> handled;
        _exits.insert(tag, handled);
        launch(QStringLiteral("servers: exit watcher"), watchExit(lane, process, generation, port, handled));

        QElapsedTimer clock;
        clock.start();
        const QString base = loopbackBase(port);
        while (clock.elapsed() < _timings.loadLimit.count()) {
            if (_generation != generation)
                co_return;
            if (_processes.value(tag) != process) {
                co_await handled;
                if (self && _generation == generation)
                    setStatus(tag, ServerStatus::startFailed(gpuLayers));
                co_return;
            }
            const bool healthy = co_await _hooks.health(base);
            if (!self)
                co_return;
            if (healthy) {
                if (_generation == generation)
                    setStatus(tag, ServerStatus::ready);
                co_return;
            }
            co_await sleep(_timings.healthInterval);
            if (!self)
                co_return;
        }

        if (_generation == generation)
            setStatus(tag, ServerStatus::loadingTimedOut);
        process->terminate();
        // A server that ignores SIGTERM would hold the ladder forever.
        if (!co_await waitForExit(process, _timings.terminateGrace))
            process->kill();
        co_await handled;
    } catch (...) {
        error = std::current_exception();
    }
    if (error && self && _generation == generation) {
        try {
            std::rethrow_exception(error);
        } catch (const ProcessStartError &e) {
            if (e.code == ENOENT || e.code == ESRCH)
                setStatus(tag, ServerStatus::serverFileMissing);
            else
                setStatus(tag, ServerStatus::couldNotStart(QString::fromStdString(e.what())));
        } catch (...) {
            setStatus(tag, ServerStatus::couldNotStart(failureText(std::current_exception())));
        }
    }
}

void Servers::rotateLog(int port) const
{
    const QString log = logFile(port);
    if (QFileInfo(log).size() <= kLogRotateBytes)
        return;
    const QString previous = log + QStringLiteral(".1");
    QFile::remove(previous);
    QFile::rename(log, previous);
}

QCoro::Task<void> Servers::watchExit(LaneConfig lane, ServerProcessPtr process, int generation, int port,
                                     Completion<> handled)
{
    QPointer<Servers> self(this);
    const QString tag = lane.modelTag();
    auto log = std::make_shared<QFile>(logFile(port));
    // A log that cannot be opened loses the output; the server still runs.
    const bool logging = log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    const QMetaObject::Connection piping = connect(process.get(), &ServerProcess::output, process.get(),
                                                   [log, logging](const QByteArray &bytes) {
                                                       if (logging)
                                                           log->write(bytes);
                                                   });
    if (process->running()) {
        Completion<> ended;
        QObject context;
        connect(process.get(), &ServerProcess::exited, &context, [ended]() mutable { ended.complete(); });
        co_await ended;
    }
    const int code = process->exitCode().value_or(-1);
    disconnect(piping);
    log->close();
    if (!self) {
        handled.complete();
        co_return;
    }
    if (_processes.value(tag) == process)
        _processes.remove(tag);
    QFile::remove(pidFile(port));
    const std::optional<QString> now = status(tag);
    if (_generation == generation && now != ServerStatus::starting && now != ServerStatus::loadingTimedOut) {
        const bool wasReady = now == ServerStatus::ready;
        setStatus(tag, ServerStatus::exited(code));
        if (wasReady && _restarts.value(tag) < 1) {
            _restarts[tag] += 1;
            launch(QStringLiteral("servers: restart"), startLane(lane, generation));
        }
    }
    handled.complete();
}

QCoro::Task<void> Servers::killStale(int port)
{
    QPointer<Servers> self(this);
    QFile file(pidFile(port));
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    const QByteArray content = file.readAll();
    if (file.error() != QFile::NoError)
        co_return;
    file.close();
    bool ok = false;
    const qint64 pid = content.trimmed().toLongLong(&ok, 10);
    // 0 and negative numbers would signal whole process groups.
    if (ok && pid > 0) {
        const auto isServer = [](const std::optional<QString> &name) {
            return name && QFileInfo(*name).fileName() == QLatin1String("llama-server");
        };
        std::optional<QString> name = co_await _hooks.processName(pid);
        if (!self)
            co_return;
        if (isServer(name)) {
            ::kill(pid_t(pid), SIGTERM);
            for (int i = 0; i < _timings.staleChecks; ++i) {
                name = co_await _hooks.processName(pid);
                if (!self)
                    co_return;
                if (!name)
                    break;
                co_await sleep(_timings.staleCheckInterval);
                if (!self)
                    co_return;
            }
            // Only the same program: the pid may have gone to another process meanwhile.
            if (isServer(name))
                ::kill(pid_t(pid), SIGKILL);
        }
    }
    QFile::remove(pidFile(port));
}

QCoro::Task<void> Servers::stopAll()
{
    QPointer<Servers> self(this);
    const auto processes = _processes;
    _processes.clear();
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        const ServerProcessPtr process = it.value();
        if (process->running())
            process->terminate();
        const bool exited = co_await waitForExit(process, _timings.terminateGrace);
        if (!exited && process->running())
            process->kill();
    }
    if (!self)
        co_return;
    for (const LaneConfig &lane : _config->lanes) {
        if (_statuses.count(lane.modelTag()))
            setStatus(lane.modelTag(), ServerStatus::stopped);
    }
    const auto exits = _exits;
    QElapsedTimer clock;
    clock.start();
    for (const Completion<> &handled : exits) {
        const auto left = _timings.exitWatchersLimit - std::chrono::milliseconds(clock.elapsed());
        if (left <= 0ms)
            break;
        co_await waitFor(handled, left);
        if (!self)
            co_return;
    }
    _exits.clear();
}

QCoro::Task<bool> Servers::waitForExit(ServerProcessPtr process, std::chrono::milliseconds limit)
{
    if (!process->running())
        co_return true;
    Completion<bool> result;
    QObject context;
    connect(process.get(), &ServerProcess::exited, &context, [result]() mutable { result.complete(true); });
    QTimer::singleShot(limit, &context, [result]() mutable { result.complete(false); });
    co_return co_await result;
}

QCoro::Task<void> Servers::sleep(std::chrono::milliseconds duration)
{
    Completion<> done;
    QObject context;
    QTimer::singleShot(duration, &context, [done]() mutable { done.complete(); });
    co_await done;
}

// ---- waiting for a lane ----

QCoro::Task<bool> Servers::waitReady(QString tag, CancellationPtr cancellation)
{
    const auto usable = [](const std::optional<QString> &s) {
        return s == ServerStatus::ready || s == ServerStatus::external;
    };
    if (usable(status(tag)))
        co_return true;

    Completion<bool> answer;
    QObject context;
    auto examine = [this, tag, answer, usable]() mutable {
        const std::optional<QString> now = status(tag);
        if (_starting.contains(tag) && !usable(now))
            return;
        if (!now || *now == ServerStatus::starting || *now == ServerStatus::checking)
            return;
        answer.complete(usable(now));
    };
    connect(this, &Servers::changed, &context, examine);
    QTimer::singleShot(_timings.waitReadyLimit, &context, [answer]() mutable { answer.complete(false); });
    Cancellation::ListenerHandle listener = 0;
    if (cancellation)
        listener = cancellation->onCancel([answer]() mutable { answer.complete(false); });
    examine();
    const bool result = co_await answer;
    if (cancellation)
        cancellation->removeListener(listener);
    co_return result;
}

// ---- default hooks ----

QCoro::Task<bool> Servers::acceptsKey(QString baseUrl)
{
    const QString key = localServerKey();
    if (key.isEmpty())
        co_return true;
    const QString url = baseUrl + QStringLiteral("/props");
    // A server that checks no key at all answers any key: it is not ours, and must not
    // receive the key or the user's texts. So a wrong key goes first.
    // The wrong key shares nothing with ours.
    QString wrong;
    do {
        wrong.clear();
        for (int i = 0; i < 32; ++i)
            wrong += QString::asprintf("%02x", unsigned(QRandomGenerator::system()->bounded(256)));
    } while (wrong == key);
    if (co_await LlamaClient::probe(url, wrong))
        co_return false;
    co_return co_await LlamaClient::probe(url, key);
}

bool Servers::portIsFree(int port)
{
    QTcpServer server;
    const bool free = server.listen(QHostAddress::LocalHost, quint16(port));
    server.close();
    return free;
}

int Servers::freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = server.serverPort();
    server.close();
    return port;
}

QCoro::Task<std::optional<QString>> Servers::processName(qint64 pid)
{
    auto process = std::make_shared<QProcess>();
    Completion<bool> finished;
    QObject context;
    connect(process.get(), &QProcess::finished, &context, [finished]() mutable { finished.complete(true); });
    connect(process.get(), &QProcess::errorOccurred, &context, [finished](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            finished.complete(false);
    });
    QTimer::singleShot(5000, &context, [finished]() mutable { finished.complete(false); });
    process->start(QStringLiteral("ps"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"),
                                          QStringLiteral("comm=")});
    const bool ran = co_await finished;
    if (!ran) {
        process->kill();
        process->waitForFinished(1000);
        co_return std::nullopt;
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return std::nullopt;
    co_return QString::fromLocal8Bit(process->readAllStandardOutput()).trimmed();
}

} // namespace inkfold
