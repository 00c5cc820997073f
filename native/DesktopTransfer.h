#pragma once
// What a capture remembers of the text it took from another application, so that the
// paste-back can verify and replace that text later. A non-empty token implies that the
// source window is known and that either the selection's range or (for a whole field
// that was not cut) the field's value is known.

#include "native/platform/Accessibility.h"
#include "native/platform/Applications.h"

#include <QString>
#include <optional>

namespace inkfold::host {

struct CaptureState
{
    // The application captured from; also the candidate when the hotkey is pressed
    // while this program is in front.
    ApplicationRef sourceApp;
    AxElement element;
    AxElement sourceWindow;
    std::optional<QString> originalValue;
    std::optional<QString> originalSelection;
    std::optional<AxRange> originalRange;
    // Empty when the target cannot be verified later; a paste attempt consumes it.
    QString captureToken;
    // The text is the field's whole value: the paste selects all first.
    bool replaceAll = false;
};

} // namespace inkfold::host
