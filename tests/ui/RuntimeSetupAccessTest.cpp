// The runtime setup page for the keyboard and for those who turned animations off: Tab
// stops on its controls only (never on the page's scroll view), and the rotating
// expression changes at once whenever the desktop asks for reduced motion, as the desktop
// says it at that moment.
#include "app/services/AppConfig.h"
#include "app/services/DesktopRuntime.h"
#include "app/services/ModelStore.h"
#include "app/services/Storage.h"
#include "app/support/Failure.h"
#include "app/ui/DownloadExpressionsView.h"
#include "app/ui/RuntimeSetupScreen.h"
#include "app/ui/StartupScreens.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/Motion.h"
#include "app/ui/widgets/ReadingOrder.h"
#include "tests/testkit/EventLoop.h"
#include "tests/testkit/TestFiles.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

// The setup page in the start-up window, its size query and installation scripted: an
// attempt waits until the test ends it.
struct SetupPage
{
    QTemporaryDir dir;
    std::shared_ptr<AppConfig> config = std::make_shared<AppConfig>(AppConfig::defaults(dir.path()));
    SystemAppearance desktop{Brightness::Light};
    QWidget host;
    std::unique_ptr<StartupScreens> screens;
    Completion<> attemptEnds;
    std::optional<QString> failWith;
    bool reduced = false;
    int motionQuestions = 0;

    explicit SetupPage(std::chrono::milliseconds expressionInterval = 1h)
    {
        // The server program is there: the page offers the download.
        const QString server = dir.path() + QStringLiteral("/llama-server");
        test::writePlain(server, "#!/bin/sh\n");
        QFile::setPermissions(server, QFile::permissions(server) | QFileDevice::ExeOwner);
        config->llamaServer = server;
        StartupScreensOptions options{.appearance = &desktop, .themeFade = 0ms};
        options.setup.platformLocale = QStringLiteral("en_US");
        options.setup.expressionInterval = expressionInterval;
        options.setup.downloadSize = []() -> QCoro::Task<DownloadSize> { co_return DownloadSize{3'000'000, 0}; };
        options.setup.install = [this](std::shared_ptr<RuntimeDownloader>, DownloadProgress) -> QCoro::Task<void> {
            Completion<> ends = attemptEnds;
            co_await ends;
            if (failWith)
                throw Failure(*failWith);
        };
        options.setup.reducedMotion = [this] {
            ++motionQuestions;
            return reduced;
        };
        screens = std::make_unique<StartupScreens>(&host, std::move(options));
        host.resize(800, 600);
        screens->showSetup(DesktopRuntime(ModelStore({}, dir.path() + QStringLiteral("/models")),
                                          Storage::at(dir.path()), config),
                           [] {}, QStringLiteral("en"));
        host.show();
        QApplication::setActiveWindow(&host);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        QCoreApplication::processEvents();
    }
    ~SetupPage()
    {
        screens.reset();
        QCoreApplication::processEvents();
    }

    template<typename T = QWidget>
    T *find(const char *name) const
    {
        return host.findChild<T *>(QString::fromLatin1(name));
    }
    Button *action() const
    {
        for (Button *b : host.findChildren<Button *>(QStringLiteral("setup-action")))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    // Ends the running attempt (with the failure when one is set) and lets it settle.
    void endAttempt()
    {
        Completion<> ending = attemptEnds;
        attemptEnds = Completion<>();
        ending.complete();
        test::spinUntil([&] { return !find<RuntimeSetupScreen>("runtime-setup")->busy(); });
        QCoreApplication::processEvents();
    }
};

// Tab pressed where the focus is until it comes back to the first stop; the stops' names.
QStringList walk()
{
    QStringList stops;
    QWidget *first = nullptr;
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (now == first && i >= 2)
            return stops;
        if (now == first)
            continue; // a page with one stop: Tab comes back to it
        if (!first)
            first = now;
        stops << (now ? now->objectName() : QStringLiteral("(none)"));
    }
    ADD_FAILURE() << "Tab never came back: " << stops.join(", ").toStdString();
    return stops;
}

} // namespace

TEST(RuntimeSetupAccess, TabStopsOnlyOnThePagesControls)
{
    SetupPage page;
    Button *start = page.action();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(page.find("runtime-setup")->focusPolicy(), Qt::NoFocus) << "the page's scroll view is no stop";
    start->setFocus();
    EXPECT_EQ(walk(), QStringList{"setup-action"});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(start)->text(QAccessible::Name), QStringLiteral("Start download"));

    // While an attempt runs: Cancel, still the only stop.
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_TRUE(page.find<RuntimeSetupScreen>("runtime-setup")->busy());
    ASSERT_EQ(page.action()->text(), QStringLiteral("Cancel"));
    page.action()->setFocus();
    EXPECT_EQ(walk(), QStringList{"setup-action"});

    // After a failure its text is read (a screen reader's review, a click to select it),
    // and Tab still stops on Retry alone.
    const QString failure = QStringLiteral("The checksum of gemma.gguf does not match.");
    page.failWith = failure;
    page.endAttempt();
    ASSERT_EQ(page.action()->text(), QStringLiteral("Retry"));
    page.action()->setFocus();
    EXPECT_EQ(walk(), QStringList{"setup-action"});
    EXPECT_EQ(tabStops(page.find("runtime-setup")), QList<QWidget *>{page.action()});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page.find("setup-error"))->text(QAccessible::Name), failure);
}

TEST(RuntimeSetupAccess, TheFocusStartsOnTheButtonAndEnterPressesIt)
{
    SetupPage page;
    Button *start = page.action();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), start) << "a key works before any Tab";
    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_TRUE(page.find<RuntimeSetupScreen>("runtime-setup")->busy());
    EXPECT_EQ(QApplication::focusWidget(), page.action()) << "Cancel, in its place, keeps the focus";
    EXPECT_EQ(page.action()->text(), QStringLiteral("Cancel"));
    page.endAttempt();
}

TEST(RuntimeSetupAccess, TheExpressionChangesAtOnceWhileTheDesktopAsksForReducedMotion)
{
    motion::setFrozen(false);
    SetupPage page(20ms);
    auto *view = page.find<DownloadExpressionsView>("setup-expression");
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(page.action(), Qt::LeftButton);
    ASSERT_TRUE(view->running()) << "the expressions rotate while an attempt runs";

    // The desktop turns animations off: the next change comes without a fade.
    page.reduced = true;
    const int asked = page.motionQuestions;
    const int index = view->index();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->index() != index; }, 5000));
    EXPECT_GT(page.motionQuestions, asked) << "the setting is read at the change";
    EXPECT_FALSE(view->fading());
    EXPECT_TRUE(view->fadingText().isEmpty());

    // Turned on again: the next change fades.
    page.reduced = false;
    const int again = view->index();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->index() != again; }, 5000));
    EXPECT_TRUE(view->fading()) << "a fade started with the change";
    page.endAttempt();
}
