// The main road with editors from Debian that nobody here wrote: a selection made with the
// keyboard in mousepad (GTK 3) or featherpad (Qt 5), the hotkey typed on the X server, the
// capture reaching a real session whose lane answers, our window taking the focus as it
// does for the user, then Replace (or Copy) and the editor's whole text read back, from
// the accessibility bus and from the file it saves; the same rounds in Firefox ESR,
// LibreOffice Writer and Kate, read back through their own copy; fields that take no text
// (a VTE terminal, a plain page), rich text, Writer's whole paragraph; xterm and Chromium,
// off the bus. A timer of
// this process ticks throughout: the window must keep painting whatever the editor does.
#include "tests/native/x11/apps/RealEditor.h"

#include "app/services/Storage.h"
#include "app/services/platform/DesktopHandlers.h"
#include "app/services/platform/NativeDesktop.h"
#include "app/session/Session.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "channel/MessengerLink.h"
#include "native/DesktopBridge.h"
#include "native/platform/memory/MemoryHostApplication.h"
#include "native/platform/qt/QtHostTime.h"
#include "native/platform/qt/QtHostWindow.h"
#include "tests/fakes/ScriptedEngines.h"
#include "tests/testkit/QStringPrinting.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <csignal>
#include <unistd.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

const QString kText = QStringLiteral("Please review the draft today.\nThe second line stays as it is.");
const QString kSelected = QStringLiteral("the draft");
const QString kResult = QStringLiteral("the final draft");
const QString kReplaced = QStringLiteral("Please review the final draft today.\nThe second line stays as it is.");
// The window keeps painting: a frozen one misses seconds of ticks; a loaded machine's
// timers lag up to 1.3 s.
constexpr int kLongestGap = 3000;
const QString kUnverified
    = QStringLiteral("Could not verify the original text field. The result was copied; paste it manually.");

QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

class RealEditorRoad : public ::testing::TestWithParam<RealEditor::Program>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.x11) << "no X11 desktop: not on xcb, or the display did not open";
        // Each capture's and paste's decision, with its reason, in the test's output.
        QLoggingCategory::setFilterRules(QStringLiteral("inkfold.host.info=true"));
        // Our window is there before the editor, as when the user starts us first.
        auto *layout = new QVBoxLayout(&ourWindow);
        layout->addWidget(new QLineEdit);
        ourWindow.setWindowTitle(QStringLiteral("Inkfold under test"));
        ourWindow.resize(400, 200);
        ourWindow.show();
        bridge = DesktopBridge::create(link.host(), hostWindow, application, desktop.x11->desktop());

        config = std::make_shared<AppConfig>(AppConfig::defaults(dir.path()));
        config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
        config->autoRunMs = 0;
        engines.answers[QStringLiteral("alpha")] = kResult;
        SessionOptions options;
        options.feedback.ingestUrl.clear();
        session = std::make_unique<Session>(config, Storage::at(dir.path()), library, desktop.pasteboard,
                                            engines.engineFor(), options);
        runUntilDone(session->feedback.load(), 5s);
        session->format = QStringLiteral("text");
        library.handler = sessionPhaseHandler(DesktopEvents{
            [this](const Capture &capture) {
                ++captures;
                launch(QStringLiteral("capture"), session->onCapture(capture));
            },
            {}, {}, {}, {}});
        // The library introduces itself with the default hotkey, Shift+Alt+W.
        const EncodableMap answer = runUntilDone(library.initialize(config->excludedApps, config->hotkey), 20s);
        ASSERT_TRUE(answer.value(QStringLiteral("hotkey_registered")).toBool());
    }

    void TearDown() override
    {
        waitUntil([&] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; }, 5s);
        session.reset();
    }

    void typeHotkey() { typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_w}); }

    // The capture reached the session and its lane has answered.
    bool captured(const QString &input)
    {
        return waitUntil(
            [&] { return session->input == input && !session->lanes.empty() && !session->isRunning(); }, 20s);
    }

    // Replace (paste) or Copy of the lane's result, as the buttons do; true once done.
    bool apply(bool paste)
    {
        session->selectedLaneId = session->lanes.front()->id;
        auto done = std::make_shared<bool>(false);
        launch(QStringLiteral("apply"), flagWhenDone(session->useResult(paste), done));
        return waitUntil([&] { return *done; }, 20s);
    }

    SessionDesktop desktop;
    Typist typist;
    Heartbeat heartbeat;
    QWidget ourWindow;
    std::shared_ptr<QtHostWindow> hostWindow = std::make_shared<QtHostWindow>(&ourWindow);
    MessengerLink link;
    QtHostTime time;
    MemoryHostApplication application{time};
    std::shared_ptr<DesktopBridge> bridge;
    NativeDesktop library{link.library(), desktop.pasteboard};
    QTemporaryDir dir;
    std::shared_ptr<AppConfig> config;
    ScriptedEngines engines;
    std::unique_ptr<Session> session;
    int captures = 0;
};

