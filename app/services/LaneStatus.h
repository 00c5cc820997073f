#pragma once
// Where a lane's engine stands, as the server manager keeps it: a state with its detail.
// The exact texts are rendered from it where they are shown (text()); code decides on the
// state, never on a text.

#include <QString>

namespace inkfold {

enum class ServerState {
    starting,          // a local server is being checked, started or loaded
    checking,          // a remote or system lane's availability is being asked
    ready,             // usable: our server answers its health check, or the system model is there
    external,          // usable: a server already running that takes our key, or a remote server
    stopped,           // not running: stopped, or automatic start is off
    modelFileMissing,  // the lane's model file is not there
    serverFileMissing, // the server program is not there
    loadingTimedOut,   // the server did not become healthy within the load limit
    startFailed,       // the server ended while loading; number: its GPU layers
    exited,            // the server ended after it was up; number: its exit code (negative: a signal)
    couldNotStart,     // the program could not be started; detail: why
    unavailable,       // a remote or system lane that cannot be used; detail: why
};

struct LaneStatus
{
    ServerState state = ServerState::stopped;
    int number = 0; // startFailed: GPU layers; exited: exit code
    QString detail; // couldNotStart, unavailable

    // "starting", "checking", "ready", "external", "stopped", "Model file missing",
    // "Server file missing", "Model loading timed out", "Model start failed (GPU layers N)",
    // "exited (N)", "Could not start model: " + detail, "unavailable: " + detail.
    QString text() const;
    // ready or external.
    bool usable() const { return state == ServerState::ready || state == ServerState::external; }

    static LaneStatus startFailed(int gpuLayers) { return {ServerState::startFailed, gpuLayers, {}}; }
    static LaneStatus exited(int code) { return {ServerState::exited, code, {}}; }
    static LaneStatus couldNotStart(const QString &error) { return {ServerState::couldNotStart, 0, error}; }
    static LaneStatus unavailable(const QString &text) { return {ServerState::unavailable, 0, text}; }

    bool operator==(const LaneStatus &) const = default;
};

inline LaneStatus laneStatus(ServerState state)
{
    return {state, 0, {}};
}

} // namespace inkfold
