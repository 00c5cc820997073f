/*
 * Each stream a session starts takes the next queued script, or the default, and gets a shared
 * StreamState kept in _streams, so release() and held() can find it by start number. next() calls
 * advance(), which either parks the deliver callback at an unreleased gate or hands out the next
 * snapshot, then the failure or the end. release() opens one gate and, if a callback was parked,
 * runs advance() again with it. All shared state is under _mutex, and callbacks run outside it.
 * _changed wakes waitUntilHeld().
 */
#include "native/platform/memory/ScriptedSystemModel.h"

namespace inkfold::host {

// position counts the steps handed out; released holds the gates already opened; waiting is the
// parked callback, and it is empty whenever the stream is not held.
struct ScriptedSystemModel::StreamState
{
    Script script;
    int position = 0;
    std::set<int> released;
    std::function<void(StreamStep)> waiting;
};

class ScriptedSystemModel::Stream final : public SystemModelStream
{
public:
    Stream(ScriptedSystemModel &model, std::shared_ptr<StreamState> state) : _model(model), _state(std::move(state)) {}

    void next(std::function<void(StreamStep)> deliver) override { _model.advance(_state, std::move(deliver)); }

    void collect(std::function<void(CollectResult)> deliver) override
    {
        // The scripted result is copied under the lock and delivered outside it, on the caller's
        // thread.
        CollectResult result;
        {
            std::lock_guard lock(_model._mutex);
            result = _state->script.collected;
        }
        deliver(std::move(result));
    }

private:
    ScriptedSystemModel &_model;
    std::shared_ptr<StreamState> _state;
};

class ScriptedSystemModel::Session final : public SystemModelSession
{
public:
    Session(ScriptedSystemModel &model, QString instructions) : _model(model), _instructions(std::move(instructions)) {}

    std::unique_ptr<SystemModelStream> streamResponse(const QString &prompt, const GenerationOptions &options) override
    {
        return _model.start(_instructions, prompt, options);
    }

private:
    ScriptedSystemModel &_model;
    QString _instructions;
};

ScriptedSystemModel::ScriptedSystemModel() = default;

ScriptedSystemModel::~ScriptedSystemModel()
{
    // Callbacks held at gates may own the last references of their requests: they
    // go outside the lock.
    std::vector<std::function<void(StreamStep)>> waiting;
    {
        std::lock_guard lock(_mutex);
        for (auto &stream : _streams)
            waiting.push_back(std::move(stream->waiting));
        _streams.clear();
    }
}

std::unique_ptr<SystemModelSession> ScriptedSystemModel::makeSession(const QString &instructions)
{
    std::lock_guard lock(_mutex);
    _instructions << instructions;
    return std::make_unique<Session>(*this, instructions);
}

void ScriptedSystemModel::enqueue(Script script)
{
    std::lock_guard lock(_mutex);
    _queued.push_back(std::move(script));
}

std::unique_ptr<SystemModelStream> ScriptedSystemModel::start(const QString &instructions, const QString &prompt,
                                                              const GenerationOptions &options)
{
    // The request is recorded and the script chosen under one lock, so stream n always pairs with
    // request n and with the nth enqueued script.
    auto state = std::make_shared<StreamState>();
    {
        std::lock_guard lock(_mutex);
        _requests.push_back({instructions, prompt, options});
        if (_queued.empty()) {
            state->script = defaultScript;
        } else {
            state->script = std::move(_queued.front());
            _queued.pop_front();
        }
        _streams.push_back(state);
    }
    // Wakes waitUntilHeld, whose predicate checks the stream count again.
    _changed.notify_all();
    return std::make_unique<Stream>(*this, state);
}

void ScriptedSystemModel::advance(std::shared_ptr<StreamState> stream, std::function<void(StreamStep)> deliver)
{
    StreamStep step;
    {
        std::lock_guard lock(_mutex);
        const int at = stream->position;
        // At an unreleased gate the callback is parked and position stays put, so after release
        // the same index is tried again and passes.
        if (stream->script.gates.count(at) && !stream->released.count(at)) {
            stream->waiting = std::move(deliver);
            _changed.notify_all();
            return;
        }
        const Script &script = stream->script;
        // Position k gives snapshot k. Past the snapshots every further call repeats the failure
        // or the end. For example, with two snapshots and gates {2}, positions 0 and 1 give
        // snapshots, position 2 holds, and after release it gives the end.
        if (at < script.snapshots.size())
            step = ResponseSnapshot{script.snapshots[at]};
        else if (script.failure)
            step = *script.failure;
        else
            step = ResponseEnd{};
        ++stream->position;
    }
    deliver(std::move(step));
}

void ScriptedSystemModel::release(int number)
{
    std::shared_ptr<StreamState> stream;
    std::function<void(StreamStep)> waiting;
    {
        std::lock_guard lock(_mutex);
        // An unknown stream number is ignored.
        if (number < 0 || number >= int(_streams.size()))
            return;
        stream = _streams[number];
        // The set is ordered, so this opens the lowest unreleased gate at or after the position:
        // the one held at now, or the next one reached. If there is no such gate, nothing is
        // opened.
        for (int gate : stream->script.gates) {
            if (gate >= stream->position && !stream->released.count(gate)) {
                stream->released.insert(gate);
                break;
            }
        }
        // The parked callback is taken out so advance can run it outside the lock; a stream that
        // was not held delivers nothing now.
        waiting = std::move(stream->waiting);
        stream->waiting = nullptr;
    }
    if (waiting)
        advance(stream, std::move(waiting));
}

bool ScriptedSystemModel::held(int number) const
{
    std::lock_guard lock(_mutex);
    return number >= 0 && number < int(_streams.size()) && bool(_streams[number]->waiting);
}

bool ScriptedSystemModel::waitUntilHeld(int number, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, limit, [&] {
        return number >= 0 && number < int(_streams.size()) && bool(_streams[number]->waiting);
    });
}

int ScriptedSystemModel::streams() const
{
    std::lock_guard lock(_mutex);
    return int(_streams.size());
}

QStringList ScriptedSystemModel::sessionInstructions() const
{
    std::lock_guard lock(_mutex);
    return _instructions;
}

std::vector<ScriptedSystemModel::Request> ScriptedSystemModel::requests() const
{
    std::lock_guard lock(_mutex);
    return _requests;
}

} // namespace inkfold::host
