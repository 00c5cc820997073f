#pragma once
// The accessibility bus as the AT-SPI worker sees it: libatspi initialised on the
// worker's own main context, the focus kept from the bus's focus events, and the reads
// the host's accessibility interface asks for. Worker thread only.
//
// The focused element of an application is the object that last gained the focus in it,
// as screen readers keep it: GTK drops the "focused" state as soon as another window
// takes the focus, so a look at the tree made then finds nothing. A pane, panel or
// frame that gained it after a field did is passed over: applications focus those
// while they are activated or lose the front (Firefox, LibreOffice), and keys still go
// to the field inside. An application never
// seen to move its focus (focused before we started) gets one bounded search of its
// active window, at most once per searchPause. Its focused window is the top-level
// window that holds that object.
//
// Every read is bounded: libatspi waits callTimeout per call, an application whose
// call ran out of time is not asked again for hungFor (or until it sends an event), and
// a read stops at its deadline. libatspi's own cache of states, roles and names stays as
// it is (switching it off makes libatspi block inside its own message handling); reads
// still go to the application, as this program runs no cache-keeping loop.

#include "native/platform/Accessibility.h"
#include "native/platform/atspi/ActiveWindows.h"
#include "native/platform/atspi/AtspiElement.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

typedef struct _GMainContext GMainContext;
typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiApplication AtspiApplication;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiEventListener AtspiEventListener;

namespace inkfold::host {

// The AT-SPI offsets [start, end) of a text as a range of its UTF-16 code units.
// characterCount is the application's count for the text: AT-SPI offsets count
// characters, but Qt 6.4 applications count UTF-16 units in the count and in every
// offset; a count equal to the text's UTF-16 length says the offsets are units.
// Offsets past the end stop at the end.
AxRange atspiRangeInUtf16(const QString &text, qint64 characterCount, qint64 start, qint64 end);
// The reverse: the AT-SPI offsets [start, end) of a UTF-16 range of the text.
std::pair<qint64, qint64> atspiOffsetsOfUtf16(const QString &text, qint64 characterCount, AxRange range);

// What the bus has done, readable from any thread.
struct AtspiCounters
{
    // Calls made to other processes (applications, the registry, the bus daemon).
    std::atomic<quint64> calls{0};
    // The objects the last search for a focus visited.
    std::atomic<int> lastSearchVisits{0};
};

class AtspiBus
{
public:
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        // A busy browser's first answer about a field can take over 200 ms.
        std::chrono::milliseconds callTimeout{500};
        // The search for a focus no event told of stops after this many objects or this long.
        int searchLimit = 400;
        std::chrono::milliseconds searchTime{150};
        // An application is searched again only after this pause.
        std::chrono::milliseconds searchPause{2000};
        std::chrono::milliseconds hungFor{2000};
    };

    AtspiBus(GMainContext *context, std::shared_ptr<AtspiWorkQueue> queue, AtspiCounters &counters);
    ~AtspiBus();
    AtspiBus(const AtspiBus &) = delete;
    AtspiBus &operator=(const AtspiBus &) = delete;

    // Connects to the accessibility bus; false when there is none.
    bool connect();
    bool connected() const { return _connected; }
    void setOptions(const Options &options);

    AxValue copyAttribute(const AtspiElement &element, const QString &name, Clock::time_point deadline);
    // The registry answers.
    bool registryAnswers();
    // Turns the desktop's accessibility switch on (org.a11y.Status IsEnabled).
    void switchAccessibilityOn();

    // The application whose top-level window is active, from the bus's window:activate
    // and window:deactivate events and frames' active state (ActiveWindows; Wayland gives
    // clients no active-window property); this program's own windows are passed over.
    // When they tell of none, one bounded look for a frame in the ACTIVE state, again only
    // after searchPause or a window event. None when no other window on the bus is active.
    struct ActiveApplication
    {
        quint32 pid = 0;
        QString name;
    };
    std::optional<ActiveApplication> activeApplication(Clock::time_point deadline);
    // Replaces a text object's range (UTF-16 units; none: the whole text) through its
    // EditableText interface. False when it has none or a call failed; a deletion whose
    // insertion failed is undone.
    bool replaceText(const AtspiElement &element, std::optional<AxRange> range, const QString &text,
                     Clock::time_point deadline);
    // Selects a text object's range (UTF-16 units) through its Text interface. False when
    // it has none or a call failed.
    bool selectRange(const AtspiElement &element, AxRange range, Clock::time_point deadline);
    // Moves the private connections libatspi opened to applications onto our context:
    // it binds them to GLib's default context, which is not ours to run.
    void adoptConnections();

private:
    struct Focus;
    struct Hooks;
    struct Search;

