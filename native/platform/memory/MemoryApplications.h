#pragma once
// Running applications in memory: which one is in front (set, timed, or after an
// activation), this program, a timeline of held modifier keys, and how each
// application answers the command keys Cmd+C, Cmd+A and Cmd+V.

#include "native/platform/Applications.h"
#include "native/platform/memory/MemoryAccessibility.h"
#include "native/platform/memory/MemoryClock.h"
#include "native/platform/memory/MemoryPasteboard.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace inkfold::host {

class MemoryApplications;

class MemoryApp final : public RunningApplication, public std::enable_shared_from_this<MemoryApp>
{
public:
    using ms = std::chrono::milliseconds;

    MemoryApp(MemoryApplications &owner, Pid pid, QString bundleId, QString name);

    Pid pid() const override { return _pid; }
    QString bundleIdentifier() const override { return bundleId; }
    QString localizedName() const override { return name; }
    bool isTerminated() const override { return terminated; }
    void activate(const RunningApplication &from) override;

    // A command key (Cmd+"c", "a", "v") typed while this application is in front.
    void command(const QString &key);

    // --- Script ---
    QString bundleId;
    QString name;
    bool terminated = false;
    // After activate(), the application comes to the front after this delay; none: never.
    std::optional<ms> activationDelay = ms(0);
    // What Cmd+C puts on the pasteboard, and when.
    struct CopyAnswer
    {
        enum class Kind {
            Selection, // the focused field's selected text; nothing when none is selected
            Text,      // the given text
            NonText,   // an item without plain text
            Empty,     // an empty plain text
            Never,     // the pasteboard is not touched
        };
        Kind kind = Kind::Selection;
        ms delay{0};
        QString text;
    };
    CopyAnswer copyAnswer;
    // Cmd+V takes effect this long after the key; none: never (a field that shows text it
    // does not take).
    std::optional<ms> pasteDelay = ms(0);
    // The element that receives typed keys: Cmd+A selects all of it, Cmd+V replaces
    // its selection with the pasteboard's text.
    std::shared_ptr<MemoryElement> keyboardFocus;

    // --- Records ---
    struct Activation
    {
        Pid from;
        ms at;
    };
    std::vector<Activation> activations;
    QStringList commands;
    QStringList pastedTexts;

private:
    MemoryApplications &_owner;
    Pid _pid;
};

class MemoryApplications final : public Applications
{
public:
    using ms = std::chrono::milliseconds;

    static constexpr Pid kSelfPid = 4000;

    MemoryApplications(MemoryClock &clock, MemoryPasteboard &pasteboard);

    ApplicationRef frontmost() const override { return _frontmost; }
    ApplicationRef current() const override { return _self; }
    quint64 modifierFlags() const override { return _modifiers; }

    // --- Script ---
    std::shared_ptr<MemoryApp> add(Pid pid, QString bundleId, QString name);
    std::shared_ptr<MemoryApp> self() const { return _self; }
    std::shared_ptr<MemoryApp> frontmostApp() const { return _frontmost; }
    // None: no application is in front.
    void setFrontmost(std::shared_ptr<MemoryApp> app);
    void setFrontmostAt(ms time, std::shared_ptr<MemoryApp> app);
    // The modifier keys held from now, or from the given time, until changed again.
    void holdModifiers(quint64 flags) { _modifiers = flags; }
    void holdModifiersAt(ms time, quint64 flags);

    MemoryClock &clock() const { return _clock; }
    MemoryPasteboard &pasteboard() const { return _pasteboard; }

private:
    MemoryClock &_clock;
    MemoryPasteboard &_pasteboard;
    std::shared_ptr<MemoryApp> _self;
    std::shared_ptr<MemoryApp> _frontmost;
    quint64 _modifiers = 0;
};

} // namespace inkfold::host
