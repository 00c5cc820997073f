// The host program: one window, the desktop and system-model bridges on the host's end of
// an in-process link, and the application library on the other end.
#include "native/AppDelegate.h"
#include "native/CaretBlink.h"
#include "native/HostLog.h"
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
#include "app/ui/ThemeStyle.h"
#include "app/ui/widgets/Motion.h"
#include "app/support/AppVersion.h"
#include "app/support/Launch.h"
#include "channel/MessengerLink.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <cstdio>

using namespace inkfold;
using namespace inkfold::host;

namespace {

// The screens, and a call once the writing page shows (the library then takes captures).
class ScreensWithWriting final : public StartupWindow
{
public:
    ScreensWithWriting(StartupScreens &screens, std::function<void()> onWriting)
        : _screens(screens)
        , _onWriting(std::move(onWriting))
    {
    }
    void showLoading(const QString &uiLanguage) override { _screens.showLoading(uiLanguage); }
    void showSetup(DesktopRuntime runtime, std::function<void()> onReady, const QString &uiLanguage) override
    {
        _screens.showSetup(std::move(runtime), std::move(onReady), uiLanguage);
    }
    void showWriting(Session &session, Servers &servers, std::function<void()> onQuit,
                     UpdateCheck updateCheck) override
    {
        _screens.showWriting(session, servers, std::move(onQuit), std::move(updateCheck));
        if (const std::function<void()> once = std::exchange(_onWriting, {}))
            once();
    }
    void showFailure(const QString &text, const QString &uiLanguage) override { _screens.showFailure(text, uiLanguage); }
    void afterWritingPainted(std::function<void()> work) override { _screens.afterWritingPainted(std::move(work)); }

private:
    StartupScreens &_screens;
    std::function<void()> _onWriting;
};

// The running library, as long as the program runs. The screens go first: the writing
// page before the session it shows.
struct Library
{
    std::unique_ptr<Startup> startup;
    std::unique_ptr<ScreensWithWriting> window;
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

struct Options
{
    bool capture = false;
};

// Parsed before any application object exists (a --capture makes none); an unknown
// option (a misspelt --capture among them) ends the start with 2 and the options there are.
std::optional<Options> parseOptions(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption capture(
        QStringLiteral("capture"),
        QStringLiteral("Ask the running Inkfold to capture from the application in front, as its hotkey does (bind "
                       "it to a shortcut of your desktop); with none running, start one that does."));
    parser.addOption(capture);
    if (!parser.parse(arguments)) {
        sayOnStandardError(parser.errorText());
        const QString options = QStringLiteral("Options:\n  --%1  %2\n").arg(capture.names().constFirst(), capture.description());
        std::fputs(options.toLocal8Bit().constData(), stderr);
        return std::nullopt;
    }
    return Options{.capture = parser.isSet(capture)};
}

// `motion` (the desktop's animation setting) may be null: the screens then animate.
Library startLibrary(BinaryMessenger &libraryEnd, QWidget *container, Clipboard &clipboard, MotionSetting *motion,
                     bool folderUnguarded, std::function<void()> onWriting)
{
    Library library;
    StartupScreensOptions options;
    if (motion) {
        options.setup.reducedMotion = [motion] { return motion->reducedMotion(); };
        motion::setReducedQuery([motion] { return motion->reducedMotion(); });
    }
    library.screens = std::make_unique<StartupScreens>(container, std::move(options));
    library.window = std::make_unique<ScreensWithWriting>(*library.screens, std::move(onWriting));
    library.startup = std::make_unique<Startup>(
        StartupOptions{.messenger = libraryEnd,
                       .clipboard = clipboard,
                       .window = *library.window,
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
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options)
        return 2;
    // Before anything asks for the application folder: the platform's is named after it.
    QCoreApplication::setApplicationName(QStringLiteral("inkfold"));
    const QString folder = Storage::folderPath();
    if (options->capture) {
        // A desktop shortcut's command: the running program is asked over a plain socket,
        // before any application object or display connection, and the command ends.
        SingleInstance running(SingleInstanceOptions{.folder = folder, .capture = true});
        switch (running.ask()) {
        case SingleInstance::Start::ShownRunning:
            return 0;
        case SingleInstance::Start::RunningSilent:
            sayOnStandardError(QStringLiteral("Inkfold is already running on %1 and did not answer in time.").arg(folder));
            return 1;
        case SingleInstance::Start::Unreachable: // the start below tells why, in a notice too
        case SingleInstance::Start::Holder:      // none runs: this start runs and captures
        case SingleInstance::Start::Unguarded:
            break;
        }
    }

    const bool setNoGlib = X11Desktop::prepareProcess();
    QApplication app(argc, argv);
    if (setNoGlib)
        qunsetenv("QT_NO_GLIB");
    // The window's close button asks the library; only the handshake ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The theme's style from the start: installed once windows exist, it would restyle every
    // widget, and the window would grow by the menu bar's new height.
    QApplication::setStyle(new ThemeStyle);

    // Before anything uses the application folder: a program already running on it is
    // asked to show its window instead (or, with --capture, to capture as its hotkey
    // does), and its servers and files stay untouched. A --capture that finds no program
    // running starts one.
    SingleInstance instance(SingleInstanceOptions{.folder = folder, .capture = options->capture});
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

    // A --capture that found no program running: this start captures once the writing
    // page shows, from the application in front now, before this window takes the front;
    // its focus is looked up now, while it still has it.
    std::optional<ApplicationRef> captureFrom;
    if (options->capture) {
        captureFrom = desktop.applications.frontmost();
        if (*captureFrom) {
            desktop.accessibility.copyAttribute(desktop.accessibility.applicationElement((*captureFrom)->pid()),
                                                QStringLiteral("AXFocusedUIElement"));
        }
        qCInfo(lcInstance, "this start captures from %s once its writing page shows",
               *captureFrom ? qUtf8Printable((*captureFrom)->localizedName()) : "no application");
    }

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
        std::function<void()> onWriting;
        if (captureFrom) {
            onWriting = [&window, front = *captureFrom] { window.bridge().requestCaptureFrom(front); };
        }
        Library library =
            startLibrary(link.library(), window.container(), pasteboard, x11 ? &x11->motion() : nullptr,
                         start == SingleInstance::Start::Unguarded, std::move(onWriting));
        code = QApplication::exec();
        // Quitting: a later start waits for the folder instead of being shown a window that goes.
        instance.setShowHandler({});
        instance.setCaptureHandler({});
        // Answered while the library can still take the answer, which is handed over below.
        window.bridge().endPendingPaste();
        library.screens.reset();
        library.startup.reset();
        library.window.reset();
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
