#pragma once
// What the X11 desktop tests share: waits with limits that hold on a loaded machine, the
// test editor as a child process, and a typist that types on the X server through XTest
// from a client of its own (as a user's keyboard would, as far as other clients see).

#include "native/platform/qt/QtMainQueue.h"
#include "native/platform/qt/QtPasteboard.h"
#include "native/platform/qt/QtWorkspace.h"
#include "native/platform/x11/X11Desktop.h"

#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace inkfold::test {

// Runs the event loop until pred holds (true) or the limit passes (pred's value then).
bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Runs the event loop for this long.
void runFor(std::chrono::milliseconds duration);

// A timer of this process ticking every 10 ms: the longest gap between two ticks says how
// long the window could not have painted.
class Heartbeat
{
public:
    Heartbeat();
    qint64 longestGap() const { return std::max(_longest, _clock.elapsed()); }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _longest = 0;
};

// The X11 desktop of this session with the Qt services it is bundled with.
struct SessionDesktop
{
    host::QtMainQueue mainQueue;
    host::QtWorkspace workspace;
    host::QtPasteboard pasteboard;
    std::unique_ptr<host::X11Desktop> x11 = host::makeX11Desktop(mainQueue, workspace, pasteboard);
};

// The desktop's accessibility switch (org.a11y.Status IsEnabled on the session bus);
// none when the bus does not answer.
std::optional<bool> accessibilityEnabled();
void setAccessibilityEnabled(bool enabled);

class TestEditor
{
public:
    // Starts tests/fakes/test-editor and waits until it is ready (its window shown).
    explicit TestEditor(QStringList arguments = {});
    ~TestEditor();

    bool ready() const { return _ready; }
    qint64 pid() const { return _process.processId(); }
    void send(const QJsonObject &command);
    // The last reported text and selection of a field, once it has reported any.
    std::optional<QString> text(const QString &field) const;
    std::optional<std::pair<int, int>> selection(const QString &field) const;
    QString focusedField() const { return _focused; }
    // Every line it wrote, in order.
    const std::vector<QJsonObject> &events() const { return _events; }
    // Waits for the field to report the text.
    bool waitForText(const QString &field, const QString &text);
    // Sets the text and waits until the editor reports it.
    bool setText(const QString &field, const QString &text);
    // Selects (focusing the field) and waits until the editor reports the selection.
    bool select(const QString &field, int start, int end);
    // Ends the process now.
    void kill();

private:
    void read();

    QProcess _process;
    QByteArray _pending;
    std::vector<QJsonObject> _events;
    QString _focused;
    bool _ready = false;
};

// Types on the X server through XTest from a connection of its own.
class Typist
{
public:
    Typist();
    // Releases every key still held.
    ~Typist();

    xcb_connection_t *connection() const { return _connection; }
    xcb_window_t root() const { return _root; }
    // The keycode that types the keysym with no modifier or with Shift, 0 when none.
    xcb_keycode_t keycode(xkb_keysym_t keysym);
    void press(xkb_keysym_t keysym);
    void release(xkb_keysym_t keysym);
    // Presses the keys in order, then releases them in reverse order.
    void chord(std::initializer_list<xkb_keysym_t> keysyms);
    // Waits until the server has handled what was sent.
    void sync();
    // Clicks the first mouse button `clicks` times in quick succession at a point of the
    // active window (_NET_ACTIVE_WINDOW); false without one.
    bool clickInActiveWindow(int x, int y, int clicks);
    // The active window's title (_NET_WM_NAME), empty without one.
    QString activeWindowTitle();

private:
    xcb_connection_t *_connection;
    xcb_window_t _root = 0;
    // Keys pressed and not yet released: a test that stops early lets them go.
    std::vector<xcb_keycode_t> _down;
};

} // namespace inkfold::test
