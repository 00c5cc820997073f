/*
 * Keeps a disk-backed queue of feedback, rating and survey events and posts them to an ingest
 * service. submit builds and validates an envelope, then a serial file-task queue writes it under
 * feedback-queue and adds it to _queue. flush posts the front entry, removes it through another
 * file task when it is sent or finally refused, and otherwise stops and arms a backed-off retry. A
 * generation counter, bumped by consentChanged, voids stores and results begun before a consent
 * change, and _life.guard turns the client's destruction into ObjectGone. load must run first,
 * since submit refuses everything until loadNow sets _loaded.
 */
#include "app/services/FeedbackClient.h"

#include "app/support/Failure.h"
#include "app/services/Ulid.h"
#include "app/support/AppVersion.h"
#include "app/support/AtomicFile.h"
#include "app/support/IsoTime.h"
#include "app/support/Launch.h"
#include "app/support/RegularFile.h"
#include "app/support/Wait.h"
#include "app/support/http/HttpExchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <initializer_list>

namespace inkfold {

namespace {

bool isStringOfLength(const Json &value, qsizetype min, qsizetype max)
{
    if (!value.is_string())
        return false;
    // Length counts UTF-16 units, not UTF-8 bytes; "é" counts 1 though it takes 2 bytes.
    const qsizetype length = toQ(value.get<std::string>()).size(); // UTF-16 units
    return length >= min && length <= max;
}

// Only the keys present are checked, so a missing allowed key passes and an empty object passes.
bool onlyKeysFrom(const Json &object, std::initializer_list<const char *> allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char *k) { return it.key() == k; }))
            return false;
    }
    return true;
}

bool validRatingEntry(const Json &entry)
{
    // An entry has exactly these three keys. {"rating":"up","model_tag":"m","prompt_version":"1"}
    // passes, while the same with an extra key or with rating "meh" fails.
    if (!entry.is_object() || entry.size() != 3 || !entry.contains("rating") || !entry.contains("model_tag")
        || !entry.contains("prompt_version"))
        return false;
    const Json &rating = entry["rating"];
    if (!rating.is_string() || (rating != "up" && rating != "down"))
        return false;
    return isStringOfLength(entry["model_tag"], 1, 64) && isStringOfLength(entry["prompt_version"], 1, 64);
}

void removeFile(const QString &path)
{
    QFile::remove(path);
}

} // namespace

QString toString(FeedbackSubmission submission)
{
    switch (submission) {
    case FeedbackSubmission::queued: return QStringLiteral("FeedbackSubmission.queued");
    case FeedbackSubmission::sent: return QStringLiteral("FeedbackSubmission.sent");
    case FeedbackSubmission::failed: return QStringLiteral("FeedbackSubmission.failed");
    }
    return QString();
}

FeedbackClient::FeedbackClient(Storage storage, std::shared_ptr<AppConfig> config, FeedbackClientOptions options,
                               QObject *parent)
    : QObject(parent), _storage(std::move(storage)), _config(std::move(config)), _options(std::move(options))
{
    // The single-shot timer drives retries: each expiry starts one flush, and scheduleRetry arms
    // it again only while the queue is not empty.
    _retryTimer.setSingleShot(true);
    connect(&_retryTimer, &QTimer::timeout, this, [this] { startFlush(); });
}

FeedbackClient::~FeedbackClient()
{
    _retryTimer.stop();
    // A post still in flight is aborted as the client goes away.
    if (_inFlight)
        _inFlight->abort();
}

qint64 FeedbackClient::now() const
{
    // An injected clock, when set, replaces the real time in microseconds for timestamps and age
    // checks.
    return _options.clock ? _options.clock() : nowMicros();
}

QUrl FeedbackClient::eventsUrl() const
{
    QString base = _options.ingestUrl.trimmed();
    if (base.isEmpty())
        return QUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/v1/events"), QUrl::StrictMode);
}

bool FeedbackClient::isConfigured() const
{
    const QUrl url = eventsUrl();
    // StrictMode parsing leaves a malformed URL invalid, and without a host there is nothing to
    // post to.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http counts only when requireHttps is off; any other scheme is never configured.
    return !_options.requireHttps && url.scheme() == QLatin1String("http");
}

QString FeedbackClient::queueDir() const
{
    return QDir(_storage.dir()).filePath(QStringLiteral("feedback-queue"));
}

QString FeedbackClient::ratingSourcesDir() const
{
    return QDir(queueDir()).filePath(QStringLiteral("rating-sources"));
}

QStringList FeedbackClient::queuedIds() const
{
    QStringList ids;
    for (const auto &entry : _queue)
        ids.append(entry.first);
    return ids;
}

