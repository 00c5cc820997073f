#pragma once
// The local inference servers: one llama-server child per local lane, started with a
// GPU-layer ladder, health-checked, restarted once and stopped; and the availability
// of the other lanes. The result is one LaneStatus per lane, keyed by model tag.

#include "app/core/engine/Engine.h"
#include "app/services/AppConfig.h"
#include "app/services/LaneStatus.h"
#include "app/services/ServerProcess.h"
#include "app/support/Cancellation.h"
#include "app/support/Completion.h"
#include "app/support/Failure.h"
#include "app/support/Lifeline.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace inkfold {

// What a lane's request raises when its server never became usable; the message is
// already localised by the request run.
class LocalAiUnavailable : public Failure
{
public:
    explicit LocalAiUnavailable(QString message) : Failure(message), message(std::move(message)) {}
    QString message;
};

// The GPU-layer values tried in turn: n; 32 when n >= 33; 16 when n >= 17; 0 when n > 0.
std::vector<int> gpuLayerLadder(int n);

class Servers : public QObject
{
    Q_OBJECT
public:
    // Replaceable operations of the start sequence; the constructor sets the defaults.
    struct Hooks
    {
        using StartProcess = std::function<QCoro::Task<ServerProcessPtr>(QString program, QStringList arguments)>;
        // Starts the program with LLAMA_API_KEY in its environment; throws ProcessStartError.
        StartProcess startProcess;
        // True only for a 200 answer whose JSON "status" is "ok".
        std::function<QCoro::Task<bool>(QString baseUrl)> health;
        // True when the server on that base URL is one of ours: it takes this run's key.
        std::function<QCoro::Task<bool>(QString baseUrl)> acceptsKey;
        // True when a listening socket can be bound on 127.0.0.1 and that port.
        std::function<bool(int port)> portFree;
        // The command name of a running process, or none.
        std::function<QCoro::Task<std::optional<QString>>(qint64 pid)> processName;
        // The pid of a llama-server on the port that another running copy of this program
        // started, or none.
        std::function<std::optional<qint64>(int port)> serverOfAnotherCopy;
        std::function<EnginePtr(LaneConfig lane)> engineFactory;
    };

    struct Timings
    {
        std::chrono::milliseconds healthInterval{1000};
        std::chrono::milliseconds loadLimit{180000};
        std::chrono::milliseconds terminateGrace{3000};
        std::chrono::milliseconds exitWatchersLimit{5000};
        std::chrono::milliseconds waitReadyLimit{740000};
        std::chrono::milliseconds staleCheckInterval{100};
        int staleChecks = 30;
    };

    Servers(std::shared_ptr<AppConfig> config, QString logsDir, QObject *parent = nullptr);
    // Kills what still runs, so that no server outlives its manager.
    ~Servers() override;

    Hooks &hooks() { return _hooks; }
    Timings &timings() { return _timings; }

    // No lock keeps another copy of the program off the application folder: a server that
    // another copy runs on a lane's port is neither stopped as stale nor joined by a second
    // one (the lane cannot start, unless that server takes this run's key).
    void setFolderUnguarded(bool unguarded) { _folderUnguarded = unguarded; }

    // Starts every lane. While a start is pending the same completion is returned.
    Completion<> start();
    // Stops everything and makes every operation in flight inert. Single flight too.
    Completion<> stop();
    // True when the lane is or becomes usable (ready or external); false when its start
    // ends otherwise, on cancellation, or after the wait limit.
    QCoro::Task<bool> waitReady(QString tag, CancellationPtr cancellation);
    // The lane, or a copy on its override port when it has one.
    LaneConfig effectiveLane(const LaneConfig &lane) const;

    // Sets (or, with none, forgets) the lane's status and emits statusChanged, also when it
    // is the same: listeners then look at the lane once more.
    void setStatus(const QString &tag, std::optional<LaneStatus> status);
    std::optional<LaneStatus> status(const QString &tag) const;
    const std::map<QString, LaneStatus> &statuses() const { return _statuses; }
    // Forgets every status (the settings dialog does this between a stop and a start).
    void clearStatuses();

    // Files of the server on a port.
    QString pidFile(int port) const;
    QString logFile(int port) const;

    // Default hooks, public so that tests can wrap them.
    static QCoro::Task<bool> acceptsKey(QString baseUrl);
    static bool portIsFree(int port);
    static QCoro::Task<std::optional<QString>> processName(qint64 pid);
    static std::optional<qint64> serverOfAnotherCopy(int port);
    // A port that the system hands out for 127.0.0.1 right now.
    static int freePort();

    // Size above which a log is moved to its ".1" name before a start.
    static constexpr qint64 kLogRotateBytes = 5 * 1024 * 1024;

signals:
    // The status of the lane with this model tag was set or forgotten.
    void statusChanged(const QString &tag);

private:
    struct Pending
    {
        quint64 id;
        Completion<> done;
    };

    QCoro::Task<void> runStart(int generation, std::optional<Completion<>> stopBefore, Pending pending);
    QCoro::Task<void> runStop(std::optional<Completion<>> startBefore, Pending pending);
    QCoro::Task<void> startAll(int generation);
    QCoro::Task<void> startLane(LaneConfig lane, int generation);
    QCoro::Task<void> startOnce(LaneConfig lane, int generation, int gpuLayers);
    QCoro::Task<void> startLocal(LaneConfig lane, int generation, int gpuLayers);
    QCoro::Task<void> killStale(int port);
    QCoro::Task<void> watchExit(LaneConfig lane, ServerProcessPtr process, int generation, int port,
                                Completion<> handled);
    QCoro::Task<void> stopAll();
    void writePidFile(int port, qint64 pid) const;
    void rotateLog(int port) const;
    bool isState(const QString &tag, ServerState state) const;

    std::shared_ptr<AppConfig> _config;
    QString _logsDir;
    Hooks _hooks;
    bool _folderUnguarded = false;
    Timings _timings;

    std::map<QString, LaneStatus> _statuses;
    QHash<QString, ServerProcessPtr> _processes;
    QHash<QString, Completion<>> _exits;
    int _generation = 0;
    quint64 _nextPendingId = 1;
    std::optional<Pending> _pendingStart;
    std::optional<Pending> _pendingStop;
    QSet<QString> _starting;
    QHash<QString, int> _portOverrides;
    QHash<QString, int> _restarts;
    // Every wait of a member coroutine after which it goes on with `this` goes through it.
    Lifeline _life;
};

} // namespace inkfold
