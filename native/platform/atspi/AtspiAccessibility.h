#pragma once
// The accessibility interface over AT-SPI (libatspi, on the accessibility bus), for the
// main thread. Every question goes to the AT-SPI worker thread (AtspiWorker, AtspiBus
// say how the answers are found) and the main thread waits for the answer with its
// event loop running, as in the host's sleeps (EventLoopHostTime::waitFor): the window keeps
// painting, and no wait outlasts its limit whatever the other application does. An
// answer that does not come in time is a failed read; until the worker is heard from
// again, later questions fail at once instead of waiting once more.
//
// The attributes the host reads map as follows:
//   "AXFocusedUIElement" of an application: the object that last gained the focus in it
//     (from the bus's focus events; else one bounded search of its active window);
//   "AXFocusedWindow" of an application: the top-level window holding that object, else
//     its ACTIVE window; "AXTitle": an object's name;
//   "AXRole": text "AXTextField" or, multi-line, "AXTextArea"; entry and password text
//     "AXTextField"; combo box "AXComboBox"; web document "AXWebArea"; others "AXUnknown";
//   "AXSubrole": "AXSecureTextField" for password text, nothing otherwise;
//   "AXEditable": the EDITABLE state; "AXValue": the whole text;
//   "AXSelectedText" and "AXSelectedTextRange": the first selection, else the empty text
//     at the caret. Ranges count UTF-16 code units, as the host's do (see
//     atspiRangeInUtf16). In "AXValue" and "AXSelectedText" each embedded object's
//     character (rich text's paragraphs) stands expanded to its child's text;
//     "AXNumberOfCharacters" is the UTF-16 length of the text as the offsets count it,
//     placeholders unexpanded. Writing an "AXSelectedTextRange" selects that range
//     (waited for; whether it took is read back).
// The system-wide element has no focused element. Writing "AXManualAccessibility" or
// "AXEnhancedUserInterface" true switches the desktop's accessibility on
// (org.a11y.Status IsEnabled), which toolkits read when they start. The program is
// trusted when the registry answers.
//
// The main thread must not run GLib's default main context (Qt's GLib event dispatcher
// does): libatspi binds the private connections it opens to it before the worker can
// move them. X11Desktop::prepareProcess() sees to that before the application starts.

#include "native/platform/Accessibility.h"
#include "native/platform/atspi/AtspiBus.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace inkfold::host {

class AtspiWorker;
class Wake;
class EventLoopHostTime;

class AtspiAccessibility final : public Accessibility
{
public:
    struct Options : AtspiBus::Options
    {
        // How much longer than the worker's own limit the main thread waits for an answer.
        std::chrono::milliseconds answerMargin{50};
    };

    explicit AtspiAccessibility(EventLoopHostTime &time);
    AtspiAccessibility(EventLoopHostTime &time, Options options);
    ~AtspiAccessibility() override;

    AxElement applicationElement(Pid pid) override;
    AxElement systemWideElement() override;
    AxValue copyAttribute(const AxElement &element, const QString &name) override;
    void setAttribute(const AxElement &element, const QString &name, const AxValue &value) override;
    // Linux has no permission to ask for: prompt changes nothing.
    bool isTrusted(bool prompt) override;
    // Through the object's EditableText interface (AtspiBus::replaceText).
    bool replaceText(const AxElement &element, std::optional<AxRange> range, const QString &text) override;

    // The application whose window is active, as the bus tells (AtspiBus::activeApplication);
    // none when no window on the bus is active or no answer came in time.
    std::optional<AtspiBus::ActiveApplication> activeApplication();

    // Calls made to other processes since the process started, and the objects the
    // last search for a focus visited (for measurements).
    quint64 callsMade() const;
    int lastSearchVisits() const;
    // Answers that did not come in time.
    int lateAnswers() const { return _lateAnswers; }

private:
    template<typename T>
    std::optional<T> ask(std::function<T(AtspiBus &, AtspiBus::Clock::time_point)> work,
                         std::chrono::milliseconds limit);

    EventLoopHostTime &_time;
    Options _options;
    std::shared_ptr<AtspiWorker> _worker;
    // Set while an answer is overdue: woken once the worker has got to this point.
    std::shared_ptr<Wake> _overdue;
    int _lateAnswers = 0;
};

} // namespace inkfold::host
