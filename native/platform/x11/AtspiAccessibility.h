#pragma once
// The accessibility interface over AT-SPI (libatspi, on the accessibility bus).
//
// Elements: an application is the registry's child with that process id, looked up on
// each use (an application may register after it is first asked for); other elements
// are AT-SPI objects, the same when their bus name and object path are. The attributes
// the host reads map as follows:
//   "AXFocusedUIElement" of an application: the first object in the FOCUSED state,
//     depth first and parent before children, under the application's ACTIVE window
//     (Qt marks a text editor and its viewport focused: the editor comes first);
//   "AXFocusedWindow" of an application: that ACTIVE window; "AXTitle": an object's name;
//   "AXRole": text "AXTextField" or, multi-line, "AXTextArea"; entry and password text
//     "AXTextField"; combo box "AXComboBox"; web document "AXWebArea"; others "AXUnknown";
//   "AXSubrole": "AXSecureTextField" for password text, nothing otherwise;
//   "AXEditable": the EDITABLE state; "AXValue": the whole text;
//   "AXSelectedText" and "AXSelectedTextRange": the first selection, else the empty text
//     at the caret. Ranges count UTF-16 code units, as the host's do (see
//     atspiRangeInUtf16).
// The system-wide element has no focused element. Writing "AXManualAccessibility" or
// "AXEnhancedUserInterface" true switches the desktop's accessibility on
// (org.a11y.Status IsEnabled), which toolkits read when they start. The program is
// trusted when the registry answers.
//
// Every call waits at most callTimeout for its answer, and the focus search ends at its
// first failed call, after searchLimit objects or after searchTime, so a hung or huge
// application cannot stall the host for long. libatspi is initialised on first use,
// not at construction.

#include "native/platform/Accessibility.h"

#include <chrono>
#include <memory>

namespace inkfold::host {

// The AT-SPI offsets [start, end) of a text as a range of its UTF-16 code units.
// characterCount is the application's count for the text: AT-SPI offsets count
// characters, but Qt 6.4 applications count UTF-16 units in the count and in every
// offset; a count equal to the text's UTF-16 length says the offsets are units.
// Offsets past the end stop at the end.
AxRange atspiRangeInUtf16(const QString &text, qint64 characterCount, qint64 start, qint64 end);

class AtspiAccessibility final : public Accessibility
{
public:
    struct Options
    {
        std::chrono::milliseconds callTimeout{250};
        // The focus search stops after this many objects or this long.
        int searchLimit = 3000;
        std::chrono::milliseconds searchTime{1000};
    };

    AtspiAccessibility();
    explicit AtspiAccessibility(Options options);
    ~AtspiAccessibility() override;

    AxElement applicationElement(Pid pid) override;
    AxElement systemWideElement() override;
    AxValue copyAttribute(const AxElement &element, const QString &name) override;
    void setAttribute(const AxElement &element, const QString &name, const AxValue &value) override;
    // Linux has no permission to ask for: prompt changes nothing.
    bool isTrusted(bool prompt) override;

    // The objects the last focus search visited (for measurements).
    int lastSearchVisits() const { return _lastSearchVisits; }

private:
    bool ready();
    void switchAccessibilityOn();

    Options _options;
    int _lastSearchVisits = 0;
};

} // namespace inkfold::host