TEST_P(RealEditorRoad, TheSelectionIsRewrittenAndReplacedInTheEditor)
{
    RealEditor editor(GetParam(), kText, desktop, typist);
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.select(14, kSelected.size()));

    typeHotkey();
    ASSERT_TRUE(captured(kSelected)) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
    EXPECT_FALSE(session->capture.token.isEmpty());
    // The user is in our window now; the editor lost the focus to it.
    EXPECT_TRUE(waitUntil([&] { return ourWindow.isActiveWindow(); }));

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, QStringLiteral("Replaced"));
    EXPECT_TRUE(editor.waitForText(kReplaced)) << editor.text().value_or("<none>").toStdString();
    EXPECT_TRUE(editor.inFront());
    EXPECT_TRUE(editor.savesAs(kReplaced));
    EXPECT_EQ(desktop.pasteboard.string(), kResult);
    EXPECT_EQ(captures, 1);
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

TEST_P(RealEditorRoad, CopyLeavesTheEditorAsItWasAndTheResultOnTheClipboard)
{
    RealEditor editor(GetParam(), kText, desktop, typist);
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.select(14, kSelected.size()));

    typeHotkey();
    ASSERT_TRUE(captured(kSelected)) << session->input.toStdString();
    ASSERT_TRUE(apply(false));
    EXPECT_EQ(session->status, QStringLiteral("Copied"));
    EXPECT_EQ(desktop.pasteboard.string(), kResult);
    EXPECT_EQ(editor.text(), kText);
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

TEST_P(RealEditorRoad, WithNothingSelectedTheWholeTextIsRewrittenAndReplaced)
{
    RealEditor editor(GetParam(), kText, desktop, typist);
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.select(5, 0));
    desktop.pasteboard.setString(QStringLiteral("earlier copy"));

    typeHotkey();
    // Ctrl+C finds nothing to copy: the field's whole value is the text.
    ASSERT_TRUE(captured(kText)) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("field"));
    EXPECT_EQ(desktop.pasteboard.string(), QStringLiteral("earlier copy"));

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, QStringLiteral("Replaced"));
    EXPECT_TRUE(editor.waitForText(kResult)) << editor.text().value_or("<none>").toStdString();
    EXPECT_TRUE(editor.savesAs(kResult));
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

TEST_P(RealEditorRoad, AnEditorClosedBeforeReplaceLeavesTheResultOnTheClipboard)
{
    RealEditor editor(GetParam(), kText, desktop, typist);
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.select(14, kSelected.size()));

    typeHotkey();
    ASSERT_TRUE(captured(kSelected)) << session->input.toStdString();
    editor.kill();

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, kUnverified);
    EXPECT_EQ(desktop.pasteboard.string(), kResult);
    EXPECT_TRUE(waitUntil([&] { return ourWindow.isActiveWindow(); }));
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

TEST_P(RealEditorRoad, TheHotkeyPressedTwiceQuicklyStillReplacesTheSelection)
{
    RealEditor editor(GetParam(), kText, desktop, typist);
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.select(14, kSelected.size()));

    typeHotkey();
    typeHotkey();
    ASSERT_TRUE(captured(kSelected)) << session->input.toStdString();
    // The second press came during the first capture (dropped) or after it, from our
    // window: then it captured the same selection of the same editor again.
    ASSERT_TRUE(waitUntil([&] { return link.pendingToLibrary() == 0 && !session->isRunning(); }));
    EXPECT_GE(captures, 1);
    EXPECT_LE(captures, 2);
    EXPECT_EQ(session->input, kSelected);

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, QStringLiteral("Replaced"));
    EXPECT_TRUE(editor.waitForText(kReplaced)) << editor.text().value_or("<none>").toStdString();
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

