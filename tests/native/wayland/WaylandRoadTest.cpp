// The main road on a Wayland desktop, with applications from Debian as native Wayland
// clients under weston: the user selects text, presses the desktop's shortcut, which
// runs the built `inkfold --capture`, and that start asks this process (holding the
// application folder, as the running program does) to capture. The capture reaches a
// real session whose lane answers; Replace edits the application's text through the
// accessibility bus, and the whole text is read back. A timer of this process ticks
// throughout: the window must keep painting whatever the application does.
#include "tests/native/wayland/WaylandApp.h"
#include "tests/native/x11/X11Session.h"

#include "app/services/Storage.h"
#include "app/services/platform/DesktopHandlers.h"
#include "app/services/platform/NativeDesktop.h"
#include "app/session/Session.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "channel/MessengerLink.h"
#include "native/DesktopBridge.h"
#include "native/SingleInstance.h"
#include "native/platform/memory/MemoryHostApplication.h"
#include "native/platform/qt/QtHostTime.h"
#include "native/platform/qt/QtHostWindow.h"
#include "tests/fakes/ScriptedEngines.h"
#include "tests/testkit/QStringPrinting.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

const QString kText = QStringLiteral("Please review the draft today.\nThe second line stays as it is.");
const QString kSelected = QStringLiteral("the draft");
const QString kResult = QStringLiteral("the final draft");
const QString kReplaced = QStringLiteral("Please review the final draft today.\nThe second line stays as it is.");
const QString kLabel = QStringLiteral("Selectable words in a label");
const QString kUnverified
    = QStringLiteral("Could not verify the original text field. The result was copied; paste it manually.");

QString programPath()
{
    return QDir(qEnvironmentVariable("INKFOLD_TEST_BINARY_DIR")).filePath(QStringLiteral("native/inkfold"));
}

QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

class WaylandRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wayland) << "no Wayland desktop: Qt is not on its wayland platform";
        ASSERT_TRUE(QFileInfo::exists(programPath())) << programPath().toStdString();
        // Our window is there before the application, as when the user starts us first.
        auto *layout = new QVBoxLayout(&ourWindow);
        layout->addWidget(new QLineEdit);
        ourWindow.setWindowTitle(QStringLiteral("Inkfold under test"));
        ourWindow.resize(400, 200);
        ourWindow.show();
        bridge = DesktopBridge::create(link.host(), hostWindow, application, wayland->desktop());

        // This process holds the application folder, as the running program does, with
        // its socket in the session's runtime folder (where the compositor's is too).
        instance = std::make_unique<SingleInstance>(SingleInstanceOptions{.folder = dir.filePath(QStringLiteral("app"))});
        ASSERT_EQ(instance->start(), SingleInstance::Start::Holder);
        instance->setCaptureHandler([this] { bridge->requestCapture(); });

        config = std::make_shared<AppConfig>(AppConfig::defaults(dir.path()));
        config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
        config->autoRunMs = 0;
        engines.answers[QStringLiteral("alpha")] = kResult;
        SessionOptions options;
        options.feedback.ingestUrl.clear();
        session = std::make_unique<Session>(config, Storage::at(dir.path()), library, pasteboard, engines.engineFor(),
                                            options);
        runUntilDone(session->feedback.load(), 5s);
        session->format = QStringLiteral("text");
        library.handler = sessionPhaseHandler(DesktopEvents{
            [this](const Capture &capture) {
                ++captures;
                launch(QStringLiteral("capture"), session->onCapture(capture));
            },
            {}, {}, {}});
        // No global hotkey on Wayland: the host says so.
        const EncodableMap answer = runUntilDone(library.initialize(config->excludedApps, config->hotkey), 20s);
        EXPECT_FALSE(answer.value(QStringLiteral("hotkey_registered")).toBool());
    }

    void TearDown() override
    {
        waitUntil([&] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; }, 5s);
        session.reset();
    }

    // mousepad on kText, in front with this selection (length 0: the caret there); none
    // when it did not come up so.
    std::unique_ptr<WaylandApp> mousepadWithSelection(int start, int length)
    {
        auto editor = std::make_unique<WaylandApp>(
            *wayland, QStringLiteral("mousepad"), QStringList{QStringLiteral("--disable-server"), QStringLiteral("%f")},
            kText);
        if (!editor->ready() || !editor->waitForText(kText) || !editor->select(start, length))
            return nullptr;
        return editor;
    }

    // The desktop's shortcut: the built program started with --capture on the folder
    // this process holds. True when it ended with 0 having reached us.
    bool pressShortcut()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("INKFOLD_HOME"), dir.filePath(QStringLiteral("app")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("inkfold.instance.info=true"));
        environment.remove(QStringLiteral("QT_NO_GLIB"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        // From here on the window must keep painting; the set-up's own blocking waits
        // (the applications' starts) do not count.
        heartbeat.emplace();
        program.start(programPath(), {QStringLiteral("--capture")});
        // Our loop runs meanwhile: the request is answered here.
        if (!waitUntil([&] { return program.state() == QProcess::NotRunning; }, 120s))
            return false;
        const QByteArray log = program.readAll();
        EXPECT_TRUE(log.contains("is capturing")) << log.constData();
        EXPECT_EQ(program.exitCode(), 0) << log.constData();
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }

    // The capture reached the session and its lane has answered.
    bool captured(const QString &input)
    {
        return waitUntil(
            [&] { return session->input == input && !session->lanes.empty() && !session->isRunning(); }, 30s);
    }

    // Replace (paste) of the lane's result, as the button does; true once done.
    bool replace()
    {
        session->selectedLaneId = session->lanes.front()->id;
        auto done = std::make_shared<bool>(false);
        launch(QStringLiteral("apply"), flagWhenDone(session->useResult(true), done));
        return waitUntil([&] { return *done; }, 30s);
    }

    std::optional<Heartbeat> heartbeat;
    QtMainQueue mainQueue;
    QtWorkspace workspace;
    QtPasteboard pasteboard;
    std::unique_ptr<WaylandDesktop> wayland = WaylandDesktop::open(mainQueue, workspace, pasteboard);
    QWidget ourWindow;
    std::shared_ptr<QtHostWindow> hostWindow = std::make_shared<QtHostWindow>(&ourWindow);
    MessengerLink link;
    QtHostTime time;
    MemoryHostApplication application{time};
    std::shared_ptr<DesktopBridge> bridge;
    NativeDesktop library{link.library(), pasteboard};
    QTemporaryDir dir;
    std::unique_ptr<SingleInstance> instance;
    std::shared_ptr<AppConfig> config;
    ScriptedEngines engines;
    std::unique_ptr<Session> session;
    int captures = 0;
};

