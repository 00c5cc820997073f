// The paste-back: the text always goes on the pasteboard; it is pasted with Cmd+V only
// into the captured target, verified unchanged once its application is back in front
// with no modifier key held, and "pasted" only once the field reads as the captured
// value with the captured range (or the whole field) replaced by the text.
#include "native/DesktopBridge.h"

#include "app/support/Text.h"
#include "native/HostLog.h"
#include "native/platform/EventFlags.h"

namespace inkfold::host {

namespace {

const QString kPasted = QStringLiteral("pasted");
const QString kCopiedOnly = QStringLiteral("copied-only");

// Two optional texts: both missing, or both there and canonically equal.
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return !a && !b;
    return canonicallyEqual(*a, *b);
}

bool isFront(Applications &applications, const ApplicationRef &app)
{
    const ApplicationRef front = applications.frontmost();
    return front && front->pid() == app->pid();
}

} // namespace

void DesktopBridge::paste(const EncodableMap &arguments, const MethodReply &reply)
{
    // The trust check below waits for the accessibility bus: requests that arrive
    // meanwhile wait for the attempt to be under way.
    const Exclusive exclusive(*this);
    if (_pastePending) {
        reply.error(QStringLiteral("busy"), QStringLiteral("A paste is already pending"));
        return;
    }
    const EncodableValue textValue = arguments.value(QStringLiteral("text"));
    const QString text = textValue.isString() ? textValue.toString() : QString();
    // Whatever follows, the text waits on the pasteboard for the user.
    _desktop.pasteboard.clear();
    _desktop.pasteboard.setString(text);

    const EncodableValue token = arguments.value(QStringLiteral("token"));
    const bool targetKnown = token.isString() && !token.toString().isEmpty()
                             && canonicallyEqual(token.toString(), _capture.captureToken) && _capture.sourceApp
                             && !_capture.sourceApp->isTerminated() && _capture.element && _capture.sourceWindow
                             && _desktop.accessibility.isTrusted(false);
    if (!targetKnown) {
        qCInfo(lcHost) << "paste: copied-only (no verifiable target for this token)";
        reply.success(kCopiedOnly);
        return;
    }

    PasteTarget target{_capture.element,           _capture.sourceWindow, _capture.originalValue,
                       _capture.originalSelection, _capture.originalRange, _capture.replaceAll};
    _pastePending = true;
    // A token serves one attempt, whatever its outcome.
    _capture.captureToken.clear();
    _window->hide();
    const ApplicationRef source = _capture.sourceApp;
    if (const ApplicationRef self = _desktop.applications.current())
        source->activate(*self);
    auto attempt = std::make_shared<PasteAttempt>(
        PasteAttempt{reply, shared_from_this(), source, std::move(target), text, _desktop.time.now()});
    _pasteAttempt = attempt;
    pollPaste(attempt);
}

void DesktopBridge::endPendingPaste()
{
    const std::shared_ptr<PasteAttempt> attempt = _pasteAttempt.lock();
    if (!attempt || attempt->reply.answered())
        return;
    _pastePending = false;
    qCInfo(lcHost) << "paste: copied-only (the program ends)";
    attempt->reply.success(kCopiedOnly);
}

void DesktopBridge::pollPaste(const std::shared_ptr<PasteAttempt> &attempt)
{
    // Answered already: ended by the program's end.
    if (attempt->reply.answered())
        return;
    // The target check and the last step may sleep; requests wait for the step's end.
    const Exclusive exclusive(*this);
    Applications &applications = _desktop.applications;
    const auto elapsed = [&] { return _desktop.time.now() - attempt->start; };
    const auto modifierHeld = [&] { return (applications.modifierFlags() & EventFlag::HeldModifiers) != 0; };

    if (elapsed() >= kPasteLimit) {
        abandonPaste(*attempt, "the target was not back in front in time");
        return;
    }
    // A key still held from the shortcut that applied the result would turn Cmd+V into
    // another command; the source may still be on its way to the front.
    if (modifierHeld() || !isFront(applications, attempt->source)) {
        _desktop.mainQueue.postAfter(kPastePollInterval, [attempt] { attempt->bridge->pollPaste(attempt); });
        return;
    }

    _ax.targetPid = attempt->source->pid();
    // The application, back in front, has not yet given the field its focus again: the
    // next step looks again.
    if (!targetSettled(attempt->target)) {
        _ax.targetPid.reset();
        _desktop.mainQueue.postAfter(kPastePollInterval, [attempt] { attempt->bridge->pollPaste(attempt); });
        return;
    }
    const char *changed = targetChange(attempt->source, attempt->target);
    _ax.targetPid.reset();
    // A changed target is not waited for. The check may have taken long enough for the
    // time to run out or for the user to move on.
    if (changed) {
        abandonPaste(*attempt, changed);
        return;
    }
    if (elapsed() >= kPasteLimit || modifierHeld() || !isFront(applications, attempt->source)) {
        abandonPaste(*attempt, "time ran out, a key was held or the target left the front");
        return;
    }
    if (_desktop.keyboard.postsToOthers())
        finishPaste(attempt);
    else
        finishPasteByEditing(attempt);
}