std::optional<QByteArray> FeedbackClient::queuedText(const QString &id) const
{
    for (const auto &entry : _queue)
        if (entry.first == id)
            return entry.second;
    return std::nullopt;
}

std::optional<QString> FeedbackClient::ratingSource(const QString &id) const
{
    const auto it = _ratingSources.find(id);
    if (it == _ratingSources.end())
        return std::nullopt;
    return it->second;
}

std::chrono::milliseconds FeedbackClient::retryDelay(int attempt) const
{
    // Doubling stops at attempt 7 (128 times the base), and the result is capped at retryCap;
    // negative attempts count as 0. With a 1 s base and a 60 s cap, attempts 0, 1, 6 and 7 give 1,
    // 2, 60 and 60 s.
    const std::chrono::milliseconds delay = _options.retryBase * (1 << std::min(std::max(attempt, 0), 7));
    return std::min(delay, _options.retryCap);
}

bool FeedbackClient::isValidEnvelope(const Json &envelope) const
{
    // An envelope has exactly the seven keys that buildEnvelope writes.
    if (!envelope.is_object() || envelope.size() != 7)
        return false;
    for (const char *key : {"schema", "kind", "id", "ts", "client_version", "os", "payload"})
        if (!envelope.contains(key))
            return false;
    const Json &schema = envelope["schema"];
    // schema is compared as a number, so 1 and 1.0 both pass.
    if (!schema.is_number() || schema.get<double>() != 1)
        return false;
    const Json &id = envelope["id"];
    const Json &ts = envelope["ts"];
    const Json &kind = envelope["kind"];
    const Json &payload = envelope["payload"];
    if (!id.is_string() || !isUlid(toQ(id.get<std::string>())))
        return false;
    if (!ts.is_string() || !parseIsoTime(toQ(ts.get<std::string>())))
        return false;
    if (!envelope["client_version"].is_string() || !envelope["os"].is_string() || !kind.is_string()
        || !payload.is_object())
        return false;
    // The size is measured on the compact form, the same text that is stored and posted.
    if (dumpCompact(envelope).size() > kMaxEnvelopeBytes)
        return false;
    const QStringList &excluded = _config->excludedApps;
    // A rating is valid only while its source app is known and not excluded; a rating whose source
    // was never recorded, or whose app was excluded later, is refused.
    if (kind == "rating") {
        if (payload.size() != 1 || !payload.contains("ratings"))
            return false;
        const Json &ratings = payload["ratings"];
        if (!ratings.is_array() || ratings.empty() || ratings.size() > 16)
            return false;
        if (!std::all_of(ratings.begin(), ratings.end(), validRatingEntry))
            return false;
        const auto source = _ratingSources.find(toQ(id.get<std::string>()));
        return source != _ratingSources.end() && !excluded.contains(source->second);
    }
    if (kind == "feedback") {
        if (!onlyKeysFrom(payload, {"text", "reply_email", "logs", "log_source_app"}))
            return false;
        if (payload.contains("log_source_app")) {
            const Json &app = payload["log_source_app"];
            // A source app that is not text cannot be checked against the list.
            if (!app.is_string() || excluded.contains(toQ(app.get<std::string>())))
                return false;
        }
        return true;
    }
    if (kind == "survey")
        return onlyKeysFrom(payload, {"survey_id", "question_version", "continuation", "reason", "evidence"});
    return false;
}

QByteArray FeedbackClient::buildEnvelope(const QString &kind, const Json &payload, const QString &id) const
{
    Json envelope = Json::object();
    envelope["schema"] = 1;
    envelope["kind"] = toStd(kind);
    envelope["id"] = toStd(id);
    // The timestamp comes from the client clock, in UTC.
    envelope["ts"] = toStd(formatIsoUtc(now()));
    envelope["client_version"] = kAppVersion;
    envelope["os"] = "macos";
    envelope["payload"] = payload;
    return dumpCompact(envelope);
}

