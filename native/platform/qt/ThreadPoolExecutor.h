#pragma once
// The background executor on a pool of worker threads. Its destruction waits for the
// jobs that run.

#include "native/platform/BackgroundExecutor.h"

#include <QThreadPool>

namespace inkfold::host {

class ThreadPoolExecutor final : public BackgroundExecutor
{
public:
    ThreadPoolExecutor();
    ~ThreadPoolExecutor() override;

    void run(Job job) override { _pool.start(std::move(job)); }

private:
    QThreadPool _pool;
};

} // namespace inkfold::host