// The applications where users write most, in rounds on one document of three lines:
// the middle line selected, rewritten and replaced, the lines around it untouched. In
// the second round the hotkey is pressed again from our own window: the application of
// the last capture is asked, and its field, not a pane it focused on losing the front.
using RealApplicationRoad = RealEditorRoad;

TEST_P(RealApplicationRoad, RoundsOfReplaceChangeOnlyTheSelectedLine)
{
    const QStringList lines{QStringLiteral("Dear team,"), QStringLiteral("the draft is ready for review."),
                            QStringLiteral("Thanks, Mina")};
    RealEditor editor(GetParam(), lines.join(QLatin1Char('\n')), desktop, typist);
    ASSERT_TRUE(editor.ready()) << "in front: " << editor.windowClass().toStdString() << ", focused field: "
                                << editor.text().value_or("<none>").toStdString();
    QString middle = lines[1];
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QString result = QStringLiteral("the draft of round %1 is ready.").arg(round);
        engines.answers[QStringLiteral("alpha")] = result;
        ASSERT_TRUE(editor.selectLine(1, middle)) << editor.selectedText().value_or("<none>").toStdString();
        const int before = captures;
        typeHotkey();
        ASSERT_TRUE(captured(middle)) << session->input.toStdString();
        EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
        EXPECT_FALSE(session->capture.token.isEmpty());
        EXPECT_TRUE(waitUntil([&] { return ourWindow.isActiveWindow(); }));
        if (round == 2) {
            // A press while the first capture's step still runs would be dropped, as designed.
            ASSERT_TRUE(waitUntil([&] { return !bridge->busy(); }));
            typeHotkey();
            ASSERT_TRUE(waitUntil([&] { return captures == before + 2; }));
            ASSERT_TRUE(captured(middle)) << session->input.toStdString();
            EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
            EXPECT_FALSE(session->capture.token.isEmpty());
        }

        ASSERT_TRUE(apply(true));
        EXPECT_EQ(session->status, QStringLiteral("Replaced"));
        EXPECT_TRUE(editor.inFront());
        // Writer pastes after it has fetched the clipboard: its field shows the result first.
        EXPECT_TRUE(waitUntil([&] { return editor.text().value_or(QString()).contains(result); }, 20s))
            << editor.text().value_or("<none>").toStdString();
        middle = result;
        EXPECT_TRUE(editor.showsWholeText(QStringList{lines[0], middle, lines[2]}.join(QLatin1Char('\n'))))
            << desktop.x11->pasteboard().string().value_or("<none>").toStdString();
    }
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

INSTANTIATE_TEST_SUITE_P(Applications, RealApplicationRoad,
                         ::testing::Values(RealEditor::Program::Firefox, RealEditor::Program::Writer,
                                           RealEditor::Program::Kate),
                         [](const ::testing::TestParamInfo<RealEditor::Program> &info) {
                             return std::string(RealEditor::name(info.param));
                         });

// A password field is never read: the press beeps, and the next press, in the text area,
// is the first capture.
using PasswordField = RealEditorRoad;

TEST_F(PasswordField, FirefoxsIsNeverCaptured)
{
    const QString text = QStringLiteral("A line to rewrite.");
    RealEditor editor(RealEditor::Program::Firefox, text, desktop, typist);
    ASSERT_TRUE(editor.ready());
    editor.tab();
    // Each look asks Firefox over the bus, which a loaded machine answers slowly.
    ASSERT_TRUE(waitUntil([&] { return editor.inPasswordField(); }, 30s));
    typeHotkey();
    // A press while that capture's step still runs would be dropped, as designed.
    ASSERT_TRUE(waitUntil([&] { return !bridge->busy(); }));
    editor.tab(true);
    ASSERT_TRUE(waitUntil([&] { return editor.text() == text; }, 30s));
    ASSERT_TRUE(editor.selectLine(0, text));
    typeHotkey();
    ASSERT_TRUE(captured(text)) << session->input.toStdString();
    EXPECT_EQ(captures, 1);
    EXPECT_NE(session->input, QStringLiteral("hunter2"));
}

