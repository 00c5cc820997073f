/*
 * Connects the method and event channels to the system model. A "respond" call builds a Request
 * that is registered by id, and its steps run as background-executor jobs: they open a session,
 * pull stream steps one at a time and turn each step into an event map. Every event, and the final
 * removal from the registry, is posted to the main queue, where deliver hands events to the
 * current sink and remove drops the id. A request locks the bridge in its first step and keeps it
 * strongly until finish posts it away. reflectInt reads an integer property such as the token
 * count, going through parseDecimal when the value arrives as text.
 */
#include "native/SystemModelBridge.h"

#include "app/core/engine/MethodChannelSystemModel.h"

#include <atomic>
#include <limits>

namespace inkfold::host {

namespace {

const QString kUnavailableOnThisSystem = QStringLiteral("system model unavailable on this macOS");

// Builds the shared event shape, where the third key changes with the kind:
// event("r1","done","finish_reason","stop") gives {request_id:"r1", kind:"done",
// finish_reason:"stop"}.
EncodableMap event(const QString &id, const char *kind, const char *key, const QString &value)
{
    return EncodableMap{{"request_id", id}, {"kind", kind}, {key, value}};
}

QString reasonKey(SystemModelAvailability::Reason reason)
{
    // Each named reason maps to a fixed key. Other, and any value not listed, falls through to
    // "not_supported".
    switch (reason) {
    case SystemModelAvailability::Reason::DeviceNotEligible:
        return QStringLiteral("no_device");
    case SystemModelAvailability::Reason::AppleIntelligenceNotEnabled:
        return QStringLiteral("not_enabled");
    case SystemModelAvailability::Reason::ModelNotReady:
        return QStringLiteral("model_not_ready");
    case SystemModelAvailability::Reason::Other:
        break;
    }
    return QStringLiteral("not_supported");
}

// An optional sign, then one or more ASCII digits, within signed 64 bits.
std::optional<qint64> parseDecimal(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    // At most one leading sign is taken. A lone sign or empty text then fails the size check
    // below.
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches the lowest value.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Checked before the multiply so that value*10 - digit never goes below the minimum. With
        // value -922337203685477580, digit 8 lands exactly on the minimum and passes, while digit
        // 9 gives a truncated bound of -922337203685477579 and is rejected.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // "-9223372036854775808" succeeds through the negative branch, but the same digits without the
    // minus have no positive counterpart and fail.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

} // namespace

// One running request. Its steps run one after the other as executor jobs; it holds
// the bridge strongly from its first step until it posts its clean-up, which takes
// that reference to the main thread.
class SystemModelBridge::Request final : public std::enable_shared_from_this<Request>
{
public:
    // The bridge is held only weakly until begin, so a first step still waiting in the executor
    // does not keep the bridge alive by itself.
    Request(std::weak_ptr<SystemModelBridge> bridge, SystemModel &model, BackgroundExecutor &executor,
            MainQueue &mainQueue, QString id, QString instructions, QString prompt, bool greedy, qint64 maxTokens)
        : _weakBridge(std::move(bridge))
        , _model(model)
        , _executor(executor)
        , _mainQueue(mainQueue)
        , _id(std::move(id))
        , _instructions(std::move(instructions))
        , _prompt(std::move(prompt))
        , _greedy(greedy)
        , _maxTokens(maxTokens)
    {
    }

    void start()
    {
        // The job owns a strong reference, so the request lives through its steps even after
        // remove erases it from the registry.
        std::shared_ptr<Request> self = shared_from_this();
        _executor.run([self] { self->begin(); });
    }

    // Atomic because cancel runs on the main thread while steps read the flag on executor threads.
    // It is looked at only when a snapshot arrives.
    void cancel() { _cancelled.store(true); }

private:
    void begin()
    {
        // When the bridge is already gone, the request ends silently: no event and no clean-up
        // post.
        _bridge = _weakBridge.lock();
        if (!_bridge)
            return;
        _session = _model.makeSession(_instructions);
        if (_session)
            _stream = _session->streamResponse(_prompt, GenerationOptions{_greedy, _maxTokens});
        // A missing session and a session that yields no stream both end in the same single Other
        // failure.
        if (!_stream) {
            fail({SystemModelFailure::Kind::Other, QStringLiteral("no system model session")});
            return;
        }
        requestNext();
    }

    void requestNext()
    {
        std::shared_ptr<Request> self = shared_from_this();
        // Each step comes back as a new job, so that a stream answering inside next()
        // never nests one step in another. That job may run, and end the request, while
        // next() is still returning: the stream stays alive until then.
        const std::shared_ptr<SystemModelStream> stream = _stream;
        stream->next([self](StreamStep step) {
            self->_executor.run([self, step = std::move(step)] { self->onStep(step); });
        });
    }

