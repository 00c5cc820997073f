/*
 * Runs jobs on a private QThreadPool, and destruction waits until every started job has finished.
 */
#include "native/platform/qt/ThreadPoolExecutor.h"

namespace inkfold::host {

ThreadPoolExecutor::ThreadPoolExecutor()
{
    _pool.setObjectName(QStringLiteral("background executor"));
}

ThreadPoolExecutor::~ThreadPoolExecutor()
{
    _pool.waitForDone();
}

} // namespace inkfold::host
