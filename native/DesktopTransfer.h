#pragma once
// What a capture remembers of the text it took from another application, so that the
// paste-back can verify and replace that text later, and what one paste attempt keeps
// while it waits. A non-empty token implies that the source window is known and that
// either the selection's range or (for a whole field that was not cut) the field's
// value is known.

#include "channel/MethodChannel.h"
#include "native/platform/Accessibility.h"
#include "native/platform/Applications.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace inkfold::host {

class DesktopBridge;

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

// The text a capture sends, and where it came from: "selection", "field" or "clipboard".
struct CapturedText
{
    QString text;
    QString source = QStringLiteral("clipboard");
    // The field value was cut.
    bool truncated = false;
    // Why the capture has no token, for the log; empty when it has one.
    QString why = {};
};

// The capture's target as a paste attempt found it at its start; the capture state may
// be replaced while the attempt waits.
struct PasteTarget
{
    AxElement element;
    AxElement window;
    std::optional<QString> value;
    std::optional<QString> selection;
    std::optional<AxRange> range;
    bool replaceAll = false;
};

// The change a paste makes: what the field must read afterwards, and the range of its
// value now that the text replaces (the whole value for a whole-field capture).
struct PasteEdit
{
    QString expected;
    AxRange range;
};

// One paste attempt. Its steps hold it, and through it the bridge, until it answers.
struct PasteAttempt
{
    MethodReply reply;
    std::shared_ptr<DesktopBridge> bridge;
    ApplicationRef source;
    PasteTarget target;
    QString text;
    std::chrono::milliseconds start;
};

} // namespace inkfold::host
