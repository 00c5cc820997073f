#pragma once
// Runs the event loop in tests until a condition holds, or until it has nothing left to do.

#include <chrono>
#include <functional>

namespace inkfold::test {

// Processes events until pred holds or the limit passes; returns pred's last value.
bool spinUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(2));

// Runs what the event loop has ready (posted events such as layout requests and deferred
// paints, replies already queued, timers that are due) until a pass finds nothing to do.
// It waits for nothing: a timer not yet due, another thread or another process is waited
// for with spinUntil. The limit only guards against work that never runs out; returns
// false when it was reached.
bool drainEvents(std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace inkfold::test
