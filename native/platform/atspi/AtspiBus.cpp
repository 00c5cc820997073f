// libatspi's headers come before Qt's: Qt defines keywords (signals, slots) as macros.
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "native/platform/atspi/AtspiBus.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <string_view>
#include <vector>

namespace inkfold::host {

namespace {

const char kFocusedEvent[] = "object:state-changed:focused";
const char kDefunctEvent[] = "object:state-changed:defunct";
const char kActivateEvent[] = "window:activate";
const char kDeactivateEvent[] = "window:deactivate";
// GTK 4 tells a window's activation only by its frame's active state.
const char kActiveEvent[] = "object:state-changed:active";
// The object path of every application's root object.
const char kRootPath[] = "/org/a11y/atspi/accessible/root";

// Owns one GObject reference.
struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template<typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Collects a call's error; true when there was one.
class CallError
{
public:
    ~CallError() { clear(); }
    GError **out()
    {
        clear();
        return &_error;
    }
    bool failed() const { return _error != nullptr; }

private:
    void clear()
    {
        if (_error)
            g_error_free(_error);
        _error = nullptr;
    }
    GError *_error = nullptr;
};

QString takeString(gchar *s)
{
    if (!s)
        return {};
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

std::string busOf(AtspiAccessible *object)
{
    const AtspiObject *o = ATSPI_OBJECT(object);
    return o->app && o->app->bus_name ? std::string(o->app->bus_name) : std::string();
}

// The object's application still exists.
bool alive(AtspiAccessible *object)
{
    const AtspiObject *o = ATSPI_OBJECT(object);
    return o->app && o->app->bus;
}

bool isApplicationRoot(AtspiAccessible *object)
{
    const AtspiObject *o = ATSPI_OBJECT(object);
    return o->path && std::strcmp(o->path, kRootPath) == 0;
}

// The character that stands in an object's text for each child element (a paragraph of
// rich text, a link, an image); the child's own text has the words.
constexpr QChar kEmbeddedObject(0xFFFC);

// Children whose text is a paragraph of its own.
bool isBlock(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_FORM:
        return true;
    default:
        return false;
    }
}

struct TextSelection
{
    qint64 start = 0; // characters
    qint64 end = 0;
};

struct TextContent
{
    QString text;
    qint64 characterCount = 0;
};

// Objects that hold the text and controls the user works in: applications focus them
// while they are activated or lose the front (Firefox its panel before the text area,
// LibreOffice its root pane after the paragraph), and keys still go to what is inside.
// Roles of elements whose text the user edits or reads.
bool holdsText(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_TERMINAL:
        return true;
    default:
        return false;
    }
}

bool holdsOthers(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_APPLICATION:
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_VIEWPORT:
        return true;
    default:
        return false;
    }
}

// The object's Text interface and its whole text, in the application's own character count.
template<typename Call>
bool readWholeText(Call &&call, AtspiAccessible *object, GRef<AtspiText> &content, gint &count, QString &text)
{
    CallError error;
    gchar *raw = nullptr;
    if (!call([&] {
            content.reset(atspi_accessible_get_text_iface(object));
            return bool(content);
        })
        || !call([&] {
               count = atspi_text_get_character_count(content.get(), error.out());
               return !error.failed() && count >= 0;
           })
        || !call([&] {
               raw = atspi_text_get_text(content.get(), 0, count, error.out());
               return !error.failed();
           })) {
        g_free(raw);
        return false;
    }
    text = takeString(raw);
    return true;
}

} // namespace

// An object that gained the focus in one application, when (in the order of the bus's
// events), and its top-level window once asked for.
struct AtspiBus::Focus
{
    GRef<AtspiAccessible> object;
    GRef<AtspiAccessible> window;
    quint64 order = 0;
    // Read once, when first needed.
    std::optional<AtspiRole> role;
};

// A search for the focus in one window: what is left to walk, the first focused element
// passed and the visits made so far.
struct AtspiBus::Search
{
    std::string bus;
    std::string path;
    std::vector<GRef<AtspiAccessible>> stack;
    GRef<AtspiAccessible> firstFocused;
    int visits = 0;
    Clock::time_point cutAt;
};

// An active window's object, as the bus handed it over.
struct AtspiBus::Active
{
    GRef<AtspiAccessible> window;
};

