// The paste-back's last step where no keystroke reaches another application (Wayland):
// the verified target's text is replaced through the accessibility interface's editing,
// then read back. The text stays on the pasteboard (written at the attempt's start)
// whatever happens.
#include "native/DesktopBridge.h"

namespace inkfold::host {

void DesktopBridge::finishPasteByEditing(const std::shared_ptr<PasteAttempt> &attempt)
{
    // The text went on the pasteboard at the attempt's start, while our window was in
    // front. Not again now: a Wayland compositor takes the clipboard only from the client
    // with the focus, and replacing our offer from behind would empty it.
    const PasteTarget &target = attempt->target;
    const std::optional<PasteEdit> edit = plannedEdit(*attempt);
    if (!edit) {
        abandonPaste(*attempt, "no field value to read back");
        return;
    }
    const std::optional<AxRange> range = target.replaceAll ? std::nullopt : std::optional<AxRange>(edit->range);
    if (!_desktop.accessibility.replaceText(target.element, range, attempt->text)) {
        abandonPaste(*attempt, "the field refused the edit");
        return;
    }
    // Read back as after a posted paste.
    readBack(attempt, edit->expected, _desktop.time.now());
}

} // namespace inkfold::host
