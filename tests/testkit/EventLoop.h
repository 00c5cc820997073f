#pragma once
// Runs the event loop in tests until a condition holds.

#include <chrono>
#include <functional>

namespace inkfold::test {

// Processes events until pred holds or the limit passes; returns pred's last value.
bool spinUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(2));

} // namespace inkfold::test
