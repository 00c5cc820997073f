#pragma once
// Lets a coroutine wait until a network reply has news: headers, bytes, the request sent,
// or its end. The waiter resumes on a later loop turn, never inside the reply's own signal,
// so it may delete the reply. News that arrives while nobody waits is remembered.

#include <QNetworkReply>
#include <QObject>
#include <coroutine>

namespace inkfold {

class ReplyPump : public QObject
{
public:
    explicit ReplyPump(QNetworkReply *reply);

    class Awaiter
    {
    public:
        explicit Awaiter(ReplyPump &pump) : _pump(pump) {}
        bool await_ready() const noexcept { return _pump._news; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { _pump._waiter = handle; }
        void await_resume() noexcept { _pump._news = false; }

    private:
        ReplyPump &_pump;
    };

    // co_await pump.news(): returns at once when something happened since the last wait.
    Awaiter news() { return Awaiter(*this); }
    bool requestSent() const { return _requestSent; }

private:
    void notify();

    bool _news = false;
    bool _scheduled = false;
    bool _requestSent = false;
    std::coroutine_handle<> _waiter;
};

} // namespace inkfold
