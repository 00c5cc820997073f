#pragma once
// The release check: asks the release feed on the release host whether a newer version
// exists. Bounded in time and size, trusts only HTTPS links on that host, and any doubt
// means no update.

#include "app/support/AppVersion.h"
#include "app/support/BuildSettings.h"
#include "app/support/Failure.h"
#include "app/support/Json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace inkfold {

// The feed's URL: https://<releaseHost>/latest.json
QUrl updateFeed(const QString &releaseHost = QString::fromUtf8(build::kReleaseHost));

// Link from the feed that may be offered: https, exactly the release host, no user
// information, port 443 if any, no query (not even a bare "?"), no fragment.
std::optional<QUrl> trustedUrl(const Json &value,
                               const QString &releaseHost = QString::fromUtf8(build::kReleaseHost));

struct ReleaseVersion
{
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
};

struct ReleaseUpdate
{
    QString version;
    QUrl url;

    // A newer release described by a feed document, or none for anything doubtful.
    static std::optional<ReleaseUpdate> fromJson(const Json &value,
                                                 const QString &currentVersion = QString::fromUtf8(kAppVersion),
                                                 const QString &releaseHost = QString::fromUtf8(build::kReleaseHost));
};

// A failed fetch of the feed ("Invalid release response", "Release response too large",
// a network error or the time limit).
class ReleaseFetchError : public Failure
{
public:
    using Failure::Failure;
};

class UpdateService
{
public:
    static constexpr qint64 kMaxFeedBytes = 65536;

    struct Options
    {
        bool enabled = true;
        QString currentVersion = QString::fromUtf8(kAppVersion);
        QString releaseHost = QString::fromUtf8(build::kReleaseHost);
        // Empty: updateFeed(releaseHost). Tests point it at a local server.
        QUrl feedUrl;
        std::chrono::milliseconds timeLimit = std::chrono::seconds(5);
    };

    UpdateService() : UpdateService(Options{}) {}
    explicit UpdateService(Options options);

    bool enabled() const { return _options.enabled; }
    const QString &currentVersion() const { return _options.currentVersion; }
    QUrl feedUrl() const;

    // The newer release, or none (disabled, any failure, nothing newer). Never throws.
    QCoro::Task<std::optional<ReleaseUpdate>> check() const;
    // The feed's raw bytes; throws ReleaseFetchError on any problem.
    QCoro::Task<QByteArray> fetch() const;

    // Whether candidate is a later version than the current one.
    bool isNewer(const QString &candidate) const;
    static bool isNewer(const QString &candidate, const QString &current);
    // major.minor.patch.0 without leading zeros and a major of at least 1.
    static std::optional<ReleaseVersion> parseVersion(const QString &text);

private:
    Options _options;
};

} // namespace inkfold
