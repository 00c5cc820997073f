#pragma once
// The event queue: rating, feedback and survey events kept as files in the queue folder
// and posted one at a time to the ingest service, retried with a growing delay, dropped
// when the service refuses them or when they are 30 days old. Every event is checked
// against the schema when it is stored, when it is loaded and before it is sent.

#include "app/services/AppConfig.h"
#include "app/services/Storage.h"
#include "app/support/BuildSettings.h"
#include "app/support/Completion.h"
#include "app/support/Json.h"
#include "app/support/Lifeline.h"
#include "app/support/TaskChain.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace inkfold {

enum class FeedbackSubmission { queued, sent, failed };

// "FeedbackSubmission.queued" ...
QString toString(FeedbackSubmission submission);

struct FeedbackClientOptions
{
    // Base URL of the ingest service ("https://host"); events go to its "/v1/events".
    // Empty: not configured, nothing is sent.
    QString ingestUrl = QString::fromUtf8(build::kIngestUrl);
    // Bearer token of every post. Never logged.
    QString ingestToken = QString::fromUtf8(build::kIngestToken);
    // Tests talk plain HTTP to a local server; the program never turns this off.
    bool requireHttps = true;
    std::chrono::milliseconds postTimeLimit = std::chrono::seconds(10);
    std::chrono::milliseconds submitWait = std::chrono::seconds(12);
    // Retry after retryBase * 2^min(attempt, 7), at most retryCap.
    std::chrono::milliseconds retryBase = std::chrono::seconds(30);
    std::chrono::milliseconds retryCap = std::chrono::seconds(3600);
    // Microseconds since the Unix epoch; empty: the system clock.
    std::function<qint64()> clock;
};

class FeedbackClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxQueued = 100;
    static constexpr qsizetype kMaxEnvelopeBytes = 262144;
    static constexpr qint64 kMaxAgeDays = 30;
    // The most of an answer's body that is read before its status counts.
    static constexpr qint64 kMaxAnswerBytes = 65536;

    FeedbackClient(Storage storage, std::shared_ptr<AppConfig> config, FeedbackClientOptions options = {},
                   QObject *parent = nullptr);
    ~FeedbackClient() override;

    // Reads the queue folder (deleting damaged, old or invalid files), then starts a flush.
    // Never fails.
    QCoro::Task<void> load();
    // Stores an event; true when it was stored (a flush then starts).
    QCoro::Task<bool> submit(QString kind, Json payload, QString id,
                             std::optional<QString> sourceApp = std::nullopt);
    // Queues a feedback event under a new id and waits for its delivery (at most the
    // submit wait): sent or failed by the service's answer, queued without one, failed
    // when it could not be stored.
    QCoro::Task<FeedbackSubmission> submitFeedback(Json payload);
    // Posts queued events in order until the queue is empty or an event stays.
    QCoro::Task<void> flush();
    // Posts one event text; the answer's status code. Throws on a network failure or
    // at the time limit.
    QCoro::Task<int> post(QByteArray text);
    // After AppConfig::sendFeedback changed: off deletes the queued events, on starts a flush.
    void consentChanged();
    // The events URL parses and uses https.
    bool isConfigured() const;
    // Ends when every queue-file task queued so far has ended.
    QCoro::Task<void> pendingWrites() const;

    // Whether an envelope may be stored or sent (schema, kind, id, size, payload, source app).
    bool isValidEnvelope(const Json &envelope) const;
    // The delay before the next flush after `attempt` earlier failed flushes in a row.
    std::chrono::milliseconds retryDelay(int attempt) const;

    QUrl eventsUrl() const;
    QString queueDir() const;
    QString ratingSourcesDir() const;
    bool loaded() const { return _loaded; }
    int attempt() const { return _attempt; }
    bool flushing() const { return _flushing; }
    bool retryScheduled() const { return _retryTimer.isActive(); }
    std::chrono::milliseconds retryInterval() const { return _retryTimer.intervalAsDuration(); }
    QStringList queuedIds() const;
    std::optional<QByteArray> queuedText(const QString &id) const;
    std::optional<QString> ratingSource(const QString &id) const;

signals:
    // A flush ended (whatever its outcome); for tests and the session's quiet waits.
    void flushEnded();

private:
    QCoro::Task<void> runFlush();
    void startFlush();
    void scheduleRetry();
    qint64 now() const;
    QByteArray buildEnvelope(const QString &kind, const Json &payload, const QString &id) const;
    void loadNow();
    bool storeNow(const QString &id, const QByteArray &text, const std::optional<QString> &sourceApp,
                  int generation);
    void removeNow(const QString &id, const QByteArray &text);
    void purgeNow();
    void forgetRatingSource(const QString &id);

    Storage _storage;
    std::shared_ptr<AppConfig> _config;
    FeedbackClientOptions _options;
    std::vector<std::pair<QString, QByteArray>> _queue;
    std::map<QString, QString> _ratingSources;
    std::map<QString, Completion<FeedbackSubmission>> _pending;
    TaskChain _fileTasks;
    QTimer _retryTimer;
    QPointer<QNetworkReply> _inFlight;
    bool _flushing = false;
    int _attempt = 0;
    int _generation = 0;
    bool _loaded = false;
    // Every wait of a member coroutine after which it goes on with `this` goes through it.
    Lifeline _life;
};

} // namespace inkfold
