/*
 * Running applications kept in memory. A MemoryApp records each activation and each command key,
 * then acts on them through its owner's clock and pasteboard. The effects of activation, paste and
 * copy are scheduled as clock events after their scripted delays. Each event holds a shared
 * pointer to its application, which keeps the application alive until the event runs. The front
 * application and the held modifiers can be set now or at a given time on the clock.
 */
#include "native/platform/memory/MemoryApplications.h"

namespace inkfold::host {

MemoryApp::MemoryApp(MemoryApplications &owner, Pid pid, QString bundleId, QString name)
    : bundleId(std::move(bundleId))
    , name(std::move(name))
    , _owner(owner)
    , _pid(pid)
{
}

void MemoryApp::activate(const RunningApplication &from)
{
    activations.push_back({from.pid(), _owner.clock().now()});
    // With no delay the application never comes to the front; a terminated one is recorded but not
    // brought forward.
    if (!activationDelay || terminated)
        return;
    // shared_from_this needs the application to be owned by a shared_ptr, as add() and the
    // MemoryApplications constructor make it.
    std::shared_ptr<MemoryApp> self = shared_from_this();
    _owner.clock().after(*activationDelay, [self] {
        // Termination is checked again when the event fires, so an application terminated during
        // the delay stays behind.
        if (!self->terminated)
            self->_owner.setFrontmost(self);
    });
}

void MemoryApp::command(const QString &key)
{
    commands << key;
    MemoryPasteboard &pasteboard = _owner.pasteboard();
    if (key == QLatin1String("a")) {
        if (keyboardFocus)
            keyboardFocus->selectAll();
    } else if (key == QLatin1String("v")) {
        const std::optional<QString> text = pasteboard.string();
        // A paste needs pasteboard text, a focused field and a delay. The text is captured now, so
        // a later change to the pasteboard does not alter what is pasted.
        if (!text || !keyboardFocus || !pasteDelay)
            return;
        const auto paste = [field = keyboardFocus, text = *text, self = shared_from_this()] {
            field->replaceSelection(text);
            self->pastedTexts << text;
        };
        // A zero delay pastes at once instead of going through the clock.
        if (*pasteDelay == ms(0))
            paste();
        else
            _owner.clock().after(*pasteDelay, paste);
    } else if (key == QLatin1String("c")) {
        using Kind = CopyAnswer::Kind;
        // The answer is copied, so changing the script after the key does not alter the pending
        // copy.
        const CopyAnswer answer = copyAnswer;
        if (answer.kind == Kind::Never)
            return;
        std::shared_ptr<MemoryApp> self = shared_from_this();
        _owner.clock().after(answer.delay, [self, answer, &pasteboard] {
            QString text;
            switch (answer.kind) {
            case Kind::Selection:
                // The selection is read when the event fires, not when the key is typed. With no
                // focus or an empty selection, the pasteboard is left as it was.
                if (!self->keyboardFocus || self->keyboardFocus->selectedText().isEmpty())
                    return;
                text = self->keyboardFocus->selectedText();
                break;
            case Kind::Text:
                text = answer.text;
                break;
            case Kind::NonText:
                pasteboard.place({PasteboardItem{{QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}}});
                return;
            // Empty falls through with text still empty and places an empty plain-text item; Never
            // already returned before scheduling.
            case Kind::Empty:
            case Kind::Never:
                break;
            }
            pasteboard.place({PasteboardItem{{QString::fromLatin1(kPlainTextType), text.toUtf8()}}});
        });
    }
}

MemoryApplications::MemoryApplications(MemoryClock &clock, MemoryPasteboard &pasteboard)
    : _clock(clock)
    , _pasteboard(pasteboard)
    , _self(std::make_shared<MemoryApp>(*this, kSelfPid, QStringLiteral("app.inkfold.Inkfold"), QStringLiteral("Inkfold")))
{
}

std::shared_ptr<MemoryApp> MemoryApplications::add(Pid pid, QString bundleId, QString name)
{
    return std::make_shared<MemoryApp>(*this, pid, std::move(bundleId), std::move(name));
}

void MemoryApplications::setFrontmost(std::shared_ptr<MemoryApp> app)
{
    _frontmost = std::move(app);
}

// The change happens when the clock reaches the given time, through the world events that at()
// keeps.
void MemoryApplications::setFrontmostAt(ms time, std::shared_ptr<MemoryApp> app)
{
    _clock.at(time, [this, app] { setFrontmost(app); });
}

void MemoryApplications::holdModifiersAt(ms time, quint64 flags)
{
    _clock.at(time, [this, flags] { holdModifiers(flags); });
}

} // namespace inkfold::host
