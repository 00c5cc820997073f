// The main road with mousepad (GTK 3) as a native Wayland client under weston, run inside
// a session of its own (bench/run-all.sh starts it through
// tests/native/wayland/run-in-wayland-session.sh):
//   - calls to other processes per capture of a selection (the accessibility bus, the
//     registry, the bus daemon), the first capture and later ones;
//   - Replace → the editor's text changed (our window hidden, the editor waited for,
//     the target checked, the range edited through EditableText and read back), against
//     the bare EditableText edit of the same range with the same text, in the same run,
//     alternating. The editor's own paste cannot be the reference here: nothing can
//     type Ctrl+V into another Wayland client, and weston takes the clipboard only from
//     the client with the focus, which this program does not have while the editor is
//     in front.
// The capture is asked for as `inkfold --capture` asks the running program (the start
// of that second process is not timed). The editor's text is watched the same way for
// both pastes (reads through the accessibility bus every 2 ms).

#include "app/services/platform/NativeDesktop.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "channel/MessengerLink.h"
#include "native/DesktopBridge.h"
#include "native/platform/memory/MemoryHostApplication.h"
#include "native/platform/qt/QtHostTime.h"
#include "native/platform/qt/QtHostWindow.h"
#include "tests/native/wayland/WaylandApp.h"
#include "tests/native/x11/X11Session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 16;
const QString kText = QStringLiteral("Please review the draft today.\nThe second line stays as it is.");

struct Figures
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char *what, const char *unit) const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return;
        std::printf("%-52s median %7.1f %s  (min %.1f, max %.1f, n=%zu)\n", what, v[v.size() / 2], unit, v.front(),
                    v.back(), v.size());
    }
};

} // namespace

int main(int argc, char **argv)
{
    const bool setNoGlib = X11Desktop::prepareProcess();
    QApplication app(argc, argv);
    if (setNoGlib)
        qunsetenv("QT_NO_GLIB");
    QtMainQueue mainQueue;
    QtWorkspace workspace;
    QtPasteboard pasteboard;
    std::unique_ptr<WaylandDesktop> wayland = WaylandDesktop::open(mainQueue, workspace, pasteboard);
    if (!wayland) {
        std::fprintf(stderr, "no Wayland desktop: run inside tests/native/wayland/run-in-wayland-session.sh\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();

    QWidget ourWindow;
    auto *label = new QLabel;
    (new QVBoxLayout(&ourWindow))->addWidget(label);
    ourWindow.resize(400, 200);
    ourWindow.show();
    auto hostWindow = std::make_shared<QtHostWindow>(&ourWindow);
    MessengerLink link;
    QtHostTime time;
    MemoryHostApplication application{time};
    const std::shared_ptr<DesktopBridge> bridge =
        DesktopBridge::create(link.host(), hostWindow, application, wayland->desktop());
    NativeDesktop library{link.library(), pasteboard};
    std::optional<Capture> captured;
    library.handler = [&](const QString &method, const EncodableMap &arguments) {
        if (method != QLatin1String("capture"))
            return;
        captured = Capture::fromMap(arguments);
        label->setText(captured->text);
        // The window is not shown again: weston gives a newly shown window the focus and
        // does not hand it back when the window hides, so the editor would stay behind.
    };
    runUntilDone(library.initialize({}, Json::object()), 20s);

    WaylandApp editor(*wayland, QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), QStringLiteral("%f")},
                      kText);
    if (!editor.ready() || !editor.waitForText(kText)) {
        std::fprintf(stderr, "mousepad did not come up with its text\n");
        return 1;
    }

    Figures firstCalls, calls, ours, own;
    QString current = kText;
    for (int round = 0; round < kRounds; ++round) {
        const bool finalDraft = current.contains(QStringLiteral("the final draft"));
        const QString selected = finalDraft ? QStringLiteral("the final draft") : QStringLiteral("the draft");
        const QString replacement = finalDraft ? QStringLiteral("the draft") : QStringLiteral("the final draft");
        const QString replaced = QString(current).replace(selected, replacement);
        if (!waitUntil([&] { return editor.inFront(); }, 10s) || !editor.select(14, int(selected.size()))) {
            std::fprintf(stderr, "round %d: the selection could not be made\n", round);
            return 1;
        }
        captured.reset();
        const quint64 callsBefore = wayland->accessibility().callsMade();
        bridge->requestCapture();
        if (!waitUntil([&] { return captured.has_value(); }, 10s) || captured->text != selected) {
            std::fprintf(stderr, "round %d: no capture of the selection\n", round);
            return 1;
        }
        (round == 0 ? firstCalls : calls).add(double(wayland->accessibility().callsMade() - callsBefore));

        // Replace, alternating with the bare edit of the same range.
        const bool byUs = round % 2 == 0;
        qint64 start = 0;
        if (byUs) {
            start = clock.elapsed();
            launch(QStringLiteral("paste"), [](NativeDesktop &l, QString text, Capture c) -> QCoro::Task<void> {
                co_await l.paste(text, c);
            }(library, replacement, *captured));
        } else {
            start = clock.elapsed();
            if (!editor.editDirectly(14, int(selected.size()), replacement)) {
                std::fprintf(stderr, "round %d: the bare edit was refused\n", round);
                return 1;
            }
        }
        if (!waitUntil([&] { return editor.text() == replaced; }, 10s)) {
            std::fprintf(stderr, "round %d: the editor's text did not change (%s): %s\n", round, byUs ? "ours" : "own",
                         qPrintable(editor.text().value_or(QStringLiteral("<none>"))));
            return 1;
        }
        (byUs ? ours : own).add(double(clock.elapsed() - start));
        current = replaced;
        waitUntil([&] { return !bridge->pastePending(); }, 5s);
    }

    std::printf("wayland road with mousepad under weston, %d rounds\n", kRounds);
    firstCalls.print("calls per capture, first", "calls");
    calls.print("calls per capture, later", "calls");
    ours.print("Replace -> editor text changed (ours, EditableText)", "ms");
    own.print("bare EditableText edit -> editor text changed", "ms");
    return 0;
}
