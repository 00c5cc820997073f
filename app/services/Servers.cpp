/*
 * Runs one llama-server child per local lane and checks the availability of every other lane,
 * publishing one LaneStatus per model tag through setStatus and statusChanged. start() and stop()
 * are single-flight: each returns the Completion of the run already pending, and stop() increments
 * _generation so that coroutines begun under an older generation stop writing statuses or starting
 * servers. A start goes startAll → startLane (the GPU-layer ladder) → startOnce (adopt, stale
 * clean-up, port override) → startLocal (spawn, pid file, health polling), and each spawned
 * process gets a watchExit coroutine that pipes its output to the log, clears its entry on exit
 * and restarts a ready server once. Waits that are followed by further use of `this` go through
 * _life.guard, which raises ObjectGone once the manager is gone. waitReady decides from
 * statusChanged alone.
 */
#include "app/services/Servers.h"

#include "app/core/engine/LlamaClient.h"
#include "app/core/engine/LocalServerKey.h"
#include "app/services/EngineFactory.h"
#include "app/services/ServerCommandLine.h"
#include "app/services/Storage.h"
#include "app/support/Launch.h"
#include "app/support/RegularFile.h"
#include "app/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/types.h>

namespace inkfold {

using namespace std::chrono_literals;

// Example: n = 40 gives {40, 32, 16, 0}; n = 20 gives {20, 16, 0}; n = 32 gives {32, 16, 0}; n = 0
// gives {0}. A negative n gives just {n}.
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

namespace {

// A lane is local exactly when its engine is a llama-server spec; every other lane goes through
// the engine factory instead.
bool isLocal(const LaneConfig &lane)
{
    return lane.llamaServer() != nullptr;
}

// Precondition: isLocal(lane); otherwise this dereferences a null pointer.
const LlamaServerSpec &localSpec(const LaneConfig &lane)
{
    return *lane.llamaServer();
}

// Servers are reached only over IPv4 loopback, so the health and key probes never leave the
// machine.
QString loopbackBase(int port)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

// After these, the ladder does not try fewer GPU layers.
bool endsLadder(const std::optional<LaneStatus> &status)
{
    // A lane with no status yet keeps the ladder going.
    if (!status)
        return false;
    // Ready and external are success, and a missing file or disabled auto-start would fail the
    // same way with fewer layers; any other state, such as a load that timed out, moves on to the
    // next rung.
    switch (status->state) {
    case ServerState::ready:
    case ServerState::external:
    case ServerState::modelFileMissing:
    case ServerState::serverFileMissing:
    case ServerState::stopped:
        return true;
    default:
        return false;
    }
}

// Settles a completion with the outcome of a task.
QCoro::Task<void> settle(QCoro::Task<void> task, Completion<> done)
{
    // Lets a detached lane start report through a Completion, so startAll can await lanes that run
    // in parallel and still see their exceptions.
    try {
        co_await task;
        done.complete();
    } catch (...) {
        done.fail(std::current_exception());
    }
}

// Ends when `done` does, whatever its outcome.
QCoro::Task<void> quietly(Completion<> done)
{
    // Used to order after another start or stop without taking on its failure, which belongs to
    // that run's own caller.
    try {
        co_await done;
    } catch (...) {
    }
}

// True when the process ended within the limit (or had already).
QCoro::Task<bool> waitForExit(ServerProcessPtr process, std::optional<std::chrono::milliseconds> limit)
{
    // The predicate makes a process that already exited count at once, instead of waiting for an
    // exited signal that has already passed.
    return waitUntil(process.get(), &ServerProcess::exited, [process] { return !process->running(); }, {limit, nullptr});
}

// Asks each process to end, then kills the ones still running after the grace time.
QCoro::Task<void> stopProcesses(QList<ServerProcessPtr> processes, std::chrono::milliseconds grace)
{
    // Processes are handled one after another, so the total time can reach one grace period per
    // process.
    for (const ServerProcessPtr &process : processes) {
        if (process->running())
            process->terminate();
        const bool exited = co_await waitForExit(process, grace);
        // Checking running again keeps a process that exited right at the limit from being killed.
        if (!exited && process->running())
            process->kill();
    }
}

QCoro::Task<ServerProcessPtr> startChild(QString program, QStringList arguments)
{
    // An empty key adds no variable; otherwise the key reaches the child only through its
    // environment.
    QList<std::pair<QString, QString>> environment;
    const QString key = localServerKey();
    if (!key.isEmpty())
        environment.append({QStringLiteral("LLAMA_API_KEY"), key});
    co_return ChildServerProcess::start(program, arguments, environment);
}

} // namespace

// Tests may replace any hook through hooks() before start(). The engine factory captures the
// shared config pointer rather than `this`.
Servers::Servers(std::shared_ptr<AppConfig> config, QString logsDir, QObject *parent)
    : QObject(parent), _config(std::move(config)), _logsDir(std::move(logsDir))
{
    _hooks.startProcess = startChild;
    _hooks.health = [](QString baseUrl) { return LlamaClient::health(baseUrl); };
    _hooks.acceptsKey = acceptsKey;
    _hooks.portFree = portIsFree;
    _hooks.processName = processName;
    _hooks.serverOfAnotherCopy = serverOfAnotherCopy;
    _hooks.engineFactory = [config = _config](LaneConfig lane) { return createEngine(lane, *config); };
}

// Kill, not terminate: a destructor cannot await a grace period, and no server may outlive the
// manager.
Servers::~Servers()
{
    for (const ServerProcessPtr &process : std::as_const(_processes))
        process->kill();
}

// Both files are named by port in the logs folder, e.g. port 8080 gives "8080.server.pid", so a
// later run finds the pid file of a server on that port whichever lane it served.
QString Servers::pidFile(int port) const
{
    return QDir(_logsDir).filePath(QString::number(port) + QStringLiteral(".server.pid"));
}

QString Servers::logFile(int port) const
{
    return QDir(_logsDir).filePath(QString::number(port) + QStringLiteral(".server.log"));
}

void Servers::setStatus(const QString &tag, std::optional<LaneStatus> status)
{
    if (status)
        _statuses[tag] = *status;
    else
        _statuses.erase(tag);
    emit statusChanged(tag);
}

std::optional<LaneStatus> Servers::status(const QString &tag) const
{
    const auto it = _statuses.find(tag);
    if (it == _statuses.end())
        return std::nullopt;
    return it->second;
}

// A lane without a status is in no state.
bool Servers::isState(const QString &tag, ServerState state) const
{
    const auto it = _statuses.find(tag);
    return it != _statuses.end() && it->second.state == state;
}

// The map is emptied before any signal, so each listener reads an already empty map; each
// forgotten tag is signalled once.
void Servers::clearStatuses()
{
    const auto cleared = std::exchange(_statuses, {});
    for (const auto &entry : cleared)
        emit statusChanged(entry.first);
}

// Only a local lane with an override that differs from its configured port is copied; the copy
// keeps the model path and prompt version and takes the override port.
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
    // Concurrent start() calls share one run and one completion.
    if (_pendingStart)
        return _pendingStart->done;
    // The generation taken here lets runStart drop the whole start if stop() is called before it
    // reaches startAll.
    const int generation = _generation;
    std::optional<Completion<>> stopBefore;
    // A stop still in flight is awaited first, so new servers do not race the old ones being
    // stopped.
    if (_pendingStop)
        stopBefore = _pendingStop->done;
    // Pending ids tell this run apart from a later one that took the slot after stop() reset it.
    _pendingStart = Pending{_nextPendingId++, Completion<>()};
    const Completion<> done = _pendingStart->done;
    launch(QStringLiteral("servers: start"), runStart(generation, stopBefore, *_pendingStart));
    return done;
}