QCoro::Task<bool> FeedbackClient::submit(QString kind, Json payload, QString id, std::optional<QString> sourceApp)
{
    // Nothing is accepted before loadNow has run.
    if (!_loaded)
        co_return false;
    // Captured before any await, so a consent change while the file task waits makes storeNow
    // refuse the event.
    const int generation = _generation;
    const bool rating = kind == QLatin1String("rating");
    // The source is recorded before validation because isValidEnvelope looks it up for ratings.
    if (rating && sourceApp)
        _ratingSources[id] = *sourceApp;
    const QByteArray text = buildEnvelope(kind, payload, id);
    const std::optional<Json> envelope = tryParseJson(text);
    // Checks the id, the size, and that the built text parses back and validates; a failed check
    // returns false without queuing a file task.
    if (!isUlid(id) || text.size() > kMaxEnvelopeBytes || !envelope || !isValidEnvelope(*envelope))
        co_return false;
    const std::optional<QString> sourceToWrite = rating ? ratingSource(id) : std::nullopt;

    // The file task runs after the tasks queued before it: the client may be gone by then.
    QPointer<FeedbackClient> self(this);
    bool stored = false;
    try {
        // The store runs on the serial file-task queue after earlier stores, removals and purges;
        // guard throws ObjectGone if the client dies in the meantime.
        stored = co_await _life.guard(_fileTasks.enqueue([self, id, text, sourceToWrite, generation]() -> QCoro::Task<bool> {
            co_return self && self->storeNow(id, text, sourceToWrite, generation);
        }));
    } catch (const ObjectGone &) {
        co_return false;
    } catch (...) {
        stored = false; // a storage failure: not stored
    }
    // A flush already running returns at once, and its loop still reaches the new entry unless it
    // stops early.
    if (stored)
        startFlush();
    co_return stored;
}

bool FeedbackClient::storeNow(const QString &id, const QByteArray &text, const std::optional<QString> &sourceApp,
                              int generation)
{
    // A consent change since submit began voids the store.
    if (generation != _generation)
        return false;
    const bool present = queuedText(id).has_value();
    // The cap applies to new ids only; a queued id can still be rewritten when kMaxQueued is
    // reached.
    if (int(_queue.size()) >= kMaxQueued && !present)
        return false;
    if (!QDir().mkpath(queueDir()))
        throw FileWriteError(QStringLiteral("Cannot create ") + queueDir(), 0);
    if (sourceApp) {
        if (!QDir().mkpath(ratingSourcesDir()))
            throw FileWriteError(QStringLiteral("Cannot create ") + ratingSourcesDir(), 0);
        // The source file is written before the event, so a stored rating finds its source on
        // disk.
        writeFileAtomically(QDir(ratingSourcesDir()).filePath(id), sourceApp->toUtf8());
    }
    try {
        writeFileAtomically(QDir(queueDir()).filePath(id + QStringLiteral(".json")), text);
    } catch (...) {
        // An event that was not stored leaves no source behind (one already queued keeps its own).
        if (sourceApp && !present)
            forgetRatingSource(id);
        throw;
    }
    // A queued id keeps its place and takes the new text, so the flush order does not change.
    if (present) {
        for (auto &entry : _queue)
            if (entry.first == id)
                entry.second = text;
    } else {
        _queue.emplace_back(id, text);
    }
    return true;
}

QCoro::Task<FeedbackSubmission> FeedbackClient::submitFeedback(Json payload)
{
    const QString id = newUlid();
    Completion<FeedbackSubmission> delivery;
    // Registered before the submit, so a flush started by that submit can complete it.
    _pending[id] = delivery;
    FeedbackSubmission result = FeedbackSubmission::queued;
    bool stored = false;
    try {
        stored = co_await _life.guard(submit(QStringLiteral("feedback"), std::move(payload), id));
        if (!stored) {
            _pending.erase(id);
            co_return FeedbackSubmission::failed;
        }
        // Without the service's answer in time, the event stays queued.
        if (co_await _life.guard(waitFor(delivery, {_options.submitWait, nullptr})))
            result = co_await delivery;
        _pending.erase(id);
    } catch (const ObjectGone &) {
        // Gone before the event was stored: not stored; after: it stays queued.
        co_return stored ? FeedbackSubmission::queued : FeedbackSubmission::failed;
    }
    co_return result;
}

void FeedbackClient::startFlush()
{
    // The flush runs without being awaited.
    launch(QStringLiteral("feedback flush"), flush());
}

