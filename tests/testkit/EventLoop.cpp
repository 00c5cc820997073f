#include "tests/testkit/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace inkfold::test {

bool spinUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

} // namespace inkfold::test
