// The main road on a Wayland desktop, with applications from Debian as native Wayland
// clients under weston: the user selects text, presses the desktop's shortcut, which
// runs the built `inkfold --capture`, and that start asks this process (holding the
// application folder, as the running program does) to capture. The capture reaches a
// real session whose lane answers; Replace edits the application's text through the
// accessibility bus, and the whole text is read back. A timer of this process ticks
// throughout: the window must keep painting whatever the application does.
#include "tests/native/wayland/RoadFixture.h"

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

class WaylandRoad : public RoadFixture
{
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
