#pragma once
// Real time for an X11 desktop. A sleep on the main thread runs the event loop, without
// user input, until its deadline: Qt's clipboard learns of another client's copy only
// from X events, so a wait for a copy that blocked the thread would never see it.
// Whatever else is ready runs during the sleep too (timers, queued calls, main-queue
// tasks): callers that must not be re-entered guard themselves; sleeping() tells them.
// Off the main thread a sleep blocks.

#include "native/platform/HostTime.h"

#include <QElapsedTimer>

namespace inkfold::host {

class X11HostTime final : public HostTime
{
public:
    X11HostTime() { _clock.start(); }

    std::chrono::milliseconds now() const override { return std::chrono::milliseconds(_clock.elapsed()); }
    void sleep(std::chrono::milliseconds duration) override;

    // A sleep of the main thread is under way (possibly several, nested).
    bool sleeping() const { return _depth > 0; }

private:
    QElapsedTimer _clock;
    int _depth = 0;
};

} // namespace inkfold::host
