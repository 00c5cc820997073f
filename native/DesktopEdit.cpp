// The paste-back's last step where no keystroke reaches another application (Wayland):
// the verified target's text is replaced through the accessibility interface's editing,
// then read back. The text stays on the pasteboard (written at the attempt's start)
// whatever happens.
#include "native/DesktopBridge.h"

#include "app/support/Text.h"

namespace inkfold::host {

void DesktopBridge::finishPasteByEditing(const PasteAttempt &attempt)
{
    // The text went on the pasteboard at the attempt's start, while our window was in
    // front. Not again now: a Wayland compositor takes the clipboard only from the client
    // with the focus, and replacing our offer from behind would empty it.
    const PasteTarget &target = attempt.target;
    const QString kValue = QStringLiteral("AXValue");

    // What the field must read afterwards, from its value now (the check just found it
    // equal to the captured one, when that was known).
    std::optional<QString> expected;
    std::optional<AxRange> range;
    if (target.replaceAll) {
        expected = attempt.text;
    } else if (target.range) {
        const std::optional<QString> before = _ax.stringAttribute(target.element, kValue);
        const AxRange r = *target.range;
        if (before && r.location >= 0 && r.length >= 0 && r.location + r.length <= before->size()) {
            expected = before->left(r.location) + attempt.text + before->mid(r.location + r.length);
            range = r;
        }
    }
    const bool replaced = expected && _desktop.accessibility.replaceText(target.element, range, attempt.text);
    const std::optional<QString> after = replaced ? _ax.stringAttribute(target.element, kValue) : std::nullopt;
    if (!after || !canonicallyEqual(*after, *expected)) {
        abandonPaste(attempt);
        return;
    }
    _pastePending = false;
    // The window stays hidden: the user is back in the source application.
    attempt.reply.success(QStringLiteral("pasted"));
}

} // namespace inkfold::host
