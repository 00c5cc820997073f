// libatspi's headers come before Qt's: Qt defines keywords (signals, slots) as macros.
#include <atspi/atspi.h>

#include "tests/native/wayland/WaylandApp.h"

#include "native/platform/atspi/AtspiElement.h"
#include "native/platform/atspi/AtspiWorker.h"
#include "tests/native/x11/X11Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <atomic>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace inkfold::test {

namespace {

// Runs the task on the AT-SPI worker and waits (running the event loop) until it ran.
bool onWorker(std::function<void()> task)
{
    // The flag is shared and atomic because the worker thread sets it, possibly after this wait
    // has given up and the frame has gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    host::AtspiWorker::shared()->post([task = std::move(task), done](host::AtspiBus &) {
        task();
        *done = true;
    });
    // Returns false if the task has not run within 20 s; it may still run later.
    return waitUntil([&] { return done->load(); }, 20s);
}

AtspiAccessible *atspiObject(const host::AxElement &element)
{
    // Only elements backed by AT-SPI carry an accessible; for any other kind this gives null.
    const auto *e = dynamic_cast<const host::AtspiElement *>(element.get());
    return e ? e->ref.get() : nullptr;
}

// Depth first below the object, at most a few hundred objects: the one with the name.
AtspiAccessible *findNamed(AtspiAccessible *root, const QByteArray &name)
{
    // The root gets its own reference, so every node on the stack is owned the same way and is
    // released once it is popped.
    std::vector<AtspiAccessible *> stack{static_cast<AtspiAccessible *>(g_object_ref(root))};
    AtspiAccessible *found = nullptr;
    // The cap of 500 visits bounds the walk in large trees; nodes still on the stack when it stops
    // are released after the loop.
    for (int visits = 0; !stack.empty() && visits < 500; ++visits) {
        AtspiAccessible *node = stack.back();
        stack.pop_back();
        // Once a match is found, no more names are read and no children are pushed, so the
        // remaining visits only drain the stack.
        gchar *own = found ? nullptr : atspi_accessible_get_name(node, nullptr);
        if (own && name == own && !found)
            found = static_cast<AtspiAccessible *>(g_object_ref(node));
        g_free(own);
        const gint count = found ? 0 : atspi_accessible_get_child_count(node, nullptr);
        // Children are pushed last to first, so index 0 is popped first and the walk keeps child
        // order.
        for (gint i = count - 1; i >= 0; --i) {
            if (AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr))
                stack.push_back(child);
        }
        g_object_unref(node);
    }
    for (AtspiAccessible *left : stack)
        g_object_unref(left);
    // The result holds its own reference, and the caller must unref it.
    return found;
}

} // namespace

WaylandApp::WaylandApp(host::WaylandDesktop &desktop, const QString &program, QStringList arguments,
                       const QString &fileText, const Extras &extras)
    : _desktop(desktop)
    , _ax(desktop.desktop())
{
    // The main file goes into a copy of the extra files, so it overwrites an extra with the same
    // name. A key like "profile/user.js" gets its directory made first.
    QMap<QString, QString> files = extras.files;
    files.insert(extras.fileName, fileText);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = _dir.filePath(it.key());
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        // If any file cannot be written, the process is never started.
        if (!out.open(QIODevice::WriteOnly) || out.write(it.value().toUtf8()) < 0)
            return;
    }
    // For example, "%d/profile" becomes the profile directory that user.js was just written into,
    // and "%f" becomes the main file's full path.
    arguments.replaceInStrings(QStringLiteral("%f"), _dir.filePath(extras.fileName));
    arguments.replaceInStrings(QStringLiteral("%d"), _dir.path());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A first start: no session to restore, no settings of an earlier test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
    // Each run gets its own config, data and cache directories under the temporary directory.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), _dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), _dir.filePath(QStringLiteral("cache")));
    // A pure Wayland client.
    environment.remove(QStringLiteral("DISPLAY"));
    // With DISPLAY removed and GDK forced to Wayland, a GTK application has no X server to fall
    // back to.
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    // NO_AT_BRIDGE would keep a GTK application off the accessibility bus, which every query here
    // goes through.
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    // The caller's variables are applied last, so they override the ones set above.
    for (auto it = extras.environment.cbegin(); it != extras.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    _process.setProcessEnvironment(environment);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.setStandardOutputFile(QProcess::nullDevice());
    _process.start(program, arguments);
    // `_ready` is only set after a start within 10 s and then the application being in front with
    // a focused element.
    if (!_process.waitForStarted(10000))
        return;
    // gnome-text-editor (GTK 4) has been seen in front and focused only 25-30 s after its
    // start here, more on a loaded machine.
    _ready = waitUntil([&] { return inFront() && focused() != nullptr; }, 150s);
}