QCoro::Task<void> FeedbackClient::flush()
{
    // Only one flush runs at a time, and an unconfigured client leaves its queue untouched.
    if (_flushing || !isConfigured())
        co_return;
    _flushing = true;
    // A pending retry is stopped because this flush takes its place.
    _retryTimer.stop();
    // Removals run as queued file tasks, when the client may be gone.
    QPointer<FeedbackClient> self(this);

    try {
        while (!_queue.empty()) {
            try {
                // The front entry is copied before any await, because storeNow can change _queue
                // during the post.
                const int generation = _generation;
                const QString id = _queue.front().first;
                const QByteArray text = _queue.front().second;
                const Json envelope = parseJson(text);
                const std::optional<qint64> ts = parseIsoTime(toQ(envelope.at("ts").get<std::string>()));
                if (!ts)
                    throw StateError(QStringLiteral("unreadable event time"));
                int status = 0;
                // An event kMaxAgeDays or more old, or one no longer valid (for example, its
                // source app excluded since), is treated like a 400 and dropped without a post.
                if (wholeDaysBetween(*ts, now()) >= kMaxAgeDays || !isValidEnvelope(envelope)) {
                    status = 400;
                } else {
                    status = co_await _life.guard(post(text));
                }
                // A consent change during the post discards the result: the entry is neither
                // removed nor reported.
                if (generation != _generation)
                    break;
                FeedbackSubmission outcome = FeedbackSubmission::queued;
                // 2xx means sent; 400, 413, 415 and 422 are final refusals that drop the event;
                // any other status, such as a 5xx or 429, keeps it queued and ends this flush.
                if (status >= 200 && status <= 299)
                    outcome = FeedbackSubmission::sent;
                else if (status == 400 || status == 413 || status == 415 || status == 422)
                    outcome = FeedbackSubmission::failed;
                const auto waiting = _pending.find(id);
                if (waiting != _pending.end())
                    waiting->second.complete(outcome); // ignored when it already has one
                if (outcome == FeedbackSubmission::queued)
                    break;
                // Removal goes through the file-task queue so it never runs between another task's
                // steps; it matches on id and text, so an entry rewritten in the meantime stays.
                co_await _life.guard(_fileTasks.enqueue([self, id, text]() -> QCoro::Task<void> {
                    if (self)
                        self->removeNow(id, text);
                    co_return;
                }));
                // A success or a final refusal resets the backoff.
                _attempt = 0;
            } catch (const ObjectGone &) {
                throw;
            } catch (...) {
                break; // a network failure or a time-out: the event stays for the retry
            }
        }
    } catch (const ObjectGone &) {
        co_return; // the client is gone, and its queue stays on disk for the next start
    }

    _flushing = false;
    // Every submitFeedback still waiting gets queued; those the loop already completed keep their
    // outcome.
    for (auto &entry : _pending)
        entry.second.complete(FeedbackSubmission::queued);
    if (!_queue.empty())
        scheduleRetry();
    emit flushEnded();
}

void FeedbackClient::scheduleRetry()
{
    const int a = _attempt++;
    _retryTimer.start(retryDelay(a));
}

void FeedbackClient::removeNow(const QString &id, const QByteArray &text)
{
    // Only the exact text that was handled is removed; if storeNow replaced it under the same id,
    // the newer event keeps its entry, file and source.
    const auto it = std::find_if(_queue.begin(), _queue.end(),
                                 [&](const auto &entry) { return entry.first == id && entry.second == text; });
    if (it == _queue.end())
        return;
    removeFile(QDir(queueDir()).filePath(id + QStringLiteral(".json")));
    _queue.erase(it);
    forgetRatingSource(id);
}

void FeedbackClient::forgetRatingSource(const QString &id)
{
    removeFile(QDir(ratingSourcesDir()).filePath(id));
    _ratingSources.erase(id);
}

QCoro::Task<int> FeedbackClient::post(QByteArray text)
{
    // The body is the stored envelope text, sent unchanged with the bearer token.
    HttpExchange http({eventsUrl(), "POST", text,
                       {{"authorization", "Bearer " + _options.ingestToken.toUtf8()},
                        {"Content-Type", "application/json; charset=utf-8"}}});
    // Kept so that the destructor and consentChanged can abort the post.
    _inFlight = http.reply();
    // One limit for connecting, sending and the answer.
    http.setLimit(HttpExchange::Limit::whole, _options.postTimeLimit, QStringLiteral("ingest post timed out"));
    // A failure before the head propagates to flush, where it ends the loop and the event stays
    // queued.
    const int status = co_await http.head();
    try {
        // The body, up to kMaxAnswerBytes, is read only to finish the exchange; its content is not
        // used.
        co_await http.readBody(kMaxAnswerBytes);
    } catch (const TransportFailure &) {
        // The status is the service's answer, whatever happens to the rest.
    }
    co_return status;
}

void FeedbackClient::consentChanged()
{
    // Bumping the generation voids stores and flush results still in flight from before the
    // change.
    ++_generation;
    _retryTimer.stop();
    if (_inFlight)
        _inFlight->abort();
    // With consent on, the queue is sent; with it off, it is purged on the file-task queue, after
    // the file tasks already queued.
    if (_config->sendFeedback) {
        startFlush();
        return;
    }
    QPointer<FeedbackClient> self(this);
    launch(QStringLiteral("feedback queue purge"), _fileTasks.enqueue([self]() -> QCoro::Task<void> {
               if (self)
                   self->purgeNow();
               co_return;
           }));
}

