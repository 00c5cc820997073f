// The desktop's shortcut under GNOME's own compositor (mutter, headless, a virtual keyboard
// through its remote-desktop interface), with gedit (GTK 3) as a native Wayland client,
// run inside a session of its own (bench/run-all.sh starts it through
// tests/native/wayland/run-in-wayland-session.sh --compositor=mutter):
//   - `inkfold --capture` (the built program) from its start to its exit, against a
//     trivial client of the same socket (this program started again as a plain socket
//     client: the same request, no Qt object), alternating in one run;
//   - the press (the start of `inkfold --capture`) → the captured text with this process,
//     which holds the application folder as the running program does.
// Usage: gnome_capture_bench [PROGRAM]; PROGRAM defaults to native/inkfold of this build.

#include "app/services/platform/NativeDesktop.h"
#include "app/support/Async.h"
#include "channel/MessengerLink.h"
#include "native/DesktopBridge.h"
#include "native/SingleInstance.h"
#include "native/platform/memory/MemoryHostApplication.h"
#include "native/platform/qt/QtHostTime.h"
#include "native/platform/qt/QtHostWindow.h"
#include "tests/native/wayland/VirtualInput.h"
#include "tests/native/wayland/WaylandApp.h"
#include "tests/native/x11/X11Session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// Even rounds run `inkfold --capture` and odd rounds the plain socket client, so with 12 rounds
// each of the four figures gets 6 samples.
constexpr int kRounds = 12;
// The editor opens with this text, and `select(14, 9)` below selects 9 characters starting at
// offset 14. "Please review " is 14 characters long, so the selection is "the draft", the text
// every round must capture.
const QString kText = QStringLiteral("Please review the draft today.\nThe second line stays as it is.");

// Collects millisecond samples for one measure and prints their median, minimum, maximum and count
// on one line.
struct Figures
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char *what, const char *unit) const
    {
        // Sorts a copy so `print` stays const. For an even count the median is the upper middle
        // value: with 6 samples it is `v[3]`, the fourth smallest. An empty set prints nothing.
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return;
        std::printf("%-58s median %7.1f %s  (min %.1f, max %.1f, n=%zu)\n", what, v[v.size() / 2], unit, v.front(),
                    v.back(), v.size());
    }
};

