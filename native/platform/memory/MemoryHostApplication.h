#pragma once
// The running program in memory: termination requests go to the delegate as on the
// real platform; the process "ends" by setting ended (and when). A request answered
// later stays held until replyToTermination. Every call is recorded in order.

#include "native/platform/HostApplication.h"
#include "native/platform/HostTime.h"

#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace inkfold::host {

class MemoryHostApplication final : public HostApplication
{
public:
    explicit MemoryHostApplication(const HostTime &clock) : _clock(clock) {}

    void terminate(TerminationCause cause = TerminationCause::user) override;
    void replyToTermination(bool terminate) override;
    void reopen() override;

    QMenuBar *mainMenu() const override { return menu; }
    void setMainMenu(QMenuBar *m) override { menu = m; }

    // --- State ---
    QMenuBar *menu = nullptr;
    bool held = false;
    bool ended() const { return endedAt.has_value(); }
    std::optional<std::chrono::milliseconds> endedAt;
    // Runs once, when the process would end.
    std::function<void()> onEnd;

    // --- Records: "terminate" (or "terminate session"), "now", "later", "reply true", "reply false", "reopen", "end" ---
    QStringList calls;
    std::vector<bool> reopenAnswers;

private:
    void end();

    const HostTime &_clock;
};

} // namespace inkfold::host
