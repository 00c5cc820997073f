#pragma once
// Runs the event loop in tests until a condition holds.

#include <functional>

namespace inkfold::test {

// Processes events until pred holds or 2 s pass; returns pred's last value.
bool spinUntil(const std::function<bool()> &pred);

} // namespace inkfold::test