WaylandApp::~WaylandApp()
{
    // The process is killed on destruction, so no application outlives its test.
    kill();
}

void WaylandApp::kill()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.kill();
    _process.waitForFinished(10000);
}

bool WaylandApp::inFront()
{
    // The application is in front when the compositor's frontmost application has this process's
    // pid.
    const host::ApplicationRef front = _desktop.applications().frontmost();
    return front && front->pid() == host::Pid(pid());
}

host::AxElement WaylandApp::focused()
{
    // The lookup is restricted to this process only for this call; resetting it leaves other
    // queries through `_ax` unrestricted.
    _ax.targetPid = host::Pid(pid());
    const host::AxElement element = _ax.focusedElement();
    _ax.targetPid.reset();
    return element;
}

std::optional<QString> WaylandApp::text()
{
    const host::AxElement element = focused();
    // Gives nullopt when no element has focus, and `waitForText` never matches nullopt.
    return element ? _ax.stringAttribute(element, QStringLiteral("AXValue")) : std::nullopt;
}

std::optional<host::AxRange> WaylandApp::selection()
{
    const host::AxElement element = focused();
    return element ? _ax.range(element) : std::nullopt;
}

bool WaylandApp::waitForText(const QString &expected)
{
    return waitUntil([&] { return text() == expected; }, 20s);
}

bool WaylandApp::select(int start, int length)
{
    const host::AxElement element = focused();
    if (!element)
        return false;
    // The element is copied into the task. The worker's outcome is not trusted; success is judged
    // by the selection read back below.
    onWorker([element, start, length] {
        AtspiText *text = atspi_accessible_get_text_iface(atspiObject(element));
        if (!text)
            return;
        // A zero length means a caret: the first selection is removed, and the caret is placed at
        // `start`.
        if (length == 0) {
            if (atspi_text_get_n_selections(text, nullptr) > 0)
                atspi_text_remove_selection(text, 0, nullptr);
            atspi_text_set_caret_offset(text, start, nullptr);
        } else if (!atspi_text_set_selection(text, 0, start, start + length, nullptr)) {
            atspi_text_add_selection(text, start, start + length, nullptr);
        }
        g_object_unref(text);
    });
    return waitUntil([&] { return selection() == host::AxRange{start, length}; }, 20s);
}

bool WaylandApp::editDirectly(int start, int length, const QString &text)
{
    const host::AxElement element = focused();
    if (!element)
        return false;
    auto edited = std::make_shared<std::atomic<bool>>(false);
    const QByteArray utf8 = text.toUtf8();
    // Deletes [start, start+length) and then inserts at `start`. The insert runs only if the
    // delete succeeded, and its length is counted in UTF-8 bytes.
    onWorker([element, start, length, utf8, edited] {
        AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(atspiObject(element));
        if (!editable)
            return;
        *edited = atspi_editable_text_delete_text(editable, start, start + length, nullptr)
                  && atspi_editable_text_insert_text(editable, start, utf8.constData(), int(utf8.size()), nullptr);
        g_object_unref(editable);
    });
    // Reads false when the worker has not run, has no editable interface, or either edit failed.
    return *edited;
}

bool WaylandApp::focus(const QString &name)
{
    const host::Pid own = host::Pid(pid());
    const QByteArray wanted = name.toUtf8();
    onWorker([own, wanted] {
        // Every application on the accessibility desktop is walked, but only the one whose pid
        // matches this process is searched for the name.
        AtspiAccessible *desktop = atspi_get_desktop(0);
        const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (gint i = 0; i < apps; ++i) {
            AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app)
                continue;
            if (host::Pid(atspi_accessible_get_process_id(app, nullptr)) == own) {
                if (AtspiAccessible *found = findNamed(app, wanted)) {
                    // The focus request goes through the found object's component interface; an
                    // object without one is skipped.
                    if (AtspiComponent *component = atspi_accessible_get_component_iface(found)) {
                        atspi_component_grab_focus(component, nullptr);
                        g_object_unref(component);
                    }
                    g_object_unref(found);
                }
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
    });
    // Success means the newly focused element's AXTitle equals the wanted name within 20 s.
    return waitUntil(
        [&] {
            const host::AxElement element = focused();
            return element && _ax.stringAttribute(element, QStringLiteral("AXTitle")) == name;
        },
        20s);
}

} // namespace inkfold::test
