/*
 * Two ways to drive the Qt event loop in tests: spinUntil re-checks a predicate between
 * processEvents calls capped at 5 ms each, and drainEvents dispatches ready events until one pass
 * finds none.
 */
#include "tests/testkit/EventLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace inkfold::test {

bool spinUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Checked once more so a predicate that became true during the last pass still counts after
    // time ran out.
    return pred();
}

bool drainEvents(std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // One pass that dispatches nothing means nothing was ready; the pass never blocks.
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
        if (t.elapsed() > limit.count())
            return false;
    }
    return true;
}

} // namespace inkfold::test
