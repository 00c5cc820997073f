/*
 * Plays the host's side of the system-model method and event channels for tests. The method
 * handler records each "respond", answers it, marks the id running and then runs the configured
 * script, which pushes that request's events through emitEvent to the one sink the stream handler
 * kept from the latest listen. emitEvent stamps every event with its request id and drops the id
 * from running on a terminal kind, so a later "cancel" only ends requests still in flight. The
 * destructor clears both handlers so neither channel calls back into a destroyed object.
 */
#include "tests/fakes/FakeSystemModelHost.h"

namespace inkfold {

FakeSystemModelHost::FakeSystemModelHost(BinaryMessenger &hostEnd)
    : _method(hostEnd, QStringLiteral("inkFold.inkFold/system_model"))
    , _events(hostEnd, QStringLiteral("inkFold.inkFold/system_model/events"))
{
    // Only one listener is kept: a second listen replaces the sink, and a cancel resets it to an
    // empty EventSink, after which emitted events are dropped.
    _events.setStreamHandler(StreamHandler{
        [this](const EncodableValue &, const EventSink &sink) {
            ++listens;
            _sink = sink;
            return std::optional<MethodResult>();
        },
        [this](const EncodableValue &) {
            ++cancels;
            _sink = EventSink();
            return std::optional<MethodResult>();
        },
    });
    _method.setMethodCallHandler([this](const MethodCall &call, MethodReply reply) {
        const EncodableMap args = call.arguments.toMap();
        if (call.method == QLatin1String("availability"))
            return reply.success(availabilityAnswer);
        if (call.method == QLatin1String("prewarm"))
            return reply.success();
        // A cancel is recorded for any string id, known or not; only an id still in running gets
        // the terminal "cancelled" error event, so cancelling an ended request emits nothing.
        if (call.method == QLatin1String("cancel")) {
            const EncodableValue id = args.value(QStringLiteral("request_id"));
            if (id.isString()) {
                cancelled << id.toString();
                if (endCancelledRequests && running.count(id.toString()))
                    error(id.toString(), QStringLiteral("cancelled"));
            }
            return reply.success();
        }
        if (call.method == QLatin1String("respond")) {
            // Recorded before the id check, so respondArguments also holds calls rejected for a
            // missing id and calls left unanswered.
            respondArguments.push_back(call.arguments);
            const EncodableValue id = args.value(QStringLiteral("request_id"));
            if (!id.isString())
                return reply.error(QStringLiteral("args"), QStringLiteral("request_id required"));
            // With answerRespond false the reply is dropped, the caller's request stays pending,
            // and the id is neither added to requestIds nor marked running.
            if (!answerRespond)
                return; // never answered
            // The reply goes out before the script runs, so the library has its answer before any
            // event of that request is emitted.
            reply.success();
            requestIds << id.toString();
            running.insert(id.toString());
            if (script)
                script(*this, id.toString());
            return;
        }
        reply.notImplemented();
    });
}

FakeSystemModelHost::~FakeSystemModelHost()
{
    _method.setMethodCallHandler({});
    _events.setStreamHandler({});
}

FakeSystemModelHost::Script FakeSystemModelHost::cumulative(QStringList texts, std::optional<QString> finishReason)
{
    // The script emits one "text" event per entry in order, then "done"; with {"a","b"} and the
    // default reason it sends text a, text b, then done with finish_reason stop.
    return [texts, finishReason](FakeSystemModelHost &host, const QString &id) {
        for (const QString &t : texts)
            host.text(id, t);
        host.done(id, finishReason);
    };
}

FakeSystemModelHost::Script FakeSystemModelHost::events(std::vector<EncodableMap> eventsWithoutId)
{
    return [eventsWithoutId](FakeSystemModelHost &host, const QString &id) {
        for (const auto &e : eventsWithoutId)
            host.emitEvent(id, e);
    };
}

FakeSystemModelHost::Script FakeSystemModelHost::silent()
{
    return [](FakeSystemModelHost &, const QString &) {};
}

void FakeSystemModelHost::emitEvent(const QString &requestId, EncodableMap event)
{
    EncodableMap withId{{"request_id", requestId}};
    for (const auto &[k, v] : event)
        withId.insert(k, v);
    const QString kind = withId.value(QStringLiteral("kind")).toString();
    // Only done, refused and error end a request; text and any other kind leave the id in running,
    // where a later cancel can still end it.
    if (kind == QLatin1String("done") || kind == QLatin1String("refused") || kind == QLatin1String("error"))
        running.erase(requestId);
    _sink.success(withId);
}

void FakeSystemModelHost::text(const QString &id, const QString &text)
{
    emitEvent(id, {{"kind", "text"}, {"text", text}});
}

void FakeSystemModelHost::done(const QString &id, std::optional<QString> finishReason)
{
    EncodableMap e{{"kind", "done"}};
    if (finishReason)
        e.insert(QStringLiteral("finish_reason"), *finishReason);
    emitEvent(id, e);
}

void FakeSystemModelHost::refused(const QString &id, std::optional<QString> reason)
{
    EncodableMap e{{"kind", "refused"}};
    if (reason)
        e.insert(QStringLiteral("reason"), *reason);
    emitEvent(id, e);
}

void FakeSystemModelHost::error(const QString &id, std::optional<QString> error)
{
    EncodableMap e{{"kind", "error"}};
    if (error)
        e.insert(QStringLiteral("error"), *error);
    emitEvent(id, e);
}

} // namespace inkfold
