// The main road with a real application on an X11 desktop with a window manager, run
// inside a desktop session of its own (bench/run-all.sh starts it through
// tests/native/x11/run-in-x11-session.sh --window-manager), once per application named
// on the command line: mousepad (GTK 3, the default), gedit (GTK 3), firefox (Firefox ESR,
// a text area of a local page) or writer (LibreOffice Writer, one paragraph):
//   - calls to other processes per capture of a selection (the accessibility bus, the
//     registry, the bus daemon), the first capture and later ones;
//   - hotkey typed → captured text painted in our window;
//   - Replace → "pasted" answered (the host has read the field back) and Replace → the
//     editor's text changed, against the editor's own Ctrl+V of the same text over the
//     same selection → its text changed, in the same run, alternating.
// The editor's text is watched the same way for both pastes (reads of its focused field
// through the accessibility bus, back to back).

#include "app/services/platform/NativeDesktop.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "bench/BenchSupport.h"
#include "channel/MessengerLink.h"
#include "native/DesktopBridge.h"
#include "native/platform/memory/MemoryHostApplication.h"
#include "native/platform/qt/QtHostTime.h"
#include "native/platform/qt/QtHostWindow.h"
#include "tests/native/x11/apps/RealEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 15;
const QString kText = QStringLiteral("Please review the draft today.\nThe second line stays as it is.");
// Writer's focused element is a paragraph: the text is one.
const QString kLine = QStringLiteral("Please review the draft today.");

// A label that notes when it was last painted.
class PaintedLabel final : public QLabel
{
public:
    qint64 paintedAt = -1;
    QElapsedTimer *clock = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        paintedAt = clock->elapsed();
    }
};

struct Figures
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    void print(const char *what, const char *unit) const
    {
        std::printf("%-52s median %7.1f %s  (min %.1f, max %.1f, n=%zu)\n", what, median(), unit, min(), max(),
                    values.size());
    }
};

} // namespace

