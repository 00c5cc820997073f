/*
 * Builds a network manager per call that bypasses proxies for local hosts, and wraps transport
 * errors in one message form.
 */
#include "app/core/engine/HttpClient.h"

#include <QHostAddress>
#include <QNetworkProxy>

namespace inkfold {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    QString bare = host;
    // A bracketed IPv6 host such as "[::1]" is unwrapped so QHostAddress can parse it; names other
    // than "localhost" do not parse and count as remote.
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    return address.setAddress(bare) && address.isLoopback();
}

std::unique_ptr<QNetworkAccessManager> httpClientFor(const QUrl &url)
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    if (isLoopbackHost(url.host()))
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    return manager;
}

HttpFailure transportFailure(const QNetworkReply &reply)
{
    return HttpFailure(QStringLiteral("connection failed: ") + reply.errorString());
}

} // namespace inkfold