    static void onEvent(AtspiEvent *event, void *self);
    void handleEvent(const AtspiEvent &event);
    void noteActivation(AtspiAccessible *window, bool active);
    void noteApplication(AtspiApplication *app);
    AxValue elementOf(AtspiAccessible *adopted);

    std::optional<quint32> pidOf(const std::string &bus, AtspiAccessible *object);
    AtspiAccessible *applicationOf(quint32 pid);
    AtspiAccessible *activeWindowOf(AtspiAccessible *app, Clock::time_point deadline);
    AtspiAccessible *topWindowOf(AtspiAccessible *object, Clock::time_point deadline);
    AtspiAccessible *searchFocus(quint32 pid, AtspiAccessible *window, Clock::time_point deadline);
    std::shared_ptr<Focus> focusOf(quint32 pid, Clock::time_point deadline);
    std::shared_ptr<Focus> noteFocus(const std::string &bus, AtspiAccessible *object, AtspiAccessible *window);
    AxValue focusedElement(quint32 pid, Clock::time_point deadline);
    AxValue focusedWindow(quint32 pid, Clock::time_point deadline);
    AxValue objectAttribute(AtspiAccessible *object, const std::string &bus, const QString &name,
                            Clock::time_point deadline);
    // The text of the offsets [start, end) with each embedded object's character replaced
    // by its child's text (with selectedOnly, the child's selected part where it has a
    // selection), paragraphs on lines of their own; none when a child cannot be read.
    std::optional<QString> expandedText(AtspiAccessible *object, const std::string &bus, const QString &text,
                                        qint64 characterCount, qint64 start, qint64 end, bool selectedOnly, int depth,
                                        Clock::time_point deadline);

    // Whether an application may be asked now, and what a call to it told.
    bool askable(const std::string &bus) const;
    void answered(const std::string &bus, Clock::time_point started, bool failed);
    // One call to the application, counted as answered() counts it; false when it
    // failed, the application is not to be asked now or the time is up.
    template<typename F>
    bool timedCall(const std::string &bus, Clock::time_point deadline, F &&f)
    {
        if (Clock::now() >= deadline || !askable(bus))
            return false;
        const Clock::time_point started = Clock::now();
        const bool ok = f();
        answered(bus, started, !ok);
        return ok;
    }

    GMainContext *_context;
    std::shared_ptr<AtspiWorkQueue> _queue;
    Options _options;
    bool _connected = false;
    AtspiEventListener *_listener = nullptr;
    std::unique_ptr<Hooks> _hooks;
    // The objects that last gained the focus, per connection, oldest first. Shared: a
    // focus event that arrives during a call (libatspi hands events over after each
    // call) may drop an entry while it is in use.
    static constexpr size_t kRecentFocus = 4;
    std::map<std::string, std::vector<std::shared_ptr<Focus>>> _focus;
    quint64 _focusOrder = 0;
    std::map<std::string, quint32> _pids;
    std::map<std::string, Clock::time_point> _hungUntil;
    std::map<quint32, Clock::time_point> _searchedAt;
    // Per process, a walk that ran out of time, to go on with next time.
    std::map<quint32, std::shared_ptr<Search>> _searches;
    std::set<AtspiApplication *> _applications;
    // The windows that say they are active, and their objects by connection and path
    // (joined by a line feed).
    struct Active;
    ActiveWindows _windows;
    std::map<std::string, std::shared_ptr<Active>> _windowObjects;
    Clock::time_point _activeSearchedAt;
    quint64 _searchedAtChanges = 0;
    std::map<std::string, QString> _names;
    AtspiCounters &_counters;
};

} // namespace inkfold::host
