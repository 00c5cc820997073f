#pragma once
// The desktop world with an editor in front: its window "Draft.txt" holds one field whose
// text has a selection, and the pasteboard holds an earlier copy of the user's. The
// library has introduced itself, so the hotkey is registered and host messages arrive.

#include "native/platform/memory/MemoryEditor.h"
#include "tests/native/DesktopWorld.h"

namespace inkfold::test {

struct EditingWorld : DesktopWorld
{
    using ms = std::chrono::milliseconds;

    static constexpr host::Pid kEditorPid = 501;
    static inline const QString kText = QStringLiteral("Please review the draft at the café; the draft is short.");
    static inline const QString kSelected = QStringLiteral("the draft");
    static inline const QString kEarlierCopy = QStringLiteral("earlier copy");
    // The result the library pastes, and the editor's text once it replaced the selection.
    static inline const QString kResult = QStringLiteral("the final draft");
    static inline const QString kReplaced = QStringLiteral("Please review the final draft at the café; the draft is short.");
    static inline const QString kFocused = QStringLiteral("AXFocusedUIElement");

    EditingWorld();

    // The "capture" message as the host sends it, keys in order.
    static EncodableMap captureMessage(const QString &text, const QString &source, const QString &token,
                                       bool truncated = false, const QString &title = QStringLiteral("Draft.txt"),
                                       const QString &appId = QStringLiteral("com.example.Editor"),
                                       const QString &appName = QStringLiteral("Editor"));
    // The n-th token the memory workspace issues (from 1).
    static QString token(int n);
    // The capture messages received, in order.
    std::vector<EncodableMap> captures() const;
    // Key-downs posted from the record index on: "⌘v@50", with the time from start.
    QStringList keysSince(std::size_t from, ms start) const;
    // The user works in this program's window.
    void switchToSelf();
    // The library's paste of kResult with the token of the last capture.
    EncodableValue pasteOfResult() const;
    // The editor's focused field is found only at the n-th look from now: a search for
    // it pauses n - 1 times.
    void focusFoundAtLook(int n);

    // The pasteboard's items before any capture.
    std::vector<host::PasteboardItem> earlierItems;
    host::MemoryEditor editor{desktop, kEditorPid, QStringLiteral("com.example.Editor"), QStringLiteral("Editor"),
                              QStringLiteral("Draft.txt")};
};

} // namespace inkfold::test