int main(int argc, char **argv)
{
    const bool setNoGlib = X11Desktop::prepareProcess();
    QApplication app(argc, argv);
    if (setNoGlib)
        qunsetenv("QT_NO_GLIB");
    SessionDesktop desktop;
    if (!desktop.x11) {
        std::fprintf(stderr, "no X11 desktop: run inside tests/native/x11/run-in-x11-session.sh --window-manager\n");
        return 1;
    }
    Typist typist;
    QElapsedTimer clock;
    clock.start();

    QWidget ourWindow;
    auto *label = new PaintedLabel;
    label->clock = &clock;
    (new QVBoxLayout(&ourWindow))->addWidget(label);
    ourWindow.resize(400, 200);
    ourWindow.show();
    auto hostWindow = std::make_shared<QtHostWindow>(&ourWindow);
    MessengerLink link;
    QtHostTime time;
    MemoryHostApplication application{time};
    const std::shared_ptr<DesktopBridge> bridge =
        DesktopBridge::create(link.host(), hostWindow, application, desktop.x11->desktop());
    NativeDesktop library{link.library(), desktop.pasteboard};
    std::optional<Capture> captured;
    qint64 capturedAt = -1;
    library.handler = [&](const QString &method, const EncodableMap &arguments) {
        if (method != QLatin1String("capture"))
            return;
        captured = Capture::fromMap(arguments);
        capturedAt = clock.elapsed();
        label->paintedAt = -1;
        label->setText(captured->text);
        // As the session does: the window comes forward with the captured text.
        runUntilDone(library.show(), 5s);
    };
    const Json hotkey{{"keyCode", 13}, {"virtualKey", 87}, {"control", false},
                      {"option", true}, {"command", false}, {"shift", true}};
    if (!runUntilDone(library.initialize({}, hotkey), 20s).value(QStringLiteral("hotkey_registered")).toBool()) {
        std::fprintf(stderr, "Shift+Alt+W could not be registered\n");
        return 1;
    }

    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("mousepad");
    RealEditor::Program program = RealEditor::Program::Mousepad;
    for (RealEditor::Program p : {RealEditor::Program::Mousepad, RealEditor::Program::Gedit, RealEditor::Program::Firefox,
                                  RealEditor::Program::Writer})
        if (name == QLatin1String(RealEditor::name(p)))
            program = p;
    const QString text = program == RealEditor::Program::Firefox || program == RealEditor::Program::Writer ? kLine : kText;
    RealEditor editor(program, text, desktop, typist);
    if (!editor.ready()) {
        std::fprintf(stderr, "%s did not come up with its text\n", RealEditor::name(program));
        return 1;
    }
    const ApplicationRef mousepad = desktop.x11->applications().frontmost();
    const ApplicationRef self = desktop.x11->applications().current();
    const auto backToEditor = [&] {
        mousepad->activate(*self);
        return waitUntil([&] { return editor.inFront(); }, 10s);
    };

    Figures firstCalls, calls, painted, answered, ours, own;
    QString current = text;
    for (int round = 0; round < kRounds; ++round) {
        // A capture of the selection "the draft" (or what replaced it).
        const bool finalDraft = current.contains(QStringLiteral("the final draft"));
        const QString selected = finalDraft ? QStringLiteral("the final draft") : QStringLiteral("the draft");
        const QString replacement = finalDraft ? QStringLiteral("the draft") : QStringLiteral("the final draft");
        const QString replaced = QString(current).replace(selected, replacement);
        if (!backToEditor() || !editor.select(14, int(selected.size()))) {
            std::fprintf(stderr, "round %d: the selection could not be made\n", round);
            return 1;
        }
        captured.reset();
        const quint64 callsBefore = desktop.x11->accessibility().callsMade();
        const qint64 pressed = clock.elapsed();
        typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_w});
        if (!waitUntil([&] { return captured && label->paintedAt >= 0; }, 10s) || captured->text != selected) {
            std::fprintf(stderr, "round %d: no capture of the selection\n", round);
            return 1;
        }
        (round == 0 ? firstCalls : calls).add(double(desktop.x11->accessibility().callsMade() - callsBefore));
        painted.add(double(label->paintedAt - pressed));

        // Replace, alternating with the editor's own paste of the same text.
        const bool byUs = round % 2 == 0;
        qint64 start = 0;
        auto answer = std::make_shared<std::optional<QString>>();
        auto answeredAt = std::make_shared<qint64>(-1);
        if (byUs) {
            start = clock.elapsed();
            launch(QStringLiteral("paste"),
                   [](NativeDesktop &l, QString text, Capture c, QElapsedTimer *clock,
                      std::shared_ptr<std::optional<QString>> answer, std::shared_ptr<qint64> at) -> QCoro::Task<void> {
                       const QString outcome = co_await l.paste(text, c);
                       *at = clock->elapsed();
                       *answer = outcome;
                   }(library, replacement, *captured, &clock, answer, answeredAt));
        } else {
            if (!backToEditor() || !editor.select(14, int(selected.size())))
                return 1;
            desktop.pasteboard.setString(replacement);
            QThread::msleep(50);
            start = clock.elapsed();
            typist.chord({XKB_KEY_Control_L, XKB_KEY_v});
        }
        if (!waitUntil([&] { return editor.text() == replaced; }, 10s)) {
            std::fprintf(stderr, "round %d: the editor's text did not change (%s)\n", round, byUs ? "ours" : "own");
            return 1;
        }
        (byUs ? ours : own).add(double(clock.elapsed() - start));
        current = replaced;
        if (byUs) {
            // The answer comes once the host's own read of the field agrees.
            if (!waitUntil([&] { return answer->has_value(); }, 10s) || **answer != QLatin1String("pasted")) {
                std::fprintf(stderr, "round %d: the paste answered %s\n", round,
                             answer->has_value() ? qPrintable(**answer) : "nothing");
                return 1;
            }
            answered.add(double(*answeredAt - start));
        }
        waitUntil([&] { return !bridge->pastePending(); }, 5s);
    }

    std::printf("x11 road with %s, %d rounds\n", RealEditor::name(program), kRounds);
    firstCalls.print("calls per capture, first", "calls");
    calls.print("calls per capture, later", "calls");
    painted.print("hotkey -> captured text painted", "ms");
    answered.print("Replace -> \"pasted\" answered (read back)", "ms");
    ours.print("Replace -> editor text changed (ours)", "ms");
    own.print("Ctrl+V -> editor text changed (its own)", "ms");
    return 0;
}
