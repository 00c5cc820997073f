// The host program: one window, the desktop and system-model bridges on the host's end of
// an in-process link, and the application library on the other end.
#include "native/AppDelegate.h"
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
#include "app/services/Storage.h"
#include "app/services/platform/NativeDesktop.h"
#include "app/session/Startup.h"
#include "app/ui/StartupScreens.h"
#include "app/support/AppVersion.h"
#include "app/support/Launch.h"
#include "channel/MessengerLink.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QElapsedTimer>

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

// `motion` (the desktop's animation setting) may be null: the screens then animate.
Library startLibrary(BinaryMessenger &libraryEnd, QWidget *container, Clipboard &clipboard, MotionSetting *motion)
{
    Library library;
    StartupScreensOptions options;
    if (motion)
        options.setup.reducedMotion = [motion] { return motion->reducedMotion(); };
    library.screens = std::make_unique<StartupScreens>(container, std::move(options));
    library.startup = std::make_unique<Startup>(
        StartupOptions{.messenger = libraryEnd, .clipboard = clipboard, .window = *library.screens});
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
    // Before the first window: its frame is kept in settings named after the application.
    QCoreApplication::setApplicationName(QStringLiteral("inkfold"));
    // The window's close button asks the library; only the handshake ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything uses the application folder: a program already running on it is
    // asked to show its window instead (or, with --capture, to capture as its hotkey
    // does), and its servers and files stay untouched. A --capture that finds no program
    // running starts one.
    const bool captureRequest = QCoreApplication::arguments().contains(QStringLiteral("--capture"));
    SingleInstance instance(SingleInstanceOptions{.folder = Storage::folderPath(), .capture = captureRequest});
    switch (instance.start()) {
    case SingleInstance::Start::ShownRunning:
        return 0;
    case SingleInstance::Start::RunningSilent:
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
        MainWindow window(link.host(), application, desktop, systemModel, executor);
        delegate->setMainWindow(&window);
        // About shows the program's name and version, as a platform's standard panel does.
        window.setAboutHandler([&window] {
            QMessageBox::about(&window, window.menu()->item(QStringLiteral("nativeAbout"))->iconText(),
                               window.windowTitle() + QLatin1Char('\n') + QLatin1String(kAppVersion));
        });
        window.setSettingsHandler([&window] { window.pressSettingsShortcut(); });
        window.show();
        instance.setCaptureHandler([&window] { window.bridge().requestCapture(); });

        Library library =
            startLibrary(link.library(), window.container(), pasteboard, x11 ? &x11->motion() : nullptr);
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
