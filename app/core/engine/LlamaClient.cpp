#include "app/core/engine/LlamaClient.h"

#include "app/core/Failure.h"
#include "app/core/engine/HttpClient.h"
#include "app/core/engine/ReplyPump.h"
#include "app/core/engine/Utf8LineReader.h"
#include "app/support/Text.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace inkfold {

namespace {

// Malformed data in a 200 answer: bad UTF-8, an event that is not a JSON object, a field
// of the wrong type.
class StreamFormatFailure : public Failure
{
public:
    explicit StreamFormatFailure(const QString &message) : Failure(QStringLiteral("FormatException: ") + message) {}
};

const QString kTimedOut = QStringLiteral("TimeoutException: response timed out");

QString jsonText(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return toQ(value.get<std::string>());
    return QString::fromUtf8(dumpCompact(value));
}

void startTimer(QTimer &timer, std::chrono::milliseconds duration)
{
    timer.setSingleShot(true);
    timer.start(duration);
}

// What a timer, the cancellation listener and the end of the call share: the reply to
// force-close, and whether a time limit did it.
struct CallState
{
    QPointer<QNetworkReply> reply;
    bool timedOut = false;

    void forceClose()
    {
        if (reply && reply->isRunning())
            reply->abort();
    }
    void timeOut()
    {
        timedOut = true;
        forceClose();
    }
};

QCoro::Task<Json> readErrorBodyWith(QNetworkReply *reply, ReplyPump &pump)
{
    QByteArray bytes;
    for (;;) {
        const qsizetype room = LlamaClient::kErrorBodyLimit - bytes.size();
        if (room > 0 && reply->bytesAvailable() > 0)
            bytes += reply->read(room);
        if (bytes.size() >= LlamaClient::kErrorBodyLimit || (reply->isFinished() && reply->bytesAvailable() == 0))
            break;
        co_await pump.news();
    }
    if (reply->isRunning())
        reply->abort();
    const QString text = trim(QString::fromUtf8(bytes));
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
    if (hasValue(event, "error"))
        std::rethrow_exception(LlamaClient::httpError(std::nullopt, event.at("error")));
    auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty())
        return QString();
    const Json &choice = choices->front();
    if (!choice.is_object())
        throw StreamFormatFailure(QStringLiteral("choice is not an object"));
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
    if (content == delta->end() || !content->is_string())
        return QString();
    return toQ(content->get<std::string>());
}

QCoro::Task<Generation> runStream(LlamaClient client, Messages messages, CancellationPtr cancellation,
                                  OnDelta onDelta)
{
    Generation generation;
    QElapsedTimer stopwatch;
    stopwatch.start();

    const QUrl url(client.url);
    std::unique_ptr<QNetworkAccessManager> http = httpClientFor(url);
    CallState state;
    QTimer totalTimer, idleTimer, connectTimer;
    QObject::connect(&totalTimer, &QTimer::timeout, [&state] { state.timeOut(); });
    QObject::connect(&idleTimer, &QTimer::timeout, [&state] { state.timeOut(); });
    QObject::connect(&connectTimer, &QTimer::timeout, [&state] { state.timeOut(); });
    startTimer(totalTimer, client.totalTimeout);
    const auto listener = cancellation->onCancel([&state] { state.forceClose(); });
    std::unique_ptr<ReplyPump> pump;

    try {
        startTimer(idleTimer, client.idleTimeout);
        cancellation->throwIfCancelled();

        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        if (!client.apiKey.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + client.apiKey.toUtf8());
        QNetworkReply *reply = http->post(request, client.requestBody(messages));
        state.reply = reply;
        pump = std::make_unique<ReplyPump>(reply);
        startTimer(connectTimer, client.connectTimeout);

        std::optional<int> status;
        for (;;) {
            if (pump->requestSent())
                connectTimer.stop();
            if (const QVariant s = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); s.isValid()) {
                status = s.toInt();
                break;
            }
            if (reply->isFinished())
                break;
            co_await pump->news();
        }
        connectTimer.stop();
        if (!status)
            throw transportFailure(*reply);
        startTimer(idleTimer, client.idleTimeout);

        if (*status != 200) {
            const Json body = co_await readErrorBodyWith(reply, *pump);
            std::rethrow_exception(LlamaClient::httpError(*status, body));
        }

        Utf8LineReader reader;
        QStringList lines;
        bool doneSeen = false;
        bool ended = false;
        while (!doneSeen && !ended) {
            if (reply->bytesAvailable() > 0) {
                if (!reader.push(reply->readAll(), lines))
                    throw StreamFormatFailure(QStringLiteral("malformed UTF-8 in the response"));
            } else if (reply->isFinished()) {
                if (reply->error() != QNetworkReply::NoError)
                    throw transportFailure(*reply);
                if (!reader.finish(lines))
                    throw StreamFormatFailure(QStringLiteral("malformed UTF-8 in the response"));
                ended = true;
            }
            for (qsizetype i = 0; i < lines.size() && !doneSeen; ++i) {
                startTimer(idleTimer, client.idleTimeout);
                cancellation->throwIfCancelled();
                const QString &line = lines[i];
                if (!line.startsWith(QLatin1String("data:")))
                    continue;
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
            if (!doneSeen && !ended && reply->bytesAvailable() == 0 && !reply->isFinished())
                co_await pump->news();
        }

        cancellation->throwIfCancelled();
        const bool blank = isBlank(generation.text);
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
        if (cancellation->cancelled())
            generation.error = QStringLiteral("cancelled");
        else if (state.timedOut)
            generation.error = kTimedOut;
        else
            generation.error = failureText(std::current_exception());
    }

    idleTimer.stop();
    totalTimer.stop();
    connectTimer.stop();
    cancellation->removeListener(listener);
    state.forceClose();
    pump.reset();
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
    if (!url.isValid() || url.host().isEmpty())
        co_return std::nullopt;
    std::unique_ptr<QNetworkAccessManager> http = httpClientFor(url);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    CallState state;
    state.reply = http->get(request);
    QNetworkReply *reply = state.reply;
    ReplyPump pump(reply);
    QTimer limitTimer;
    QObject::connect(&limitTimer, &QTimer::timeout, [&state] { state.timeOut(); });
    startTimer(limitTimer, limit);

    Fetched fetched;
    while (!reply->isFinished() || reply->bytesAvailable() > 0) {
        if (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->readAll();
            if (keepBody)
                fetched.body += chunk;
            continue;
        }
        co_await pump.news();
    }
    limitTimer.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status also sets error(); only a broken exchange counts as no answer.
    const auto error = reply->error();
    const bool broken = state.timedOut || !status.isValid()
        || (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
    state.forceClose();
    if (broken)
        co_return std::nullopt;
    fetched.status = status.toInt();
    co_return fetched;
}

} // namespace

QByteArray LlamaClient::requestBody(const Messages &messages) const
{
    Json body = Json::object();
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

QCoro::Task<Json> LlamaClient::readErrorBody(QNetworkReply *reply)
{
    auto pump = std::make_unique<ReplyPump>(reply);
    Json body = co_await readErrorBodyWith(reply, *pump);
    co_return body;
}

std::exception_ptr LlamaClient::httpError(std::optional<int> status, const Json &body)
{
    Json value = body;
    if (value.is_object()) {
        auto type = value.find("type");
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
    co_return fetched && fetched->status >= 200 && fetched->status <= 299;
}

} // namespace inkfold
