// The main road under the desktops' own compositors, with the applications users write
// in most as native Wayland clients: GNOME's mutter (headless, with a virtual keyboard
// made through its remote-desktop interface, so that windows become active as they do
// for a user) with gedit (GTK 3), gnome-text-editor (GTK 4) and Firefox; KDE's kwin (its
// virtual backend) with kwrite (Qt 5). Each round: a selection made in the
// application, the desktop's shortcut (the built `inkfold --capture`), the capture
// checked, Replace, and the application's whole text read back, the lines around the
// selection untouched. Our window comes to the front when the capture shows it, and when
// it hides the application that was in front gets the focus back.
#include "tests/native/wayland/RoadFixture.h"
#include "tests/native/wayland/VirtualInput.h"

#include <QShortcut>
#include <QGuiApplication>
#include <QWindow>

#include <optional>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

struct DesktopApp
{
    const char *name;
    // "mutter" or "kwin": the compositor it runs under here.
    QString compositor;
    QString program;
    QStringList arguments;
    // The names the application gives the bus (Firefox: one for its windows, another for
    // its documents).
    QStringList busNames;
    // A page with a text area holding kText ("%f"), instead of a file holding it.
    bool page = false;
    // Replace changes the text. kwrite 22.12 offers no EditableText, and Firefox ESR 153
    // answers the edit and keeps its text: the result is on the clipboard, with the
    // window's word for it (one round only: what a later capture there takes after the
    // window came back behind the browser was not made sure of).
    bool replaces = true;
};

void PrintTo(const DesktopApp &app, std::ostream *out)
{
    *out << app.name;
}

const QString kPage = QStringLiteral("<!doctype html><title>draft</title><textarea id=t autofocus rows=6 cols=60>%1</textarea>");

const QString kFirefoxPreferences = QStringLiteral(
    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
    "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
    "user_pref(\"browser.tabs.warnOnClose\", false);\n"
    "user_pref(\"app.update.enabled\", false);\n");

class DesktopRoad : public RoadFixture, public ::testing::WithParamInterface<DesktopApp>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(qEnvironmentVariable("INKFOLD_COMPOSITOR"), GetParam().compositor);
        if (GetParam().compositor == QLatin1String("mutter")) {
            input.emplace();
            ASSERT_TRUE(input->ready()) << input->error().toStdString();
            // No window becomes active before a keyboard has been used.
            ASSERT_TRUE(input->chord(0, VirtualInput::kShift));
        }
        RoadFixture::SetUp();
        // The writing window's key for Replace.
        auto *replaceKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &ourWindow);
        QObject::connect(replaceKey, &QShortcut::activated, [this] { replacing = startReplace(); });
    }

    std::unique_ptr<WaylandApp> start()
    {
        const DesktopApp &app = GetParam();
        WaylandApp::Extras extras;
        QString text = kText;
        if (app.page) {
            text = kPage.arg(kText.toHtmlEscaped());
            extras.fileName = QStringLiteral("draft.html");
            // A first start with nothing in front of the page, on the accessibility bus
            // (Firefox reads the desktop's switch only when it starts), as a native
            // Wayland client.
            extras.files.insert(QStringLiteral("profile/user.js"), kFirefoxPreferences);
            extras.environment.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("1"));
            extras.environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        }
        // A Qt application joins the bus when the desktop's switch is on as it starts.
        extras.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        auto editor = std::make_unique<WaylandApp>(*wayland, app.program, app.arguments, text, extras);
        if (!editor->ready() || !editor->waitForText(kText))
            return nullptr;
        return editor;
    }

    std::shared_ptr<bool> startReplace()
    {
        session->selectedLaneId = session->lanes.front()->id;
        auto done = std::make_shared<bool>(false);
        launch(QStringLiteral("apply"), flagWhenDone(session->useResult(true), done));
        return done;
    }

    // One round: the range selected, the shortcut, the capture, Replace, the text after.
    void round(WaylandApp &editor, const QString &before, int start, int length, bool byKey)
    {
        ASSERT_TRUE(editor.waitForText(before)) << editor.text().value_or("<none>").toStdString();
        ASSERT_TRUE(editor.select(start, length));
        ASSERT_TRUE(waitUntil([&] { return editor.inFront(); }, 20s));
        const int capturesBefore = captures;
        const bool hiddenBefore = !ourWindow.isVisible();
        ASSERT_TRUE(pressShortcut());
        ASSERT_TRUE(waitUntil([&] { return captures > capturesBefore; }, 30s)) << "no capture";
        ASSERT_TRUE(captured(before.mid(start, length))) << session->input.toStdString();
        EXPECT_EQ(session->capture.source, QStringLiteral("selection"));
        if (!GetParam().busNames.isEmpty())
            EXPECT_TRUE(GetParam().busNames.contains(session->capture.appName)) << session->capture.appName.toStdString();
        // The capture shows our window; hidden before (by a Replace), it comes to the front.
        // (Shown behind the application, it stays there: the compositor does not let a
        // client that has no focus take it.)
        if (hiddenBefore)
            EXPECT_TRUE(waitUntil([&] { return hasKeyboard(); }, 20s));
        if (byKey) {
            // The user goes back to the application, then brings our window forward and
            // presses the writing window's key.
            // Our own windows are never the application in front: the editor counts as
            // back only once our window has lost the focus.
            ASSERT_TRUE(input->chord(VirtualInput::kAlt, VirtualInput::kTab));
            ASSERT_TRUE(waitUntil([&] { return !ourWindow.isActiveWindow() && editor.inFront(); }, 20s))
                << "ours active " << ourWindow.isActiveWindow() << ", editor in front " << editor.inFront()
                << ", front " << frontName().toStdString();
            ASSERT_TRUE(input->chord(VirtualInput::kAlt, VirtualInput::kTab));
            ASSERT_TRUE(waitUntil([&] { return hasKeyboard(); }, 20s));
            replacing.reset();
            ASSERT_TRUE(input->chord(VirtualInput::kControl, VirtualInput::kReturn));
            ASSERT_TRUE(waitUntil([&] { return replacing && *replacing; }, 30s));
        } else {
            ASSERT_TRUE(replace());
        }
        if (!GetParam().replaces) {
            EXPECT_EQ(session->status, kUnverified);
            // Our window comes back over the application: its field is read once it
            // answers again.
            EXPECT_TRUE(editor.waitForText(before)) << editor.text().value_or("<none>").toStdString();
            return;
        }
        EXPECT_EQ(session->status, QStringLiteral("Replaced"));
        const QString after = before.left(start) + kResult + before.mid(start + length);
        EXPECT_TRUE(editor.waitForText(after)) << editor.text().value_or("<none>").toStdString();
        // The compositor gave the application the focus back.
        EXPECT_TRUE(waitUntil([&] { return editor.inFront(); }, 20s));
    }

    // Our window has the keyboard. (Qt calls it active as soon as the compositor's
    // configure says so, a round trip before the keyboard enters it; an Alt+Tab sent in
    // that gap left our window in front.)
    bool hasKeyboard() { return ourWindow.windowHandle() && QGuiApplication::focusWindow() == ourWindow.windowHandle(); }

    QString frontName()
    {
        const ApplicationRef front = wayland->desktop().applications.frontmost();
        return front ? QStringLiteral("%1 (%2)").arg(front->localizedName()).arg(front->pid()) : QStringLiteral("none");
    }

    // The text after a round that replaced this range.
    static QString after(const QString &before, int start, int length)
    {
        return before.left(start) + kResult + before.mid(start + length);
    }

    std::optional<VirtualInput> input;
    std::shared_ptr<bool> replacing;
};