// An application off the accessibility bus: the line the user selected with the mouse
// in xterm is what X11 keeps as the PRIMARY selection, owned by its window. It is
// captured without a key posted (whatever reaches the terminal lands in a file) and
// without touching the clipboard; with nothing to verify, Replace copies.
using NoAccessibility = RealEditorRoad;

TEST_F(NoAccessibility, XtermsSelectedLineIsCapturedWithoutAKey)
{
    const QString line = QStringLiteral("the draft is ready for review.");
    QTemporaryDir here;
    const QString typed = here.filePath(QStringLiteral("typed"));
    QProcess xterm;
    xterm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A process group of its own, ended with the test.
    xterm.setChildProcessModifier([] { ::setpgid(0, 0); });
    xterm.start(QStringLiteral("xterm"),
                // A line selected by three clicks without its line break.
                {QStringLiteral("-geometry"), QStringLiteral("60x6"), QStringLiteral("-xrm"),
                 QStringLiteral("*cutNewline: false"), QStringLiteral("-e"), QStringLiteral("sh"),
                 QStringLiteral("-c"), QStringLiteral("printf '%s\\n' '%1'; stty raw -echo; exec cat > \"$0\"").arg(line),
                 typed});
    ASSERT_TRUE(xterm.waitForStarted(10000));
    const auto ended = qScopeGuard([&] {
        ::kill(-pid_t(xterm.processId()), SIGKILL);
        xterm.waitForFinished(10000);
    });
    const Pid pid = Pid(xterm.processId());
    ASSERT_TRUE(waitUntil(
        [&] {
            const ApplicationRef front = desktop.x11->applications().frontmost();
            return front && front->pid() == pid && QFile::exists(typed);
        },
        30s));
    desktop.pasteboard.setString(QStringLiteral("earlier copy"));
    // Three clicks on the first row select the whole line.
    ASSERT_TRUE(typist.clickInActiveWindow(8, 8, 3));
    ASSERT_TRUE(waitUntil([&] { return desktop.x11->pasteboard().selectedText(pid) == line; }, 20s));

    typeHotkey();
    ASSERT_TRUE(captured(line)) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
    EXPECT_TRUE(session->capture.token.isEmpty());
    EXPECT_EQ(desktop.pasteboard.string(), QStringLiteral("earlier copy"));

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, kUnverified);
    EXPECT_EQ(desktop.pasteboard.string(), kResult) << session->lanes.front()->text.toStdString();
    // Keys typed into the terminal would be there by now.
    test::runFor(500ms);
    EXPECT_EQ(QFileInfo(typed).size(), 0);
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

// A process of the test's in a group of its own, killed with it.
struct Started
{
    QProcess process;
    ~Started()
    {
        if (process.processId() > 0)
            ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(program, arguments);
        return process.waitForStarted(30000);
    }
};

