#pragma once
// The local inference servers: one llama-server child per local lane, started with a
// GPU-layer ladder, health-checked, restarted once and stopped; and the availability
// of the other lanes. The result is one status text per lane, keyed by model tag.

#include "app/support/Cancellation.h"
#include "app/support/Failure.h"
#include "app/core/engine/Engine.h"
#include "app/services/AppConfig.h"
#include "app/services/ServerProcess.h"
#include "app/support/Completion.h"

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

namespace ServerStatus {
inline const QString starting = QStringLiteral("starting");
inline const QString checking = QStringLiteral("checking");
inline const QString ready = QStringLiteral("ready");
inline const QString external = QStringLiteral("external");
inline const QString stopped = QStringLiteral("stopped");
inline const QString modelFileMissing = QStringLiteral("Model file missing");
inline const QString serverFileMissing = QStringLiteral("Server file missing");
inline const QString loadingTimedOut = QStringLiteral("Model loading timed out");
// "exited (" + code + ")"
QString exited(int code);
// "Model start failed (GPU layers " + n + ")"
QString startFailed(int gpuLayers);
// "Could not start model: " + error
QString couldNotStart(const QString &error);
// "unavailable: " + the Unavailable text
QString unavailable(const QString &text);
} // namespace ServerStatus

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

// The arguments of a local server after the program name, in their fixed order.
QStringList localServerArguments(const QString &modelPath, int ctx, int gpuLayers, int port);

// "bundled": the llama-server installed beside the program
// (../libexec/inkfold/llama-b10621/llama-server); anything else is a path with a
// leading tilde resolved.
QString resolveServerExecutable(const QString &configured);

// The engine of a lane; callers pass the effective lane (port overrides are not applied here).
EnginePtr createEngine(const LaneConfig &lane, const AppConfig &config, std::optional<int> maxTokens = {});

class Servers : public QObject
{
    Q_OBJECT
public:
    // Replaceable operations of the start sequence; the constructor sets the defaults.
    struct Hooks
    {
        // Starts the program with LLAMA_API_KEY in its environment; throws ProcessStartError.
        std::function<QCoro::Task<ServerProcessPtr>(QString program, QStringList arguments)> startProcess;
        // True only for a 200 answer whose JSON "status" is "ok".
        std::function<QCoro::Task<bool>(QString baseUrl)> health;
        // True when the server on that base URL is one of ours: it takes this run's key.
        std::function<QCoro::Task<bool>(QString baseUrl)> acceptsKey;
        // True when a listening socket can be bound on 127.0.0.1 and that port.
        std::function<bool(int port)> portFree;
        // The command name of a running process, or none.
        std::function<QCoro::Task<std::optional<QString>>(qint64 pid)> processName;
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

    // Starts every lane. While a start is pending the same completion is returned.
    Completion<> start();
    // Stops everything and makes every operation in flight inert. Single flight too.
    Completion<> stop();
    // True when the lane is or becomes "ready" or "external"; false when its start ends
    // otherwise, on cancellation, or after the wait limit.
    QCoro::Task<bool> waitReady(QString tag, CancellationPtr cancellation);
    // The lane, or a copy on its override port when it has one.
    LaneConfig effectiveLane(const LaneConfig &lane) const;

    void setStatus(const QString &tag, std::optional<QString> text);
    std::optional<QString> status(const QString &tag) const;
    const std::map<QString, QString> &statuses() const { return _statuses; }
    // Forgets every status (the settings dialog does this between a stop and a start).
    void clearStatuses();

    // Files of the server on a port.
    QString pidFile(int port) const;
    QString logFile(int port) const;

    // Default hooks, public so that tests can wrap them.
    static QCoro::Task<bool> acceptsKey(QString baseUrl);
    static bool portIsFree(int port);
    static QCoro::Task<std::optional<QString>> processName(qint64 pid);
    // A port that the system hands out for 127.0.0.1 right now.
    static int freePort();

    // Size above which a log is moved to its ".1" name before a start.
    static constexpr qint64 kLogRotateBytes = 5 * 1024 * 1024;

signals:
    void changed();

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
    QCoro::Task<bool> waitForExit(ServerProcessPtr process, std::chrono::milliseconds limit);
    QCoro::Task<void> sleep(std::chrono::milliseconds duration);
    void rotateLog(int port) const;

    std::shared_ptr<AppConfig> _config;
    QString _logsDir;
    Hooks _hooks;
    Timings _timings;

    std::map<QString, QString> _statuses;
    QHash<QString, ServerProcessPtr> _processes;
    QHash<QString, Completion<>> _exits;
    int _generation = 0;
    quint64 _nextPendingId = 1;
    std::optional<Pending> _pendingStart;
    std::optional<Pending> _pendingStop;
    QSet<QString> _starting;
    QHash<QString, int> _portOverrides;
    QHash<QString, int> _restarts;
};

} // namespace inkfold
