// Server-sent-event throughput and delivery delay of LlamaClient, with curl -sN on the same
// server in the same run for comparison.
//
// The server runs on its own thread with plain sockets, so its writes are not held up by the
// client's event loop:
//   /burst   20 000 content events as fast as the socket takes them, then a stop and [DONE];
//   /paced   events 5 ms apart, each carrying the steady-clock time at which it was written.

#include "app/core/engine/LlamaClient.h"
#include "app/support/Async.h"

#include <QCoreApplication>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace inkfold;
using Clock = std::chrono::steady_clock;

namespace {

// Both the client and curl must report exactly this many content events, otherwise the run aborts.
constexpr int kBurstEvents = 20000;
constexpr int kPacedEvents = 1000;
// With 1000 events 5 ms apart, the paced run lasts about 5 seconds.
constexpr auto kPace = std::chrono::milliseconds(5);
constexpr int kRounds = 5;

// Builds one server-sent event whose delta carries `text`. The text is placed as is, so it must
// need no JSON escaping; the tokens and decimal clock counts used here need none.
std::string contentEvent(const std::string &text)
{
    return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + text + "\"},\"finish_reason\":null}]}\n\n";
}

// The closing chunk with finish_reason "stop", followed by the [DONE] line.
const std::string kEnd = "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
// There is no Content-Length, so the body ends when the server closes the connection.
const std::string kHeaders = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

// Loops over partial sends. It returns false on an error or a zero-byte send, and never raises
// SIGPIPE.
bool writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads the request head and its Content-Length body; returns the request line.
std::string readRequest(int fd)
{
    std::string in;
    char buffer[8192];
    size_t headEnd;
    // Reads until the blank line that ends the head. It returns an empty line if the peer stops
    // first.
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        in.append(buffer, size_t(n));
    }
    size_t length = 0;
    std::string lower = in.substr(0, headEnd);
    // The head is lowercased so the header name matches in any case. "content-length:" is 15
    // characters, hence `at + 15`, and `stoul` skips the spaces after the colon.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (auto at = lower.find("content-length:"); at != std::string::npos)
        length = std::stoul(lower.substr(at + 15));
    // `+ 4` skips the "\r\n\r\n". Curl's body of "{}" gives a length of 2, for example. A short
    // body just stops the reading.
    while (in.size() < headEnd + 4 + length) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, size_t(n));
    }
    // Returns the request line, for example "POST /burst HTTP/1.1".
    return in.substr(0, in.find("\r\n"));
}

class SseServer
{
public:
    SseServer()
    {
        // The zeroed address has port 0, so the kernel picks a free loopback port, which
        // `getsockname` reads back.
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(_listener, 8) != 0)
            qFatal("bench server cannot listen");
        socklen_t size = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &size);
        _port = ntohs(address.sin_port);
        // The burst body is built once and cycles through "tok0 " to "tok9 ".
        for (int i = 0; i < kBurstEvents; ++i)
            _burst += contentEvent("tok" + std::to_string(i % 10) + " ");
        _burst += kEnd;
        // The thread starts only after the port and burst body are set, because `serve` reads
        // them.
        _thread = std::thread([this] { serve(); });
    }
    ~SseServer()
    {
        // Shutting the listener down makes a blocked `accept` fail, so `serve` returns and `join`
        // can finish.
        _stopping = true;
        ::shutdown(_listener, SHUT_RDWR);
        ::close(_listener);
        _thread.join();
    }
    int port() const { return _port; }

private:
    void serve()
    {
        // Serves one connection at a time. `TCP_NODELAY` sends each small paced event at once
        // rather than holding it back.
        while (!_stopping) {
            const int fd = ::accept(_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const std::string line = readRequest(fd);
            // The path is matched with a space on each side, so "/burst" matches only as the whole
            // request target.
            if (line.find(" /burst ") != std::string::npos) {
                writeAll(fd, kHeaders + _burst);
            } else if (line.find(" /paced ") != std::string::npos) {
                bool ok = writeAll(fd, kHeaders);
                // Writes are scheduled at absolute times, so lateness in one wait is not added to
                // the next. The first event is written at once.
                auto next = Clock::now();
                for (int i = 0; ok && i < kPacedEvents; ++i) {
                    std::this_thread::sleep_until(next);
                    next += kPace;
                    // Steady-clock ticks, the same clock the client side reads. The division by
                    // 1000 in `main` treats these ticks as nanoseconds.
                    const auto written = Clock::now().time_since_epoch().count();
                    ok = writeAll(fd, contentEvent(std::to_string(written)));
                }
                if (ok)
                    writeAll(fd, kEnd);
            } else {
                writeAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            }
            ::shutdown(fd, SHUT_WR);
            // After the write side is shut, the server reads until the client closes. The socket
            // is then closed with nothing left unread.
            char sink[256];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            ::close(fd);
        }
    }

    int _listener = -1;
    int _port = 0;
    std::string _burst;
    // Atomic because the destructor sets the flag on the main thread while `serve` reads it on its
    // own thread.
    std::atomic<bool> _stopping{false};
    std::thread _thread;
};

