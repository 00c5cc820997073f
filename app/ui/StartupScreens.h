#pragma once
// The pages of start-up and the window that shows them. Each page becomes the host
// window's only content and replaces the one before (which goes on a later turn, so a page
// may hand over from inside its own callback). The loading and failure pages take the
// start-up UI language's locale and no theme of their own; the runtime setup sits in a root
// with the writing application's light and dark themes, following the desktop with a
// 200 ms fade; the writing page is InkfoldApp. No page sets a window title.

#include "app/session/StartupWindow.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/RuntimeSetupScreen.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <chrono>

namespace inkfold {

class PlainLabel;
class SystemAppearance;

// A circular progress indicator in the middle of the page.
class LoadingScreen : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingScreen(QWidget *parent = nullptr);
};

// Why start-up stopped: the text centred with a padding of 32, plain (a "<" stays a
// character) and selectable; long texts scroll.
class FailureScreen : public QScrollArea
{
    Q_OBJECT
public:
    explicit FailureScreen(const QString &text, QWidget *parent = nullptr);

    QString text() const;

protected:
    // The text takes the focus: the only thing on the screen to read and copy.
    void showEvent(QShowEvent *event) override;

private:
    PlainLabel *_text;
};

struct StartupScreensOptions
{
    // The desktop's appearance; null: the platform's, read when the window is made.
    SystemAppearance *appearance = nullptr;
    std::chrono::milliseconds themeFade{200};
    // Given to the runtime setup page (tests script its installation).
    RuntimeSetupOptions setup;
    // How long work waits for the writing page's first paint when it never comes.
    std::chrono::milliseconds paintWait{3000};
};

class StartupScreens final : public StartupWindow
{
public:
    // `host` is the window's container; its content is replaced with each page. Reads the
    // desktop's appearance now, before any theme replaces the platform's palette.
    explicit StartupScreens(QWidget *host, StartupScreensOptions options = {});
    // Removes the page it placed.
    ~StartupScreens() override;

    void showLoading(const QString &uiLanguage) override;
    void showSetup(DesktopRuntime runtime, std::function<void()> onReady, const QString &uiLanguage) override;
    void showWriting(Session &session, Servers &servers, std::function<void()> onQuit,
                     UpdateCheck updateCheck) override;
    void showFailure(const QString &text, const QString &uiLanguage) override;
    void afterWritingPainted(std::function<void()> work) override;

    // The page shown now, or null.
    QWidget *page() const { return _page; }
    // Removes the page (the writing page must go before the session it shows).
    void clear();

private:
    void place(QWidget *page);

    QPointer<QWidget> _host;
    StartupScreensOptions _options;
    SystemAppearance *_appearance;
    QPointer<QWidget> _page;
};

} // namespace inkfold