    void onStep(const StreamStep &step)
    {
        if (const auto *snapshot = std::get_if<ResponseSnapshot>(&step)) {
            // Checked before emitting, so a snapshot that arrives after cancel produces the
            // "cancelled" error instead of more text.
            if (_cancelled.load()) {
                fail({SystemModelFailure::Kind::Cancelled, {}});
                return;
            }
            emitEvent(event(_id, "text", "text", snapshot->content));
            requestNext();
        } else if (std::holds_alternative<ResponseEnd>(step)) {
            // A cancellation after the last snapshot is not looked at again.
            std::shared_ptr<Request> self = shared_from_this();
            const std::shared_ptr<SystemModelStream> stream = _stream;
            // Collection follows the same pattern as next(): the result is re-posted as a fresh
            // job, and the local copy keeps the stream alive while collect() returns.
            stream->collect([self](CollectResult result) {
                self->_executor.run([self, result = std::move(result)] { self->onCollected(result); });
            });
        } else {
            fail(std::get<SystemModelFailure>(step));
        }
    }

    void onCollected(const CollectResult &result)
    {
        std::optional<qint64> tokens;
        if (const auto *properties = std::get_if<ResponseProperties>(&result))
            tokens = reflectInt(*properties, QStringLiteral("responseTokenCount"));
        // A failed collection is dropped: the request still ends normally.
        const bool length = tokens && *tokens == _maxTokens;
        emitEvent(event(_id, "done", "finish_reason", length ? QStringLiteral("length") : QStringLiteral("stop")));
        finish();
    }

    void fail(const SystemModelFailure &failure)
    {
        const QString &d = failure.description;
        switch (failure.kind) {
        case SystemModelFailure::Kind::Cancelled:
            emitEvent(event(_id, "error", "error", QStringLiteral("cancelled")));
            break;
        case SystemModelFailure::Kind::Generation:
            // A generation failure whose description contains either marker is reported as
            // "refused" with that description; any other generation failure is reported as an
            // error.
            if (d.contains(QLatin1String("guardrailViolation")) || d.contains(QLatin1String("refusal")))
                emitEvent(event(_id, "refused", "reason", d));
            else
                emitEvent(event(_id, "error", "error", d));
            break;
        case SystemModelFailure::Kind::Other:
            emitEvent(event(_id, "error", "error", d));
            break;
        }
        // Every failure kind ends the request through the same clean-up as a normal end.
        finish();
    }

    void emitEvent(EncodableMap e) { SystemModelBridge::emitEvent(_bridge, std::move(e)); }

    void finish()
    {
        // Releases the stream and session on the executor thread before the clean-up is posted. A
        // copy still held in requestNext or collect keeps the stream alive past this point.
        _stream.reset();
        _session.reset();
        // The bridge's last reference, if this is it, goes with the clean-up to the main thread.
        _mainQueue.post([bridge = std::move(_bridge), id = _id] { bridge->remove(id); });
    }