namespace {

BusObject busObjectOf(AtspiAccessible *object)
{
    const AtspiObject *o = ATSPI_OBJECT(object);
    return BusObject{busOf(object), o->path ? std::string(o->path) : std::string()};
}

// An object whose active state tells its window's activation: a top-level window, as far
// as libatspi already knows without asking (its parent is the application, or its role
// is a window's); an object it knows nothing of counts.
bool windowLike(AtspiAccessible *object)
{
    if ((object->cached_properties & ATSPI_CACHE_PARENT) && object->accessible_parent)
        return isApplicationRoot(object->accessible_parent);
    if (object->cached_properties & ATSPI_CACHE_ROLE) {
        switch (object->role) {
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_ALERT:
        case ATSPI_ROLE_FILE_CHOOSER:
            return true;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

// A source whose only work is to adopt new connections before each turn of the loop.
struct AtspiBus::Hooks
{
    struct Source
    {
        GSource base;
        AtspiBus *bus;
    };

    explicit Hooks(AtspiBus &bus, GMainContext *context)
    {
        static GSourceFuncs funcs = {
            [](GSource *source, gint *timeout) -> gboolean {
                reinterpret_cast<Source *>(source)->bus->adoptConnections();
                *timeout = -1;
                return FALSE;
            },
            [](GSource *) -> gboolean { return FALSE; },
            [](GSource *, GSourceFunc, gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
            nullptr,
            nullptr,
            nullptr,
        };
        source = g_source_new(&funcs, sizeof(Source));
        reinterpret_cast<Source *>(source)->bus = &bus;
        g_source_attach(source, context);
    }
    ~Hooks()
    {
        g_source_destroy(source);
        g_source_unref(source);
    }

    GSource *source;
};

AxRange atspiRangeInUtf16(const QString &text, qint64 characterCount, qint64 start, qint64 end)
{
    if (start > end)
        std::swap(start, end);
    // Offsets count UTF-16 units when the count is the text's UTF-16 length (the two
    // agree anyway when every character is in the BMP).
    const bool units = characterCount == text.size();
    const auto convert = [&](qint64 offset) -> qint64 {
        offset = std::max<qint64>(offset, 0);
        if (units)
            return std::min<qint64>(offset, text.size());
        qint64 position = 0;
        for (qint64 seen = 0; seen < offset && position < text.size(); ++seen) {
            const bool pair = text.at(position).isHighSurrogate() && position + 1 < text.size()
                              && text.at(position + 1).isLowSurrogate();
            position += pair ? 2 : 1;
        }
        return position;
    };
    const qint64 from = convert(start);
    return AxRange{from, convert(end) - from};
}

std::pair<qint64, qint64> atspiOffsetsOfUtf16(const QString &text, qint64 characterCount, AxRange range)
{
    const qint64 from = std::clamp<qint64>(range.location, 0, text.size());
    const qint64 to = std::clamp<qint64>(range.location + range.length, from, text.size());
    if (characterCount == text.size())
        return {from, to};
    // Characters: a surrogate pair counts once.
    const auto characters = [&](qint64 units) {
        qint64 count = 0;
        for (qint64 i = 0; i < units; ++i) {
            const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            // A pair split by the range's end counts as the character it starts.
            i += pair && i + 1 < units ? 1 : 0;
            ++count;
        }
        return count;
    };
    return {characters(from), characters(to)};
}

AtspiBus::AtspiBus(GMainContext *context, std::shared_ptr<AtspiWorkQueue> queue, AtspiCounters &counters)
    : _context(context)
    , _queue(std::move(queue))
    , _counters(counters)
{
}

AtspiBus::~AtspiBus()
{
    if (_listener) {
        atspi_event_listener_deregister(_listener, kFocusedEvent, nullptr);
        atspi_event_listener_deregister(_listener, kDefunctEvent, nullptr);
        atspi_event_listener_deregister(_listener, kActivateEvent, nullptr);
        atspi_event_listener_deregister(_listener, kDeactivateEvent, nullptr);
        atspi_event_listener_deregister(_listener, kActiveEvent, nullptr);
        g_object_unref(_listener);
    }
    _hooks.reset();
    _focus.clear();
    _windowObjects.clear();
    for (AtspiApplication *app : _applications)
        g_object_unref(app);
}

bool AtspiBus::connect()
{
    // 0: connected now; 1: done before in this process (an earlier worker).
    if (atspi_init() > 1 || !atspi_get_a11y_bus())
        return false;
    // The bus, its deferred event processing and every later connection run here.
    atspi_set_main_context(_context);
    _connected = true;
    setOptions(_options);
    _hooks = std::make_unique<Hooks>(*this, _context);
    _listener = atspi_event_listener_new(&AtspiBus::onEvent, this, nullptr);
    atspi_event_listener_register(_listener, kFocusedEvent, nullptr);
    atspi_event_listener_register(_listener, kDefunctEvent, nullptr);
    atspi_event_listener_register(_listener, kActivateEvent, nullptr);
    atspi_event_listener_register(_listener, kDeactivateEvent, nullptr);
    atspi_event_listener_register(_listener, kActiveEvent, nullptr);
    ++_counters.calls;
    // The applications already there, so that their connections come here too.
    registryAnswers();
    return true;
}

void AtspiBus::setOptions(const Options &options)
{
    _options = options;
    if (!_connected)
        return;
    // Process-wide, newly started applications included (libatspi otherwise waits up to
    // 15 s on an application in its first seconds).
    const int timeout = int(_options.callTimeout.count());
    atspi_set_timeout(timeout, timeout);
}

void AtspiBus::onEvent(AtspiEvent *event, void *self)
{
    // Runs inside libatspi's message handling: no calls to other processes here.
    static_cast<AtspiBus *>(self)->handleEvent(*event);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiBus::handleEvent(const AtspiEvent &event)
{
    if (!event.source || !event.type)
        return;
    AtspiApplication *app = ATSPI_OBJECT(event.source)->app;
    const std::string bus = busOf(event.source);
    if (bus.empty())
        return;
    noteApplication(app);
    // It speaks: it is not hung.
    _hungUntil.erase(bus);
    const std::string_view type(event.type);
    if (type.rfind(kFocusedEvent, 0) == 0) {
        // A lost focus is not forgotten: GTK drops it as soon as our window takes the front.
        if (event.detail1 == 0)
            return;
        noteFocus(bus, event.source, nullptr);
    } else if (type.rfind(kActivateEvent, 0) == 0) {
        noteActivation(event.source, true);
    } else if (type.rfind(kDeactivateEvent, 0) == 0) {
        noteActivation(event.source, false);
    } else if (type.rfind(kActiveEvent, 0) == 0) {
        if (windowLike(event.source))
            noteActivation(event.source, event.detail1 != 0);
    } else if (type.rfind(kDefunctEvent, 0) == 0 && event.detail1 != 0) {
        const auto it = _focus.find(bus);
        if (it != _focus.end())
            std::erase_if(it->second, [&](const auto &focus) { return focus->object.get() == event.source; });
    }
}

void AtspiBus::noteActivation(AtspiAccessible *window, bool active)
{
    const BusObject key = busObjectOf(window);
    if (active) {
        _windows.activated(key);
        auto object = std::make_shared<Active>();
        object->window.reset(static_cast<AtspiAccessible *>(g_object_ref(window)));
        _windowObjects[key.bus + '\n' + key.path] = std::move(object);
    } else {
        _windows.deactivated(key);
        _windowObjects.erase(key.bus + '\n' + key.path);
    }
}

std::shared_ptr<AtspiBus::Focus> AtspiBus::noteFocus(const std::string &bus, AtspiAccessible *object,
                                                     AtspiAccessible *window)
{
    std::vector<std::shared_ptr<Focus>> &recent = _focus[bus];
    std::erase_if(recent, [&](const auto &focus) { return focus->object.get() == object; });
    auto focus = std::make_shared<Focus>();
    focus->object.reset(static_cast<AtspiAccessible *>(g_object_ref(object)));
    if (window)
        focus->window.reset(static_cast<AtspiAccessible *>(g_object_ref(window)));
    focus->order = ++_focusOrder;
    recent.push_back(focus);
    if (recent.size() > kRecentFocus)
        recent.erase(recent.begin());
    return focus;
}

void AtspiBus::noteApplication(AtspiApplication *app)
{
    if (!app || _applications.count(app))
        return;
    _applications.insert(static_cast<AtspiApplication *>(g_object_ref(app)));
    adoptConnections();
}

void AtspiBus::adoptConnections()
{
    if (!_connected)
        return;
    DBusConnection *bus = atspi_get_a11y_bus();
    for (auto it = _applications.begin(); it != _applications.end();) {
        AtspiApplication *app = *it;
        if (!app->bus) {
            // Gone: its connection went with it.
            g_object_unref(app);
            it = _applications.erase(it);
            continue;
        }
        // Nothing happens for a connection already on our context.
        if (app->bus != bus)
            atspi_dbus_connection_setup_with_g_main(app->bus, _context);
        ++it;
    }
}

AxValue AtspiBus::elementOf(AtspiAccessible *adopted)
{
    if (!adopted)
        return AxFailed{};
    noteApplication(ATSPI_OBJECT(adopted)->app);
    const AtspiObject *o = ATSPI_OBJECT(adopted);
    QByteArray bus(o->app && o->app->bus_name ? o->app->bus_name : "");
    QByteArray path(o->path ? o->path : "");
    return AxElement(AtspiElement::object(AtspiObjectRef(adopted, _queue), std::move(bus), std::move(path)));
}

bool AtspiBus::askable(const std::string &bus) const
{
    const auto it = _hungUntil.find(bus);
    return it == _hungUntil.end() || Clock::now() >= it->second;
}

void AtspiBus::answered(const std::string &bus, Clock::time_point started, bool failed)
{
    ++_counters.calls;
    // A call that failed only after (nearly) its whole time: the application is not
    // answering, and asking it again would cost the same.
    if (failed && Clock::now() - started >= _options.callTimeout * 4 / 5)
        _hungUntil[bus] = Clock::now() + _options.hungFor;
}

bool AtspiBus::registryAnswers()
{
    if (!_connected)
        return false;
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return false;
    CallError error;
    const gint count = atspi_accessible_get_child_count(desktop.get(), error.out());
    ++_counters.calls;
    if (error.failed())
        return false;
    for (gint i = 0; i < count; ++i) {
        GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
        ++_counters.calls;
        if (app)
            noteApplication(ATSPI_OBJECT(app.get())->app);
    }
    return true;
}

std::optional<quint32> AtspiBus::pidOf(const std::string &bus, AtspiAccessible *object)
{
    if (const auto it = _pids.find(bus); it != _pids.end())
        return it->second;
    // Asked of the bus daemon, not of the application.
    CallError error;
    const guint pid = atspi_accessible_get_process_id(object, error.out());
    ++_counters.calls;
    if (error.failed() || pid == 0 || pid == guint(-1))
        return std::nullopt;
    _pids[bus] = pid;
    return pid;
}

AtspiAccessible *AtspiBus::applicationOf(quint32 pid)
{
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    CallError error;
    const gint count = atspi_accessible_get_child_count(desktop.get(), error.out());
    ++_counters.calls;
    for (gint i = 0; i < count && !error.failed(); ++i) {
        GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
        ++_counters.calls;
        if (error.failed() || !app)
            continue;
        noteApplication(ATSPI_OBJECT(app.get())->app);
        if (pidOf(busOf(app.get()), app.get()) == pid)
            return app.release();
    }
    return nullptr;
}

AtspiAccessible *AtspiBus::activeWindowOf(AtspiAccessible *app, Clock::time_point deadline)
{
    const std::string bus = busOf(app);
    if (!askable(bus))
        return nullptr;
    CallError error;
    Clock::time_point started = Clock::now();
    const gint count = atspi_accessible_get_child_count(app, error.out());
    answered(bus, started, error.failed());
    for (gint i = 0; i < count && !error.failed() && Clock::now() < deadline; ++i) {
        started = Clock::now();
        GRef<AtspiAccessible> window(atspi_accessible_get_child_at_index(app, i, error.out()));
        answered(bus, started, error.failed());
        if (!window)
            continue;
        started = Clock::now();
        GRef<AtspiStateSet> states(atspi_accessible_get_state_set(window.get()));
        answered(bus, started, !states);
        if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE))
            return window.release();
    }
    return nullptr;
}

AtspiAccessible *AtspiBus::topWindowOf(AtspiAccessible *object, Clock::time_point deadline)
{
    const std::string bus = busOf(object);
    GRef<AtspiAccessible> node(static_cast<AtspiAccessible *>(g_object_ref(object)));
    // Deeper than any real interface; a parent loop ends here too.
    for (int depth = 0; depth < 64 && askable(bus) && Clock::now() < deadline; ++depth) {
        CallError error;
        const Clock::time_point started = Clock::now();
        GRef<AtspiAccessible> parent(atspi_accessible_get_parent(node.get(), error.out()));
        answered(bus, started, error.failed());
        if (!parent || error.failed())
            return nullptr;
        if (isApplicationRoot(parent.get()))
            return node.release();
        node = std::move(parent);
    }
    return nullptr;
}

AtspiAccessible *AtspiBus::searchFocus(quint32 pid, AtspiAccessible *window, Clock::time_point deadline)
{
    const std::string bus = busOf(window);
    const Clock::time_point end = std::min(deadline, Clock::now() + _options.searchTime);
    // A walk of this window that ran out of time goes on where it stopped: an application
    // slow to answer (GTK 4 on a loaded machine) would otherwise never be walked as far as
    // its field. The visits count over the whole walk.
    // Not from long ago: the focus may since have moved to what it already passed.
    static constexpr std::chrono::seconds kResumeWithin{10};
    std::erase_if(_searches, [](const auto &entry) { return Clock::now() > entry.second->cutAt + kResumeWithin; });
    const BusObject windowObject = busObjectOf(window);
    std::shared_ptr<Search> search = _searches.count(pid) ? _searches[pid] : nullptr;
    if (!search || search->bus != windowObject.bus || search->path != windowObject.path) {
        search = std::make_shared<Search>();
        search->bus = windowObject.bus;
        search->path = windowObject.path;
        search->stack.emplace_back(static_cast<AtspiAccessible *>(g_object_ref(window)));
        search->cutAt = Clock::now();
        _searches[pid] = search;
    }
    // Depth first, parent before children; a subtree that manages its descendants (a
    // table of a million cells) is not walked.
    std::vector<GRef<AtspiAccessible>> &stack = search->stack;
    int &visits = search->visits;
    // Qt 5 applications (Kate) say focused of tabs, cells and status buttons beside
    // the field that has the focus: a focused element that takes text is looked for
    // further; the first focused one serves when none does.
    GRef<AtspiAccessible> &firstFocused = search->firstFocused;
    AtspiAccessible *found = nullptr;
    while (!stack.empty() && visits < _options.searchLimit && Clock::now() < end && askable(bus)) {
        GRef<AtspiAccessible> node = std::move(stack.back());
        stack.pop_back();
        const bool top = visits == 0;
        ++visits;
        Clock::time_point started = Clock::now();
        GRef<AtspiStateSet> states(atspi_accessible_get_state_set(node.get()));
        answered(bus, started, !states);
        if (!top && states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)) {
            if (atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE)) {
                found = node.release();
                break;
            }
            if (!firstFocused)
                firstFocused.reset(static_cast<AtspiAccessible *>(g_object_ref(node.get())));
        }
        if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
            continue;
        CallError error;
        started = Clock::now();
        const gint count = atspi_accessible_get_child_count(node.get(), error.out());
        answered(bus, started, error.failed());
        std::vector<GRef<AtspiAccessible>> children;
        gint i = 0;
        for (; i < count && !error.failed() && Clock::now() < end; ++i) {
            started = Clock::now();
            GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node.get(), i, error.out()));
            answered(bus, started, error.failed());
            if (child)
                children.push_back(std::move(child));
        }
        // An application that stopped answering is not asked further.
        if (error.failed()) {
            stack.clear();
            break;
        }
        // Cut short by the time: this node is walked again next time.
        if (i < count) {
            stack.push_back(std::move(node));
            --visits;
            break;
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(std::move(*it));
    }
    _counters.lastSearchVisits = visits;
    // Found, or walked as far as a walk goes: the next search starts over.
    const bool over = found || stack.empty() || visits >= _options.searchLimit;
    AtspiAccessible *result = found                ? found
                              : firstFocused ? static_cast<AtspiAccessible *>(g_object_ref(firstFocused.get()))
                                             : nullptr;
    if (over)
        _searches.erase(pid);
    else
        search->cutAt = Clock::now();
    return result;
}

std::shared_ptr<AtspiBus::Focus> AtspiBus::focusOf(quint32 pid, Clock::time_point deadline)
{
    for (auto it = _focus.begin(); it != _focus.end();) {
        std::erase_if(it->second, [](const auto &focus) { return !alive(focus->object.get()); });
        it = it->second.empty() ? _focus.erase(it) : std::next(it);
    }
    // One process may have several connections (Firefox: its toolkit's and its own).
    std::vector<std::pair<std::string, std::shared_ptr<Focus>>> recent;
    const std::map<std::string, std::vector<std::shared_ptr<Focus>>> known = _focus;
    for (const auto &[bus, list] : known) {
        if (pidOf(bus, list.back()->object.get()) != pid)
            continue;
        for (const std::shared_ptr<Focus> &focus : list)
            recent.emplace_back(bus, focus);
    }
    if (recent.empty())
        return nullptr;
    std::sort(recent.begin(), recent.end(),
              [](const auto &a, const auto &b) { return a.second->order > b.second->order; });
    // The newest that is not a pane passed through; only panes: the newest.
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        const auto &[bus, focus] = *it;
        if (!focus->role) {
            if (Clock::now() >= deadline || !askable(bus))
                break;
            CallError error;
            const Clock::time_point started = Clock::now();
            const AtspiRole role = atspi_accessible_get_role(focus->object.get(), error.out());
            answered(bus, started, error.failed());
            if (error.failed())
                return focus;
            focus->role = role;
        }
        if (holdsOthers(*focus->role))
            continue;
        if (holdsText(*focus->role))
            return focus;
        // Qt 5 applications (Kate) tell of the focus moving to the current cell of a list
        // or a tab that does not take it: an older element that takes text and still says
        // it holds the focus is where the user types.
        for (auto older = std::next(it); older != recent.end(); ++older) {
            if (Clock::now() >= deadline || !askable(older->first))
                break;
            const Clock::time_point started = Clock::now();
            GRef<AtspiStateSet> states(atspi_accessible_get_state_set(older->second->object.get()));
            answered(older->first, started, !states);
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)
                && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE))
                return older->second;
        }
        return focus;
    }
    return recent.front().second;
}

