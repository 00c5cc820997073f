/*
 * Chooses the network access for an exchange, going direct for loopback hosts, and sorts Qt's
 * network errors into transport failures and errors that only restate an HTTP status.
 */
#include "app/support/http/HttpClient.h"

#include <QHostAddress>
#include <QNetworkProxy>

namespace inkfold {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    QString bare = host;
    // Strips the brackets an IPv6 literal may carry, so "[::1]" is parsed as ::1.
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    // A host name other than localhost does not parse as an address, so it counts as not loopback.
    return address.setAddress(bare) && address.isLoopback();
}

std::unique_ptr<QNetworkAccessManager> httpClientFor(const QUrl &url)
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    if (isLoopbackHost(url.host()))
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    return manager;
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    // Qt reports 400 and 418 as a protocol error, the other statuses by their own ranges.
    const bool fromStatus = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
                            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
                            || error == QNetworkReply::ProtocolInvalidOperationError;
    // Anything outside those ranges counts as transport, such as a refused connection, an unknown
    // host or a reset.
    return !fromStatus;
}

TransportFailure transportFailure(const QNetworkReply &reply)
{
    return TransportFailure(reply.errorString());
}

} // namespace inkfold