    std::weak_ptr<SystemModelBridge> _weakBridge;
    SystemModel &_model;
    BackgroundExecutor &_executor;
    MainQueue &_mainQueue;
    const QString _id;
    const QString _instructions;
    const QString _prompt;
    const bool _greedy;
    const qint64 _maxTokens;
    std::atomic<bool> _cancelled{false};
    // Touched only by the request's own steps, which never overlap.
    std::shared_ptr<SystemModelBridge> _bridge;
    // The session is owned here alone, while the stream is shared so that callback copies can
    // outlive this reset.
    std::unique_ptr<SystemModelSession> _session;
    std::shared_ptr<SystemModelStream> _stream;
};

// Both channels take their names from the library side's definitions, so the two ends address the
// same channels.
SystemModelBridge::SystemModelBridge(BinaryMessenger &messenger, SystemModel &model, BackgroundExecutor &executor,
                                     MainQueue &mainQueue)
    : _method(messenger, MethodChannelSystemModel::methodChannelName())
    , _events(messenger, MethodChannelSystemModel::eventChannelName())
    , _model(model)
    , _executor(executor)
    , _mainQueue(mainQueue)
{
}

SystemModelBridge::~SystemModelBridge() = default;

std::shared_ptr<SystemModelBridge> SystemModelBridge::create(BinaryMessenger &messenger, SystemModel &model,
                                                             BackgroundExecutor &executor, MainQueue &mainQueue)
{
    // Built with new because the constructor is private. install needs weak_from_this, which works
    // only once a shared_ptr owns the object, so it runs here and not in the constructor.
    std::shared_ptr<SystemModelBridge> bridge(new SystemModelBridge(messenger, model, executor, mainQueue));
    bridge->install();
    return bridge;
}

void SystemModelBridge::install()
{
    std::weak_ptr<SystemModelBridge> weak = weak_from_this();
    // Listening stores the sink and cancelling clears it; both handlers report no error.
    _events.setStreamHandler(StreamHandler{
        [weak](const EncodableValue &, const EventSink &sink) -> std::optional<MethodResult> {
            if (auto bridge = weak.lock())
                bridge->_sink = sink;
            return std::nullopt;
        },
        [weak](const EncodableValue &) -> std::optional<MethodResult> {
            if (auto bridge = weak.lock())
                bridge->_sink.reset();
            return std::nullopt;
        },
    });
    _method.setMethodCallHandler([weak](const MethodCall &call, MethodReply reply) {
        if (auto bridge = weak.lock())
            bridge->handle(call, reply);
    });
}

void SystemModelBridge::handle(const MethodCall &call, const MethodReply &reply)
{
    // Arguments that are not a map are read as an empty map, so "respond" then fails for want of
    // request_id and "cancel" does nothing.
    static const EncodableMap none;
    const EncodableMap &args = call.arguments.isMap() ? call.arguments.toMap() : none;
    if (call.method == QLatin1String("availability")) {
        reply.success(availability());
    } else if (call.method == QLatin1String("respond")) {
        const EncodableValue id = args.value(QStringLiteral("request_id"));
        if (!id.isString()) {
            reply.error(QStringLiteral("args"), QStringLiteral("request_id required"));
            return;
        }
        const EncodableValue instructions = args.value(QStringLiteral("instructions"));
        const EncodableValue prompt = args.value(QStringLiteral("prompt"));
        const EncodableValue greedy = args.value(QStringLiteral("greedy"));
        const EncodableValue maxTokens = args.value(QStringLiteral("max_tokens"));
        // Missing or wrongly typed fields fall back to an empty instructions text, an empty
        // prompt, greedy true and kDefaultMaxTokens (512).
        respond(id.toString(), instructions.isString() ? instructions.toString() : QString(),
                prompt.isString() ? prompt.toString() : QString(), greedy.isBool() ? greedy.toBool() : true,
                maxTokens.isInt() ? maxTokens.toInt() : kDefaultMaxTokens);
        // The reply goes out here synchronously, while even an unavailable-model error is only
        // posted. The call is therefore answered before any event for that id.
        reply.success();
    } else if (call.method == QLatin1String("cancel")) {
        const EncodableValue id = args.value(QStringLiteral("request_id"));
        if (id.isString())
            cancel(id.toString());
        reply.success();
    } else if (call.method == QLatin1String("prewarm")) {
        // Accepted without doing any work.
        reply.success();
    } else {
        reply.notImplemented();
    }
}

EncodableMap SystemModelBridge::availability()
{
    const QString version = _model.osVersion();
    // Without a system model the answer is not_supported, without asking for availability and
    // without the "sdk" key.
    if (!_model.hasSystemModel()) {
        return EncodableMap{{"state", "unavailable"},
                            {"reason", "not_supported"},
                            {"detail", "macOS 26 with Apple Intelligence required"},
                            {"os_build", version}};
    }
    const SystemModelAvailability a = _model.availability();
    if (a.available)
        return EncodableMap{{"state", "available"}, {"os_build", version}, {"sdk", "FoundationModels"}};
    return EncodableMap{{"state", "unavailable"},
                        {"reason", reasonKey(a.reason)},
                        {"detail", a.description},
                        {"os_build", version},
                        {"sdk", "FoundationModels"}};
}

void SystemModelBridge::respond(const QString &id, const QString &instructions, const QString &prompt, bool greedy,
                                qint64 maxTokens)
{
    if (!_model.hasSystemModel()) {
        // This is reported as an event rather than as the call's error, and no request is
        // registered.
        emitEvent(shared_from_this(), event(id, "error", "error", kUnavailableOnThisSystem));
        return;
    }
    auto request = std::make_shared<Request>(weak_from_this(), _model, _executor, _mainQueue, id, instructions, prompt,
                                             greedy, maxTokens);
    // A request already under this id runs on, out of reach of cancel.
    _tasks[id] = request;
    // Started only after registration, so a "cancel" that arrives later on the main thread finds
    // the request.
    request->start();
}

void SystemModelBridge::cancel(const QString &id)
{
    // An unknown id is ignored.
    if (auto it = _tasks.find(id); it != _tasks.end())
        it->second->cancel();
}

void SystemModelBridge::emitEvent(std::shared_ptr<SystemModelBridge> bridge, EncodableMap event)
{
    // A null bridge drops the event.
    if (!bridge)
        return;
    MainQueue &queue = bridge->_mainQueue;
    // The posted job holds the bridge, so it stays alive until the event is delivered.
    queue.post([bridge = std::move(bridge), event = EncodableValue(std::move(event))] { bridge->deliver(event); });
}

void SystemModelBridge::deliver(const EncodableValue &event)
{
    // Without a listener the event is lost; none is held back for a later one.
    if (_sink && _sink->active())
        _sink->success(event);
}

void SystemModelBridge::remove(const QString &id)
{
    _tasks.erase(id);
}

std::optional<qint64> SystemModelBridge::reflectInt(const ResponseProperties &properties, const QString &label)
{
    // Only the first property with that label is used. Its text form goes through parseDecimal, so
    // "+42" gives 42 while " 42" or "4.2" gives none.
    for (const ResponseProperty &property : properties) {
        if (property.name != label)
            continue;
        if (const qint64 *integer = std::get_if<qint64>(&property.value))
            return *integer;
        return parseDecimal(std::get<QString>(property.value));
    }
    // No property with that label yields no value, and the caller then reports "stop".
    return std::nullopt;
}

} // namespace inkfold::host
