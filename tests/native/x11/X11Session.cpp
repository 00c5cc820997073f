/*
 * Helpers for the X11 desktop tests: bounded waits that keep the Qt event loop running, a
 * heartbeat that measures event-loop stalls, a D-Bus get and set of the accessibility switch, a
 * child test editor driven by JSON lines, and an XTest typist on its own xcb connection.
 * TestEditor parses each stdout line into an ordered event list and answers text and selection
 * queries from the newest matching "changed" event. Its waits depend on waitUntil processing
 * events, because read() only runs from a Qt signal. Typist looks up keycodes on each call,
 * records held keys so the destructor can release them, and ends each input with a round trip so
 * the server has processed it.
 */
#include "tests/native/x11/X11Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <dbus/dbus.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace inkfold::test {

namespace {

// Before the test main makes the application: its loop must leave GLib's default context
// to the AT-SPI worker, as the program's does.
[[maybe_unused]] const bool kProcessPrepared = host::X11Desktop::prepareProcess();

} // namespace

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // The state seen once is the answer: asking again after the limit could see it gone.
    while (clock.elapsed() < limit.count()) {
        if (pred())
            return true;
        // Events are handled for up to 5 ms each round, so signal handlers such as
        // TestEditor::read run between checks of pred.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A short sleep between rounds keeps the loop from spinning when processEvents returns at
        // once.
        QThread::msleep(2);
    }
    return pred();
}

// Each 10 ms tick stores the time since the previous tick, because restart() returns the elapsed
// milliseconds and resets the clock, and _longest keeps the maximum. longestGap also counts the
// gap still open since the last tick, so a stall in progress is seen. A 250 ms block between two
// ticks leaves _longest at about 250.
Heartbeat::Heartbeat()
{
    _clock.start();
    QObject::connect(&_timer, &QTimer::timeout, [this] { _longest = std::max(_longest, _clock.restart()); });
    _timer.start(10);
}

// Uses the same event-processing pattern as waitUntil but has no predicate, so it always runs for
// the whole duration.
void runFor(std::chrono::milliseconds duration)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

namespace {

// One property call on org.a11y.Bus; answers the reply (to unref) or null.
DBusMessage *callStatus(const char *method, const std::optional<bool> &value)
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection is opened and closed on each call, so the process's shared session
    // connection is never touched.
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return nullptr;
    }
    // libdbus otherwise calls exit when this connection drops, which would end the test process
    // when the connection is closed below.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage *call =
        dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", method);
    const char *interface = "org.a11y.Status";
    const char *property = "IsEnabled";
    DBusMessageIter args;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
    // Properties.Get takes (interface, property), and Set also takes the new value as a variant,
    // so the variant is appended only when value holds one.
    if (value) {
        DBusMessageIter variant;
        const dbus_bool_t b = *value;
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &b);
        dbus_message_iter_close_container(&args, &variant);
    }
    // Blocks for up to 5000 ms. On an error or time-out the reply is null and the error is freed
    // here, so callers only ever see null.
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, call, 5000, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return reply;
}

} // namespace

std::optional<bool> accessibilityEnabled()
{
    DBusMessage *reply = callStatus("Get", std::nullopt);
    if (!reply)
        return std::nullopt;
    std::optional<bool> result;
    DBusMessageIter args;
    DBusMessageIter variant;
    // The reply must carry a variant holding a boolean. Any other shape yields none, the same
    // result as no reply.
    if (dbus_message_iter_init(reply, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&args, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t b = FALSE;
            dbus_message_iter_get_basic(&variant, &b);
            result = b != FALSE;
        }
    }
    dbus_message_unref(reply);
    return result;
}

void setAccessibilityEnabled(bool enabled)
{
    // Set's reply carries no value and is only released, so a failed call has no visible effect
    // here.
    if (DBusMessage *reply = callStatus("Set", enabled))
        dbus_message_unref(reply);
}

