// The text capture: a hotkey press brings the selection, or the focused field's value,
// of the application the user means to the library as a "capture" message.
#include "native/DesktopBridge.h"

#include "native/HostLog.h"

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
        qCInfo(lcHost).noquote() << "capture from" << candidate->bundleIdentifier()
                                 << ": a password field (or one whose kind cannot be read), nothing sent";
        _desktop.workspace.beep();
        _ax.targetPid.reset();
        return;
    }
    // No focused element to read: the desktop may keep what the user selected in the
    // application (X11's PRIMARY selection). Nothing to verify later: no token.
    if (captured->text.isEmpty() && !_capture.element) {
        const std::optional<QString> selected = _desktop.pasteboard.selectedText(candidate->pid());
        if (selected && !selected->isEmpty())
            captured = CapturedText{*selected, kSelection, false, QStringLiteral("primary selection")};
    }
    if (captured->text.isEmpty()) {
        captured->text = _desktop.pasteboard.string().value_or(QString());
        captured->source = kClipboard;
        // What stood in the way of a read stays in the line.
        const QString before = !captured->why.isEmpty() ? captured->why
                               : _capture.element      ? QStringLiteral("the focused element reads empty")
                                                       : QStringLiteral("no selection");
        captured->why = QStringLiteral("nothing read: %1; the clipboard sent").arg(before);
        _capture.captureToken.clear();
    }
    qCInfo(lcHost).noquote() << "capture from" << candidate->bundleIdentifier() << ": source" << captured->source
                             << (_capture.captureToken.isEmpty() ? QStringLiteral("without a token (%1)").arg(captured->why)
                                                                 : QStringLiteral("with a token"));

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
        return CapturedText{{}, kClipboard, false, QStringLiteral("accessibility not allowed")};
    const AxElement element = _ax.focusedElement();
    if (!element)
        return CapturedText{{}, kClipboard, false, QStringLiteral("no focused element")};
    if (_ax.mayBeSecureField(element))
        return std::nullopt;

    _capture.element = element;
    _capture.sourceWindow = _ax.focusedWindow(pid);
    _capture.originalValue = _ax.stringAttribute(element, QStringLiteral("AXValue"));
    _capture.originalSelection = _ax.stringAttribute(element, QStringLiteral("AXSelectedText"));
    _capture.originalRange = _ax.range(element);

    // An element that says nothing is selected in it and takes no text gets no key: in a
    // terminal the copy's key would reach the program running there.
    const bool takesText = _ax.takesText(element);
    if (_capture.originalSelection && !takesText)
        copyAllowed = false;
    CapturedText captured;
    if (_capture.originalSelection && !_capture.originalSelection->isEmpty()) {
        captured = {*_capture.originalSelection, kSelection, false};
    } else if (std::optional<QString> copied = copyAllowed ? _ax.copySelectionViaClipboard() : std::nullopt) {
        // Whatever was copied cannot be found again in the field: no token.
        return CapturedText{*copied, kClipboard, false, QStringLiteral("posted copy")};
    } else if (const std::optional<Ax::FieldValue> value = _ax.focusedFieldValue(element)) {
        // The element found above, not a second search: the focus may have moved during
        // the copy's wait, and text, token and target must describe one field.
        captured = {value->text, kField, value->truncated};
        _capture.replaceAll = true;
    } else {
        return CapturedText{{}, kClipboard, false, QStringLiteral("no selection or value")};
    }

    captured.why = withoutToken(element, takesText, captured);
    if (captured.why.isEmpty())
        _capture.captureToken = _desktop.workspace.newUuid();
    return captured;
}

QString DesktopBridge::withoutToken(const AxElement &element, bool takesText, const CapturedText &captured)
{
    if (!_capture.sourceWindow)
        return QStringLiteral("no window");
    if (captured.truncated)
        return QStringLiteral("value cut");
    // Only a field that takes text, and whose text can be read, can be pasted into and
    // read back afterwards.
    if (!takesText)
        return QStringLiteral("not editable");
    if (!_capture.originalValue)
        return QStringLiteral("no value");
    // The value must be the field's own text, offset for offset: where an embedded
    // element's text stands in for its placeholder, neither a range nor a select-all
    // addresses what was read.
    const std::optional<qint64> count = _ax.characterCount(element);
    if (count && *count != _capture.originalValue->size())
        return QStringLiteral("embedded objects");
    if (captured.source == kField)
        return {};
    const std::optional<AxRange> &r = _capture.originalRange;
    if (!r)
        return QStringLiteral("no range");
    if (r->location < 0 || r->length < 0 || r->location + r->length > _capture.originalValue->size()
        || _capture.originalValue->mid(r->location, r->length) != captured.text)
        return QStringLiteral("range not the selection");
    return {};
}

} // namespace inkfold::host