// The input must not be empty. For an even count this returns the upper middle value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // The index is floor(p/100 × n), capped at n − 1. For 1000 delays at p = 99 that is index 990.
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

LlamaClient clientFor(int port, const char *path)
{
    LlamaClient client;
    client.url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    client.llama = true;
    client.maxTokens = 4096;
    return client;
}

const Messages kMessages{QStringLiteral("You rewrite text."), QStringLiteral("Rewrite this sentence.")};

// Events per second of one LlamaClient call on /burst.
double clientRate(int port)
{
    // Counts on-delta callbacks. The time includes connecting and sending the request.
    int events = 0;
    const auto start = Clock::now();
    const Generation g = runUntilDone(clientFor(port, "/burst").stream(kMessages, std::make_shared<Cancellation>(),
                                                                       [&events](const QString &) { ++events; }),
                                      std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (g.error || events != kBurstEvents)
        qFatal("client run failed: %s, %d events", qPrintable(g.error.value_or(QString())), events);
    return events / seconds;
}

// Events per second of curl -sN on /burst, counting the content events it printed.
double curlRate(int port)
{
    // Curl posts "{}" with a Content-Length. `-N` turns off its output buffering, so events are
    // printed as they arrive.
    const std::string command = "curl -sN -X POST -H 'Content-Type: application/json; charset=utf-8' --data '{}' "
                                "http://127.0.0.1:" + std::to_string(port) + "/burst";
    const auto start = Clock::now();
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        qFatal("cannot run curl");
    int events = 0;
    char line[4096];
    // Only lines holding `"content":"` count. The closing chunk's empty delta has none, so it is
    // not counted.
    while (std::fgets(line, sizeof line, pipe))
        if (std::strstr(line, "\"content\":\""))
            ++events;
    // A non-zero status from `pclose` means curl failed or was stopped.
    const int status = ::pclose(pipe);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0 || events != kBurstEvents)
        qFatal("curl run failed: status %d, %d events", status, events);
    return events / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SseServer server;

    std::vector<double> ours, theirs;
    // Each round runs LlamaClient and then curl against the same server, so both see similar
    // conditions.
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(clientRate(server.port()));
        theirs.push_back(curlRate(server.port()));
    }
    std::printf("burst of %d events, median of %d rounds (each round: LlamaClient, then curl -sN)\n", kBurstEvents, kRounds);
    std::printf("  LlamaClient  %10.0f events/s  (best %.0f, worst %.0f)\n", median(ours),
                *std::max_element(ours.begin(), ours.end()), *std::min_element(ours.begin(), ours.end()));
    std::printf("  curl -sN     %10.0f events/s  (best %.0f, worst %.0f)\n", median(theirs),
                *std::max_element(theirs.begin(), theirs.end()), *std::min_element(theirs.begin(), theirs.end()));

    std::vector<double> delaysUs;
    delaysUs.reserve(kPacedEvents);
    const Generation g = runUntilDone(
        clientFor(server.port(), "/paced").stream(kMessages, std::make_shared<Cancellation>(), [&delaysUs](const QString &piece) {
            const auto now = Clock::now().time_since_epoch().count();
            delaysUs.push_back(double(now - piece.toLongLong()) / 1000.0);
        }),
        std::chrono::seconds(60));
    // Any error, or any count other than 1000 delays, aborts the run.
    if (g.error || delaysUs.size() != size_t(kPacedEvents))
        qFatal("paced run failed: %s", qPrintable(g.error.value_or(QString())));
    std::printf("paced: %d events %lld ms apart, delay from the server's write to the on-delta callback\n", kPacedEvents,
                static_cast<long long>(kPace.count()));
    std::printf("  median %.1f us   p99 %.1f us   max %.1f us\n", median(delaysUs), percentile(delaysUs, 99),
                *std::max_element(delaysUs.begin(), delaysUs.end()));
    return 0;
}