void FeedbackClient::purgeNow()
{
    // The memory queue is cleared first; QDir::Files lists no directories, so the rating-sources
    // folder is not part of the listing.
    _queue.clear();
    // Regular files only: QDir::System would add FIFOs, sockets and devices.
    const QFileInfoList files = QDir(queueDir()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files)
        removeFile(file.absoluteFilePath());
}

QCoro::Task<void> FeedbackClient::pendingWrites() const
{
    // Resolves once every file task queued so far has run.
    return _fileTasks.drain();
}

QCoro::Task<void> FeedbackClient::load()
{
    QPointer<FeedbackClient> self(this);
    try {
        // Loading runs on the file-task queue like every other disk change.
        co_await _life.guard(_fileTasks.enqueue([self]() -> QCoro::Task<void> {
            if (self)
                self->loadNow();
            co_return;
        }));
    } catch (const ObjectGone &) {
        co_return;
    } catch (...) {
        // Loading never fails; what could not be read stays out of the queue.
    }
    // A flush follows the load even when loading threw, so whatever was queued gets sent.
    startFlush();
}

void FeedbackClient::loadNow()
{
    QDir().mkpath(queueDir());
    // A feedback-salt file in the queue folder is deleted on every load.
    removeFile(QDir(queueDir()).filePath(QStringLiteral("feedback-salt")));
    // Set before the scan, so submit accepts events from here on.
    _loaded = true;

    // Regular files only: QDir::System would add FIFOs, sockets and devices, and reading a
    // FIFO waits for a writer for good.
    const QFileInfoList files
        = QDir(queueDir()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    // Sorted by name, which for ULID ids is creation order, so the queue is rebuilt oldest first.
    for (const QFileInfo &file : files) {
        const QString path = file.absoluteFilePath();
        try {
            // No event is larger than the cap: a larger file is refused by its size, unread.
            RegularFileRead read = readRegularFile(path, kMaxEnvelopeBytes);
            // Anything that is not a readable regular file within the cap is deleted.
            if (read.outcome != RegularFileRead::Outcome::content) {
                removeFile(path);
                continue;
            }
            const QByteArray bytes = std::move(read.bytes);
            std::optional<Json> value = tryParseJson(bytes);
            if (!value || !value->is_object()) {
                removeFile(path);
                continue;
            }
            // machine_hash and machine_id are stripped from stored events; with either key
            // present, the envelope would also fail the seven-key check.
            value->erase("machine_hash");
            value->erase("machine_id");
            const Json *id = value->contains("id") ? &(*value)["id"] : nullptr;
            const Json *ts = value->contains("ts") ? &(*value)["ts"] : nullptr;
            std::optional<qint64> time;
            if (id && id->is_string() && ts && ts->is_string())
                time = parseIsoTime(toQ(ts->get<std::string>()));
            const QString eventId = id && id->is_string() ? toQ(id->get<std::string>()) : QString();
            // The file must be named after its own id plus .json; an event with id X stored as
            // Y.json is deleted.
            if (!time || file.fileName() != eventId + QStringLiteral(".json")) {
                removeFile(path);
                continue;
            }
            // A rating's source is read before validation because isValidEnvelope needs it.
            if (value->contains("kind") && (*value)["kind"] == "rating") {
                const RegularFileRead source
                    = readRegularFile(QDir(ratingSourcesDir()).filePath(eventId), kMaxEnvelopeBytes);
                if (source.outcome == RegularFileRead::Outcome::content)
                    _ratingSources[eventId] = QString::fromUtf8(source.bytes);
            }
            const QByteArray cleaned = dumpCompact(*value);
            // An entry is kept only while it is younger than kMaxAgeDays, within the size cap,
            // below kMaxQueued entries so far, and valid; any other entry loses both its file and
            // its source.
            const bool keep = wholeDaysBetween(*time, now()) < kMaxAgeDays && cleaned.size() <= kMaxEnvelopeBytes
                              && int(_queue.size()) < kMaxQueued && isValidEnvelope(*value);
            if (!keep) {
                removeFile(path);
                forgetRatingSource(eventId);
                continue;
            }
            // A file whose text differs from the compact form, for example one that held
            // machine_id, is rewritten.
            if (cleaned != bytes) {
                try {
                    writeFileAtomically(path, cleaned);
                } catch (...) {
                    // The cleaned text is what gets posted; the file is cleaned next time.
                }
            }
            _queue.emplace_back(eventId, cleaned);
        } catch (...) {
            // Any other failure, such as a JSON type error, deletes the file.
            removeFile(path);
        }
    }
}

} // namespace inkfold
