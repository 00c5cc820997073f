// The program's window: its first placement, the remembered frame, the close button and
// the menu, over the in-memory desktop and the library's NativeDesktop.
#include "native/AppDelegate.h"
#include "native/MainMenu.h"
#include "native/MainWindow.h"
#include "native/platform/memory/MemoryDesktop.h"
#include "native/platform/memory/MemoryHostApplication.h"
#include "native/platform/memory/PumpedExecutor.h"
#include "native/platform/qt/LinuxSystemModel.h"

#include "app/services/platform/NativeDesktop.h"
#include "app/support/Async.h"
#include "channel/MessengerLink.h"
#include "tests/testkit/EventLoop.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSettings>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace std::chrono_literals;

namespace {

// Everything a window needs, with the program's settings in a temporary folder, and
// the library's end of the desktop channel.
struct Program
{
    Program()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        application.setDelegate(delegate);
    }

    std::unique_ptr<MainWindow> open()
    {
        auto window = std::make_unique<MainWindow>(link.host(), application, desktop.desktop(), systemModel, executor);
        delegate->setMainWindow(window.get());
        return window;
    }

    // Runs the link until nothing is on its way.
    void settle()
    {
        test::spinUntil([&] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; });
        QCoreApplication::processEvents();
    }

    QTemporaryDir config;
    MessengerLink link;
    MemoryDesktop desktop;
    MemoryHostApplication application{desktop.clock};
    std::shared_ptr<AppDelegate> delegate = AppDelegate::create(application, desktop.clock);
    LinuxSystemModel systemModel;
    PumpedExecutor executor;
    NativeDesktop library{link.library(), desktop.pasteboard};
};

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(MainWindowTest, TheFirstStartIsCentredAtTheContentSize)
{
    Program program;
    auto window = program.open();

    // The menu bar stands inside the window here (no global menu): the window is taller
    // than the content by the bar.
    ASSERT_FALSE(window->menuBar()->isNativeMenuBar());
    const int bar = window->menuBar()->heightForWidth(1040);
    EXPECT_GT(bar, 0);
    EXPECT_EQ(window->size(), QSize(1040, 650 + bar));
    EXPECT_EQ(window->minimumSize(), QSize(540, 500));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("잉크폴드 · Inkfold"));
    EXPECT_EQ(window->frameGeometry().center(), availableArea().center());
    EXPECT_EQ(window->centralWidget(), window->container());
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(program.application.mainMenu(), window->menu());
}

TEST(MainWindowTest, TheContentIs1040By650BelowTheMenuBar)
{
    Program program;
    auto window = program.open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();

    EXPECT_EQ(window->container()->size(), QSize(1040, 650));
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_GE(window->container()->y(), window->menuBar()->geometry().bottom() + 1);
    EXPECT_EQ(window->container()->geometry().bottom(), window->height() - 1);
}

TEST(MainWindowTest, TheContentKeepsItsSizeWhenNewLabelsChangeTheMenuBar)
{
    Program program;
    auto window = program.open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    ASSERT_EQ(window->container()->size(), QSize(1040, 650));
    const int latin = window->menuBar()->height();

    // Korean labels: Hangul stands taller than Latin letters, and so does the bar.
    runUntilDone(program.library.localize({{"nativeEdit", QStringLiteral("편집")}}), 20s);
    ASSERT_TRUE(test::spinUntil([&] { return window->menuBar()->height() > latin; }, 20s));
    ASSERT_TRUE(test::spinUntil([&] { return window->container()->size() == QSize(1040, 650); }, 20s))
        << window->container()->height();
    EXPECT_EQ(window->container()->y(), window->menuBar()->geometry().bottom() + 1);
    EXPECT_EQ(window->height(), 650 + window->menuBar()->height());

    // Back to Latin labels: the bar shrinks, and so does the window.
    runUntilDone(program.library.localize({{"nativeEdit", QStringLiteral("Edit")}}), 20s);
    ASSERT_TRUE(test::spinUntil([&] { return window->menuBar()->height() == latin; }, 20s));
    ASSERT_TRUE(test::spinUntil([&] { return window->container()->size() == QSize(1040, 650); }, 20s))
        << window->container()->height();
    EXPECT_EQ(window->height(), 650 + latin);
}

TEST(MainWindowTest, ARememberedFrameWinsOverTheCentredOne)
{
    Program program;
    const QRect moved(60, 40, 700, 560);
    {
        auto window = program.open();
        window->show();
        window->setGeometry(moved);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QDir(program.config.path()).exists(QCoreApplication::applicationName() + ".conf"));

    auto again = program.open();
    EXPECT_EQ(again->geometry(), moved);
    again->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again->geometry(), moved);
}

