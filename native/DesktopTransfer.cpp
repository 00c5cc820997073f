// The text capture and the paste-back of the desktop bridge.
#include "native/DesktopBridge.h"

namespace inkfold::host {

void DesktopBridge::capture()
{
    // A hotkey press. The capture from the application in front joins here; until it
    // does, a press changes nothing and sends nothing.
}

void DesktopBridge::paste(const EncodableMap &arguments, const MethodReply &reply)
{
    if (_pastePending) {
        reply.error(QStringLiteral("busy"), QStringLiteral("A paste is already pending"));
        return;
    }
    const EncodableValue text = arguments.value(QStringLiteral("text"));
    // Whatever follows, the text waits on the pasteboard for the user.
    _desktop.pasteboard.clear();
    _desktop.pasteboard.setString(text.isString() ? text.toString() : QString());

    const EncodableValue token = arguments.value(QStringLiteral("token"));
    const bool targetKnown = token.isString() && !token.toString().isEmpty()
                             && token.toString() == _capture.captureToken && _capture.sourceApp
                             && !_capture.sourceApp->isTerminated() && _capture.element && _capture.sourceWindow
                             && _desktop.accessibility.isTrusted(false);
    if (!targetKnown) {
        reply.success(QStringLiteral("copied-only"));
        return;
    }
    // The verified paste into the captured target starts here. Until it exists the
    // text stays on the pasteboard, and the capture state and its token are untouched.
    reply.success(QStringLiteral("copied-only"));
}

} // namespace inkfold::host
