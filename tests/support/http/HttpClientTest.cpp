/*
 * Checks that isLoopbackHost accepts only loopback hosts and that httpClientFor gives exactly
 * those a client whose proxy type is NoProxy.
 */
#include "app/support/http/HttpClient.h"

#include <QNetworkProxy>
#include <gtest/gtest.h>

using namespace inkfold;

TEST(HttpClient, OnlyLoopbackHostsGoDirect)
{
    // Covers all of 127/8, IPv6 ::1 and an IPv4-mapped loopback, and names that merely start with
    // a loopback name, which must not count.
    struct Case {
        const char *url;
        bool direct;
    } cases[] = {
        {"http://localhost:8091/health", true},
        {"http://LOCALHOST:8091/health", true},
        {"http://127.0.0.1:8091/v1/chat/completions", true},
        {"http://127.3.4.5/", true},
        {"http://[::1]:8091/", true},
        {"http://[::ffff:127.0.0.1]:8091/", true},
        {"http://10.0.0.1:8091/", false},
        {"http://[::2]/", false},
        {"https://api.example.com/v1", false},
        {"http://localhost.example.com/", false},
        {"http://127.0.0.1.example.com/", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(isLoopbackHost(url.host()), c.direct);
        const auto client = httpClientFor(url);
        // Direct means no proxy on the client; any other host keeps a proxy type other than
        // NoProxy.
        EXPECT_EQ(client->proxy().type() == QNetworkProxy::NoProxy, c.direct);
    }
}