namespace {

// When INKFOLD_TEST_BINARY_DIR is set it names the build root. Otherwise the path is resolved
// relative to the running test binary.
QString editorProgram()
{
    const QString root = qEnvironmentVariable("INKFOLD_TEST_BINARY_DIR");
    if (!root.isEmpty())
        return root + "/tests/fakes/test-editor/test-editor";
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../fakes/test-editor/test-editor");
}

} // namespace

TestEditor::TestEditor(QStringList arguments)
{
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Output is parsed only while the event loop runs, which the waitUntil call below provides.
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    _process.start(editorProgram(), arguments);
    // The start result is not checked. If the process never starts, the wait below times out and
    // _ready stays false.
    _process.waitForStarted(10000);
    // A window of labels has no field to focus.
    const bool fields = !arguments.contains(QStringLiteral("--labels"));
    // Ready means a "ready" event arrived and, unless --labels was passed, the "editor" field
    // reported focus. The wait's result is not kept here; callers check ready().
    waitUntil([this, fields] { return _ready && (!fields || _focused == QLatin1String("editor")); });
}

TestEditor::~TestEditor()
{
    kill();
}

void TestEditor::kill()
{
    // Returns at once once the process has ended, so the destructor does nothing after an explicit
    // kill.
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.kill();
    _process.waitForFinished(10000);
}

// Output arrives in arbitrary chunks, so bytes collect in _pending and only complete,
// newline-terminated lines are parsed. For example, the chunk {"event":"ready"}\n{"ev parses one
// event and keeps {"ev for the next read.
void TestEditor::read()
{
    _pending += _process.readAllStandardOutput();
    qsizetype newline;
    while ((newline = _pending.indexOf('\n')) >= 0) {
        // A line that is not a JSON object gives an empty object. It is still appended to _events
        // but matches no event.
        const QJsonObject line = QJsonDocument::fromJson(_pending.left(newline)).object();
        _pending.remove(0, newline + 1);
        _events.push_back(line);
        const QString event = line.value(QLatin1String("event")).toString();
        if (event == QLatin1String("ready"))
            _ready = true;
        else if (event == QLatin1String("focus"))
            _focused = line.value(QLatin1String("field")).toString();
    }
}

void TestEditor::send(const QJsonObject &command)
{
    // The compact form keeps a command on one line, and the appended newline ends it.
    _process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    _process.waitForBytesWritten(5000);
}