TEST_F(WaylandRoad, TheSelectionIsCapturedByTheShortcutAndReplacedInTheEditor)
{
    const std::unique_ptr<WaylandApp> editor = mousepadWithSelection(14, int(kSelected.size()));
    ASSERT_TRUE(editor);

    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(captured(kSelected)) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
    EXPECT_FALSE(session->capture.token.isEmpty());
    EXPECT_EQ(session->capture.appName, QStringLiteral("mousepad"));

    ASSERT_TRUE(replace());
    EXPECT_EQ(session->status, QStringLiteral("Replaced"));
    // Only the selection changed, as the editor itself tells.
    EXPECT_TRUE(editor->waitForText(kReplaced)) << editor->text().value_or("<none>").toStdString();
    EXPECT_TRUE(editor->inFront());
    EXPECT_EQ(pasteboard.string(), kResult);
    EXPECT_EQ(captures, 1);
    EXPECT_LT(heartbeat->longestGap(), 750);
}

TEST_F(WaylandRoad, WithNothingSelectedTheWholeTextIsCapturedAndReplaced)
{
    const std::unique_ptr<WaylandApp> editor = mousepadWithSelection(5, 0);
    ASSERT_TRUE(editor);

    ASSERT_TRUE(pressShortcut());
    // No copy is tried on Wayland: the field's whole value is the text.
    ASSERT_TRUE(captured(kText)) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("field"));

    ASSERT_TRUE(replace());
    EXPECT_EQ(session->status, QStringLiteral("Replaced"));
    EXPECT_TRUE(editor->waitForText(kResult)) << editor->text().value_or("<none>").toStdString();
    EXPECT_EQ(pasteboard.string(), kResult);
    EXPECT_LT(heartbeat->longestGap(), 750);
}

TEST_F(WaylandRoad, AnEditorClosedBeforeReplaceLeavesTheResultOnTheClipboard)
{
    const std::unique_ptr<WaylandApp> editor = mousepadWithSelection(14, int(kSelected.size()));
    ASSERT_TRUE(editor);

    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(captured(kSelected)) << session->input.toStdString();
    editor->kill();

    ASSERT_TRUE(replace());
    EXPECT_EQ(session->status, kUnverified);
    EXPECT_EQ(pasteboard.string(), kResult);
    EXPECT_LT(heartbeat->longestGap(), 750);
}

TEST_F(WaylandRoad, APasswordFieldIsNeverCaptured)
{
    WaylandApp dialog(*wayland, QStringLiteral("zenity"), {QStringLiteral("--password")});
    ASSERT_TRUE(dialog.ready());
    const AxElement field = dialog.focused();
    ASSERT_TRUE(field);
    ASSERT_TRUE(wayland->accessibility().replaceText(field, std::nullopt, QStringLiteral("hunter2")));

    ASSERT_TRUE(pressShortcut());
    // The capture ran from start to end: it reset the state for the dialog and let go
    // of its process.
    ASSERT_TRUE(waitUntil([&] {
        const CaptureState &state = bridge->captureState();
        return state.sourceApp && state.sourceApp->pid() == Pid(dialog.pid()) && !bridge->targetPid();
    }, 30s));
    ASSERT_TRUE(waitUntil([&] { return link.pendingToLibrary() == 0; }));
    EXPECT_EQ(captures, 0);
    EXPECT_TRUE(session->input.isEmpty()) << session->input.toStdString();
    EXPECT_TRUE(bridge->captureState().captureToken.isEmpty());
    EXPECT_LT(heartbeat->longestGap(), 750);
}

TEST_F(WaylandRoad, ATextWithoutEditingIsCapturedButReplaceOnlyCopies)
{
    // A selectable label: it offers its text and selection, is not editable, and has no
    // EditableText: no token.
    WaylandApp dialog(*wayland, QStringLiteral("zenity"), {QStringLiteral("--info"), QStringLiteral("--text"), kLabel});
    ASSERT_TRUE(dialog.ready());
    ASSERT_TRUE(dialog.focus(kLabel));
    ASSERT_TRUE(dialog.select(11, 5));

    ASSERT_TRUE(pressShortcut());
    ASSERT_TRUE(captured(QStringLiteral("words"))) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
    EXPECT_TRUE(session->capture.token.isEmpty());

    ASSERT_TRUE(replace());
    EXPECT_EQ(session->status, kUnverified);
    EXPECT_EQ(dialog.text(), kLabel);
    EXPECT_EQ(pasteboard.string(), kResult);
    EXPECT_LT(heartbeat->longestGap(), 750);
}

} // namespace