std::optional<PasteEdit> DesktopBridge::plannedEdit(const PasteAttempt &attempt)
{
    // The field's value now: the check just found it equal to the captured one, when
    // that was known.
    const PasteTarget &target = attempt.target;
    const std::optional<QString> before = _ax.stringAttribute(target.element, QStringLiteral("AXValue"));
    if (!before)
        return std::nullopt;
    if (target.replaceAll)
        return PasteEdit{attempt.text, AxRange{0, before->size()}};
    if (!target.range)
        return std::nullopt;
    const AxRange r = *target.range;
    if (r.location < 0 || r.length < 0 || r.location + r.length > before->size())
        return std::nullopt;
    return PasteEdit{before->left(r.location) + attempt.text + before->mid(r.location + r.length), r};
}

void DesktopBridge::finishPaste(const std::shared_ptr<PasteAttempt> &attempt)
{
    const PasteTarget &target = attempt->target;
    // No value to read back afterwards: nothing is posted.
    const std::optional<PasteEdit> edit = plannedEdit(*attempt);
    if (!edit) {
        abandonPaste(*attempt, "no field value to read back");
        return;
    }
    _desktop.pasteboard.clear();
    _desktop.pasteboard.setString(attempt->text);
    _desktop.time.sleep(kPasteSettle);
    if (target.replaceAll) {
        // The field's own range, never the application's select-all: in a document that
        // reaches every paragraph, not the one the field is.
        _desktop.accessibility.setAttribute(target.element, QStringLiteral("AXSelectedTextRange"), edit->range);
        if (_ax.range(target.element) != edit->range) {
            abandonPaste(*attempt, "the field's range could not be selected");
            return;
        }
        _desktop.time.sleep(kSelectAllSettle);
    }
    _ax.postKey(u"v", Ax::kKeyV, EventFlag::Command);
    readBack(attempt, edit->expected, _desktop.time.now());
}

void DesktopBridge::readBack(const std::shared_ptr<PasteAttempt> &attempt, const QString &expected,
                             std::chrono::milliseconds editedAt)
{
    // Answered already: ended by the program's end.
    if (attempt->reply.answered())
        return;
    const Exclusive exclusive(*this);
    const std::optional<QString> now = _ax.stringAttribute(attempt->target.element, QStringLiteral("AXValue"));
    if (now && canonicallyEqual(*now, expected)) {
        _pastePending = false;
        qCInfo(lcHost) << "paste: pasted (the field reads the text in place)";
        // The window stays hidden: the user is back in the source application.
        attempt->reply.success(kPasted);
        return;
    }
    if (attempt->source->isTerminated() || _desktop.time.now() - editedAt >= kReadBackLimit) {
        abandonPaste(*attempt, "the field does not read as pasted");
        return;
    }
    _desktop.mainQueue.postAfter(kPastePollInterval, [attempt, expected, editedAt] {
        attempt->bridge->readBack(attempt, expected, editedAt);
    });
}

void DesktopBridge::abandonPaste(const PasteAttempt &attempt, const char *why)
{
    _pastePending = false;
    qCInfo(lcHost) << "paste: copied-only (" << why << ")";
    showNow();
    attempt.reply.success(kCopiedOnly);
}

bool DesktopBridge::targetSettled(const PasteTarget &target)
{
    // Only a "no" waits: not every application tells.
    if (_desktop.accessibility.copyAttribute(target.element, QStringLiteral("AXFocused")) != AxValue(false))
        return true;
    // Another focus is settled: the check that follows tells it from the target. No
    // focus found (after the search's waits) is not: the time limit ends the attempt.
    const AxElement focused = _ax.focusedElement();
    return focused && !sameElement(focused, target.element);
}

const char *DesktopBridge::targetChange(const ApplicationRef &app, const PasteTarget &target)
{
    if (!isFront(_desktop.applications, app))
        return "the target changed: its application left the front";
    const AxElement window = _ax.focusedWindow(app->pid());
    if (!window || !sameElement(window, target.window))
        return "the target changed: another window";
    const AxElement element = _ax.focusedElement();
    if (!element || !sameElement(element, target.element))
        return "the target changed: the focus is on another element";
    if (_ax.mayBeSecureField(element))
        return "the target changed: it may be a password field";
    if (target.value) {
        const std::optional<QString> value = _ax.stringAttribute(element, QStringLiteral("AXValue"));
        if (!value || !canonicallyEqual(*value, *target.value))
            return "the target changed: its text";
    }
    // The whole field is replaced: where its selection stands does not matter.
    if (target.replaceAll)
        return nullptr;
    if (!sameText(_ax.stringAttribute(element, QStringLiteral("AXSelectedText")), target.selection))
        return "the target changed: its selected text";
    const std::optional<AxRange> range = _ax.range(element);
    if (!target.range || !range || *range != *target.range)
        return "the target changed: its selected range";
    return nullptr;
}

} // namespace inkfold::host
