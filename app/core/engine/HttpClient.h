#pragma once
// The HTTP client of engine calls and server checks, and the shared text of transport failures.

#include "app/support/Failure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <memory>

namespace inkfold {

// A new client for one call. For "localhost" and loopback addresses every request goes
// direct, so a configured proxy never sees the local server or its key; other hosts keep
// the platform's proxy selection.
std::unique_ptr<QNetworkAccessManager> httpClientFor(const QUrl &url);

// True for "localhost" and for IP addresses on the loopback interface.
bool isLoopbackHost(const QString &host);

// A request that never reached an HTTP answer, or whose connection broke: connection refused,
// host not found, reset. Every call site reports it the same way:
// "HttpException: connection failed: " followed by the network layer's description.
HttpFailure transportFailure(const QNetworkReply &reply);

} // namespace inkfold
