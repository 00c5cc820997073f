#pragma once
// The program's only window. Its central widget is the container the library fills;
// it owns the two channel bridges (desktop and system model) on the host's end for the
// whole process. Closing it never closes it: the library is asked to quit instead (or
// the program quits at once while the library has not introduced itself). The frame is
// remembered in a file of the application folder ("InkfoldMainWindow.frame"), replaced
// whole on each write, and a remembered frame wins over the centred first placement; a
// file that does not read as a frame is ignored, and a frame restored is fitted to the
// available area of its screen.

#include "native/DesktopBridge.h"
#include "native/ProgramWindow.h"
#include "native/SystemModelBridge.h"
#include "native/platform/BackgroundExecutor.h"
#include "native/platform/SystemModel.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>

namespace inkfold::host {

class MainMenu;
class QtHostWindow;

class MainWindow final : public QMainWindow, public ProgramWindow
{
    Q_OBJECT
public:
    // The content's size below the menu bar at the first start.
    static constexpr QSize kContentSize{1040, 650};
    static constexpr QSize kMinimumSize{540, 500};
    static QString frameKey() { return QStringLiteral("InkfoldMainWindow"); }
    // The frame's file in an application folder; none without a folder.
    static QString frameFileIn(const QString &folder)
    {
        return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + frameKey() + QStringLiteral(".frame");
    }
    // A frame is far smaller; anything larger is not one.
    static constexpr qint64 kMaxFrameBytes = 4096;
    static QString initialTitle() { return QStringLiteral("잉크폴드 · Inkfold"); }
    // How long moves and resizes settle before the frame is written.
    static constexpr std::chrono::milliseconds kFrameSaveDelay{300};

    // `frameFile`: where the frame is remembered; empty: nowhere.
    MainWindow(BinaryMessenger &hostMessenger, HostApplication &application, const Desktop &desktop,
               SystemModel &systemModel, BackgroundExecutor &executor, QString frameFile,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // The widget the library fills with its screens. It has no layout of its own.
    QWidget *container() const { return _container; }
    DesktopBridge &bridge() const { return *_bridge; }
    MainMenu *menu() const { return _menu; }

    // Presses the library's settings shortcut (Ctrl+,) on the library's widget that holds
    // the window's focus: the settings dialog belongs to the library's screens, and no
    // channel message opens it. Nothing without such a widget.
    void pressSettingsShortcut();

    // What the menu's About and Settings items do; nothing until set.
    void setAboutHandler(std::function<void()> handler) { _onAbout = std::move(handler); }
    void setSettingsHandler(std::function<void()> handler) { _onSettings = std::move(handler); }

    bool canHandOffQuit() const override { return _bridge->initialized(); }
    void requestQuit(TerminationCause cause = TerminationCause::user) override { _bridge->requestQuit(cause); }
    void reopen() override { _bridge->show(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void centre();
    void restoreFrame();
    void fitToScreen();
    void frameChanged();
    void saveFrame();
    void wireMenu();
    void followMenuHeight(const QSize &oldSize, const QSize &size);

    HostApplication &_application;
    QWidget *_container;
    MainMenu *_menu;
    std::shared_ptr<QtHostWindow> _hostWindow;
    std::shared_ptr<DesktopBridge> _bridge;
    std::shared_ptr<SystemModelBridge> _systemModel;
    QString _frameFile;
    QTimer _frameSave;
    bool _frameSettled = false;
    bool _fitWhenShown = false;
    std::function<void()> _onAbout;
    std::function<void()> _onSettings;
};

} // namespace inkfold::host
