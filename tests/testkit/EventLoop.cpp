#include "tests/testkit/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace inkfold::test {

bool spinUntil(const std::function<bool()> &pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

} // namespace inkfold::test
