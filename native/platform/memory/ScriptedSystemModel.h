#pragma once
// A system model that answers from scripts: the version test and text, the
// availability, and per stream its snapshots, gates that hold the stream until the
// test releases them, an ending failure and what collect() gives. Records every
// session's instructions and every request's prompt and options. Thread-safe: streams
// may be driven from worker threads while the test releases gates.

#include "native/platform/SystemModel.h"

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

namespace inkfold::host {

class ScriptedSystemModel final : public SystemModel
{
public:
    struct Script
    {
        QStringList snapshots;
        // Where the stream holds until released: k before snapshot k, the number of
        // snapshots before the end (or the failure).
        std::set<int> gates;
        // Ends the stream after the snapshots instead of a normal end.
        std::optional<SystemModelFailure> failure;
        CollectResult collected = ResponseProperties{};
    };

    struct Request
    {
        QString instructions;
        QString prompt;
        GenerationOptions options;
    };

    ScriptedSystemModel();
    ~ScriptedSystemModel() override;

    bool hasSystemModel() const override { return newEnough; }
    QString osVersion() const override { return version; }
    SystemModelAvailability availability() override { return availabilityAnswer; }
    std::unique_ptr<SystemModelSession> makeSession(const QString &instructions) override;

    // --- Script (set before requests run) ---
    bool newEnough = true;
    QString version = QStringLiteral("Version 26.0 (Build 25A354)");
    SystemModelAvailability availabilityAnswer{true, SystemModelAvailability::Reason::Other, {}};
    // For streams beyond the queued scripts.
    Script defaultScript;
    // The scripts of the next streams, in the order they start.
    void enqueue(Script script);

    // --- Gates, by stream number in order of start (from 0) ---
    // Opens the gate the stream holds at now, or the next one it will reach.
    void release(int stream);
    bool held(int stream) const;
    // Waits in real time until the stream holds at a gate.
    bool waitUntilHeld(int stream, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    int streams() const;

    // --- Records ---
    QStringList sessionInstructions() const;
    std::vector<Request> requests() const;

private:
    struct StreamState;
    class Session;
    class Stream;
    friend class Session;
    friend class Stream;

    std::unique_ptr<SystemModelStream> start(const QString &instructions, const QString &prompt,
                                             const GenerationOptions &options);
    void advance(std::shared_ptr<StreamState> stream, std::function<void(StreamStep)> deliver);

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::deque<Script> _queued;
    std::vector<std::shared_ptr<StreamState>> _streams;
    QStringList _instructions;
    std::vector<Request> _requests;
};

} // namespace inkfold::host