// The reference: one request over the socket, the answer read, nothing else.
int plainClient(const char *path)
{
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The address is zero-initialised, and `strncpy` copies at most `sizeof sun_path - 1` bytes.
    // The last byte therefore stays zero and ends the path even when `path` is too long and gets
    // cut.
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (peer < 0 || ::connect(peer, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return 1;
    const char request[] = "capture\n";
    // Sends "capture" with its newline but without the array's terminating NUL. `MSG_NOSIGNAL`
    // makes a closed peer an error return rather than a SIGPIPE.
    if (::send(peer, request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1))
        return 1;
    char answer[64];
    // Only one `recv` is made. The client exits 0 when that read returned bytes that match the
    // start of "capturing\n".
    const ssize_t n = ::recv(peer, answer, sizeof answer, 0);
    ::close(peer);
    return n > 0 && std::strncmp(answer, "capturing\n", size_t(n)) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Started as `--client SOCKET`, this program becomes the reference client and returns before
    // any Qt object exists, so the reference pays no Qt start-up.
    if (argc == 3 && std::strcmp(argv[1], "--client") == 0)
        return plainClient(argv[2]);

    // When `prepareProcess` reports true, QT_NO_GLIB is removed again once QApplication exists. It
    // is then absent from the system environment copied for the clients below.
    const bool setNoGlib = X11Desktop::prepareProcess();
    QApplication app(argc, argv);
    if (setNoGlib)
        qunsetenv("QT_NO_GLIB");
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../native/inkfold"));
    VirtualInput input;
    // The shift chord checks that the virtual keyboard works before anything else is set up.
    if (!input.ready() || !input.chord(0, VirtualInput::kShift)) {
        std::fprintf(stderr, "no virtual keyboard (%s): run under mutter\n", qPrintable(input.error()));
        return 1;
    }
    QtMainQueue mainQueue;
    QtWorkspace workspace;
    QtPasteboard pasteboard;
    std::unique_ptr<WaylandDesktop> wayland = WaylandDesktop::open(mainQueue, workspace, pasteboard);
    if (!wayland) {
        std::fprintf(stderr, "no Wayland desktop: run inside tests/native/wayland/run-in-wayland-session.sh\n");
        return 1;
    }

    QWidget ourWindow;
    auto *label = new QLabel;
    (new QVBoxLayout(&ourWindow))->addWidget(label);
    ourWindow.resize(400, 200);
    ourWindow.show();
    // The window, with its label, is what the bridge is given as the host window. Each captured
    // text is shown in the label.
    auto hostWindow = std::make_shared<QtHostWindow>(&ourWindow);
    MessengerLink link;
    QtHostTime time;
    MemoryHostApplication application{time};
    const std::shared_ptr<DesktopBridge> bridge =
        DesktopBridge::create(link.host(), hostWindow, application, wayland->desktop());
    NativeDesktop library{link.library(), pasteboard};
    std::optional<Capture> captured;
    QElapsedTimer clock;
    double capturedAt = 0;
    // Only a "capture" call is taken. Its time is read from `clock`, which each round starts just
    // before it starts its client, so `capturedAt` is the press-to-text delay.
    library.handler = [&](const QString &method, const EncodableMap &arguments) {
        if (method != QLatin1String("capture"))
            return;
        capturedAt = double(clock.nsecsElapsed()) / 1e6;
        captured = Capture::fromMap(arguments);
        label->setText(captured->text);
    };
    runUntilDone(library.initialize({}, Json::object()), 20s);

    QTemporaryDir dir;
    // The application folder lives in the temporary directory. The clients find the same folder
    // through INKFOLD_HOME, set to this path below.
    SingleInstance instance(SingleInstanceOptions{.folder = dir.filePath(QStringLiteral("app"))});
    // Any result other than Holder means this process cannot answer capture requests on the
    // socket, so the run stops.
    if (instance.start() != SingleInstance::Start::Holder) {
        std::fprintf(stderr, "the application folder could not be held\n");
        return 1;
    }
    int requests = 0;
    // Every request arriving on the socket is counted, and the count lets each round check that
    // exactly one request came in.
    instance.setCaptureHandler([&] {
        ++requests;
        bridge->requestCapture();
    });

    WaylandApp editor(*wayland, QStringLiteral("gedit"), {QStringLiteral("--standalone"), QStringLiteral("%f")}, kText);
    if (!editor.ready() || !editor.waitForText(kText) || !editor.select(14, 9)) {
        std::fprintf(stderr, "gedit did not come up with its text and selection\n");
        return 1;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("INKFOLD_HOME"), dir.filePath(QStringLiteral("app")));
    Figures ours, plain, oursToText, plainToText;
    for (int round = 0; round < kRounds; ++round) {
        // The editor must be in front before each round so that the capture reads its selection.
        if (!waitUntil([&] { return editor.inFront(); }, 10s)) {
            std::fprintf(stderr, "round %d: gedit is not in front\n", round);
            return 1;
        }
        const bool byUs = round % 2 == 0;
        // Cleared so that the wait below accepts only a capture made in this round.
        captured.reset();
        const int requestsBefore = requests;
        QProcess client;
        client.setProcessEnvironment(environment);
        clock.start();
        if (byUs)
            client.start(program, {QStringLiteral("--capture")});
        else
            client.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client"), instance.socketPath()});
        // Our loop runs meanwhile: the request is answered here.
        if (!waitUntil([&] { return client.state() == QProcess::NotRunning; }, 30s) || client.exitCode() != 0) {
            std::fprintf(stderr, "round %d: the client did not end with 0: %s\n", round,
                         client.readAllStandardError().constData());
            return 1;
        }
        (byUs ? ours : plain).add(double(clock.nsecsElapsed()) / 1e6);
        // A round passes only with exactly one new request and the captured text "the draft". Any
        // other outcome ends the run with exit code 1.
        if (!waitUntil([&] { return captured.has_value(); }, 10s) || captured->text != QStringLiteral("the draft")
            || requests != requestsBefore + 1) {
            std::fprintf(stderr, "round %d: no capture of the selection\n", round);
            return 1;
        }
        (byUs ? oursToText : plainToText).add(capturedAt);
    }

    std::printf("the desktop's shortcut under mutter with gedit, %d rounds\n", kRounds);
    ours.print("inkfold --capture, start -> exit", "ms");
    plain.print("plain socket client, start -> exit (reference)", "ms");
    oursToText.print("press -> captured text, inkfold --capture", "ms");
    plainToText.print("press -> captured text, plain socket client (reference)", "ms");
    return 0;
}
