#pragma once
// Real time: a monotonic clock, and sleeps that block the calling thread.

#include "native/platform/HostTime.h"

#include <QElapsedTimer>

namespace inkfold::host {

class QtHostTime final : public HostTime
{
public:
    QtHostTime() { _clock.start(); }

    std::chrono::milliseconds now() const override { return std::chrono::milliseconds(_clock.elapsed()); }
    void sleep(std::chrono::milliseconds duration) override;

private:
    QElapsedTimer _clock;
};

} // namespace inkfold::host
