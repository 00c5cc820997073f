/*
 * Checks the release feed for a newer version. check calls fetch, which does a HEAD request
 * bounded by one time limit and reads a body of at most kMaxFeedBytes. check then decodes the
 * bytes as UTF-8, parses them as JSON and passes them to ReleaseUpdate::fromJson. fromJson
 * compares versions with isNewer and accepts links only through trustedUrl. Every failure along
 * check's path becomes an empty result instead of an exception.
 */
#include "app/services/UpdateService.h"

#include "app/support/IsoTime.h"
#include "app/support/http/HttpExchange.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>

namespace inkfold {

QUrl updateFeed(const QString &releaseHost)
{
    return QUrl(QStringLiteral("https://") + releaseHost + QStringLiteral("/latest.json"));
}

std::optional<QUrl> trustedUrl(const Json &value, const QString &releaseHost)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = toQ(value.get<std::string>());
    const QUrl url(text, QUrl::StrictMode);
    // An empty releaseHost is rejected explicitly, so an unset host never matches a URL with an
    // empty host.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != releaseHost
        || releaseHost.isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty())
        return std::nullopt;
    // port(443) gives 443 when no port is written, so "host/x" and "host:443/x" pass but
    // "host:8443/x" does not.
    if (url.port(443) != 443)
        return std::nullopt;
    // QUrl keeps an empty query or fragment apart from none: a bare "?" or "#" is refused too.
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

std::optional<ReleaseUpdate> ReleaseUpdate::fromJson(const Json &value, const QString &currentVersion,
                                                     const QString &releaseHost)
{
    if (!value.is_object())
        return std::nullopt;
    const auto version = value.find("version");
    const auto macos = value.find("macos");
    if (version == value.end() || !version->is_string() || macos == value.end() || !macos->is_object())
        return std::nullopt;
    const auto macVersion = macos->find("version");
    // The macos entry's own version, when it is a string, takes precedence over the top-level one.
    const QString offered = toQ(macVersion != macos->end() && macVersion->is_string()
                                    ? macVersion->get<std::string>()
                                    : version->get<std::string>());
    // The version is compared first, so a feed offering nothing newer gives none, whatever its
    // other fields hold.
    if (!UpdateService::isNewer(offered, currentVersion))
        return std::nullopt;
    const auto published = value.find("published");
    if (published == value.end() || !published->is_string())
        return std::nullopt;
    const QString publishedText = toQ(published->get<std::string>());
    // The published time must be UTC ("Z" suffix) and parse as ISO time, though its value is not
    // kept.
    if (!publishedText.endsWith(QLatin1Char('Z')) || !parseIsoTime(publishedText))
        return std::nullopt;
    const auto urlValue = macos->find("url");
    const auto notes = value.find("notes_url");
    if (urlValue == macos->end() || notes == value.end())
        return std::nullopt;
    const std::optional<QUrl> download = trustedUrl(*urlValue, releaseHost);
    // The notes link must be trusted too, but only the download URL is returned.
    if (!download || !trustedUrl(*notes, releaseHost))
        return std::nullopt;
    const auto sha = macos->find("sha256");
    static const QRegularExpression hex64(QStringLiteral("\\A[0-9a-fA-F]{64}\\z"));
    // sha256 must be exactly 64 hex digits of either case; the returned ReleaseUpdate carries only
    // version and URL.
    if (sha == macos->end() || !sha->is_string() || !hex64.match(toQ(sha->get<std::string>())).hasMatch())
        return std::nullopt;
    if (!download->path().endsWith(QLatin1String(".zip")))
        return std::nullopt;
    return ReleaseUpdate{offered, *download};
}

UpdateService::UpdateService(Options options) : _options(std::move(options)) {}

QUrl UpdateService::feedUrl() const
{
    return _options.feedUrl.isEmpty() ? updateFeed(_options.releaseHost) : _options.feedUrl;
}

std::optional<ReleaseVersion> UpdateService::parseVersion(const QString &text)
{
    // \z, not $: PCRE's $ also matches before a final line feed.
    static const QRegularExpression form(
        QStringLiteral("\\A([1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.0\\z"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false;
    ReleaseVersion v{m.captured(1).toLongLong(&ok1), m.captured(2).toLongLong(&ok2),
                     m.captured(3).toLongLong(&ok3)};
    // toLongLong fails on numbers above the 64-bit range, which the pattern alone would accept.
    if (!ok1 || !ok2 || !ok3) // beyond 64 bits
        return std::nullopt;
    return v;
}

bool UpdateService::isNewer(const QString &candidate) const
{
    return isNewer(candidate, _options.currentVersion);
}

bool UpdateService::isNewer(const QString &candidate, const QString &current)
{
    const auto a = parseVersion(candidate);
    const auto b = parseVersion(current);
    // If either version is unparseable, nothing counts as newer.
    if (!a || !b)
        return false;
    if (a->major != b->major)
        return a->major > b->major;
    if (a->minor != b->minor)
        return a->minor > b->minor;
    return a->patch > b->patch;
}

QCoro::Task<QByteArray> UpdateService::fetch() const
{
    // The one limit covers connecting, the answer and the body.
    HttpExchange http({feedUrl()});
    http.setLimit(HttpExchange::Limit::whole, _options.timeLimit, QStringLiteral("Release check timed out"));
    try {
        const int status = co_await http.head();
        // The Content-Length check applies only when the header is present; without it, readBody's
        // limit still bounds the body.
        const QVariant length = http.reply()->header(QNetworkRequest::ContentLengthHeader);
        if (status != 200 || (length.isValid() && length.toLongLong() > kMaxFeedBytes))
            throw ReleaseFetchError("Invalid release response");
        // Reading one byte past the limit shows whether the body is larger: 65537 bytes are
        // refused, and 65536 pass.
        const QByteArray body = co_await http.readBody(kMaxFeedBytes + 1);
        if (body.size() > kMaxFeedBytes)
            throw ReleaseFetchError("Release response too large");
        co_return body;
    } catch (const TimeoutFailure &e) {
        // Time-outs and transport errors become ReleaseFetchError, so callers see one failure
        // type.
        throw ReleaseFetchError(e.message);
    } catch (const TransportFailure &e) {
        throw ReleaseFetchError(e.description);
    }
}

QCoro::Task<std::optional<ReleaseUpdate>> UpdateService::check() const
{
    if (!_options.enabled)
        co_return std::nullopt;
    // Copies: the service may be gone when the fetch ends.
    const QString current = _options.currentVersion;
    const QString host = _options.releaseHost;
    QByteArray bytes;
    try {
        bytes = co_await fetch();
    } catch (...) {
        // Any fetch failure, of whatever type, means no update.
        co_return std::nullopt;
    }
    if (bytes.size() > kMaxFeedBytes)
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // A stateful decoder is used so that invalid UTF-8 is reported through hasError instead of
    // being replaced silently.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        co_return std::nullopt;
    const std::optional<Json> value = tryParseJson(text.toUtf8());
    if (!value)
        co_return std::nullopt;
    co_return ReleaseUpdate::fromJson(*value, current, host);
}

} // namespace inkfold
