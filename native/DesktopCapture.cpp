// The text capture: a hotkey press brings the selection, or the focused field's value,
// of the application the user means to the library as a "capture" message.
#include "native/DesktopBridge.h"

namespace inkfold::host {

namespace {

const QString kSelection = QStringLiteral("selection");
const QString kField = QStringLiteral("field");
const QString kClipboard = QStringLiteral("clipboard");

} // namespace

void DesktopBridge::capture(std::optional<ApplicationRef> given)
{
    const Exclusive exclusive(*this);
    // While a paste is verified its target must stay as it is: the press is ignored.
    if (_pastePending)
        return;

    const ApplicationRef self = _desktop.applications.current();
    const ApplicationRef front = given ? *given : _desktop.applications.frontmost();
    // Pressed in our own window: the user means the application of the last capture.
    const bool fromElsewhere = !sameApplication(front, self);
    const ApplicationRef candidate = fromElsewhere ? front : _capture.sourceApp;
    if (!candidate || candidate->isTerminated() || sameApplication(candidate, self)) {
        // No application in front at all (none on the accessibility bus says it is active
        // under Wayland): the window says so.
        if (!front)
            send(QStringLiteral("nothing_to_capture"), {});
        showNow();
        return;
    }
    if (_excluded.contains(candidate->bundleIdentifier().toLower())) {
        // The previous capture, and its token, stay valid.
        _desktop.workspace.beep();
        return;
    }

    _capture = CaptureState{};
    _capture.sourceApp = candidate;
    _ax.targetPid = candidate->pid();

    // Where posted keys reach no other application (Wayland) a copy cannot be made.
    // Nor for an application that was in front when the capture was asked for: keys
    // posted now would reach whatever is in front now.
    const bool copyAllowed = fromElsewhere && !given && _desktop.keyboard.postsToOthers();
    std::optional<CapturedText> captured = captureFocusedText(candidate->pid(), copyAllowed);
    if (!captured) {
        // A password field: nothing is sent, and the reset above stands.
        _desktop.workspace.beep();
        _ax.targetPid.reset();
        return;
    }
    // No focused element to read: the desktop may keep what the user selected in the
    // application (X11's PRIMARY selection). Nothing to verify later: no token.
    if (captured->text.isEmpty() && !_capture.element) {
        const std::optional<QString> selected = _desktop.pasteboard.selectedText(candidate->pid());
        if (selected && !selected->isEmpty())
            captured = CapturedText{*selected, kSelection, false};
    }
    if (captured->text.isEmpty()) {
        captured->text = _desktop.pasteboard.string().value_or(QString());
        captured->source = kClipboard;
        _capture.captureToken.clear();
    }

    const QString title = _ax.stringAttribute(_capture.sourceWindow, QStringLiteral("AXTitle"))
                              .value_or(QString());
    send(QStringLiteral("capture"), EncodableMap{
                                        {"text", captured->text},
                                        {"source", captured->source},
                                        {"app_id", candidate->bundleIdentifier()},
                                        {"app_name", candidate->localizedName()},
                                        {"title", title},
                                        {"token", _capture.captureToken},
                                        {"truncated", captured->truncated},
                                    });
    _ax.targetPid.reset();
}

std::optional<CapturedText> DesktopBridge::captureFocusedText(Pid pid, bool copyAllowed)
{
    // Asked with the prompt on every capture, so that the user can grant it.
    if (!_desktop.accessibility.isTrusted(true))
        return CapturedText{};
    const AxElement element = _ax.focusedElement();
    if (!element)
        return CapturedText{};
    if (_ax.mayBeSecureField(element))
        return std::nullopt;

    _capture.element = element;
    _capture.sourceWindow = _ax.focusedWindow(pid);
    _capture.originalValue = _ax.stringAttribute(element, QStringLiteral("AXValue"));
    _capture.originalSelection = _ax.stringAttribute(element, QStringLiteral("AXSelectedText"));
    _capture.originalRange = _ax.range(element);

    CapturedText captured;
    if (_capture.originalSelection && !_capture.originalSelection->isEmpty()) {
        captured = {*_capture.originalSelection, kSelection, false};
    } else if (std::optional<QString> copied = copyAllowed ? _ax.copySelectionViaClipboard() : std::nullopt) {
        // Whatever was copied cannot be found again in the field: no token.
        return CapturedText{*copied, kClipboard, false};
    } else if (const std::optional<Ax::FieldValue> value = _ax.focusedFieldValue(element)) {
        // The element found above, not a second search: the focus may have moved during
        // the copy's wait, and text, token and target must describe one field.
        captured = {value->text, kField, value->truncated};
        _capture.replaceAll = true;
        if (value->truncated)
            return captured;
    } else {
        return CapturedText{};
    }

    const bool verifiable = captured.source == kField ? _capture.originalValue.has_value()
                                                      : _capture.originalRange.has_value();
    if (_capture.sourceWindow && verifiable)
        _capture.captureToken = _desktop.workspace.newUuid();
    return captured;
}

} // namespace inkfold::host
