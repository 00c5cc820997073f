// The host program: one window, the desktop and system-model bridges on the host's end of
// an in-process link, and the application library on the other end.
#include "native/AppDelegate.h"
#include "native/CaretBlink.h"
#include "native/MainMenu.h"
#include "native/MainWindow.h"
#include "native/SingleInstance.h"
#include "native/platform/qt/LinuxSystemModel.h"
#include "native/platform/qt/QtHostApplication.h"
#include "native/platform/qt/QtHostTime.h"
#include "native/platform/qt/QtMainQueue.h"
#include "native/platform/qt/QtPasteboard.h"
#include "native/platform/qt/QtWorkspace.h"
#include "native/platform/qt/ThreadPoolExecutor.h"
#include "native/platform/qt/UnsupportedDesktop.h"
#include "native/platform/wayland/WaylandDesktop.h"
#include "native/platform/x11/X11Desktop.h"

#include "app/core/engine/MethodChannelSystemModel.h"
#include "app/l10n/Localizations.h"
#include "app/l10n/UiLanguages.h"
#include "app/services/Storage.h"
#include "app/services/platform/NativeDesktop.h"
#include "app/session/Startup.h"
#include "app/ui/StartupScreens.h"
#include "app/ui/widgets/Motion.h"
#include "app/support/AppVersion.h"
#include "app/support/Launch.h"
#include "channel/MessengerLink.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <cstdio>

using namespace inkfold;
using namespace inkfold::host;