TEST(MainWindowTest, MovesAreWrittenOnceTheySettle)
{
    Program program;
    auto window = program.open();
    window->show();
    window->move(30, 20);
    // The write waits for the moves to settle (a real timer of a few hundred ms).
    ASSERT_TRUE(test::spinUntil([&] {
        return QSettings(QCoreApplication::applicationName()).contains(MainWindow::frameKey());
    }));
    const QRect frame = window->frameGeometry();
    window.reset();

    auto again = program.open();
    again->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again->frameGeometry(), frame);
    EXPECT_EQ(frame.topLeft(), QPoint(30, 20));
}

TEST(MainWindowTest, TheCloseButtonQuitsAtOnceBeforeTheLibraryIntroducedItself)
{
    Program program;
    auto window = program.open();
    window->show();

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(program.application.calls, (QStringList{"terminate", "now", "end"}));
}

TEST(MainWindowTest, TheCloseButtonAsksTheLibraryOnceItIsThere)
{
    Program program;
    auto window = program.open();
    window->show();
    QStringList received;
    program.library.handler = [&](const QString &method, const EncodableMap &) { received << method; };
    runUntilDone(program.library.initialize({}, Json::object()), 20s);

    EXPECT_FALSE(window->close());
    program.settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(received, QStringList{"quit"});
    EXPECT_TRUE(program.application.calls.isEmpty());

    // The library's answer ends the program.
    runUntilDone(program.library.quit(), 20s);
    EXPECT_TRUE(program.application.ended());
}

TEST(MainWindowTest, EnteringAndLeavingFullScreenRelabelTheMenu)
{
    Program program;
    auto window = program.open();
    window->show();
    runUntilDone(program.library.localize(
                     {{"nativeFullScreen", "Enter Full Screen"}, {"nativeExitFullScreen", "Leave Full Screen"}}),
                 20s);
    QAction *item = window->menu()->item("nativeFullScreen");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Enter Full Screen"));

    item->trigger();
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(item->text(), QStringLiteral("Leave Full Screen"));
    item->trigger();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(item->text(), QStringLiteral("Enter Full Screen"));
}

TEST(MainWindowTest, TheMenuWiresQuitAboutAndSettings)
{
    Program program;
    auto window = program.open();
    int abouts = 0;
    int settings = 0;
    window->setAboutHandler([&] { ++abouts; });
    window->setSettingsHandler([&] { ++settings; });

    window->menu()->item("nativeAbout")->trigger();
    window->menu()->item("nativeSettings")->trigger();
    window->menu()->item("nativeSettings")->trigger();
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(settings, 2);

    window->menu()->item("nativeQuit")->trigger();
    EXPECT_EQ(program.application.calls, (QStringList{"terminate", "now", "end"}));
}

// Records the keys that reach it and leaves them to its parent, as a field leaves a
// shortcut to the screen's key map.
class KeyRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keys << QKeySequence(event->keyCombination()).toString();
        event->ignore();
    }
};

TEST(MainWindowTest, TheSettingsItemPressesTheLibrarysShortcutWhereTheFocusIs)
{
    Program program;
    auto window = program.open();
    window->setSettingsHandler([&] { window->pressSettingsShortcut(); });
    auto *library = new KeyRecorder(window->container());
    auto *field = new KeyRecorder(library);
    field->setFocusPolicy(Qt::StrongFocus);
    window->show();
    QApplication::setActiveWindow(window.get());
    field->setFocus();
    ASSERT_TRUE(inkfold::test::spinUntil([&] { return field->hasFocus(); }));

    window->menu()->item("nativeSettings")->trigger();
    // The focused field hears it first and leaves it to the screen above.
    EXPECT_EQ(field->keys, QStringList{"Ctrl+,"});
    EXPECT_EQ(library->keys, QStringList{"Ctrl+,"});

    // Without a focus among the library's widgets, nothing is pressed.
    field->clearFocus();
    window->menu()->item("nativeSettings")->trigger();
    EXPECT_EQ(field->keys.size(), 1);
    EXPECT_EQ(library->keys.size(), 1);
}

TEST(MainWindowTest, AGoneWindowLetsGoOfTheDelegateAndTheMenu)
{
    Program program;
    program.open().reset();
    EXPECT_EQ(program.delegate->mainWindow(), nullptr);
    EXPECT_EQ(program.application.mainMenu(), nullptr);
    // Without a window a termination request is granted at once.
    program.application.terminate();
    EXPECT_TRUE(program.application.ended());
}

} // namespace