AxValue AtspiBus::focusedElement(quint32 pid, Clock::time_point deadline)
{
    if (const std::shared_ptr<Focus> focus = focusOf(pid, deadline))
        return elementOf(static_cast<AtspiAccessible *>(g_object_ref(focus->object.get())));
    // No event told of this application's focus: one bounded look, then none for a while.
    const Clock::time_point now = Clock::now();
    if (const auto it = _searchedAt.find(pid); it != _searchedAt.end() && now < it->second + _options.searchPause)
        return AxFailed{};
    _searchedAt[pid] = now;
    GRef<AtspiAccessible> app(applicationOf(pid));
    if (!app)
        return AxFailed{};
    GRef<AtspiAccessible> window(activeWindowOf(app.get(), deadline));
    if (!window)
        return AxFailed{};
    GRef<AtspiAccessible> found(searchFocus(pid, window.get(), deadline));
    if (!found)
        return AxFailed{};
    noteFocus(busOf(found.get()), found.get(), window.get());
    return elementOf(found.release());
}

AxValue AtspiBus::focusedWindow(quint32 pid, Clock::time_point deadline)
{
    if (const std::shared_ptr<Focus> focus = focusOf(pid, deadline)) {
        if (!focus->window)
            focus->window.reset(topWindowOf(focus->object.get(), deadline));
        if (focus->window)
            return elementOf(static_cast<AtspiAccessible *>(g_object_ref(focus->window.get())));
    }
    GRef<AtspiAccessible> app(applicationOf(pid));
    if (!app)
        return AxFailed{};
    return elementOf(activeWindowOf(app.get(), deadline));
}