TEST_P(DesktopRoad, EachShortcutCapturesTheSelectionAndReplaceChangesOnlyIt)
{
    const std::unique_ptr<WaylandApp> editor = start();
    ASSERT_TRUE(editor);

    // The first press captures; then more rounds on the text as it is then.
    QString text = kText;
    ASSERT_NO_FATAL_FAILURE(round(*editor, text, 14, int(kSelected.size()), false));
    if (!GetParam().replaces) {
        EXPECT_EQ(captures, 1);
        return;
    }
    text = after(text, 14, int(kSelected.size()));
    const int second = int(text.indexOf(QStringLiteral("second")));
    ASSERT_NO_FATAL_FAILURE(round(*editor, text, second, 6, false));
    text = after(text, second, 6);
    // Under mutter the user also brings our window forward by the keyboard (kwin runs
    // here without its shortcuts).
    const bool byKey = input.has_value();
    ASSERT_NO_FATAL_FAILURE(round(*editor, text, 0, 6, byKey));
    EXPECT_EQ(captures, 3);
    EXPECT_LT(heartbeat->longestGap(), 750);
}

INSTANTIATE_TEST_SUITE_P(
    Gnome, DesktopRoad,
    ::testing::Values(
        DesktopApp{"gedit", QStringLiteral("mutter"), QStringLiteral("gedit"),
                   {QStringLiteral("--standalone"), QStringLiteral("%f")}, {QStringLiteral("gedit")}},
        DesktopApp{"gnome_text_editor", QStringLiteral("mutter"), QStringLiteral("gnome-text-editor"),
                   {QStringLiteral("%f")}, {QStringLiteral("gnome-text-editor")}},
        DesktopApp{"firefox", QStringLiteral("mutter"), QStringLiteral("firefox-esr"),
                   {QStringLiteral("--no-remote"), QStringLiteral("--profile"), QStringLiteral("%d/profile"),
                    QStringLiteral("file://%f")},
                   {}, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// gedit under kwin is not here: in two runs of three rounds, 5 of 6 Replace rounds changed
// its text and it had the focus back; in the sixth the target check gave "copied-only"
// and gedit was not in front again within 20 s. A test cannot stand on that.
INSTANTIATE_TEST_SUITE_P(
    Kde, DesktopRoad,
    ::testing::Values(DesktopApp{"kwrite", QStringLiteral("kwin"), QStringLiteral("kwrite"), {QStringLiteral("%f")},
                                 {QStringLiteral("kwrite")}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
