#pragma once
// The host's end of the two system-model channels. "availability" tells whether the
// on-device model can be used; "respond" starts one request, whose body runs on the
// background executor and streams the whole text so far as "text" events, then ends
// with exactly one "done", "refused" or "error"; "cancel" stops a running request at
// its next snapshot. Channel calls, the registry of requests and the event sink live on
// the main thread; a request reaches the bridge only by posting to the main queue, so
// the answer to "respond" always precedes its events, and a request never lets go of
// the last reference to the bridge on a worker thread.

#include "channel/EventChannel.h"
#include "channel/MethodChannel.h"
#include "native/platform/BackgroundExecutor.h"
#include "native/platform/MainQueue.h"
#include "native/platform/SystemModel.h"

#include <map>
#include <memory>
#include <optional>

namespace inkfold::host {

class SystemModelBridge final : public std::enable_shared_from_this<SystemModelBridge>
{
public:
    static constexpr qint64 kDefaultMaxTokens = 512;

    // The channels' handlers hold the bridge weakly: once it is gone, calls get no answer.
    static std::shared_ptr<SystemModelBridge> create(BinaryMessenger &messenger, SystemModel &model,
                                                     BackgroundExecutor &executor, MainQueue &mainQueue);
    ~SystemModelBridge();

    void handle(const MethodCall &call, const MethodReply &reply);
    EncodableMap availability();
    // Starts a request and registers it under the id, replacing (not cancelling) one
    // registered there before.
    void respond(const QString &id, const QString &instructions, const QString &prompt, bool greedy, qint64 maxTokens);
    // Asks the request registered under the id to stop; nothing when there is none.
    void cancel(const QString &id);
    // Posts the event to the main queue; the sink listening when it runs receives it.
    static void emitEvent(std::shared_ptr<SystemModelBridge> bridge, EncodableMap event);

    // The first property of that name as an integer: an integer is itself; text must be
    // an optional sign and ASCII digits only, within signed 64 bits.
    static std::optional<qint64> reflectInt(const ResponseProperties &properties, const QString &label);

    // Requests registered now.
    std::size_t registeredRequests() const { return _tasks.size(); }

private:
    class Request;

    SystemModelBridge(BinaryMessenger &messenger, SystemModel &model, BackgroundExecutor &executor,
                      MainQueue &mainQueue);
    void install();
    void deliver(const EncodableValue &event);
    void remove(const QString &id);

    MethodChannel _method;
    EventChannel _events;
    SystemModel &_model;
    BackgroundExecutor &_executor;
    MainQueue &_mainQueue;
    std::optional<EventSink> _sink;
    std::map<QString, std::shared_ptr<Request>> _tasks;
};

} // namespace inkfold::host