// Chromium without its accessibility flag owns PRIMARY through a window of its own that
// names no process: the X server names the client's.
TEST_F(NoAccessibility, ChromiumsSelectionIsCapturedFromItsPrimarySelection)
{
    const QString word = QStringLiteral("draft");
    QTemporaryDir here;
    const QString page = here.filePath(QStringLiteral("page.html"));
    {
        // The same word over the whole page: two clicks near the left edge anywhere below
        // the window's own title bar (an application window draws it in its page's area)
        // select one.
        QString paragraphs;
        for (int i = 0; i < 20; ++i)
            paragraphs += QStringLiteral("<p style=\"font-size:48px;margin:0\">%1</p>").arg(word);
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>Draft</title>%1").arg(paragraphs).toUtf8());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), here.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), here.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), here.filePath(QStringLiteral("cache")));
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    Started chromium;
    // As root it runs only without its sandbox; no network here, and nothing to sync.
    ASSERT_TRUE(chromium.start(
        QStringLiteral("chromium"),
        {QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
         QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-background-networking"),
         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
         QStringLiteral("--password-store=basic"), QStringLiteral("--user-data-dir=") + here.filePath(QStringLiteral("profile")),
         QStringLiteral("--window-position=0,0"), QStringLiteral("--window-size=900,600"),
         QStringLiteral("--app=") + QUrl::fromLocalFile(page).toString()},
        environment));
    const pid_t group = pid_t(chromium.process.processId());
    Pid pid = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const ApplicationRef front = desktop.x11->applications().frontmost();
            if (!front || ::getpgid(pid_t(front->pid())) != group)
                return false;
            pid = front->pid();
            return true;
        },
        60s));
    // Clicks before the page has loaded select nothing: its title on the window says it has.
    ASSERT_TRUE(waitUntil([&] { return typist.activeWindowTitle() == QStringLiteral("Draft"); }, 120s))
        << "the page did not load; the window in front is titled \""
        << typist.activeWindowTitle().toStdString() << "\"";
    desktop.pasteboard.setString(QStringLiteral("earlier copy"));
    // Once the page is painted, two clicks on a word select it.
    const auto selected = [&] { return desktop.x11->pasteboard().selectedText(pid) == word; };
    bool wordSelected = false;
    for (int attempt = 0; attempt < 10 && !wordSelected; ++attempt) {
        ASSERT_TRUE(typist.clickInActiveWindow(40, 300, 2));
        wordSelected = waitUntil(selected, 5s);
    }
    // What stood in the way, if anything: another application in front, or its PRIMARY.
    ASSERT_TRUE(wordSelected) << "Chromium " << pid << ", in front now: " << [&] {
        const ApplicationRef front = desktop.x11->applications().frontmost();
        if (!front)
            return std::string("nothing");
        return std::to_string(front->pid()) + " " + front->localizedName().toStdString()
               + ", its PRIMARY: " + desktop.x11->pasteboard().selectedText(front->pid()).value_or("<none>").toStdString();
    }();

    typeHotkey();
    ASSERT_TRUE(captured(word)) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
    EXPECT_TRUE(session->capture.token.isEmpty());
    EXPECT_EQ(desktop.pasteboard.string(), QStringLiteral("earlier copy"));

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, kUnverified);
    EXPECT_EQ(desktop.pasteboard.string(), kResult);
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

// Fields that show text but take none: the selection is captured, without a token, and
// Replace copies; no key reaches the application.
using FieldsThatTakeNoText = RealEditorRoad;

TEST_F(FieldsThatTakeNoText, AVteTerminalsSelectedLineIsCapturedAndNoByteReachesItsProgram)
{
    const QString line = QStringLiteral("the draft is ready for review.");
    QTemporaryDir here;
    const QString typed = here.filePath(QStringLiteral("typed"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), here.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), here.filePath(QStringLiteral("cache")));
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    Started terminal;
    // Whatever the terminal's program receives lands in the file.
    ASSERT_TRUE(terminal.start(
        QStringLiteral("xfce4-terminal"),
        {QStringLiteral("--disable-server"), QStringLiteral("--hide-menubar"), QStringLiteral("--hide-toolbar"),
         QStringLiteral("--hide-scrollbar"), QStringLiteral("--geometry"), QStringLiteral("60x6"), QStringLiteral("-x"),
         QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("printf '%s\\n' '%1'; stty raw -echo; exec cat > '%2'").arg(line, typed)},
        environment));
    const Pid pid = Pid(terminal.process.processId());
    ASSERT_TRUE(waitUntil(
        [&] {
            const ApplicationRef front = desktop.x11->applications().frontmost();
            return front && front->pid() == pid && QFile::exists(typed);
        },
        60s));
    desktop.pasteboard.setString(QStringLiteral("earlier copy"));
    // Three clicks on the first row select the whole line, once the terminal has painted it.
    const auto selected = [&] {
        return desktop.x11->pasteboard().selectedText(pid).value_or(QString()).trimmed() == line;
    };
    bool lineSelected = false;
    for (int attempt = 0; attempt < 6 && !lineSelected; ++attempt) {
        ASSERT_TRUE(typist.clickInActiveWindow(8, 8, 3));
        lineSelected = waitUntil(selected, 5s);
    }
    ASSERT_TRUE(lineSelected);

    typeHotkey();
    ASSERT_TRUE(waitUntil([&] { return session->input.trimmed() == line && !session->lanes.empty() && !session->isRunning(); }, 20s))
        << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
    EXPECT_TRUE(session->capture.token.isEmpty());

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, kUnverified);
    EXPECT_EQ(desktop.pasteboard.string(), kResult);
    // Keys typed into the terminal would be there by now.
    test::runFor(1s);
    EXPECT_EQ(QFileInfo(typed).size(), 0);
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

