#pragma once
// The network access of one HTTP exchange, and the shared text of transport failures.
// Callers use HttpExchange; these are its parts that tests and checks see.

#include "app/support/Failure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <memory>

namespace inkfold {

// A request that never reached an HTTP answer, or whose connection broke: connection refused,
// host not found, reset. Every call site reports it the same way:
// "HttpException: connection failed: " followed by the network layer's description.
class TransportFailure : public HttpFailure
{
public:
    explicit TransportFailure(QString description)
        : HttpFailure(QStringLiteral("connection failed: ") + description), description(std::move(description)) {}
    // The network layer's own words ("Connection refused").
    QString description;
};

// A new network access for one exchange. For "localhost" and loopback addresses every request
// goes direct, so a configured proxy never sees a local server or its key; other hosts keep the
// platform's proxy selection.
std::unique_ptr<QNetworkAccessManager> httpClientFor(const QUrl &url);

// True for "localhost" and for IP addresses on the loopback interface.
bool isLoopbackHost(const QString &host);

// True for errors of the connection or the protocol, false for none and for the errors Qt
// derives from an HTTP status (an answer, not a failure).
bool isTransportError(QNetworkReply::NetworkError error);

TransportFailure transportFailure(const QNetworkReply &reply);

} // namespace inkfold
