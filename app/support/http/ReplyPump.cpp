/*
 * Folds the reply's readyRead, metaDataChanged, finished and requestSent signals into one news
 * flag, and resumes the single waiting coroutine through a queued call.
 */
#include "app/support/http/ReplyPump.h"

#include <QMetaObject>

namespace inkfold {

ReplyPump::ReplyPump(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::readyRead, this, &ReplyPump::notify);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyPump::notify);
    connect(reply, &QNetworkReply::finished, this, &ReplyPump::notify);
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        _requestSent = true;
        notify();
    });
    // A reply that has already finished emits nothing more, so news is set now and the first wait
    // returns at once.
    if (reply->isFinished())
        _news = true;
}

void ReplyPump::notify()
{
    _news = true;
    // With no waiter, the flag waits for the next await_ready. A call already queued serves any
    // further signals.
    if (!_waiter || _scheduled)
        return;
    _scheduled = true;
    // Dropped with the pump when the waiting coroutine is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            _scheduled = false;
            // The handle is cleared before resuming, so the resumed coroutine can wait again and
            // store a new one.
            if (auto waiter = std::exchange(_waiter, nullptr))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

} // namespace inkfold
