/*
 * Runs one system-model request per stream call over a SystemModelChannel. runRequest subscribes
 * to the shared event stream, keeping only events with its random request id, then sends "respond"
 * and waits for a done, refused or error event. Both waits draw on one time budget and race
 * cancellation. A Request shared by the event callback, the cancel listener and the coroutine
 * gathers the text and outcome; its Completion marks the end and is failed during cleanup so late
 * events are dropped. Failures become the generation's error text rather than exceptions.
 */
#include "app/core/engine/SystemModelEngine.h"

#include "app/support/Failure.h"
#include "app/support/Completion.h"
#include "app/support/Launch.h"
#include "app/support/Race.h"
#include "app/support/Text.h"

#include <QElapsedTimer>

namespace inkfold {

namespace {

std::mt19937_64 systemSeededGenerator()
{
    std::random_device device;
    // Eight draws from random_device seed the 64-bit generator.
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
}

struct Request
{
    QString id;
    Generation generation;
    QElapsedTimer stopwatch;
    QString accumulated;
    // Completed by done or refused; failed by an error event, an onDelta exception, cancellation,
    // a time-out or cleanup. Once either happens, onEvent ignores everything.
    Completion<> finished;
    OnDelta onDelta;
};

void onEvent(Request &r, const EncodableMap &event)
{
    if (r.finished.isCompleted())
        return;
    const QString kind = event.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("text")) {
        const QString t = event.value(QStringLiteral("text")).toString();
        QString piece;
        // A text event may carry the whole answer so far or just a new piece. Accumulated "Hel"
        // plus text "Hello" gives piece "lo", while text "lo" is not a prefix match and is
        // appended whole.
        if (t.startsWith(r.accumulated)) {
            piece = t.mid(r.accumulated.size());
            r.accumulated = t;
        } else {
            piece = t;
            r.accumulated += t;
        }
        // A repeated cumulative text yields an empty piece and is skipped, so firstTokenMs marks
        // the first real text.
        if (piece.isEmpty())
            return;
        if (!r.generation.firstTokenMs)
            r.generation.firstTokenMs = r.stopwatch.elapsed();
        r.generation.text = r.accumulated;
        if (r.onDelta) {
            // An exception from onDelta fails the request instead of escaping into the channel's
            // event callback.
            try {
                r.onDelta(piece);
            } catch (...) {
                r.finished.fail(std::current_exception());
            }
        }
    } else if (kind == QLatin1String("done")) {
        const EncodableValue reason = event.value(QStringLiteral("finish_reason"));
        const EncodableValue truncated = event.value(QStringLiteral("truncated"));
        r.generation.text = r.accumulated;
        // A missing reason counts as "stop"; reason "length" or truncated true marks the answer
        // truncated.
        r.generation.finishReason = reason.isString() ? reason.toString() : QStringLiteral("stop");
        r.generation.truncated = *r.generation.finishReason == QLatin1String("length")
            || (truncated.isBool() && truncated.toBool());
        r.finished.complete();
    } else if (kind == QLatin1String("refused")) {
        const EncodableValue reason = event.value(QStringLiteral("reason"));
        // A refusal drops any text already received.
        r.generation.text.clear();
        r.generation.refused = true;
        r.generation.refusalReason = reason.isString() ? reason.toString() : QStringLiteral("refused");
        r.generation.finishReason = QStringLiteral("refused");
        r.finished.complete();
    } else if (kind == QLatin1String("error")) {
        const EncodableValue error = event.value(QStringLiteral("error"));
        r.finished.fail(StateError(error.isString() ? error.toString() : QStringLiteral("system model error")));
    }
}

QCoro::Task<> awaitFinished(Completion<> finished)
{
    // Wraps the Completion in a task so race can take it.
    co_await finished;
}

void sendCancel(const std::shared_ptr<SystemModelChannel> &channel, const QString &id)
{
    // The cancel task is handed to launch and not awaited, so cleanup never waits on the host.
    launch(QStringLiteral("system model cancel"), channel->cancel(id));
}

QCoro::Task<Generation> runRequest(std::shared_ptr<SystemModelChannel> channel, int maxTokens,
                                   std::chrono::milliseconds timeout, QString id, Messages messages,
                                   CancellationPtr cancellation, OnDelta onDelta)
{
    auto request = std::make_shared<Request>();
    request->id = id;
    request->stopwatch.start();
    request->onDelta = std::move(onDelta);

    // Subscribed before "respond": the host emits only after answering it, and an event
    // nobody listens for is lost.
    std::unique_ptr<SystemModelEvents::Subscription> subscription = channel->events().subscribe(
        [request](const EncodableMap &event) {
            // Every request receives every event, so only this id's events reach onEvent.
            if (event.value(QStringLiteral("request_id")) == EncodableValue(request->id))
                onEvent(*request, event);
        },
        [request](std::exception_ptr error) { request->finished.fail(error); });

    Cancellation::ListenerHandle listener = 0;
    if (cancellation) {
        // Asks the host to stop and fails the Completion at once, so the event wait ends without
        // waiting for the host.
        listener = cancellation->onCancel([channel, id, request] {
            sendCancel(channel, id);
            request->finished.fail(Cancelled());
        });
    }

    std::exception_ptr failure;
    try {
        // A call already cancelled never sends "respond".
        if (cancellation)
            cancellation->throwIfCancelled();
        const EncodableMap arguments{
            {"request_id", id},
            {"instructions", messages.system},
            {"prompt", messages.user},
            {"greedy", true},
            {"max_tokens", maxTokens},
        };
        // Remaining budget, never negative: with a 120 s timeout and "respond" answered after 30
        // s, the event wait gets 90 s.
        const auto limit = [&] {
            return std::max(std::chrono::milliseconds(0),
                            timeout - std::chrono::milliseconds(request->stopwatch.elapsed()));
        };
        const QString timeoutMessage = QStringLiteral("system model timed out");
        try {
            // A host that never answers must not hold the lane: the reply is raced too.
            co_await race(channel->respond(arguments),
                          RaceLimits{cancellation, limit(), timeoutMessage, QStringLiteral("system model respond")});
            co_await race(awaitFinished(request->finished),
                          RaceLimits{cancellation, limit(), timeoutMessage, QStringLiteral("system model request")});
        } catch (const TimeoutFailure &) {
            // On a time-out the host is also told to cancel and late events are shut out before
            // the failure is rethrown.
            sendCancel(channel, id);
            request->finished.fail(Cancelled());
            throw;
        }
        if (cancellation)
            cancellation->throwIfCancelled();
        // A refusal may be empty; any other answer with blank text is a failure.
        if (!request->generation.refused && isBlank(request->generation.text))
            throw StateError(QStringLiteral("empty response"));
    } catch (...) {
        failure = std::current_exception();
    }

    // On failure the copy keeps whatever text and timing arrived before it.
    Generation generation = request->generation;
    if (failure) {
        // Whenever the cancellation is set, the error reads "cancelled", even if the caught
        // failure was a time-out or something else.
        generation.error = (cancellation && cancellation->cancelled()) ? QStringLiteral("cancelled")
                                                                       : failureText(failure);
    }
    // A listener id of 0 means none was registered.
    if (cancellation && listener)
        cancellation->removeListener(listener);
    subscription->cancel();
    // Late events of this request are ignored from here on.
    request->finished.fail(Cancelled());
    // Measured after cleanup, so it covers the whole call.
    generation.elapsedMs = request->stopwatch.elapsed();
    co_return generation;
}

} // namespace