AxValue AtspiBus::copyAttribute(const AtspiElement &element, const QString &name, Clock::time_point deadline)
{
    if (!_connected || element.kind == AtspiElement::Kind::SystemWide)
        return AxFailed{};
    if (element.kind == AtspiElement::Kind::Application) {
        if (name == QLatin1String("AXFocusedUIElement"))
            return focusedElement(quint32(element.pid), deadline);
        if (name == QLatin1String("AXFocusedWindow"))
            return focusedWindow(quint32(element.pid), deadline);
        return AxFailed{};
    }
    AtspiAccessible *object = element.ref.get();
    if (!object || !alive(object))
        return AxFailed{};
    const std::string bus = busOf(object);
    if (!askable(bus))
        return AxFailed{};
    return objectAttribute(object, bus, name, deadline);
}

AxValue AtspiBus::objectAttribute(AtspiAccessible *object, const std::string &bus, const QString &name,
                                  Clock::time_point deadline)
{
    // One call to the application; false when it failed or the time is up.
    const auto call = [&](auto &&f) { return timedCall(bus, deadline, f); };
    const auto role = [&]() -> std::optional<AtspiRole> {
        AtspiRole r = ATSPI_ROLE_INVALID;
        CallError error;
        if (!call([&] {
                r = atspi_accessible_get_role(object, error.out());
                return !error.failed();
            }))
            return std::nullopt;
        return r;
    };
    const auto hasState = [&](AtspiStateType state) -> std::optional<bool> {
        GRef<AtspiStateSet> states;
        if (!call([&] {
                states.reset(atspi_accessible_get_state_set(object));
                return bool(states);
            }))
            return std::nullopt;
        return bool(atspi_state_set_contains(states.get(), state));
    };

    if (name == QLatin1String("AXRole")) {
        const std::optional<AtspiRole> r = role();
        if (!r)
            return AxFailed{};
        switch (*r) {
        case ATSPI_ROLE_TEXT: {
            const std::optional<bool> multiLine = hasState(ATSPI_STATE_MULTI_LINE);
            if (!multiLine)
                return AxFailed{};
            return *multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
        }
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
            return QStringLiteral("AXTextField");
        case ATSPI_ROLE_COMBO_BOX:
            return QStringLiteral("AXComboBox");
        case ATSPI_ROLE_DOCUMENT_WEB:
            return QStringLiteral("AXWebArea");
        default:
            return QStringLiteral("AXUnknown");
        }
    }
    if (name == QLatin1String("AXSubrole")) {
        // Only a role read answers; an unanswered read is not "no subrole".
        const std::optional<AtspiRole> r = role();
        if (!r)
            return AxFailed{};
        if (*r != ATSPI_ROLE_PASSWORD_TEXT)
            return AxNoValue{};
        return QStringLiteral("AXSecureTextField");
    }
    if (name == QLatin1String("AXFocused")) {
        const std::optional<bool> focused = hasState(ATSPI_STATE_FOCUSED);
        if (!focused)
            return AxFailed{};
        return *focused;
    }
    if (name == QLatin1String("AXEditable")) {
        const std::optional<bool> editable = hasState(ATSPI_STATE_EDITABLE);
        if (!editable)
            return AxFailed{};
        return *editable;
    }
    if (name == QLatin1String("AXTitle")) {
        QString title;
        CallError error;
        if (!call([&] {
                title = takeString(atspi_accessible_get_name(object, error.out()));
                return !error.failed();
            }))
            return AxFailed{};
        return title;
    }
    if (name != QLatin1String("AXValue") && name != QLatin1String("AXSelectedText")
        && name != QLatin1String("AXSelectedTextRange") && name != QLatin1String("AXNumberOfCharacters"))
        return AxFailed{};

    // Asks for the object's interfaces the first time.
    GRef<AtspiText> text;
    if (!call([&] {
            text.reset(atspi_accessible_get_text_iface(object));
            return bool(text);
        }))
        return AxFailed{};
    TextContent content;
    {
        CallError error;
        gint count = -1;
        if (!call([&] {
                count = atspi_text_get_character_count(text.get(), error.out());
                return !error.failed() && count >= 0;
            }))
            return AxFailed{};
        gchar *s = nullptr;
        if (!call([&] {
                s = atspi_text_get_text(text.get(), 0, count, error.out());
                return !error.failed();
            })) {
            g_free(s);
            return AxFailed{};
        }
        content = TextContent{takeString(s), count};
    }
    if (name == QLatin1String("AXNumberOfCharacters"))
        return qint64(content.text.size());
    if (name == QLatin1String("AXValue")) {
        const std::optional<QString> value =
            expandedText(object, bus, content.text, content.characterCount, 0, content.characterCount, false, 0, deadline);
        return value ? AxValue(*value) : AxValue(AxFailed{});
    }

    std::optional<TextSelection> selection;
    {
        CallError error;
        gint selections = 0;
        if (!call([&] {
                selections = atspi_text_get_n_selections(text.get(), error.out());
                return !error.failed();
            }))
            return AxFailed{};
        if (selections > 0) {
            AtspiRange *range = nullptr;
            if (!call([&] {
                    range = atspi_text_get_selection(text.get(), 0, error.out());
                    return !error.failed() && range;
                })) {
                g_free(range);
                return AxFailed{};
            }
            selection = TextSelection{std::min(range->start_offset, range->end_offset),
                                      std::max(range->start_offset, range->end_offset)};
            g_free(range);
        } else {
            // No selection: the empty text at the caret.
            gint caret = -1;
            if (!call([&] {
                    caret = atspi_text_get_caret_offset(text.get(), error.out());
                    return !error.failed() && caret >= 0;
                }))
                return AxFailed{};
            selection = TextSelection{caret, caret};
        }
    }
    const AxRange range = atspiRangeInUtf16(content.text, content.characterCount, selection->start, selection->end);
    if (name == QLatin1String("AXSelectedText")) {
        const std::optional<QString> selected = expandedText(object, bus, content.text, content.characterCount,
                                                             selection->start, selection->end, true, 0, deadline);
        return selected ? AxValue(*selected) : AxValue(AxFailed{});
    }
    return range;
}

