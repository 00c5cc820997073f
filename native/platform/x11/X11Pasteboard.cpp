#include "native/platform/x11/X11Pasteboard.h"

#include "native/platform/qt/QtPasteboard.h"
#include "native/platform/x11/X11Connection.h"
#include "native/platform/qt/EventLoopHostTime.h"

#include <QClipboard>
#include <QGuiApplication>

#include <xcb/res.h>

namespace inkfold::host {

X11Pasteboard::X11Pasteboard(QtPasteboard &qt, X11Connection &connection, EventLoopHostTime &time)
    : _qt(qt)
    , _connection(connection)
    , _time(time)
{
    xcb_connection_t *c = _connection.connection();
    _clipboard = _connection.atom("CLIPBOARD");
    _targets = _connection.atom("TARGETS");
    _property = _connection.atom("INKFOLD_CLIPBOARD_TARGETS");
    _utf8 = _connection.atom("UTF8_STRING");
    _selectionProperty = _connection.atom("INKFOLD_SELECTED_TEXT");
    // An unmapped window of ours that receives the owner's answers.
    _requestor = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, _requestor, _connection.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c);
    _listener = _connection.listen([this](const xcb_generic_event_t &event) {
        if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY || !_answer)
            return;
        const auto &notify = reinterpret_cast<const xcb_selection_notify_event_t &>(event);
        if (notify.requestor == _requestor && notify.selection == _awaited) {
            _answered = notify.property;
            _answer->wake();
        }
    });
}

X11Pasteboard::~X11Pasteboard()
{
    _connection.unlisten(_listener);
    if (!_connection.broken()) {
        xcb_destroy_window(_connection.connection(), _requestor);
        xcb_flush(_connection.connection());
    }
}

bool X11Pasteboard::readable() const
{
    const QClipboard *board = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                          : nullptr;
    // Ours: Qt answers from memory.
    if (!board || board->ownsClipboard() || _connection.broken())
        return true;
    xcb_connection_t *c = _connection.connection();
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, _clipboard), nullptr));
    _connection.readQueuedLater();
    // Nobody's: there is nothing to wait for.
    if (!owner || owner->owner == XCB_NONE)
        return true;
    const bool answered = convert(_clipboard, _targets, _property);
    xcb_delete_property(c, _requestor, _property);
    xcb_flush(c);
    return answered;
}

bool X11Pasteboard::convert(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property) const
{
    xcb_connection_t *c = _connection.connection();
    auto answer = std::make_shared<Wake>();
    auto *self = const_cast<X11Pasteboard *>(this);
    self->_answer = answer;
    self->_awaited = selection;
    self->_answered = XCB_ATOM_NONE;
    xcb_convert_selection(c, _requestor, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const bool answered = _time.waitFor(*answer, answerLimit);
    self->_answer.reset();
    self->_awaited = XCB_ATOM_NONE;
    // A clipboard owner that answers at all answers its contents to Qt too.
    return answered && (selection == _clipboard || _answered == property);
}

std::optional<std::int32_t> X11Pasteboard::clientPid(xcb_window_t window) const
{
    xcb_connection_t *c = _connection.connection();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present)
        return std::nullopt;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbReply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!reply)
        return std::nullopt;
    for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
            || xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        return std::int32_t(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}

bool X11Pasteboard::windowOfProcess(xcb_window_t window, std::int32_t pid) const
{
    // The server knows the process of the client that made any window: Chromium owns
    // PRIMARY through a window that carries no process id of its own.
    if (const std::optional<std::int32_t> owner = clientPid(window))
        return *owner == pid;
    xcb_connection_t *c = _connection.connection();
    // Toolkits own selections with windows inside their top-level one (xterm's text
    // widget), which carries the process id; deeper than any real tree stops.
    for (int depth = 0; depth < 16 && window != XCB_NONE && window != _connection.root(); ++depth) {
        if (_connection.cardinal(window, "_NET_WM_PID", XCB_ATOM_CARDINAL) == quint32(pid))
            return true;
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return false;
        window = tree->parent;
    }
    return false;
}

std::optional<QString> X11Pasteboard::selectedText(std::int32_t ownerPid) const
{
    if (_connection.broken() || ownerPid <= 0)
        return std::nullopt;
    xcb_connection_t *c = _connection.connection();
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr));
    const bool owned = owner && owner->owner != XCB_NONE && windowOfProcess(owner->owner, ownerPid);
    _connection.readQueuedLater();
    if (!owned || !convert(XCB_ATOM_PRIMARY, _utf8, _selectionProperty))
        return std::nullopt;
    // Up to 1 MB in one piece; a larger text comes in increments (INCR), not followed.
    const std::optional<QByteArray> bytes = _connection.property(_requestor, _selectionProperty, _utf8, 1 << 18);
    xcb_delete_property(c, _requestor, _selectionProperty);
    xcb_flush(c);
    _connection.readQueuedLater();
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

qint64 X11Pasteboard::changeCount() const
{
    return _qt.changeCount();
}

void X11Pasteboard::clear()
{
    _qt.clear();
}

void X11Pasteboard::setString(const QString &text)
{
    // Qt keeps what the clipboard holds beside the text, which it reads first.
    if (!readable())
        _qt.clear();
    _qt.setString(text);
}

std::optional<QString> X11Pasteboard::string() const
{
    if (!readable())
        return std::nullopt;
    return _qt.string();
}

std::vector<PasteboardItem> X11Pasteboard::items() const
{
    if (!readable())
        return {};
    return _qt.items();
}

void X11Pasteboard::writeItems(const std::vector<PasteboardItem> &items)
{
    _qt.writeItems(items);
}

void X11Pasteboard::setText(const QString &text)
{
    _qt.setText(text);
}

} // namespace inkfold::host
