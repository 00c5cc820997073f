/*
 * Finds the application in front of an X11 desktop and wraps processes as RunningApplication
 * handles. frontWindow asks for the window manager's _NET_ACTIVE_WINDOW, or else walks up from the
 * input focus to a client window. frontmost turns that window's _NET_WM_PID and WM_CLASS into an
 * X11Application. Handles hold only a weak_ptr to the connection pointer that X11Applications
 * owns, so activate does nothing once X11Applications is gone. Each round trip is followed by
 * readQueuedLater, so events it pulled into xcb's queue still reach the listeners.
 */
#include "native/platform/x11/X11Applications.h"

#include "native/platform/x11/X11Connection.h"
#include "native/platform/x11/X11Modifiers.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cerrno>
#include <csignal>

namespace inkfold::host {

bool processEnded(Pid pid)
{
    // Zero and negative values would address process groups in kill(), so they are treated as
    // ended.
    if (pid <= 0)
        return true;
    // Signal 0 only checks existence; EPERM means a live process of another user, so only ESRCH
    // ends it here.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // A zombie still answers kill(); its state follows the name in parentheses, which
    // may hold any character.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // Example: in "42 (a) b) Z 1" the last ')' comes just before " Z", so close + 2 is the state
    // letter; Z is a zombie and X a dead task.
    return close >= 0 && close + 2 < line.size() && (line.at(close + 2) == 'Z' || line.at(close + 2) == 'X');
}

namespace {

// Source indication of a _NET_ACTIVE_WINDOW request on the user's behalf ("pager").
constexpr quint32 kSourcePager = 2;

class X11Application final : public RunningApplication
{
public:
    X11Application(std::weak_ptr<X11Connection *> connection, Pid pid, xcb_window_t window, QString className)
        : _connection(std::move(connection))
        , _pid(pid)
        , _window(window)
        , _className(std::move(className))
    {
    }

    Pid pid() const override { return _pid; }
    QString bundleIdentifier() const override { return _className; }
    QString localizedName() const override { return _className; }
    bool isTerminated() const override { return processEnded(_pid); }
    void activate(const RunningApplication &) override;
    bool isSame(const RunningApplication &other) const override
    {
        // Only the process counts: handles found through different windows of one process are the
        // same, and handles of other implementations never are.
        const auto *x11 = dynamic_cast<const X11Application *>(&other);
        return x11 && x11->_pid == _pid;
    }

private:
    std::weak_ptr<X11Connection *> _connection;
    Pid _pid;
    xcb_window_t _window;
    QString _className;
};

void X11Application::activate(const RunningApplication &)
{
    // Locking fails once X11Applications is destroyed; the host's own handle has no window, so
    // both cases return early.
    std::shared_ptr<X11Connection *> alive = _connection.lock();
    if (!alive || _window == XCB_WINDOW_NONE)
        return;
    X11Connection &x = **alive;
    xcb_connection_t *c = x.connection();
    if (x.hasProperty(x.root(), "_NET_ACTIVE_WINDOW")) {
        // A window manager that keeps the property decides: ask it.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = _window;
        message.type = x.atom("_NET_ACTIVE_WINDOW");
        // Per EWMH, data32 holds the source indication, the timestamp and the requester's
        // currently active window, which is none here.
        message.data.data32[0] = kSourcePager;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = XCB_WINDOW_NONE;
        // It is sent to the root with the substructure masks so that the window manager, which
        // selects redirection there, receives it.
        xcb_send_event(c, 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
    } else {
        // Without such a window manager the window is raised and focused directly; PARENT makes
        // the focus revert to its parent if it becomes unviewable.
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, _window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // An unmapped window cannot take the focus: the server's error then arrives as
        // an event, which nothing listens for.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, _window, XCB_CURRENT_TIME);
    }
    x.sync();
}

QString classPart(const QByteArray &wmClass)
{
    // Two NUL-terminated strings: the instance, then the class.
    const qsizetype end = wmClass.indexOf('\0');
    // Example: "xterm\0XTerm\0" gives "XTerm"; data with no NUL gives empty text.
    if (end < 0)
        return {};
    QByteArray cls = wmClass.mid(end + 1);
    const qsizetype classEnd = cls.indexOf('\0');
    if (classEnd >= 0)
        cls.truncate(classEnd);
    return QString::fromUtf8(cls);
}

} // namespace

X11Applications::X11Applications(X11Connection &connection)
    : _connection(std::make_shared<X11Connection *>(&connection))
{
    const QString name = QGuiApplication::applicationDisplayName().isEmpty() ? QCoreApplication::applicationName()
                                                                              : QGuiApplication::applicationDisplayName();
    // With XCB_WINDOW_NONE, activating the host's own handle does nothing.
    _self = std::make_shared<X11Application>(_connection, Pid(QCoreApplication::applicationPid()), XCB_WINDOW_NONE,
                                             name);
}

X11Applications::~X11Applications() = default;

xcb_window_t X11Applications::frontWindow() const
{
    X11Connection &x = **_connection;
    if (x.broken())
        return XCB_WINDOW_NONE;
    if (std::optional<quint32> active = x.cardinal(x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW))
        return *active;
    xcb_connection_t *c = x.connection();
    XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    x.readQueuedLater();
    // NONE and POINTER_ROOT name no window.
    if (!focus || focus->focus == XCB_INPUT_FOCUS_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return XCB_WINDOW_NONE;
    // Up from the focus window to the client window, the first one that names its
    // process or class; the top level when none does.
    xcb_window_t window = focus->focus;
    xcb_window_t topLevel = XCB_WINDOW_NONE;
    while (window != XCB_WINDOW_NONE && window != x.root()) {
        // Length 0 fetches no bytes: the reply only says whether a STRING WM_CLASS exists.
        if (x.hasProperty(window, "_NET_WM_PID") || x.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0))
            return window;
        topLevel = window;
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        x.readQueuedLater();
        // A failed tree query ends the walk with the last window seen, which is the focus window
        // itself on the first pass.
        if (!tree)
            break;
        window = tree->parent;
    }
    return topLevel;
}

ApplicationRef X11Applications::frontmost() const
{
    const xcb_window_t window = frontWindow();
    if (window == XCB_WINDOW_NONE)
        return nullptr;
    X11Connection &x = **_connection;
    // A window without a process id, or with 0, belongs to no application.
    const std::optional<quint32> pid = x.cardinal(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (!pid || *pid == 0)
        return nullptr;
    const std::optional<QByteArray> wmClass = x.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    return std::make_shared<X11Application>(_connection, Pid(*pid), window,
                                            wmClass ? classPart(*wmClass) : QString());
}

ApplicationRef X11Applications::current() const
{
    return _self;
}

quint64 X11Applications::modifierFlags() const
{
    X11Connection &x = **_connection;
    if (x.broken())
        return 0;
    xcb_connection_t *c = x.connection();
    XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, x.root()), nullptr));
    x.readQueuedLater();
    // The query's mask carries the current modifier state; the result is 0 when the connection is
    // broken or gives no reply.
    return pointer ? eventFlagsFromX11State(pointer->mask) : 0;
}

} // namespace inkfold::host
