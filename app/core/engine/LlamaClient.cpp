/*
 * Talks to a llama-server or another OpenAI-compatible endpoint. stream hands a copy of the client
 * to runStream, which posts a streamed chat request, reads "data:" lines through Utf8LineReader,
 * applies each JSON event to a Generation and decides at the end whether the result is complete,
 * truncated or failed, leaving any failure in Generation::error. httpError turns a status and
 * error body, or an error inside the stream, into one exception. health and probe are reachability
 * checks built on fetchWithin.
 */
#include "app/core/engine/LlamaClient.h"

#include "app/core/Failure.h"
#include "app/core/engine/Utf8LineReader.h"
#include "app/support/Text.h"
#include "app/support/http/HttpExchange.h"

#include <QElapsedTimer>

namespace inkfold {

namespace {

// Malformed data in a 200 answer: bad UTF-8, an event that is not a JSON object, a field
// of the wrong type.
class StreamFormatFailure : public Failure
{
public:
    explicit StreamFormatFailure(const QString &message) : Failure(QStringLiteral("FormatException: ") + message) {}
};

const QString kTimedOut = QStringLiteral("response timed out");

// The most a reachability check reads of an answer's body.
constexpr qint64 kCheckBodyLimit = 1024 * 1024;

QString jsonText(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return toQ(value.get<std::string>());
    return QString::fromUtf8(dumpCompact(value));
}

// At most kErrorBodyLimit bytes of a failed answer: the "error" value of a JSON object, any
// other JSON value as parsed, or the trimmed text (a JSON string).
QCoro::Task<Json> readErrorBody(HttpExchange &http)
{
    QByteArray bytes;
    try {
        // Reads until the limit or the end of the body, so an oversized body is cut at
        // kErrorBodyLimit bytes.
        while (bytes.size() < LlamaClient::kErrorBodyLimit && co_await http.bodyAvailable())
            http.readAvailable(bytes, LlamaClient::kErrorBodyLimit - bytes.size());
    } catch (const TransportFailure &) {
        // A connection that breaks in the error body leaves the part that came.
    }
    http.abort(); // the rest is not read
    const QString text = trim(QString::fromUtf8(bytes));
    // A body like {"error":{"message":"x"}} yields the inner object, which httpError then reduces
    // to "x"; text that is not JSON is kept as a JSON string.
    if (auto parsed = tryParseJson(text.toUtf8())) {
        if (parsed->is_object() && hasValue(*parsed, "error"))
            co_return parsed->at("error");
        co_return *parsed;
    }
    co_return Json(toStd(text));
}

// Applies one parsed event to the generation; returns the piece of text it carried.
QString applyEvent(const Json &event, Generation &generation)
{
    if (!event.is_object())
        throw StreamFormatFailure(QStringLiteral("event is not a JSON object"));
    // An error reported mid-stream has no status, so its message carries no "HTTP" prefix.
    if (hasValue(event, "error"))
        std::rethrow_exception(LlamaClient::httpError(std::nullopt, event.at("error")));
    auto choices = event.find("choices");
    // An event without a non-empty choices array adds no text and changes no field.
    if (choices == event.end() || !choices->is_array() || choices->empty())
        return QString();
    const Json &choice = choices->front();
    if (!choice.is_object())
        throw StreamFormatFailure(QStringLiteral("choice is not an object"));
    // A null finish reason leaves the earlier one in place, so the last non-null reason in the
    // stream is the one kept.
    if (auto reason = choice.find("finish_reason"); reason != choice.end() && !reason->is_null()) {
        if (!reason->is_string())
            throw StreamFormatFailure(QStringLiteral("finish_reason is not a string"));
        generation.finishReason = toQ(reason->get<std::string>());
    }
    auto delta = choice.find("delta");
    if (delta == choice.end() || delta->is_null())
        return QString();
    if (!delta->is_object())
        throw StreamFormatFailure(QStringLiteral("delta is not an object"));
    auto content = delta->find("content");
    // A delta without string content, such as one carrying only the role, gives no text.
    if (content == delta->end() || !content->is_string())
        return QString();
    return toQ(content->get<std::string>());
}

// client is a by-value parameter, so the call holds its own copy of the settings even if the
// LlamaClient that started it is gone.
QCoro::Task<Generation> runStream(LlamaClient client, Messages messages, CancellationPtr cancellation,
                                  OnDelta onDelta)
{
    using Limit = HttpExchange::Limit;
    Generation generation;
    QElapsedTimer stopwatch;
    stopwatch.start();
    std::optional<HttpExchange> http;

    try {
        cancellation->throwIfCancelled();
        HttpRequest request{QUrl(client.url), "POST", client.requestBody(messages),
                            {{"Content-Type", "application/json; charset=utf-8"}}};
        if (!client.apiKey.isEmpty())
            request.headers.append({"Authorization", "Bearer " + client.apiKey.toUtf8()});
        http.emplace(std::move(request), cancellation);
        // All three limits report the same timeout text; the catch block checks timedOut, so a
        // limit is reported as a timeout whatever exception surfaced.
        http->setLimit(Limit::whole, client.totalTimeout, kTimedOut);
        http->setLimit(Limit::silence, client.idleTimeout, kTimedOut);
        http->setLimit(Limit::untilSent, client.connectTimeout, kTimedOut);

        const int status = co_await http->head();
        // The silence limit is set again once the head arrives and again before each line is
        // handled.
        http->setLimit(Limit::silence, client.idleTimeout, kTimedOut);
        // A non-200 status reads a bounded error body and becomes an HttpFailure, or
        // ContextTooLong when the server reports its context exceeded.
        if (status != 200) {
            const Json body = co_await readErrorBody(*http);
            std::rethrow_exception(LlamaClient::httpError(status, body));
        }

        Utf8LineReader reader;
        QStringList lines;
        bool doneSeen = false;
        bool ended = false;
        while (!doneSeen && !ended) {
            if (co_await http->bodyAvailable()) {
                QByteArray chunk;
                http->readAvailable(chunk);
                // push hands back complete lines and finish flushes the last unterminated one at
                // the end of the body; either fails on malformed UTF-8.
                if (!reader.push(chunk, lines))
                    throw StreamFormatFailure(QStringLiteral("malformed UTF-8 in the response"));
            } else {
                if (!reader.finish(lines))
                    throw StreamFormatFailure(QStringLiteral("malformed UTF-8 in the response"));
                ended = true;
            }
            // Stops at [DONE]; any lines after it in the same chunk are ignored.
            for (qsizetype i = 0; i < lines.size() && !doneSeen; ++i) {
                http->setLimit(Limit::silence, client.idleTimeout, kTimedOut);
                cancellation->throwIfCancelled();
                const QString &line = lines[i];
                if (!line.startsWith(QLatin1String("data:")))
                    continue;
                // Spaces after the colon are optional: "data: {...}" and "data:{...}" read the
                // same.
                const QString payload = trimStart(QStringView(line).mid(5));
                if (payload == QLatin1String("[DONE]")) {
                    doneSeen = true;
                    break;
                }
                const auto event = tryParseJson(payload.toUtf8());
                if (!event)
                    throw StreamFormatFailure(QStringLiteral("event is not a JSON object"));
                const QString piece = applyEvent(*event, generation);
                if (piece.isEmpty())
                    continue;
                if (!generation.firstTokenMs)
                    generation.firstTokenMs = stopwatch.elapsed();
                generation.text += piece;
                onDelta(piece);
            }
            lines.clear();
        }

        cancellation->throwIfCancelled();
        const bool blank = isBlank(generation.text);
        // A "length" finish with some text is kept as truncated and needs no [DONE]. Otherwise the
        // stream must reach [DONE] after a "stop": a body ending without [DONE] fails as
        // "incomplete response (stop)", or with no reason as "incomplete response (missing finish
        // reason)", and a blank "length" result fails as "incomplete response (length)".
        if (generation.finishReason == QStringLiteral("length") && !blank) {
            generation.truncated = true;
        } else {
            if (!doneSeen || generation.finishReason != QStringLiteral("stop"))
                throw StateError(QStringLiteral("incomplete response (")
                                 + generation.finishReason.value_or(QStringLiteral("missing finish reason"))
                                 + QStringLiteral(")"));
            if (blank)
                throw StateError(QStringLiteral("empty response"));
        }
    } catch (...) {
        // Cancellation takes precedence over a timeout and a timeout over the thrown error, so a
        // read cut off by a limit is reported as a TimeoutFailure.
        if (cancellation->cancelled())
            generation.error = QStringLiteral("cancelled");
        else if (http && http->timedOut())
            generation.error = TimeoutFailure(kTimedOut).text();
        else
            generation.error = failureText(std::current_exception());
    }

    // The exchange is destroyed before returning; elapsed time covers the whole call, including
    // any error body.
    http.reset();
    generation.elapsedMs = stopwatch.elapsed();
    co_return generation;
}

// One GET within a time limit: the status and, when asked, the body; nothing on any failure.
struct Fetched
{
    int status = 0;
    QByteArray body;
};

QCoro::Task<std::optional<Fetched>> fetchWithin(QString urlText, QByteArray authorization,
                                                std::chrono::milliseconds limit, bool keepBody)
{
    const QUrl url(urlText);
    // A URL that does not parse or has no host is answered with nothing, without any request.
    if (!url.isValid() || url.host().isEmpty())
        co_return std::nullopt;
    HttpRequest request{url};
    if (!authorization.isEmpty())
        request.headers.append({"Authorization", authorization});
    HttpExchange http(std::move(request));
    http.setLimit(HttpExchange::Limit::whole, limit, QStringLiteral("check timed out"));
    std::optional<Fetched> fetched;
    try {
        Fetched answer;
        // The body is read even when not kept, and a failure while reading it makes the whole
        // fetch count as none.
        answer.status = co_await http.head();
        // An HTTP error status is an answer; only a broken exchange counts as none.
        const QByteArray body = co_await http.readBody(kCheckBodyLimit);
        if (keepBody)
            answer.body = body;
        fetched = std::move(answer);
    } catch (...) {
    }
    co_return fetched;
}

} // namespace

QByteArray LlamaClient::requestBody(const Messages &messages) const
{
    Json body = Json::object();
    // The model name is sent only when set, and top_k and timings_per_token only when llama is
    // set; temperature 0 and the fixed seed go to every server.
    if (!model.isEmpty())
        body["model"] = toStd(model);
    body["messages"] = messages.toJson();
    body["stream"] = true;
    body["temperature"] = 0;
    if (llama)
        body["top_k"] = 1;
    body["seed"] = 1234;
    body["max_tokens"] = maxTokens;
    if (llama)
        body["timings_per_token"] = true;
    return dumpCompact(body);
}

QCoro::Task<Generation> LlamaClient::stream(Messages messages, CancellationPtr cancellation, OnDelta onDelta) const
{
    return runStream(*this, std::move(messages), std::move(cancellation), std::move(onDelta));
}

std::exception_ptr LlamaClient::httpError(std::optional<int> status, const Json &body)
{
    Json value = body;
    if (value.is_object()) {
        auto type = value.find("type");
        // A context overflow maps to the shared ContextTooLong whatever the status; otherwise a
        // "message" field replaces the object, so status 500 with {"message":"boom"} gives "HTTP
        // 500: boom", and 404 with an empty body just "HTTP 404".
        if (type != value.end() && *type == "exceed_context_size_error")
            return std::make_exception_ptr(ContextTooLong::instance());
        if (hasValue(value, "message"))
            value = Json(value.at("message"));
    }
    const QString text = jsonText(value);
    if (!status)
        return std::make_exception_ptr(HttpFailure(text));
    QString message = QStringLiteral("HTTP ") + QString::number(*status);
    if (!text.isEmpty())
        message += QStringLiteral(": ") + text;
    return std::make_exception_ptr(HttpFailure(message));
}

QCoro::Task<bool> LlamaClient::health(QString url, Duration limit)
{
    // Appends "/health" unless already present, so a base URL and a full health URL both work;
    // only a 200 whose JSON object has "status" equal to "ok" counts as healthy.
    if (!url.endsWith(QLatin1String("/health")))
        url += QLatin1String("/health");
    const auto fetched = co_await fetchWithin(url, QByteArray(), limit, true);
    if (!fetched || fetched->status != 200)
        co_return false;
    const auto body = tryParseJson(fetched->body);
    co_return body && body->is_object() && stringAt(*body, "status") == QStringLiteral("ok");
}

QCoro::Task<bool> LlamaClient::probe(QString url, QString key, Duration limit)
{
    const QByteArray authorization = key.isEmpty() ? QByteArray() : "Bearer " + key.toUtf8();
    const auto fetched = co_await fetchWithin(url, authorization, limit, false);
    // Any 2xx status counts as reachable; the body is read but not kept.
    co_return fetched && fetched->status >= 200 && fetched->status <= 299;
}

} // namespace inkfold