SystemModelEngine::SystemModelEngine(int maxTokens, std::shared_ptr<SystemModelChannel> channel,
                                     std::chrono::milliseconds timeout)
    : _channel(std::move(channel))
    , _maxTokens(maxTokens)
    , _timeout(timeout)
    , _random(systemSeededGenerator())
{
}

QString SystemModelEngine::nextRequestId() const
{
    // Each of the eight bytes is padded to two hex digits, so 7 gives "07" and the id is always
    // sixteen characters.
    std::uniform_int_distribution<int> byte(0, 255);
    QString id;
    for (int i = 0; i < 8; ++i)
        id += QStringLiteral("%1").arg(byte(_random), 2, 16, QLatin1Char('0'));
    return id;
}

QCoro::Task<Availability> SystemModelEngine::availability() const
{
    // A local copy keeps the channel alive across the suspension even if the engine is destroyed.
    const std::shared_ptr<SystemModelChannel> channel = _channel;
    EncodableMap answer;
    try {
        answer = co_await channel->availability();
    } catch (...) {
        // Any failure becomes "not_supported" with the failure text as detail.
        co_return Unavailable{QStringLiteral("not_supported"), failureText(std::current_exception())};
    }
    // Any state other than "available", including a missing one, counts as unavailable.
    if (answer.value(QStringLiteral("state")) == EncodableValue("available"))
        co_return Available{};
    const EncodableValue reason = answer.value(QStringLiteral("reason"));
    const EncodableValue detail = answer.value(QStringLiteral("detail"));
    co_return Unavailable{reason.isString() ? reason.toString() : QStringLiteral("not_supported"),
                          detail.isString() ? std::optional<QString>(detail.toString()) : std::nullopt};
}

QCoro::Task<Generation> SystemModelEngine::stream(Messages messages, CancellationPtr cancellation, OnDelta onDelta) const
{
    // Everything is copied before the first suspension: the engine may go away meanwhile.
    return runRequest(_channel, _maxTokens, _timeout, nextRequestId(), std::move(messages), std::move(cancellation),
                      std::move(onDelta));
}

} // namespace inkfold
