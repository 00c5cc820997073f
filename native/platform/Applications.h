#pragma once
// Running applications: which one is in front, this program itself, and the modifier
// keys held right now.

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>

namespace inkfold::host {

using Pid = std::int32_t;

// One running application as the system reports it. Handles stay valid after the
// application has ended; they then read as terminated.
class RunningApplication
{
public:
    virtual ~RunningApplication() = default;

    virtual Pid pid() const = 0;
    // Empty when the application has none.
    virtual QString bundleIdentifier() const = 0;
    virtual QString localizedName() const = 0;
    virtual bool isTerminated() const = 0;
    // Asks the system to make this application active, handing over from `from`.
    // Whether and when it comes to the front is the system's decision.
    virtual void activate(const RunningApplication &from) = 0;
    // The same application. Platforms whose handles are not unique per application
    // compare what identifies one.
    virtual bool isSame(const RunningApplication &other) const { return this == &other; }
};

using ApplicationRef = std::shared_ptr<RunningApplication>;

// Two empty handles are the same; an empty and a set one are not.
inline bool sameApplication(const ApplicationRef &a, const ApplicationRef &b)
{
    if (!a || !b)
        return !a && !b;
    return a->isSame(*b);
}

class Applications
{
public:
    virtual ~Applications() = default;

    // The application that owns the keyboard focus, or none.
    virtual ApplicationRef frontmost() const = 0;
    // This program.
    virtual ApplicationRef current() const = 0;
    // The modifier keys held at this moment, system-wide, as EventFlag bits.
    virtual quint64 modifierFlags() const = 0;
};

} // namespace inkfold::host