std::optional<QString> TestEditor::text(const QString &field) const
{
    // The scan runs from newest to oldest, so the latest "changed" event for the field wins.
    for (auto it = _events.rbegin(); it != _events.rend(); ++it) {
        if (it->value(QLatin1String("event")) == QLatin1String("changed") && it->value(QLatin1String("field")) == field)
            return it->value(QLatin1String("text")).toString();
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> TestEditor::selection(const QString &field) const
{
    for (auto it = _events.rbegin(); it != _events.rend(); ++it) {
        if (it->value(QLatin1String("event")) == QLatin1String("changed") && it->value(QLatin1String("field")) == field) {
            // The array is read as [start, end]. A missing entry reads as 0.
            const QJsonArray range = it->value(QLatin1String("selection")).toArray();
            return std::pair{range.at(0).toInt(), range.at(1).toInt()};
        }
    }
    return std::nullopt;
}

bool TestEditor::waitForText(const QString &field, const QString &expected)
{
    return waitUntil([&] { return text(field) == expected; });
}

bool TestEditor::setText(const QString &field, const QString &value)
{
    send({{"set", field}, {"text", value}});
    // Succeeds only when the editor reports a "changed" event carrying exactly this text for the
    // field.
    return waitForText(field, value);
}

bool TestEditor::select(const QString &field, int start, int end)
{
    send({{"select", field}, {"range", QJsonArray{start, end}}});
    // The focus event for the field is also required, because selecting moves focus there. Both
    // conditions come from events parsed by read().
    return waitUntil([&] { return selection(field) == std::pair{start, end} && _focused == field; });
}

Typist::Typist()
{
    // A null display name uses the DISPLAY variable. If the connection fails, _root stays 0 and
    // later requests on the failed connection get no replies.
    _connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(_connection))
        _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
}

Typist::~Typist()
{
    for (xcb_keycode_t key : _down)
        xcb_test_fake_input(_connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // The round trip makes sure the releases reach the server before the connection closes.
    sync();
    xcb_disconnect(_connection);
}

// Fetches the whole keyboard map on every call. It searches level 0 of every keycode before level
// 1, so a keysym found on both levels returns the unshifted key. With min_keycode 8 and 4 keysyms
// per keycode, syms[(k-8)*4 + level] belongs to keycode k.
xcb_keycode_t Typist::keycode(xkb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    const quint8 first = setup->min_keycode;
    const quint8 count = quint8(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        _connection, xcb_get_keyboard_mapping(_connection, first, count), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    for (int level = 0; level < std::min(per, 2) && !found; ++level) {
        for (int i = 0; i < count && !found; ++i) {
            if (syms[i * per + level] == keysym)
                found = xcb_keycode_t(first + i);
        }
    }
    std::free(reply);
    return found;
}

void Typist::press(xkb_keysym_t keysym)
{
    const xcb_keycode_t key = keycode(keysym);
    xcb_test_fake_input(_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // Recorded so the destructor can release it if the test stops first. std::erase in release
    // removes every copy of a key pressed more than once.
    _down.push_back(key);
    sync();
}

void Typist::release(xkb_keysym_t keysym)
{
    const xcb_keycode_t key = keycode(keysym);
    xcb_test_fake_input(_connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    std::erase(_down, key);
    sync();
}

void Typist::chord(std::initializer_list<xkb_keysym_t> keysyms)
{
    // Because press syncs after each key, each modifier is already down at the server before the
    // following key arrives.
    for (xkb_keysym_t k : keysyms)
        press(k);
    for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
        release(*it);
}

void Typist::sync()
{
    // A GetInputFocus reply can only come after the server has handled every earlier request on
    // this connection, so waiting for it acts as a barrier. The reply itself is discarded.
    std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
}

namespace {

xcb_atom_t atomNamed(xcb_connection_t *c, const char *name)
{
    // only_if_exists is 1, so an atom no client has interned yields NONE rather than being
    // created.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = atom ? atom->atom : XCB_ATOM_NONE;
    std::free(atom);
    return value;
}

xcb_window_t activeWindow(xcb_connection_t *c, xcb_window_t root)
{
    const xcb_atom_t atom = atomNamed(c, "_NET_ACTIVE_WINDOW");
    if (atom == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    xcb_get_property_reply_t *active
        = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (active && xcb_get_property_value_length(active) >= 4)
        window = *static_cast<const xcb_window_t *>(xcb_get_property_value(active));
    std::free(active);
    return window;
}

} // namespace

QString Typist::activeWindowTitle()
{
    const xcb_window_t window = activeWindow(_connection, _root);
    const xcb_atom_t name = atomNamed(_connection, "_NET_WM_NAME");
    if (window == XCB_WINDOW_NONE || name == XCB_ATOM_NONE)
        return {};
    xcb_get_property_reply_t *title = xcb_get_property_reply(
        _connection, xcb_get_property(_connection, 0, window, name, XCB_ATOM_ANY, 0, 256), nullptr);
    QString text;
    if (title)
        text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(title)),
                                 xcb_get_property_value_length(title));
    std::free(title);
    return text;
}

bool Typist::clickInActiveWindow(int x, int y, int clicks)
{
    const xcb_window_t window = activeWindow(_connection, _root);
    if (window == XCB_WINDOW_NONE)
        return false;
    // x and y are relative to the active window. They are translated into root coordinates before
    // the pointer is moved there.
    xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
        _connection, xcb_translate_coordinates(_connection, window, _root, qint16(x), qint16(y)), nullptr);
    if (!at)
        return false;
    xcb_test_fake_input(_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, _root, at->dst_x, at->dst_y, 0);
    std::free(at);
    // Button 1 is pressed and released with no pause between clicks. With clicks 0 the pointer is
    // only moved.
    for (int i = 0; i < clicks; ++i) {
        xcb_test_fake_input(_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
    sync();
    return true;
}

} // namespace inkfold::test
