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
#include "tests/fakes/WindowFrameFile.h"
#include "tests/testkit/EventLoop.h"
#include "tests/testkit/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSettings>
#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace std::chrono_literals;

namespace {

// Everything a window needs, with its application folder and the user's home and
// configuration folders in a temporary folder, and the library's end of the desktop channel.
struct Program
{
    Program()
    {
        EXPECT_TRUE(QDir(root.path()).mkpath(QStringLiteral("home/.config")));
        EXPECT_TRUE(QDir(root.path()).mkpath(QStringLiteral("app")));
        application.setDelegate(delegate);
    }

    std::unique_ptr<MainWindow> open()
    {
        auto window = std::make_unique<MainWindow>(link.host(), application, desktop.desktop(), systemModel, executor,
                                                   frameFile());
        delegate->setMainWindow(window.get());
        return window;
    }

    QString appFolder() const { return root.filePath(QStringLiteral("app")); }
    QString frameFile() const { return MainWindow::frameFileIn(appFolder()); }
    // Every file under the home folder, the application folder's among them.
    QStringList filesUnderHome() const
    {
        QStringList files;
        QDirIterator it(root.filePath(QStringLiteral("home")), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(root.path().size());
        return files;
    }

    // Runs the link until nothing is on its way.
    void settle()
    {
        test::spinUntil([&] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; });
        QCoreApplication::processEvents();
    }

    QTemporaryDir root;
    test::EnvGuard home{"HOME", root.filePath(QStringLiteral("home"))};
    test::EnvGuard configHome{"XDG_CONFIG_HOME", std::nullopt};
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

int screenWidth() { return QGuiApplication::primaryScreen()->geometry().width(); }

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
    // In the application folder, and nothing in the user's configuration folder.
    EXPECT_TRUE(QFileInfo(program.frameFile()).isFile());
    EXPECT_EQ(program.filesUnderHome(), QStringList());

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
    // A size this test screen holds: the first start's is wider than its 800 points, and a
    // frame that does not fit comes back fitted.
    window->resize(600, 500);
    window->show();
    window->move(30, 20);
    // The write waits for the moves to settle (a real timer of a few hundred ms).
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(program.frameFile()); }));
    const QRect frame = window->frameGeometry();
    window.reset();

    auto again = program.open();
    again->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again->frameGeometry(), frame);
    EXPECT_EQ(frame.topLeft(), QPoint(30, 20));
    EXPECT_EQ(program.filesUnderHome(), QStringList());
}

// A frame file that does not read as a frame leaves the first placement centred, and the
// next write replaces it.
TEST(MainWindowTest, ADamagedFrameFileIsIgnored)
{
    QByteArray frame;
    {
        Program program;
        {
            auto window = program.open();
            window->show();
            window->setGeometry(QRect(60, 40, 700, 560));
            QCoreApplication::processEvents();
        }
        frame = test::readAll(program.frameFile());
        ASSERT_GT(frame.size(), 40);
    }
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not a frame", QByteArray("{\"x\": 60, \"y\": 40}")},
        {"cut short", frame.left(frame.size() / 2)},
        {"a byte changed", QByteArray(frame).replace(frame.size() - 20, 1, QByteArray(1, char(frame.at(frame.size() - 20) ^ 0x40)))},
        {"Qt's frame alone", frame.right(frame.size() - frame.indexOf('\n') - 1 - 32)},
        {"too large", frame + QByteArray(MainWindow::kMaxFrameBytes, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        {
            QFile file(program.frameFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        auto window = program.open();
        EXPECT_EQ(window->size(), QSize(1040, 650 + window->menuBar()->heightForWidth(1040)));
        EXPECT_EQ(window->frameGeometry().center(), availableArea().center());

        window->resize(600, 500);
        window->show();
        window->move(30, 20);
        ASSERT_TRUE(test::spinUntil([&] {
            QFile file(program.frameFile());
            return file.open(QIODevice::ReadOnly) && file.readAll() != c.bytes;
        }));
        window.reset();
        auto again = program.open();
        again->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(again->frameGeometry().topLeft(), QPoint(30, 20));
    }
}

// A frame remembered on a larger screen, or written by hand, comes back inside the screen
// it is restored on, no smaller than the window's minimum.
TEST(MainWindowTest, ARememberedFrameIsFittedToTheScreen)
{
    const QRect area = availableArea();
    struct Case
    {
        const char *name;
        QRect saved;
        int savedOnWidth; // the width of the screen it was saved on
    };
    const int width = screenWidth();
    const Case cases[] = {
        {"99999 by 99999", QRect(0, 0, 99999, 99999), width},
        {"from a screen a fifth wider, beyond this one",
         QRect(area.right() + 100, area.bottom() + 60, area.width() + 150, area.height() + 100), width * 6 / 5},
        {"larger than the screen in one direction", QRect(area.left() + 10, area.top() + 10, 600, area.height() * 3), width},
        {"its own size, beyond the left and top", QRect(area.left() - 5000, area.top() - 5000, 560, 520), width},
        {"smaller than the minimum", QRect(area.left() + 20, area.top() + 20, 100, 100), width},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        {
            QFile file(program.frameFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(test::sealedWindowFrame(c.saved, c.savedOnWidth));
        }
        auto window = program.open();
        window->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().x() << "," << window->frameGeometry().y()
                                                            << " " << window->frameGeometry().width() << "x"
                                                            << window->frameGeometry().height();
        EXPECT_GE(window->width(), MainWindow::kMinimumSize.width());
        EXPECT_GE(window->height(), MainWindow::kMinimumSize.height());
    }
    // A frame that fits is kept as it was.
    Program program;
    const QRect fits(area.left() + 30, area.top() + 20, 600, 520);
    {
        QFile file(program.frameFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::sealedWindowFrame(fits, width));
    }
    auto window = program.open();
    EXPECT_EQ(window->geometry(), fits);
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

TEST(MainWindowTest, F10FromTheLibrarysFocusOpensTheFirstMenuAndAccessKeysFollowTheLanguage)
{
    Program program;
    auto window = program.open();
    auto *field = new QLineEdit(window->container());
    window->show();
    QApplication::setActiveWindow(window.get());
    field->setFocus();
    ASSERT_TRUE(inkfold::test::spinUntil([&] { return field->hasFocus(); }));

    // The library's labels come with the language: the access keys are given again.
    runUntilDone(program.library.localize({{"nativeEdit", "편집"}, {"nativeQuit", "잉크폴드 종료"}}), 20s);
    EXPECT_EQ(window->menu()->item("nativeEdit")->text(), QStringLiteral("편집(&E)"));
    EXPECT_EQ(window->menu()->item("nativeQuit")->text(), QStringLiteral("잉크폴드 종료(&Q)"));
    // The bar takes its new access keys when it lays its items out again, before a person
    // could press one.
    QApplication::processEvents();
    QTest::keyClick(field, Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), window->menu()->item("nativeEdit")->menu());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(inkfold::test::spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));

    // F10 opens the first menu.
    QTest::keyClick(field, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), window->menu()->item("nativeApp")->menu());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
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