QCoro::Task<void> Servers::runStart(int generation, std::optional<Completion<>> stopBefore, Pending pending)
{
    std::exception_ptr error;
    try {
        try {
            if (stopBefore)
                co_await _life.guard(quietly(*stopBefore));
            // When a stop came meanwhile the start does nothing, yet its completion still
            // succeeds.
            if (_generation == generation)
                co_await _life.guard(startAll(generation));
        } catch (const ObjectGone &) {
            // ObjectGone skips the slot reset below, since `this` is gone, but the completion is
            // still settled, as success.
            throw;
        } catch (...) {
            error = std::current_exception();
        }
        // Only this run's own slot is cleared; stop() may have reset it and a newer start taken
        // it.
        if (_pendingStart && _pendingStart->id == pending.id)
            _pendingStart.reset();
    } catch (const ObjectGone &) {
        // The manager is gone, and its start with it.
    }
    // The slot is cleared before settling, so a start() made from a continuation begins a new run
    // instead of returning this one.
    if (error)
        pending.done.fail(error);
    else
        pending.done.complete();
}

Completion<> Servers::stop()
{
    // Incrementing first makes every coroutine of the old generation inert; clearing _starting
    // stops waitReady holding out for those starts.
    ++_generation;
    _starting.clear();
    std::optional<Completion<>> startBefore;
    // The start is taken out of the slot so the next start() begins fresh, while runStop still
    // waits for it to unwind.
    if (_pendingStart)
        startBefore = _pendingStart->done;
    _pendingStart.reset();
    // A second stop shares the pending one, but the generation was still incremented, so a start
    // launched in between is made inert too.
    if (_pendingStop)
        return _pendingStop->done;
    _pendingStop = Pending{_nextPendingId++, Completion<>()};
    const Completion<> done = _pendingStop->done;
    launch(QStringLiteral("servers: stop"), runStop(startBefore, *_pendingStop));
    return done;
}

