// libatspi's headers come before Qt's: Qt defines keywords (signals, slots) as macros.
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "native/platform/x11/AtspiAccessibility.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace inkfold::host {

namespace {

// Owns one GObject reference.
struct GObjectUnref
{
    // Null is allowed, so an empty GRef releases nothing.
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
// A GRef adopts a reference the caller already owns; it never adds one.
template<typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Collects a call's error; true when there was one.
class CallError
{
public:
    ~CallError() { clear(); }
    // Any earlier error is freed before the slot is handed out again, so one CallError can serve a
    // sequence of calls and failed() reports only the latest.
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

// Takes ownership of a GLib-allocated UTF-8 string, frees it, and maps null to an empty QString.
QString takeString(gchar *s)
{
    if (!s)
        return {};
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

// An element is one of three kinds: an application known by its pid, the system-wide element, or a
// held accessible object. Only objects carry a reference, along with the bus name and path that
// identify them.
class AtspiElement final : public AccessibilityElement
{
public:
    enum class Kind { Application, SystemWide, Object };

    // Only the pid is stored; the registry is searched for it each time an attribute is read.
    static std::shared_ptr<AtspiElement> application(Pid pid)
    {
        auto e = std::make_shared<AtspiElement>(Kind::Application);
        e->pid = pid;
        return e;
    }
    // Adopts the caller's reference. The bus name and path are copied out now, so isSame compares
    // identities without calling the bus.
    static std::shared_ptr<AtspiElement> object(AtspiAccessible *adopted)
    {
        auto e = std::make_shared<AtspiElement>(Kind::Object);
        e->_object.reset(adopted);
        if (adopted) {
            const AtspiObject *o = ATSPI_OBJECT(adopted);
            // Missing parts become empty bytes; an empty bus name makes isSame false.
            e->_busName = QByteArray(o->app && o->app->bus_name ? o->app->bus_name : "");
            e->_path = QByteArray(o->path ? o->path : "");
        }
        return e;
    }

    explicit AtspiElement(Kind kind) : kind(kind) {}

    // Elements of different kinds are never the same. Two lookups of one focused entry give two
    // accessibles that compare equal here, because bus name and path both match.
    bool isSame(const AccessibilityElement &other) const override
    {
        const auto *e = dynamic_cast<const AtspiElement *>(&other);
        if (!e || e->kind != kind)
            return false;
        switch (kind) {
        case Kind::Application:
            return e->pid == pid;
        case Kind::SystemWide:
            return true;
        case Kind::Object:
            // An object without a bus name equals nothing, itself included.
            return !_busName.isEmpty() && e->_busName == _busName && e->_path == _path;
        }
        return false;
    }

    AtspiAccessible *accessible() const { return _object.get(); }

    const Kind kind;
    // Used only by Kind::Application elements.
    Pid pid = 0;

private:
    GRef<AtspiAccessible> _object;
    QByteArray _busName;
    QByteArray _path;
};

// False when the state set cannot be had.
bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

// The registry's child with that process id; null when none has registered.
GRef<AtspiAccessible> applicationOf(Pid pid)
{
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    CallError error;
    const gint count = atspi_accessible_get_child_count(desktop.get(), error.out());
    // The error is tested in the loop condition. A failed child fetch therefore ends the search
    // after the continue below, while a null child without an error is only skipped.
    for (gint i = 0; i < count && !error.failed(); ++i) {
        GRef<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
        if (error.failed() || !app)
            continue;
        // A separate error object means an application that cannot give its pid is skipped without
        // ending the walk.
        CallError pidError;
        const guint appPid = atspi_accessible_get_process_id(app.get(), pidError.out());
        // The first registered application with that pid wins.
        if (!pidError.failed() && Pid(appPid) == pid)
            return app;
    }
    return nullptr;
}

// The application's child window in the ACTIVE state.
GRef<AtspiAccessible> activeWindowOf(AtspiAccessible *app)
{
    CallError error;
    const gint count = atspi_accessible_get_child_count(app, error.out());
    // A failed child fetch ends the loop with null; a window that cannot give its state set counts
    // as not active.
    for (gint i = 0; i < count && !error.failed(); ++i) {
        GRef<AtspiAccessible> window(atspi_accessible_get_child_at_index(app, i, error.out()));
        if (window && hasState(window.get(), ATSPI_STATE_ACTIVE))
            return window;
    }
    return nullptr;
}

struct TextSelection
{
    // Offsets in characters as the text interface counts them, not UTF-16 units; selectionOf
    // always orders them so start is not after end.
    qint64 start = 0; // characters
    qint64 end = 0;
};

// Returns the first selection when there is any, else an empty selection at the caret. Gives null
// when a call fails or there is no caret.
std::optional<TextSelection> selectionOf(AtspiText *text)
{
    CallError error;
    const gint selections = atspi_text_get_n_selections(text, error.out());
    if (error.failed())
        return std::nullopt;
    if (selections > 0) {
        AtspiRange *range = atspi_text_get_selection(text, 0, error.out());
        if (error.failed() || !range) {
            // g_free accepts null, so this runs whether or not the call produced a range.
            g_free(range);
            return std::nullopt;
        }
        // A selection made backwards, from 9 to 4, gives start 4 and end 9.
        TextSelection s{std::min(range->start_offset, range->end_offset), std::max(range->start_offset, range->end_offset)};
        g_free(range);
        return s;
    }
    const gint caret = atspi_text_get_caret_offset(text, error.out());
    // A negative caret offset means there is no caret.
    if (error.failed() || caret < 0)
        return std::nullopt;
    return TextSelection{caret, caret};
}

// Returns the characters from start up to end. On failure any string returned is still freed and
// null is given.
std::optional<QString> textBetween(AtspiText *text, gint start, gint end)
{
    CallError error;
    gchar *s = atspi_text_get_text(text, start, end, error.out());
    if (error.failed()) {
        g_free(s);
        return std::nullopt;
    }
    return takeString(s);
}

struct TextContent
{
    QString text;
    qint64 characterCount = 0;
};

// Returns the whole text together with the character count it was read with, which
// atspiRangeInUtf16 needs to tell characters from UTF-16 units.
std::optional<TextContent> wholeText(AtspiText *text)
{
    CallError error;
    const gint count = atspi_text_get_character_count(text, error.out());
    // A negative count is treated as a failure, not as an empty text.
    if (error.failed() || count < 0)
        return std::nullopt;
    std::optional<QString> value = textBetween(text, 0, count);
    if (!value)
        return std::nullopt;
    return TextContent{std::move(*value), count};
}

// Maps AT-SPI roles to AX role names so callers compare one vocabulary. A text role is an area
// when multi-line, else a field, and every unlisted role is AXUnknown.
AxValue roleOf(AtspiAccessible *object)
{
    CallError error;
    const AtspiRole role = atspi_accessible_get_role(object, error.out());
    if (error.failed())
        return AxFailed{};
    switch (role) {
    case ATSPI_ROLE_TEXT:
        return hasState(object, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case ATSPI_ROLE_ENTRY:
    // Password entries are fields too; the AXSubrole attribute is what marks them secure.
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

} // namespace

// Converts a character range to a UTF-16 range of the text. For the text a, one character outside
// the BMP, b, there are 3 characters and 4 units. Characters 1 to 3 then give location 1 and
// length 3, covering the surrogate pair and b.
AxRange atspiRangeInUtf16(const QString &text, qint64 characterCount, qint64 start, qint64 end)
{
    // Reversed ends are swapped, so the length is never negative.
    if (start > end)
        std::swap(start, end);
    // Offsets count UTF-16 units when the count is the text's UTF-16 length (the two
    // agree anyway when every character is in the BMP).
    const bool units = characterCount == text.size();
    const auto convert = [&](qint64 offset) -> qint64 {
        // Negative offsets clamp to 0, and offsets past the text clamp to its end, in both
        // branches.
        offset = std::max<qint64>(offset, 0);
        if (units)
            return std::min<qint64>(offset, text.size());
        qint64 position = 0;
        // Walks one character at a time: two units over a valid surrogate pair, one over anything
        // else, a lone surrogate included.
        for (qint64 seen = 0; seen < offset && position < text.size(); ++seen) {
            const bool pair = text.at(position).isHighSurrogate() && position + 1 < text.size()
                              && text.at(position + 1).isLowSurrogate();
            position += pair ? 2 : 1;
        }
        return position;
    };
    const qint64 from = convert(start);
    // Location is the start's unit position; length is the distance to the end's.
    return AxRange{from, convert(end) - from};
}

AtspiAccessibility::AtspiAccessibility()
    : AtspiAccessibility(Options{})
{
}

AtspiAccessibility::AtspiAccessibility(Options options)
    : _options(options)
{
}

AtspiAccessibility::~AtspiAccessibility() = default;

// Initialises libatspi once per process. On every call it reapplies the call timeout from this
// object's options. It is false when no accessibility bus was reachable at that first attempt.
bool AtspiAccessibility::ready()
{
    // The lambda runs once per process, thread-safely as a function-local static, so a failed
    // first attempt is never retried.
    static const bool initialised = [] {
        // 0: connected now; 1: someone else in this process did it before.
        atspi_init();
        // Without an accessibility bus libatspi cannot be used at all.
        if (!atspi_get_a11y_bus())
            return false;
        // Live answers for every application: the cache follows an application only
        // while its events are read, and the host reads in bursts between waits.
        if (GRef<AtspiAccessible> desktop{atspi_get_desktop(0)})
            atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_NONE);
        return true;
    }();
    if (!initialised)
        return false;
    // Every call bounded, newly started applications included.
    const int timeout = int(_options.callTimeout.count());
    // libatspi keeps one timeout for the process, so each call here sets it to this object's value
    // before the caller's bus calls.
    atspi_set_timeout(timeout, timeout);
    return true;
}

// No bus call is made here; the application is looked up only when an attribute is read.
AxElement AtspiAccessibility::applicationElement(Pid pid)
{
    return AtspiElement::application(pid);
}

AxElement AtspiAccessibility::systemWideElement()
{
    return std::make_shared<AtspiElement>(AtspiElement::Kind::SystemWide);
}

// The argument is ignored, as there is nothing to prompt for. Trust means the registry answers a
// child count within the timeout.
bool AtspiAccessibility::isTrusted(bool)
{
    if (!ready())
        return false;
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return false;
    // Asked of the registry itself, not of a cache.
    atspi_accessible_clear_cache(desktop.get());
    CallError error;
    atspi_accessible_get_child_count(desktop.get(), error.out());
    return !error.failed();
}

// Application elements answer only AXFocusedWindow and AXFocusedUIElement. Object elements answer
// role, subrole, editable, title, value, selected text and its range. Every other name, the
// system-wide element, a foreign element and any failing call give AxFailed.
AxValue AtspiAccessibility::copyAttribute(const AxElement &element, const QString &name)
{
    const auto *e = dynamic_cast<const AtspiElement *>(element.get());
    if (!e || e->kind == AtspiElement::Kind::SystemWide || !ready())
        return AxFailed{};

    if (e->kind == AtspiElement::Kind::Application) {
        const bool window = name == QLatin1String("AXFocusedWindow");
        if (!window && name != QLatin1String("AXFocusedUIElement"))
            return AxFailed{};
        // The application is looked up afresh in the registry on each read.
        GRef<AtspiAccessible> app = applicationOf(e->pid);
        if (!app)
            return AxFailed{};
        GRef<AtspiAccessible> active = activeWindowOf(app.get());
        if (!active)
            return AxFailed{};
        if (window)
            return AxElement(AtspiElement::object(active.release()));
        // Depth first, parent before children; a subtree that manages its descendants
        // (a table of a million cells) is not walked.
        std::vector<GRef<AtspiAccessible>> stack;
        stack.push_back(std::move(active));
        // Reset per search and left at the number of nodes popped when the search ended.
        _lastSearchVisits = 0;
        // The active window itself is never returned as the focused element, even when it is
        // focused; only its descendants are.
        bool top = true;
        QElapsedTimer clock;
        clock.start();
        // When the visit limit or the time limit is reached first, the loop ends and the search
        // reports failure.
        while (!stack.empty() && _lastSearchVisits < _options.searchLimit
               && clock.elapsed() < _options.searchTime.count()) {
            GRef<AtspiAccessible> node = std::move(stack.back());
            stack.pop_back();
            ++_lastSearchVisits;
            GRef<AtspiStateSet> states(atspi_accessible_get_state_set(node.get()));
            if (!top && states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
                return AxElement(AtspiElement::object(node.release()));
            top = false;
            // Such a node was still eligible above when focused; only its children are left
            // unwalked.
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
                continue;
            CallError error;
            const gint count = atspi_accessible_get_child_count(node.get(), error.out());
            std::vector<GRef<AtspiAccessible>> children;
            // As in applicationOf, a failed child fetch ends the loop with the error still set,
            // which the check below turns into failure.
            for (gint i = 0; i < count && !error.failed(); ++i) {
                GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node.get(), i, error.out()));
                if (child)
                    children.push_back(std::move(child));
            }
            // An application that stopped answering is not asked further.
            if (error.failed())
                return AxFailed{};
            // Pushed in reverse so the first child is popped next: for children A, B and C, A and
            // its whole subtree are searched before B.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back(std::move(*it));
        }
        return AxFailed{};
    }

    AtspiAccessible *object = e->accessible();
    if (!object)
        return AxFailed{};
    if (name == QLatin1String("AXRole"))
        return roleOf(object);
    if (name == QLatin1String("AXSubrole")) {
        CallError error;
        const AtspiRole role = atspi_accessible_get_role(object, error.out());
        // Only password entries have a subrole; every other role, like a failed role call, gives
        // AxFailed.
        if (error.failed() || role != ATSPI_ROLE_PASSWORD_TEXT)
            return AxFailed{};
        return QStringLiteral("AXSecureTextField");
    }
    // False, not a failure, when the state set cannot be read.
    if (name == QLatin1String("AXEditable"))
        return hasState(object, ATSPI_STATE_EDITABLE);
    if (name == QLatin1String("AXTitle")) {
        CallError error;
        // takeString frees the name even when the call failed.
        QString title = takeString(atspi_accessible_get_name(object, error.out()));
        if (error.failed())
            return AxFailed{};
        return title;
    }
    if (name != QLatin1String("AXValue") && name != QLatin1String("AXSelectedText")
        && name != QLatin1String("AXSelectedTextRange"))
        return AxFailed{};

    // The three remaining names all need the text interface; an element without one fails them
    // all.
    GRef<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text)
        return AxFailed{};
    // The whole text is read even for a selection query, because converting the selection's
    // character offsets to UTF-16 needs it.
    const std::optional<TextContent> content = wholeText(text.get());
    if (!content)
        return AxFailed{};
    if (name == QLatin1String("AXValue"))
        return content->text;
    const std::optional<TextSelection> selection = selectionOf(text.get());
    if (!selection)
        return AxFailed{};
    // With a, one character outside the BMP, then b, and characters 1 to 3 selected, the range is
    // location 1, length 3.
    const AxRange range = atspiRangeInUtf16(content->text, content->characterCount, selection->start, selection->end);
    if (name == QLatin1String("AXSelectedText"))
        return content->text.mid(range.location, range.length);
    return range;
}

// Acts only on a true boolean set on an application element, and only for the two names below. The
// pid plays no part, because the switch is one property of the session's accessibility bus.
void AtspiAccessibility::setAttribute(const AxElement &element, const QString &name, const AxValue &value)
{
    const auto *e = dynamic_cast<const AtspiElement *>(element.get());
    const bool *on = axBool(value);
    if (!e || e->kind != AtspiElement::Kind::Application || !on || !*on)
        return;
    if (name == QLatin1String("AXManualAccessibility") || name == QLatin1String("AXEnhancedUserInterface"))
        switchAccessibilityOn();
}

// Sets IsEnabled of org.a11y.Status on the session bus, blocking for at most the call timeout.
// Every failure is silent.
void AtspiAccessibility::switchAccessibilityOn()
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection, so closing it below cannot close a shared session connection held
    // elsewhere in the process.
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return;
    }
    // Without this, libdbus would end the whole process if the bus disconnected.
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
        // Properties.Set takes its value as a variant, here holding one boolean.
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &enabled);
        dbus_message_iter_close_container(&args, &variant);
        // The reply carries nothing needed; waiting for it lets the switch take effect before this
        // returns, or the timeout pass.
        DBusMessage *reply =
            dbus_connection_send_with_reply_and_block(bus, call, int(_options.callTimeout.count()), &error);
        if (reply)
            dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    // Freeing an error that was never set is allowed.
    dbus_error_free(&error);
    // A private connection must be closed before its last reference is dropped.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

} // namespace inkfold::host