namespace {

// The running library, as long as the program runs. The screens go first: the writing
// page before the session it shows.
struct Library
{
    std::unique_ptr<Startup> startup;
    std::unique_ptr<StartupScreens> screens;
    Completion<> ended;
};

// A notice nobody answers does not keep a later start around for long.
constexpr int kNoticeLimitMs = 30000;

void sayOnStandardError(const QString &line)
{
    const QByteArray bytes = "inkfold: " + line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Another program holds the folder but listens where this start cannot ask it (another
// runtime folder, or none): it says so on the standard error and in a small notice, in
// the platform's language, and the start ends when the notice goes.
void tellUnreachable(const SingleInstance &instance, const QString &folder)
{
    const QString where = instance.holderSocketPath().isEmpty()
                              ? QStringLiteral("it listens nowhere")
                              : QStringLiteral("it listens on %1, this start looked for %2")
                                    .arg(instance.holderSocketPath(), instance.socketPath());
    sayOnStandardError(QStringLiteral("Inkfold is already running on %1, but it could not be asked to show its window "
                                      "(%2).")
                           .arg(folder, where));
    const QString language = normalizeUiLanguage(QLocale::system().name());
    QMessageBox notice(QMessageBox::Information, appDisplayName(language),
                       localizationsFor(language)->alreadyRunningUnreachable(folder), QMessageBox::Ok);
    notice.setObjectName(QStringLiteral("alreadyRunningNotice"));
    QTimer::singleShot(kNoticeLimitMs, &notice, &QMessageBox::reject);
    notice.exec();
}

// `motion` (the desktop's animation setting) may be null: the screens then animate.
Library startLibrary(BinaryMessenger &libraryEnd, QWidget *container, Clipboard &clipboard, MotionSetting *motion,
                     bool folderUnguarded)
{
    Library library;
    StartupScreensOptions options;
    if (motion) {
        options.setup.reducedMotion = [motion] { return motion->reducedMotion(); };
        motion::setReducedQuery([motion] { return motion->reducedMotion(); });
    }
    library.screens = std::make_unique<StartupScreens>(container, std::move(options));
    library.startup = std::make_unique<Startup>(
        StartupOptions{.messenger = libraryEnd,
                       .clipboard = clipboard,
                       .window = *library.screens,
                       .folderUnguarded = folderUnguarded});
    library.ended = library.startup->start();
    return library;
}

// Hands over what is still on its way between the two ends (the answer to the library's
// own quit, above all), so that no task stays suspended past the end of the program.
void deliverInFlight(const MessengerLink &link)
{
    QElapsedTimer clock;
    clock.start();
    while ((link.pendingToLibrary() > 0 || link.pendingToHost() > 0) && clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char **argv)
{
    const bool setNoGlib = X11Desktop::prepareProcess();
    QApplication app(argc, argv);
    if (setNoGlib)
        qunsetenv("QT_NO_GLIB");
    // Before anything asks for the application folder: the platform's is named after it.
    QCoreApplication::setApplicationName(QStringLiteral("inkfold"));
    // The window's close button asks the library; only the handshake ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything uses the application folder: a program already running on it is
    // asked to show its window instead (or, with --capture, to capture as its hotkey
    // does), and its servers and files stay untouched. A --capture that finds no program
    // running starts one.
    const QString folder = Storage::folderPath();
    const bool captureRequest = QCoreApplication::arguments().contains(QStringLiteral("--capture"));
    SingleInstance instance(SingleInstanceOptions{.folder = folder, .capture = captureRequest});
    const SingleInstance::Start start = instance.start();
    switch (start) {
    case SingleInstance::Start::ShownRunning:
        return 0;
    case SingleInstance::Start::RunningSilent:
        sayOnStandardError(QStringLiteral("Inkfold is already running on %1 and did not answer in time.").arg(folder));
        return 1;
    case SingleInstance::Start::Unreachable:
        tellUnreachable(instance, folder);
        return 1;
    case SingleInstance::Start::Holder:
    case SingleInstance::Start::Unguarded:
        break;
    }

    MessengerLink link;
    MethodChannelSystemModel::setShared(std::make_shared<MethodChannelSystemModel>(link.library()));

    QtHostTime time;
    QtMainQueue mainQueue;
    QtPasteboard pasteboard;
    QtWorkspace workspace;
    UnsupportedDesktop unsupported;
    ThreadPoolExecutor executor;
    LinuxSystemModel systemModel;
    // On an X11 session the host reaches the other applications; on a Wayland one it
    // reaches them through the accessibility bus only (no hotkey, no posted keys);
    // elsewhere (the offscreen platform) it reaches none, and capture and paste fall back
    // to the clipboard.
    std::unique_ptr<X11Desktop> x11 = makeX11Desktop(mainQueue, workspace, pasteboard);
    std::unique_ptr<WaylandDesktop> wayland = x11 ? nullptr : WaylandDesktop::open(mainQueue, workspace, pasteboard);
    const Desktop desktop = x11       ? x11->desktop()
                            : wayland ? wayland->desktop()
                                      : Desktop{time, mainQueue, unsupported, workspace, unsupported, pasteboard,
                                                unsupported, unsupported};

    QtHostApplication application;
    const std::shared_ptr<AppDelegate> delegate = AppDelegate::create(application, mainQueue);
    application.setDelegate(delegate);
    // A later start on the same folder re-opens this program.
    instance.setShowHandler([&application] { application.reopen(); });

    int code = 0;
    {
        MainWindow window(link.host(), application, desktop, systemModel, executor,
                          MainWindow::frameFileIn(Storage::folderPath()));
        delegate->setMainWindow(&window);
        // About shows the program's name and version, as a platform's standard panel does.
        window.setAboutHandler([&window] {
            QMessageBox::about(&window, window.menu()->item(QStringLiteral("nativeAbout"))->iconText(),
                               window.windowTitle() + QLatin1Char('\n') + QLatin1String(kAppVersion));
        });
        window.setSettingsHandler([&window] { window.pressSettingsShortcut(); });
        window.show();
        instance.setCaptureHandler([&window] { window.bridge().requestCapture(); });

        // The caret's blink follows the desktop's setting, as its own editors' does.
        std::optional<CaretBlink> caret;
        if (x11)
            caret.emplace(x11->motion());
        Library library =
            startLibrary(link.library(), window.container(), pasteboard, x11 ? &x11->motion() : nullptr,
                         start == SingleInstance::Start::Unguarded);
        code = QApplication::exec();
        // Quitting: a later start waits for the folder instead of being shown a window that goes.
        instance.setShowHandler({});
        instance.setCaptureHandler({});
        // Answered while the library can still take the answer, which is handed over below.
        window.bridge().endPendingPaste();
        library.screens.reset();
        library.startup.reset();
        QElapsedTimer clock;
        clock.start();
        while (!library.ended.isCompleted() && clock.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        deliverInFlight(link);
    }
    // What still waits on the main queue goes while everything it holds works: a
    // paste's next look holds the desktop bridge, whose hotkey the X11 desktop serves.
    mainQueue.close();
    // The X11 desktop's notifiers, timers and grabs live on the application's event
    // loop: it goes, grabs given back, while the application object still exists.
    x11.reset();
    wayland.reset();
    MethodChannelSystemModel::setShared(nullptr);
    return code;
}