QCoro::Task<void> Servers::runStop(std::optional<Completion<>> startBefore, Pending pending)
{
    std::exception_ptr error;
    try {
        try {
            co_await _life.guard(stopAll());
        } catch (const ObjectGone &) {
            throw;
        } catch (...) {
            error = std::current_exception();
        }
        // The start's failure belongs to its own caller.
        if (startBefore)
            co_await _life.guard(quietly(*startBefore));
        if (_pendingStop && _pendingStop->id == pending.id)
            _pendingStop.reset();
    } catch (const ObjectGone &) {
        // The manager is gone; its destructor killed what still ran.
    }
    if (error)
        pending.done.fail(error);
    else
        pending.done.complete();
}

// The lanes are copied, so a config change during the start does not alter this loop.
QCoro::Task<void> Servers::startAll(int generation)
{
    const auto lanes = _config->lanes;
    std::vector<Completion<>> begun;
    for (const LaneConfig &lane : lanes) {
        // A stop during a local load keeps the later lanes from starting.
        if (_generation != generation)
            break;
        if (isLocal(lane)) {
            // One local server loads at a time.
            co_await _life.guard(startLane(lane, generation));
        } else {
            Completion<> done;
            begun.push_back(done);
            // Non-local lanes are only checked, not loaded, so they run in parallel with each
            // other and with the local loads.
            launch(QStringLiteral("servers: lane"), settle(startLane(lane, generation), done));
        }
    }
    std::exception_ptr error;
    // Every launched lane is awaited even after one failed, so none is still running when the
    // start completes; the first failure is the one raised.
    for (const Completion<> &done : begun) {
        try {
            co_await _life.guard(done);
        } catch (const ObjectGone &) {
            throw;
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// With a configured gpuLayers of 40, attempts run at 40, 32, 16 and 0 layers while each ends in a
// state that endsLadder does not stop at, such as loadingTimedOut.
QCoro::Task<void> Servers::startLane(LaneConfig lane, int generation)
{
    const QString tag = lane.modelTag();
    // While the tag is in _starting, waitReady ignores the passing failures between rungs.
    _starting.insert(tag);
    std::exception_ptr error;
    try {
        for (const int gpuLayers : gpuLayerLadder(_config->gpuLayers)) {
            co_await _life.guard(startOnce(lane, generation, gpuLayers));
            // After a stop no further rung is tried.
            if (_generation != generation)
                break;
            // A non-local lane makes one attempt only; layers mean nothing to it.
            if (endsLadder(status(tag)) || !isLocal(lane))
                break;
        }
    } catch (const ObjectGone &) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    // Removed on failure too, but not on ObjectGone, when `this` is gone.
    _starting.remove(tag);
    // Set again so that listeners (waitReady) look at the lane once more.
    if (_generation == generation)
        setStatus(tag, status(tag).value_or(laneStatus(ServerState::stopped)));
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> Servers::startOnce(LaneConfig lane, int generation, int gpuLayers)
{
    const QString tag = lane.modelTag();
    // A live process or a start in progress for this tag, e.g. a restart meeting a running start,
    // leaves everything as it is.
    if (_processes.contains(tag) || isState(tag, ServerState::starting))
        co_return;

    if (!isLocal(lane)) {
        // Checking, like starting, makes waitReady wait for the result.
        setStatus(tag, laneStatus(ServerState::checking));
        const EnginePtr engine = _hooks.engineFactory(lane);
        const Availability availability = co_await _life.guard(engine->availability());
        // A stop during the check discards its result.
        if (_generation != generation)
            co_return;
        if (isAvailable(availability))
            setStatus(tag, laneStatus(lane.engine()->kind() == EngineSpec::Kind::System ? ServerState::ready
                                                                                       : ServerState::external));
        else
            setStatus(tag, LaneStatus::unavailable(availabilityText(availability)));
        co_return;
    }

    setStatus(tag, laneStatus(ServerState::starting));
    // Taken from the effective lane, so an override chosen by an earlier attempt is reused.
    const int port = localSpec(effectiveLane(lane)).port;
    // Only with an unguarded folder is another copy's server looked for; when one is found,
    // killStale is skipped so the shared pid file does not get it killed as stale.
    const std::optional<qint64> othersServer = _folderUnguarded ? _hooks.serverOfAnotherCopy(port) : std::nullopt;
    if (!othersServer)
        co_await _life.guard(killStale(port));

    const QString base = loopbackBase(port);
    const bool healthy = co_await _life.guard(_hooks.health(base));
    // The key is only probed on a healthy server. A server that answers health and takes our key
    // is adopted as external, with no process of ours.
    if (healthy && co_await _life.guard(_hooks.acceptsKey(base))) {
        if (_generation == generation)
            setStatus(tag, laneStatus(ServerState::external));
        co_return;
    }
    // Another copy's server that does not take our key blocks the lane instead of sharing or
    // moving the port.
    if (othersServer) {
        if (_generation == generation)
            setStatus(tag, LaneStatus::couldNotStart(
                               QStringLiteral("another running Inkfold holds port %1 (its server is process %2)")
                                   .arg(port)
                                   .arg(*othersServer)));
        co_return;
    }
    if (healthy) {
        // Someone else's server: it must not see our key or the user's texts.
        _portOverrides[tag] = freePort();
    } else if (!_hooks.portFree(port)) {
        _portOverrides[tag] = freePort();
    }

    // Read again so the override just chosen is used.
    co_await _life.guard(startLocal(effectiveLane(lane), generation, gpuLayers));
}

QCoro::Task<void> Servers::startLocal(LaneConfig lane, int generation, int gpuLayers)
{
    const QString tag = lane.modelTag();
    const int port = localSpec(lane).port;
    if (_generation != generation)
        co_return;
    // Stopped ends the ladder, so no layer count is tried.
    if (!_config->autoStartServers) {
        setStatus(tag, laneStatus(ServerState::stopped));
        co_return;
    }
    const QString modelPath = localSpec(lane).modelPath;
    const QString resolvedModel = expandHome(modelPath);
    // An empty or unresolvable model path ends the ladder with modelFileMissing before anything is
    // spawned.
    if (modelPath.isEmpty() || !QFileInfo(resolvedModel).isFile()) {
        setStatus(tag, laneStatus(ServerState::modelFileMissing));
        co_return;
    }

    std::exception_ptr error;
    try {
        // The folder must exist before the pid and log files are opened; a failure here shows
        // later as a skipped file.
        QDir().mkpath(_logsDir);
        if (_generation != generation)
            co_return;
        const QString program = resolveServerExecutable(_config->llamaServer);
        const QStringList arguments = localServerArguments(resolvedModel, _config->ctx, gpuLayers, port);
        // A server started for a manager that is gone meanwhile is killed at once.
        const ServerProcessPtr process = co_await _life.guard(_hooks.startProcess(program, arguments),
                                                              [](ServerProcessPtr &started) { started->kill(); });
        // A stop came during the spawn: the process is not recorded, so stopAll cannot see it, and
        // it is stopped here.
        if (_generation != generation) {
            process->terminate();
            if (!co_await waitForExit(process, _timings.terminateGrace))
                process->kill();
            co_return;
        }

        // Order: record, then the pid file, then rotation before watchExit opens the log for
        // appending, so this run's output starts in a fresh file once the old one is too large.
        _processes.insert(tag, process);
        writePidFile(port, process->pid());
        rotateLog(port);
        Completion<> handled;
        // stopAll waits on this entry until the watcher has cleaned up.
        _exits.insert(tag, handled);
        launch(QStringLiteral("servers: exit watcher"), watchExit(lane, process, generation, port, handled));

        QElapsedTimer clock;
        clock.start();
        const QString base = loopbackBase(port);
        // With the default 180000 ms limit and 1000 ms interval this makes about 180 probes, fewer
        // when probes themselves take time.
        while (clock.elapsed() < _timings.loadLimit.count()) {
            if (_generation != generation)
                co_return;
            // The watcher removed the process, so it exited while loading; waiting for its
            // clean-up lets the next rung start from an empty slot, and startFailed lets the
            // ladder move on.
            if (_processes.value(tag) != process) {
                co_await _life.guard(handled);
                if (_generation == generation)
                    setStatus(tag, LaneStatus::startFailed(gpuLayers));
                co_return;
            }
            if (co_await _life.guard(_hooks.health(base))) {
                if (_generation == generation)
                    setStatus(tag, laneStatus(ServerState::ready));
                co_return;
            }
            co_await _life.guard(sleepFor(_timings.healthInterval));
        }

        // loadingTimedOut keeps the watcher from overwriting this status, and the ladder goes on
        // with fewer layers.
        if (_generation == generation)
            setStatus(tag, laneStatus(ServerState::loadingTimedOut));
        process->terminate();
        // A server that ignores SIGTERM would hold the ladder forever.
        if (!co_await _life.guard(waitForExit(process, _timings.terminateGrace)))
            process->kill();
        // The next rung must not start while this watcher still holds the slot.
        co_await _life.guard(handled);
    } catch (const ObjectGone &) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    // Failures of an old generation are dropped; its lane now belongs to the stop.
    if (error && _generation == generation) {
        try {
            std::rethrow_exception(error);
        } catch (const ProcessStartError &e) {
            // These codes mean the server program could not be found, which more rungs would not
            // change, so the ladder ends.
            if (e.code == ENOENT || e.code == ESRCH)
                setStatus(tag, laneStatus(ServerState::serverFileMissing));
            else
                setStatus(tag, LaneStatus::couldNotStart(e.text()));
        } catch (...) {
            setStatus(tag, LaneStatus::couldNotStart(failureText(std::current_exception())));
        }
    }
}

// A short or failed write leaves a file that killStale cannot parse; it then just removes it.
void Servers::writePidFile(int port, qint64 pid) const
{
    // Only a regular file: the stale-server clean-up of a later run reads what is here.
    const RegularFileOpen file = openRegularFileForWriting(pidFile(port), O_WRONLY | O_CREAT | O_TRUNC);
    if (file.fd < 0) {
        reportSkippedFileOnce(QStringLiteral("not writing"), pidFile(port), file.problem());
        return;
    }
    const QByteArray text = QByteArray::number(pid);
    [[maybe_unused]] const ssize_t written = ::write(file.fd, text.constData(), size_t(text.size()));
    ::close(file.fd);
}

// One previous log is kept: a log above 5 MiB replaces the old ".1" file. A missing log has size 0
// and is left alone.
void Servers::rotateLog(int port) const
{
    const QString log = logFile(port);
    if (QFileInfo(log).size() <= kLogRotateBytes)
        return;
    const QString previous = log + QStringLiteral(".1");
    QFile::remove(previous);
    QFile::rename(log, previous);
}

// The log QFile is shared by the output lambda and Ending. The connection uses the process as its
// context, so the lambda goes with the process.
QCoro::Task<void> Servers::watchExit(LaneConfig lane, ServerProcessPtr process, int generation, int port,
                                     Completion<> handled)
{
    const QString tag = lane.modelTag();
    auto log = std::make_shared<QFile>();
    // A log that cannot be opened (or is no regular file) loses the output; the server still runs.
    const RegularFileOpen opened = openRegularFileForWriting(logFile(port), O_WRONLY | O_APPEND | O_CREAT);
    const bool logging = opened.fd >= 0
                         && log->open(opened.fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                                      QFileDevice::AutoCloseHandle);
    if (opened.fd < 0)
        reportSkippedFileOnce(QStringLiteral("not logging to"), logFile(port), opened.problem());
    else if (!logging)
        ::close(opened.fd);
    // However the watch ends, the output stops going to the log and the exit counts as handled.
    struct Ending
    {
        QMetaObject::Connection piping;
        std::shared_ptr<QFile> log;
        Completion<> handled;
        ~Ending()
        {
            QObject::disconnect(piping);
            log->close();
            handled.complete();
        }
    } ending{connect(process.get(), &ServerProcess::output, process.get(),
                     [log, logging](const QByteArray &bytes) {
                         if (logging)
                             log->write(bytes);
                     }),
             log, handled};

    // Ending runs on every way out, ObjectGone included, so handled always completes once this
    // wait ends.
    co_await _life.guard(waitForExit(process, std::nullopt));
    // An exit without a code is reported as -1.
    const int code = process->exitCode().value_or(-1);
    // A newer process may already hold the tag; only this one is removed.
    if (_processes.value(tag) == process)
        _processes.remove(tag);
    QFile::remove(pidFile(port));
    const std::optional<LaneStatus> now = status(tag);
    // While starting or after a timeout, startLocal owns the status and reacts itself.
    const bool loading = now && (now->state == ServerState::starting || now->state == ServerState::loadingTimedOut);
    // After a stop the generation differs, so a stopped server is neither reported as exited nor
    // restarted.
    if (_generation == generation && !loading) {
        const bool wasReady = now && now->state == ServerState::ready;
        setStatus(tag, LaneStatus::exited(code));
        // Only a server that was ready is restarted, at most once per tag; nothing here resets the
        // count.
        if (wasReady && _restarts.value(tag) < 1) {
            _restarts[tag] += 1;
            // The restart runs in the same generation, so a stop makes it inert as well.
            launch(QStringLiteral("servers: restart"), startLane(lane, generation));
        }
    }
}

// A missing or unreadable pid file leaves things alone; any other outcome ends with the file
// removed.
QCoro::Task<void> Servers::killStale(int port)
{
    // Only a small regular file is read: a FIFO would hold the start waiting for a writer.
    // Anything else names no process and goes like the pid file of a server that is gone.
    constexpr qint64 kMaxPidFileBytes = 4096;
    const RegularFileRead file = readRegularFile(pidFile(port), kMaxPidFileBytes);
    if (file.outcome == RegularFileRead::Outcome::missing || file.outcome == RegularFileRead::Outcome::failed)
        co_return;
    bool ok = false;
    // Surrounding whitespace is allowed, e.g. " 1234\n" gives 1234.
    const qint64 pid = file.bytes.trimmed().toLongLong(&ok, 10);
    // 0 and negative numbers would signal whole process groups.
    if (ok && pid > 0) {
        const auto isServer = [](const std::optional<QString> &name) {
            // Only a process named llama-server is signalled, so a pid reused by some other
            // program is left alone.
            return name && QFileInfo(*name).fileName() == QLatin1String("llama-server");
        };
        std::optional<QString> name = co_await _life.guard(_hooks.processName(pid));
        if (isServer(name)) {
            ::kill(pid_t(pid), SIGTERM);
            // With the defaults, 30 checks 100 ms apart give the server about 3 s to go after
            // SIGTERM before SIGKILL; a process that is gone ends the checks early.
            for (int i = 0; i < _timings.staleChecks; ++i) {
                name = co_await _life.guard(_hooks.processName(pid));
                if (!name)
                    break;
                co_await _life.guard(sleepFor(_timings.staleCheckInterval));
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
    // Taken out of the manager: they are stopped even when it goes away meanwhile.
    const QList<ServerProcessPtr> processes = _processes.values();
    // After this no status write or restart can find these processes.
    _processes.clear();
    co_await _life.guard(stopProcesses(processes, _timings.terminateGrace));
    for (const LaneConfig &lane : _config->lanes) {
        // Only lanes that have a status are set to stopped, and only once their processes are
        // gone.
        if (_statuses.count(lane.modelTag()))
            setStatus(lane.modelTag(), laneStatus(ServerState::stopped));
    }
    // A copy is iterated, since watchers may end while this waits.
    const auto exits = _exits;
    QElapsedTimer clock;
    clock.start();
    for (const Completion<> &handled : exits) {
        // One budget covers all watchers: with the default 5000 ms, a first watcher taking 4 s
        // leaves 1 s for the rest.
        const auto left = _timings.exitWatchersLimit - std::chrono::milliseconds(clock.elapsed());
        if (left <= 0ms)
            break;
        co_await _life.guard(waitFor(handled, {left, nullptr}));
    }
    // Cleared even when some watchers did not finish within the budget.
    _exits.clear();
}

// ---- waiting for a lane ----

QCoro::Task<bool> Servers::waitReady(QString tag, CancellationPtr cancellation)
{
    // An already usable lane answers at once.
    if (const auto now = status(tag); now && now->usable())
        co_return true;
    // The answer is taken when the lane's start has ended, when it happens; nothing here
    // touches the manager after the wait.
    auto usable = std::make_shared<bool>(false);
    const bool decided = co_await waitUntil(
        this, &Servers::statusChanged,
        [this, tag, usable] {
            const std::optional<LaneStatus> now = status(tag);
            *usable = now && now->usable();
            // While its start runs, a lane that is not usable yet keeps the wait going, so the
            // passing failures between rungs are not final.
            if (_starting.contains(tag) && !*usable)
                return false;
            // Otherwise any settled status decides; an absent status keeps waiting.
            return now && now->state != ServerState::starting && now->state != ServerState::checking;
        },
        {_timings.waitReadyLimit, cancellation});
    // A timeout or a cancellation gives false even when the lane became usable meanwhile.
    co_return decided && *usable;
}

// ---- default hooks ----

QCoro::Task<bool> Servers::acceptsKey(QString baseUrl)
{
    const QString key = localServerKey();
    // With no key there is nothing to protect, so any server counts as ours.
    if (key.isEmpty())
        co_return true;
    const QString url = baseUrl + QStringLiteral("/props");
    // A server that checks no key at all answers any key: it is not ours, and must not
    // receive the key or the user's texts. So a wrong key goes first.
    // The wrong key shares nothing with ours.
    QString wrong;
    do {
        wrong.clear();
        // 32 random bytes as 64 hex digits; the loop only repeats if they happen to equal the key.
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
    // The socket is closed before returning, so the child can bind the port; another process may
    // take it in between.
    const bool free = server.listen(QHostAddress::LocalHost, quint16(port));
    server.close();
    return free;
}

int Servers::freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose; 0 is returned when no socket can be bound.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = server.serverPort();
    server.close();
    return port;
}

std::optional<qint64> Servers::serverOfAnotherCopy(int port)
{
    const auto exe = [](qint64 pid) {
        // readlink adds no terminating NUL, so only n bytes are used; a failed read gives an empty
        // path.
        char target[4096];
        const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        return n > 0 ? QByteArray(target, n) : QByteArray();
    };
    const QByteArray self = exe(::getpid());
    // Without a readable /proc entry for this process, no other copy can be recognised.
    if (self.isEmpty())
        return std::nullopt;
    const QByteArray portText = QByteArray::number(port);
    // Every numeric /proc entry is checked; the first match is returned.
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        const QString folder = QStringLiteral("/proc/") + name;
        const RegularFileRead command = readRegularFile(folder + QStringLiteral("/cmdline"), 1 << 20);
        if (command.outcome != RegularFileRead::Outcome::content)
            continue;
        const QList<QByteArray> arguments = command.bytes.split('\0');
        // The arguments are NUL-separated; the first one's file name must be exactly llama-server.
        if (arguments.isEmpty() || QFileInfo(QFile::decodeName(arguments.front())).fileName() != QLatin1String("llama-server"))
            continue;
        const qsizetype at = arguments.indexOf(QByteArray("--port"));
        // The port must follow "--port" as a separate argument, e.g. "--port 8080"; the
        // "--port=8080" form does not match.
        if (at < 0 || at + 1 >= arguments.size() || arguments[at + 1] != portText)
            continue;
        // The parent: the field after the command name, which may itself hold ") ".
        const RegularFileRead stat = readRegularFile(folder + QStringLiteral("/stat"), 1 << 16);
        // The command name in parentheses may itself hold spaces or ")", so the last ')' ends it.
        const qsizetype end = stat.bytes.lastIndexOf(')');
        if (stat.outcome != RegularFileRead::Outcome::content || end < 0)
            continue;
        // Example: "123 (llama-server) S 456 ..." gives "S 456 ..." after ") ", so fields[1] is
        // the parent pid 456.
        const QList<QByteArray> fields = stat.bytes.mid(end + 2).split(' ');
        const qint64 parent = fields.size() > 1 ? fields[1].toLongLong() : 0;
        // A parent that is this process, or that runs another executable, does not count.
        if (parent > 0 && parent != ::getpid() && exe(parent) == self)
            return pid;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> Servers::processName(qint64 pid)
{
    auto process = std::make_shared<QProcess>();
    // "comm=" prints the bare command name without a header line.
    process->start(QStringLiteral("ps"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"),
                                          QStringLiteral("comm=")});
    const bool ended = co_await waitUntil(process.get(), &QProcess::stateChanged,
                                          [process] { return process->state() == QProcess::NotRunning; }, {5s, nullptr});
    // A ps that hangs past 5 s is killed and counts as no answer.
    if (!ended) {
        process->kill();
        process->waitForFinished(1000);
        co_return std::nullopt;
    }
    // A ps that cannot start, crashes or exits with a non-zero code counts as no process.
    if (process->error() == QProcess::FailedToStart || process->exitStatus() != QProcess::NormalExit
        || process->exitCode() != 0)
        co_return std::nullopt;
    co_return QString::fromLocal8Bit(process->readAllStandardOutput()).trimmed();
}

} // namespace inkfold
