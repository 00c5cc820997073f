/*
 * Plays out the platform's termination handshake. terminate asks the delegate, then either ends at
 * once or holds until replyToTermination. Every step appends a word to calls.
 */
#include "native/platform/memory/MemoryHostApplication.h"

namespace inkfold::host {

void MemoryHostApplication::terminate(TerminationCause cause)
{
    calls << (cause == TerminationCause::session ? QStringLiteral("terminate session") : QStringLiteral("terminate"));
    const std::shared_ptr<ApplicationDelegate> target = delegate();
    // With no delegate, nothing can defer termination, so the process ends at once.
    if (!target) {
        end();
        return;
    }
    if (target->applicationShouldTerminate(cause) == TerminateReply::Now) {
        calls << QStringLiteral("now");
        end();
    } else {
        calls << QStringLiteral("later");
        // Stays held until replyToTermination is called.
        held = true;
    }
}

void MemoryHostApplication::replyToTermination(bool terminate)
{
    calls << (terminate ? QStringLiteral("reply true") : QStringLiteral("reply false"));
    held = false;
    if (terminate)
        end();
}

void MemoryHostApplication::reopen()
{
    calls << QStringLiteral("reopen");
    // Without a delegate, "reopen" is recorded but no answer is.
    if (const std::shared_ptr<ApplicationDelegate> target = delegate())
        reopenAnswers.push_back(target->applicationShouldHandleReopen());
}

void MemoryHostApplication::end()
{
    calls << QStringLiteral("end");
    // "end" is recorded on every call, but the time and onEnd happen only the first time.
    if (endedAt)
        return;
    endedAt = _clock.now();
    if (onEnd)
        onEnd();
}

} // namespace inkfold::host
