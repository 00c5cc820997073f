#pragma once
// The host's accessibility, pasteboard and keystroke primitives, over the platform
// interfaces only. A platform failure becomes a missing value or a skipped keystroke;
// nothing here reports an error. Main thread only: the waits are the host's sleeps, and
// targetPid is set, used and cleared by one caller (a capture or a paste step, which no
// other request or press interrupts).

#include "native/platform/Desktop.h"

#include <chrono>
#include <optional>

namespace inkfold::host {

class Ax
{
public:
    using ms = std::chrono::milliseconds;

    // The focused element: one read, then the two accessibility switches and up to 30
    // retries 50 ms apart, then one read of the system-wide element.
    static constexpr int kFocusRetries = 30;
    static constexpr ms kFocusRetryPause{50};
    // The synthesised copy: up to 20 looks 20 ms apart.
    static constexpr int kCopyPolls = 20;
    static constexpr ms kCopyPollPause{20};
    // A field value longer than this many user-perceived characters is cut.
    static constexpr qsizetype kFieldValueLimit = 3000;
    // The ANSI key codes of the letters the host types.
    static constexpr quint16 kKeyA = 0;
    static constexpr quint16 kKeyC = 8;
    static constexpr quint16 kKeyV = 9;

    struct FieldValue
    {
        QString text;
        bool truncated = false;
        bool operator==(const FieldValue &) const = default;
    };

    Ax(HostTime &time, Applications &applications, Accessibility &accessibility, Pasteboard &pasteboard,
       Keyboard &keyboard);
    explicit Ax(const Desktop &desktop);

    // While set, focusedElement() asks this process instead of the frontmost application.
    std::optional<Pid> targetPid;

    // The focused element of targetPid's process, else of the frontmost application's;
    // none when there is neither. May sleep up to 1.5 s.
    AxElement focusedElement();
    // The trimmed whole value of the focused text-like field.
    std::optional<FieldValue> focusedFieldValue();
    // The same for an element already found.
    std::optional<FieldValue> focusedFieldValue(const AxElement &element);
    // Copies the selection of the application in front with Cmd+C and answers the
    // copied text; the pasteboard holds again what it held before, either way. May
    // sleep up to 0.4 s. Nothing is copied while the pasteboard cannot be read.
    std::optional<QString> copySelectionViaClipboard();
    // The lowest key code whose text in the current layout begins with the character.
    std::optional<quint16> keyCode(QStringView character) const;
    // Posts key-down and key-up of the character's key (else the fallback code) with
    // exactly these EventFlag bits.
    void postKey(QStringView character, quint16 fallbackCode, quint64 flags);
    // The focused window of a process.
    AxElement focusedWindow(Pid pid);
    // The element's selected range.
    std::optional<AxRange> range(const AxElement &element);
    // An attribute read as text; a failed read or a value of another kind gives none.
    std::optional<QString> stringAttribute(const AxElement &element, const QString &name);
    // The element may be a password field: its subrole says so, or its kind could not
    // be read (an application too slow to answer is not taken at its word).
    bool mayBeSecureField(const AxElement &element);
    // The element says it is editable: a paste can change it. A terminal, a page or a
    // label shows text (and a selection) it does not take.
    bool takesText(const AxElement &element);
    // The element's text in UTF-16 units as the application counts its offsets; none when
    // unknown. It differs from the value's length where the value stands expanded (a
    // child element's text in place of its embedded-object character).
    std::optional<qint64> characterCount(const AxElement &element);

private:
    AxElement focusedUiElement(const AxElement &of);
    std::vector<PasteboardItem> snapshotPasteboard() const;
    void restorePasteboard(const std::vector<PasteboardItem> &saved);

    HostTime &_time;
    Applications &_applications;
    Accessibility &_accessibility;
    Pasteboard &_pasteboard;
    Keyboard &_keyboard;
};

} // namespace inkfold::host