TEST_F(FieldsThatTakeNoText, APlainPagesSelectedParagraphIsCapturedAndThePageStaysAsItWas)
{
    const QStringList lines{QStringLiteral("Dear team,"), QStringLiteral("the draft is ready for review."),
                            QStringLiteral("Thanks, Mina")};
    const QString text = lines.join(QLatin1Char('\n'));
    RealEditor editor(RealEditor::Program::FirefoxPage, text, desktop, typist);
    ASSERT_TRUE(editor.ready()) << editor.text().value_or("<none>").toStdString();
    ASSERT_TRUE(waitUntil([&] { return editor.selectedText() == lines[1]; }, 20s))
        << editor.selectedText().value_or("<none>").toStdString();

    typeHotkey();
    ASSERT_TRUE(captured(lines[1])) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
    EXPECT_TRUE(session->capture.token.isEmpty());

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, kUnverified);
    EXPECT_EQ(desktop.pasteboard.string(), kResult);
    EXPECT_EQ(editor.text(), text);
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

// Rich text: the focused element's text holds one placeholder per paragraph; the
// capture is the selected paragraph's words, and Replace is right or honestly copied.
using RichText = RealEditorRoad;

TEST_F(RichText, AContenteditableParagraphIsCapturedAsItsText)
{
    const QStringList lines{QStringLiteral("Dear team,"), QStringLiteral("the draft is ready for review."),
                            QStringLiteral("Thanks, Mina")};
    const QString text = lines.join(QLatin1Char('\n'));
    RealEditor editor(RealEditor::Program::FirefoxRichText, text, desktop, typist);
    ASSERT_TRUE(editor.ready()) << editor.text().value_or("<none>").toStdString();
    ASSERT_TRUE(editor.selectLine(1, lines[1])) << editor.selectedText().value_or("<none>").toStdString();

    typeHotkey();
    ASSERT_TRUE(captured(lines[1])) << session->input.toStdString();
    EXPECT_FALSE(session->input.contains(QChar(0xFFFC)));

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->capture.token.isEmpty(), session->status == kUnverified) << session->status.toStdString();
    EXPECT_EQ(desktop.pasteboard.string(), kResult);
    // A Replace is read back; without a token no key was posted (our window is in front
    // again, and Firefox's focus then rests on a panel).
    if (session->status == QLatin1String("Replaced")) {
        const QString after = QStringList{lines[0], kResult, lines[2]}.join(QLatin1Char('\n'));
        EXPECT_TRUE(waitUntil([&] { return editor.text() == after; }, 20s))
            << editor.text().value_or("<none>").toStdString();
    }
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

// Writer calls the paragraph the field; its own select-all reaches the whole document.
using WholeField = RealEditorRoad;

TEST_F(WholeField, WriterWithNothingSelectedReplacesOnlyTheParagraph)
{
    const QStringList lines{QStringLiteral("Dear team,"), QStringLiteral("the draft is ready for review."),
                            QStringLiteral("Thanks, Mina")};
    RealEditor editor(RealEditor::Program::Writer, lines.join(QLatin1Char('\n')), desktop, typist);
    ASSERT_TRUE(editor.ready()) << editor.text().value_or("<none>").toStdString();
    ASSERT_TRUE(editor.select(3, 0));

    typeHotkey();
    ASSERT_TRUE(captured(lines[0])) << session->input.toStdString();
    EXPECT_EQ(session->capture.source, QStringLiteral("field"));
    EXPECT_FALSE(session->capture.token.isEmpty());

    ASSERT_TRUE(apply(true));
    EXPECT_EQ(session->status, QStringLiteral("Replaced"));
    const QString first = session->status == QLatin1String("Replaced") ? kResult : lines[0];
    EXPECT_TRUE(editor.showsWholeText(QStringList{first, lines[1], lines[2]}.join(QLatin1Char('\n'))))
        << desktop.x11->pasteboard().string().value_or("<none>").toStdString();
    EXPECT_LT(heartbeat.longestGap(), kLongestGap);
}

INSTANTIATE_TEST_SUITE_P(Editors, RealEditorRoad,
                         ::testing::Values(RealEditor::Program::Mousepad, RealEditor::Program::Featherpad),
                         [](const ::testing::TestParamInfo<RealEditor::Program> &info) {
                             return std::string(RealEditor::name(info.param));
                         });

} // namespace