std::optional<QString> AtspiBus::expandedText(AtspiAccessible *object, const std::string &bus, const QString &text,
                                              qint64 characterCount, qint64 start, qint64 end, bool selectedOnly,
                                              int depth, Clock::time_point deadline)
{
    const AxRange r = atspiRangeInUtf16(text, characterCount, start, end);
    const QString part = text.mid(r.location, r.length);
    if (!part.contains(kEmbeddedObject))
        return part;
    // Deeper than rich text nests in practice; a loop of links ends here too.
    if (depth >= 4)
        return std::nullopt;
    const auto call = [&](auto &&f) { return timedCall(bus, deadline, f); };
    GRef<AtspiHypertext> hypertext;
    if (!call([&] {
            hypertext.reset(atspi_accessible_get_hypertext_iface(object));
            return bool(hypertext);
        }))
        return std::nullopt;
    QString out;
    bool previousBlock = false;
    for (qint64 u = r.location; u < r.location + r.length; ++u) {
        if (text.at(u) != kEmbeddedObject) {
            out += text.at(u);
            previousBlock = false;
            continue;
        }
        // The placeholder's offset in the application's count.
        const qint64 offset = atspiOffsetsOfUtf16(text, characterCount, AxRange{0, u}).second;
        CallError error;
        gint index = -1;
        GRef<AtspiHyperlink> link;
        GRef<AtspiAccessible> child;
        GRef<AtspiText> childText;
        gint count = -1;
        gchar *raw = nullptr;
        if (!call([&] {
                index = atspi_hypertext_get_link_index(hypertext.get(), gint(offset), error.out());
                return !error.failed() && index >= 0;
            })
            || !call([&] {
                   link.reset(atspi_hypertext_get_link(hypertext.get(), index, error.out()));
                   return !error.failed() && link;
               })
            || !call([&] {
                   child.reset(atspi_hyperlink_get_object(link.get(), 0, error.out()));
                   return !error.failed() && child;
               }))
            return std::nullopt;
        AtspiRole role = ATSPI_ROLE_INVALID;
        if (!call([&] {
                role = atspi_accessible_get_role(child.get(), error.out());
                return !error.failed();
            }))
            return std::nullopt;
        // An image or another child without text stands for nothing a user could type.
        if (!call([&] {
                childText.reset(atspi_accessible_get_text_iface(child.get()));
                return bool(childText);
            }))
            continue;
        if (!call([&] {
                count = atspi_text_get_character_count(childText.get(), error.out());
                return !error.failed() && count >= 0;
            })
            || !call([&] {
                   raw = atspi_text_get_text(childText.get(), 0, count, error.out());
                   return !error.failed();
               })) {
            g_free(raw);
            return std::nullopt;
        }
        const QString inner = takeString(raw);
        qint64 from = 0;
        qint64 to = count;
        // The child at an end of the selection holds the selected part of its text.
        if (selectedOnly) {
            gint selections = 0;
            if (!call([&] {
                    selections = atspi_text_get_n_selections(childText.get(), error.out());
                    return !error.failed();
                }))
                return std::nullopt;
            if (selections > 0) {
                AtspiRange *range = nullptr;
                if (!call([&] {
                        range = atspi_text_get_selection(childText.get(), 0, error.out());
                        return !error.failed() && range;
                    })) {
                    g_free(range);
                    return std::nullopt;
                }
                from = std::min(range->start_offset, range->end_offset);
                to = std::max(range->start_offset, range->end_offset);
                g_free(range);
            }
        }
        const std::optional<QString> expanded =
            expandedText(child.get(), busOf(child.get()), inner, count, from, to, selectedOnly, depth + 1, deadline);
        if (!expanded)
            return std::nullopt;
        // Paragraphs side by side are lines, as a copy gives them.
        const bool block = isBlock(role);
        if (block && previousBlock && !out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
        out += *expanded;
        previousBlock = block;
    }
    return out;
}

bool AtspiBus::selectRange(const AtspiElement &element, AxRange range, Clock::time_point deadline)
{
    if (!_connected || element.kind != AtspiElement::Kind::Object)
        return false;
    AtspiAccessible *object = element.ref.get();
    if (!object || !alive(object))
        return false;
    const std::string bus = busOf(object);
    const auto call = [&](auto &&f) { return timedCall(bus, deadline, f); };
    CallError error;
    GRef<AtspiText> content;
    gint count = -1;
    QString now;
    gint selections = 0;
    if (!readWholeText(call, object, content, count, now) || !call([&] {
            selections = atspi_text_get_n_selections(content.get(), error.out());
            return !error.failed();
        }))
        return false;
    const std::pair<qint64, qint64> offsets = atspiOffsetsOfUtf16(now, count, range);
    return call([&] {
        const gboolean done =
            selections > 0
                ? atspi_text_set_selection(content.get(), 0, gint(offsets.first), gint(offsets.second), error.out())
                : atspi_text_add_selection(content.get(), gint(offsets.first), gint(offsets.second), error.out());
        return done && !error.failed();
    });
}

std::optional<AtspiBus::ActiveApplication> AtspiBus::activeApplication(Clock::time_point deadline)
{
    if (!_connected)
        return std::nullopt;
    // Windows of applications that left the bus are not in front.
    for (auto it = _windowObjects.begin(); it != _windowObjects.end();) {
        if (alive(it->second->window.get())) {
            ++it;
            continue;
        }
        _windows.forget(busOf(it->second->window.get()));
        it = _windowObjects.erase(it);
    }
    const quint32 self = quint32(::getpid());
    // Asked of the bus daemon through one of the connection's windows.
    const auto pidOfBus = [this](const std::string &bus) -> std::optional<quint32> {
        const std::string prefix = bus + '\n';
        const auto object = _windowObjects.lower_bound(prefix);
        if (object == _windowObjects.end() || object->first.compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        return pidOf(bus, object->second->window.get());
    };
    std::optional<ActiveWindows::Front> front = _windows.front(pidOfBus, self);
    const Clock::time_point now = Clock::now();
    if (!front && (now >= _activeSearchedAt || _windows.changes() != _searchedAtChanges)) {
        // No window event told of one (activated before we listened, or its events were
        // lost): the frame that says it is active, bounded, and not again for a while
        // unless the bus tells of a change.
        _activeSearchedAt = now + _options.searchPause;
        _searchedAtChanges = _windows.changes();
        GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
        CallError error;
        const gint count = desktop ? atspi_accessible_get_child_count(desktop.get(), error.out()) : 0;
        ++_counters.calls;
        for (gint i = 0; i < count && !error.failed() && Clock::now() < deadline && !front; ++i) {
            GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
            ++_counters.calls;
            if (!app)
                continue;
            noteApplication(ATSPI_OBJECT(app.get())->app);
            const std::optional<quint32> pid = pidOf(busOf(app.get()), app.get());
            if (!pid || *pid == self)
                continue;
            if (GRef<AtspiAccessible> window{activeWindowOf(app.get(), deadline)}) {
                noteActivation(window.get(), true);
                front = ActiveWindows::Front{busObjectOf(window.get()), *pid};
            }
        }
        _searchedAtChanges = _windows.changes();
    }
    if (!front)
        return std::nullopt;
    const std::string &bus = front->window.bus;
    const auto object = _windowObjects.find(bus + '\n' + front->window.path);
    if (object == _windowObjects.end())
        return std::nullopt;
    AtspiAccessible *window = object->second->window.get();
    auto name = _names.find(bus);
    if (name == _names.end() && askable(bus)) {
        // The application's name as it gives it (GTK: the program's name).
        CallError error;
        const Clock::time_point started = Clock::now();
        GRef<AtspiAccessible> root(atspi_accessible_get_application(window, error.out()));
        QString text;
        if (root && !error.failed())
            text = takeString(atspi_accessible_get_name(root.get(), error.out()));
        answered(bus, started, error.failed());
        // An application that has not named itself yet (GTK 4 in its first moments) is
        // asked again next time.
        if (!error.failed() && !text.isEmpty())
            name = _names.emplace(bus, text).first;
    }
    return ActiveApplication{front->pid, name != _names.end() ? name->second : QString()};
}

bool AtspiBus::replaceText(const AtspiElement &element, std::optional<AxRange> range, const QString &text,
                           Clock::time_point deadline)
{
    if (!_connected || element.kind != AtspiElement::Kind::Object)
        return false;
    AtspiAccessible *object = element.ref.get();
    if (!object || !alive(object))
        return false;
    const std::string bus = busOf(object);
    const auto call = [&](auto &&f) { return timedCall(bus, deadline, f); };
    GRef<AtspiEditableText> editable;
    if (!call([&] {
            editable.reset(atspi_accessible_get_editable_text_iface(object));
            return bool(editable);
        }))
        return false;
    const QByteArray utf8 = text.toUtf8();
    CallError error;
    if (!range) {
        return call([&] {
            const gboolean done = atspi_editable_text_set_text_contents(editable.get(), utf8.constData(), error.out());
            return done && !error.failed();
        });
    }

    // The range in the application's offsets, from its text now.
    GRef<AtspiText> content;
    gint count = -1;
    QString before;
    if (!readWholeText(call, object, content, count, before))
        return false;
    const std::pair<qint64, qint64> offsets = atspiOffsetsOfUtf16(before, count, *range);
    const qint64 start = offsets.first;
    const qint64 end = offsets.second;
    if (end > start && !call([&] {
            const gboolean done = atspi_editable_text_delete_text(editable.get(), gint(start), gint(end), error.out());
            return done && !error.failed();
        }))
        return false;
    // The byte length: GTK takes the length in bytes, Qt ignores it.
    const bool inserted = utf8.isEmpty() || call([&] {
        const gboolean done = atspi_editable_text_insert_text(editable.get(), gint(start), utf8.constData(),
                                                              gint(utf8.size()), error.out());
        return done && !error.failed();
    });
    if (!inserted && end > start) {
        // The deleted text goes back, whatever the deadline says.
        const QByteArray removed = before.mid(range->location, range->length).toUtf8();
        atspi_editable_text_insert_text(editable.get(), gint(start), removed.constData(), gint(removed.size()),
                                        error.out());
        ++_counters.calls;
    }
    return inserted;
}

void AtspiBus::switchAccessibilityOn()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage *call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                     "org.freedesktop.DBus.Properties", "Set");
    if (call) {
        const char *interface = "org.a11y.Status";
        const char *property = "IsEnabled";
        const dbus_bool_t enabled = TRUE;
        DBusMessageIter args;
        DBusMessageIter variant;
        dbus_message_iter_init_append(call, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &enabled);
        dbus_message_iter_close_container(&args, &variant);
        DBusMessage *reply =
            dbus_connection_send_with_reply_and_block(bus, call, int(_options.callTimeout.count()), &error);
        ++_counters.calls;
        if (reply)
            dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

} // namespace inkfold::host
