#include "native/MainWindow.h"

#include "native/AppDelegate.h"
#include "native/MainMenu.h"
#include "native/platform/qt/QtHostWindow.h"

#include "app/support/AtomicFile.h"
#include "app/support/RegularFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace inkfold::host {

namespace {
// The frame file: this line, the SHA-256 of the frame, then the frame as Qt saves it.
constexpr QByteArrayView kFrameMagic = "inkfold window frame 1\n";
constexpr qsizetype kDigestBytes = 32;
} // namespace

MainWindow::MainWindow(BinaryMessenger &hostMessenger, HostApplication &application, const Desktop &desktop,
                       SystemModel &systemModel, BackgroundExecutor &executor, QString frameFile,
                       QWidget *parent)
    : QMainWindow(parent)
    , _application(application)
    , _container(new QWidget(this))
    , _menu(new MainMenu(this))
    , _frameFile(std::move(frameFile))
{
    setObjectName(QStringLiteral("main-window"));
    // The container the library fills.
    _container->setObjectName(QStringLiteral("library-container"));
    setCentralWidget(_container);
    // Off a global menu the menu bar stands inside the window, above the content: the
    // window grows by it so that the content keeps its size.
    setMenuBar(_menu);
    _menu->installEventFilter(this);
    const int menuHeight = _menu->isNativeMenuBar() ? 0 : _menu->heightForWidth(kContentSize.width());
    resize(kContentSize + QSize(0, std::max(0, menuHeight)));
    // The content covers the whole window on the platform this design comes from, so
    // the frame's minimum and the content's are one.
    setMinimumSize(kMinimumSize);
    setWindowTitle(initialTitle());
    // A hidden title, a transparent title bar, content under it and moving by the
    // background are not offered on Linux desktops: the window manager draws the frame.
    centre();
    restoreFrame();
    // Joining every desktop and full-screen auxiliary behaviour have no Linux counterpart.
    // Closing only hides a QWidget unless told otherwise; the window lives for the process.
    setAttribute(Qt::WA_DeleteOnClose, false);

    _hostWindow = std::make_shared<QtHostWindow>(this);
    _bridge = DesktopBridge::create(hostMessenger, _hostWindow, application, desktop);
    _systemModel = SystemModelBridge::create(hostMessenger, systemModel, executor, desktop.mainQueue);

    _application.setMainMenu(_menu);
    wireMenu();

    _frameSave.setSingleShot(true);
    _frameSave.setInterval(kFrameSaveDelay);
    connect(&_frameSave, &QTimer::timeout, this, &MainWindow::saveFrame);
    _frameSettled = true;
}

MainWindow::~MainWindow()
{
    if (_frameSave.isActive())
        saveFrame();
    if (auto delegate = std::dynamic_pointer_cast<AppDelegate>(_application.delegate());
        delegate && delegate->mainWindow() == this)
        delegate->setMainWindow(nullptr);
    if (_application.mainMenu() == _menu)
        _application.setMainMenu(nullptr);
}

void MainWindow::centre()
{
    QScreen *screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), frameGeometry().size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::restoreFrame()
{
    if (_frameFile.isEmpty())
        return;
    // restoreGeometry takes a cut-short frame for a small window at the origin: only a file
    // whose digest holds is a frame.
    const RegularFileRead saved = readRegularFile(_frameFile, kMaxFrameBytes);
    if (saved.outcome != RegularFileRead::Outcome::content || !saved.bytes.startsWith(kFrameMagic))
        return;
    const QByteArray sealed = saved.bytes.mid(kFrameMagic.size());
    const QByteArray digest = sealed.left(kDigestBytes);
    const QByteArray frame = sealed.mid(kDigestBytes);
    if (frame.isEmpty() || QCryptographicHash::hash(frame, QCryptographicHash::Sha256) != digest)
        return;
    if (restoreGeometry(frame)) {
        fitToScreen();
        // The frame the desktop draws round the window is known once it is shown.
        _fitWhenShown = true;
    }
}

// A frame from a larger screen, or any frame at all in a file someone wrote, may be larger
// than this screen or lie beyond it; a window larger than the screen is never useful and one
// of 32767 points paints for minutes.
void MainWindow::fitToScreen()
{
    QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize decoration = frameGeometry().size() - size();
    const QSize inner = size().boundedTo(area.size() - decoration).expandedTo(minimumSize());
    if (inner != size())
        resize(inner);
    const QSize outer = inner + decoration;
    auto within = [](int at, int low, int length, int room) { return std::max(low, std::min(at, low + room - length)); };
    const QPoint topLeft(within(frameGeometry().left(), area.left(), outer.width(), area.width()),
                         within(frameGeometry().top(), area.top(), outer.height(), area.height()));
    if (topLeft != frameGeometry().topLeft())
        move(topLeft);
}

void MainWindow::frameChanged()
{
    if (_frameSettled)
        _frameSave.start();
}

void MainWindow::saveFrame()
{
    _frameSave.stop();
    if (_frameFile.isEmpty())
        return;
    try {
        const QByteArray frame = saveGeometry();
        writeFileAtomically(_frameFile,
                            kFrameMagic.toByteArray() + QCryptographicHash::hash(frame, QCryptographicHash::Sha256) + frame);
    } catch (const FileWriteError &e) {
        // The next start is centred again; nothing else depends on it.
        qWarning("%s", e.what());
    }
}

void MainWindow::pressSettingsShortcut()
{
    // The window's focus child, also while a menu holds the keyboard.
    QWidget *target = focusWidget();
    if (!target || !_container->isAncestorOf(target))
        return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(","));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(","));
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

void MainWindow::wireMenu()
{
    connect(_menu, &MainMenu::aboutRequested, this, [this] {
        if (_onAbout)
            _onAbout();
    });
    connect(_menu, &MainMenu::settingsRequested, this, [this] {
        if (_onSettings)
            _onSettings();
    });
    connect(_menu, &MainMenu::quitRequested, this, [this] { _application.terminate(); });
    connect(_menu, &MainMenu::minimizeRequested, this, [this] { showMinimized(); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    requestQuit();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A restored frame may change the state before the bridges exist.
    if (event->type() != QEvent::WindowStateChange || !_bridge)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    const bool was = change->oldState().testFlag(Qt::WindowFullScreen);
    if (was != windowState().testFlag(Qt::WindowFullScreen))
        _bridge->refreshMenu();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (std::exchange(_fitWhenShown, false))
        fitToScreen();
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    frameChanged();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    frameChanged();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _menu && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        followMenuHeight(resize->oldSize(), resize->size());
    }
    return QMainWindow::eventFilter(watched, event);
}

// New labels (another UI language, its taller script, a row more) change the bar's height at
// the same width: the window follows, so that the content keeps its size below the bar. A
// bar that changes with the window's width is the user's resize, and is left alone.
void MainWindow::followMenuHeight(const QSize &oldSize, const QSize &size)
{
    if (!oldSize.isValid() || oldSize.width() != size.width() || oldSize.height() == size.height())
        return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    resize(width(), height() + size.height() - oldSize.height());
}

} // namespace inkfold::host
