// The main road on an X11 desktop: the real desktop bridge over the X11 desktop, the
// library's side of the channel over an in-process link, the hotkey typed on the server
// and the stand-in editor as the application the user works in.
#include "native/DesktopBridge.h"
#include "native/platform/memory/MemoryHostApplication.h"
#include "native/platform/memory/MemoryWindow.h"
#include "native/platform/qt/QtHostTime.h"
#include "tests/native/x11/X11Session.h"
#include "tests/testkit/QStringPrinting.h"

#include "app/services/platform/NativeDesktop.h"
#include "app/support/Async.h"
#include "channel/MessengerLink.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

const QString kEarlierCopy = QStringLiteral("earlier copy");
const QString kTitle = QStringLiteral("Notes — 메모");

// The library's hotkey maps: Shift+Alt+Space, and Ctrl+Shift+F5.
Json shiftAltSpace()
{
    return Json{{"keyCode", 49}, {"virtualKey", 32}, {"control", false},
                {"option", true}, {"command", false}, {"shift", true}};
}
Json controlShiftF5()
{
    return Json{{"keyCode", 96}, {"virtualKey", 116}, {"control", true},
                {"option", false}, {"command", false}, {"shift", true}};
}

class X11MainRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.x11) << "no X11 desktop: not on xcb, or the display did not open";
        bridge = DesktopBridge::create(link.host(), window, application, desktop.x11->desktop());
        library.handler = [this](const QString &method, const EncodableMap &arguments) {
            if (method == QLatin1String("capture"))
                captures.push_back({arguments, clock.elapsed()});
        };
        clock.start();
    }
    void TearDown() override
    {
        // What is still on its way between the ends is handed over before they go.
        waitUntil([&] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; }, 5s);
    }

    // The library introduces itself with the hotkey; whether the host registered it.
    bool introduce(const Json &hotkey)
    {
        const EncodableMap answer = runUntilDone(library.initialize({}, hotkey), 20s);
        return answer.value(QStringLiteral("hotkey_registered")).toBool();
    }
    void typeHotkey() { typist.chord({XKB_KEY_Shift_L, XKB_KEY_Alt_L, XKB_KEY_space}); }
    // The next capture message, once it has come.
    std::optional<EncodableMap> nextCapture(std::size_t seen, std::chrono::milliseconds limit = 10s)
    {
        if (!waitUntil([&] { return captures.size() > seen; }, limit))
            return std::nullopt;
        return captures[seen].first;
    }
    // The editor's focused field reads through accessibility as the editor reports it.
    bool readable(TestEditor &editor, const QString &field, const QString &text, AxRange selection)
    {
        Ax ax(desktop.x11->desktop());
        ax.targetPid = Pid(editor.pid());
        return waitUntil([&] {
            const AxElement element = ax.focusedElement();
            return element && ax.stringAttribute(element, QStringLiteral("AXValue")) == text
                   && ax.range(element) == selection && editor.focusedField() == field;
        });
    }
    static EncodableMap expected(const QString &text, const QString &source, const QString &token,
                                 const QString &title)
    {
        return EncodableMap{{"text", text},   {"source", source}, {"app_id", "TestEditor"}, {"app_name", "TestEditor"},
                            {"title", title}, {"token", token},   {"truncated", false}};
    }

    SessionDesktop desktop;
    MessengerLink link;
    QtHostTime time;
    std::shared_ptr<MemoryWindow> window = std::make_shared<MemoryWindow>();
    MemoryHostApplication application{time};
    std::shared_ptr<DesktopBridge> bridge;
    NativeDesktop library{link.library(), desktop.pasteboard};
    Typist typist;
    QElapsedTimer clock;
    // The capture messages with the time each arrived.
    std::vector<std::pair<EncodableMap, qint64>> captures;
};

TEST_F(X11MainRoadTest, ASelectionIsCapturedByTheHotkeyAndReplacedByThePaste)
{
    TestEditor editor({"--title", kTitle});
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(introduce(shiftAltSpace()));
    ASSERT_TRUE(editor.setText("editor", "Please review the draft today."));
    ASSERT_TRUE(editor.select("editor", 14, 23));
    ASSERT_TRUE(readable(editor, "editor", "Please review the draft today.", AxRange{14, 9}));

    typeHotkey();
    const std::optional<EncodableMap> capture = nextCapture(0);
    ASSERT_TRUE(capture);
    const QString token = capture->value("token").toString();
    EXPECT_EQ(token.size(), 36) << token.toStdString();
    EXPECT_EQ(*capture, expected("the draft", "selection", token, kTitle));

    // The library pastes the result with the capture's token; our window is hidden and
    // the editor has the keyboard.
    const QString answer = runUntilDone(library.paste("the final draft", Capture::fromMap(*capture)), 20s);
    EXPECT_EQ(answer, QStringLiteral("pasted"));
    EXPECT_TRUE(editor.waitForText("editor", "Please review the final draft today."))
        << editor.text("editor").value_or("<none>").toStdString();
    EXPECT_EQ(window->calls, QStringList{"hide"});
    EXPECT_EQ(desktop.pasteboard.string(), QStringLiteral("the final draft"));
    // A token serves one paste.
    EXPECT_EQ(runUntilDone(library.paste("again", Capture::fromMap(*capture)), 20s), QStringLiteral("copied-only"));
}

TEST_F(X11MainRoadTest, AFieldWithoutTextIsCopiedAndTheClipboardPutBack)
{
    TestEditor editor;
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(introduce(shiftAltSpace()));
    editor.send({{"focus", "painted"}});
    ASSERT_TRUE(waitUntil([&] { return editor.focusedField() == QLatin1String("painted"); }));
    desktop.pasteboard.setString(kEarlierCopy);

    typeHotkey();
    const std::optional<EncodableMap> capture = nextCapture(0);
    ASSERT_TRUE(capture);
    EXPECT_EQ(*capture, expected("painted words", "clipboard", "", "Test Editor"));
    // The editor copied on the posted Ctrl+C; the clipboard holds the user's copy again.
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(editor.events().begin(), editor.events().end(),
                           [](const QJsonObject &e) { return e.value("event") == QLatin1String("copied"); });
    }));
    EXPECT_EQ(desktop.pasteboard.string(), kEarlierCopy);
    EXPECT_FALSE(bridge->captureState().replaceAll);
}

TEST_F(X11MainRoadTest, AnEditorOffTheAccessibilityBusGivesTheClipboardAfterTheSearchAndRequestsWaitForIt)
{
    test::setAccessibilityEnabled(false);
    TestEditor editor({"--no-accessibility"});
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(introduce(shiftAltSpace()));
    ASSERT_TRUE(editor.setText("editor", "unreachable words"));
    ASSERT_TRUE(editor.select("editor", 0, 11));
    desktop.pasteboard.setString(kEarlierCopy);

    // Once the capture sleeps (its sleeps run the event loop), the library asks to pin
    // the window; the answer comes after the capture.
    std::optional<std::size_t> capturesAtAnswer;
    QTimer whileSleeping;
    QObject::connect(&whileSleeping, &QTimer::timeout, [&] {
        if (!desktop.x11->time().sleeping())
            return;
        whileSleeping.stop();
        MethodChannel(link.library(), NativeDesktop::channelName())
            .invokeMethod("pin", true, [&](const MethodResult &) { capturesAtAnswer = captures.size(); });
    });
    whileSleeping.start(10ms);

    const qint64 pressed = clock.elapsed();
    typeHotkey();
    const std::optional<EncodableMap> capture = nextCapture(0);
    ASSERT_TRUE(capture);
    EXPECT_EQ(*capture, expected(kEarlierCopy, "clipboard", "", ""));
    // The search for the focused element waited its 30 pauses of 50 ms first.
    EXPECT_GE(captures[0].second - pressed, 1500);
    ASSERT_TRUE(waitUntil([&] { return capturesAtAnswer.has_value(); }));
    EXPECT_EQ(capturesAtAnswer, 1u);
    EXPECT_TRUE(window->floating);
    // Nothing was posted into the editor.
    EXPECT_EQ(editor.text("editor"), QStringLiteral("unreachable words"));
    test::setAccessibilityEnabled(false);
}

TEST_F(X11MainRoadTest, APasswordFieldIsNotCapturedAndEndsTheEarlierToken)
{
    TestEditor editor;
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(introduce(shiftAltSpace()));
    ASSERT_TRUE(editor.setText("line", "visible words"));
    ASSERT_TRUE(editor.select("line", 0, 7));
    ASSERT_TRUE(readable(editor, "line", "visible words", AxRange{0, 7}));
    typeHotkey();
    ASSERT_TRUE(nextCapture(0));
    ASSERT_FALSE(bridge->captureState().captureToken.isEmpty());

    ASSERT_TRUE(editor.setText("password", "secret"));
    ASSERT_TRUE(editor.select("password", 0, 6));
    Ax ax(desktop.x11->desktop());
    ax.targetPid = Pid(editor.pid());
    ASSERT_TRUE(waitUntil([&] {
        return ax.stringAttribute(ax.focusedElement(), QStringLiteral("AXSubrole"))
               == QLatin1String("AXSecureTextField");
    }));
    typeHotkey();
    // The press was handled: the capture state was reset for the password field.
    EXPECT_TRUE(waitUntil([&] { return bridge->captureState().captureToken.isEmpty(); }));
    test::runFor(500ms);
    EXPECT_EQ(captures.size(), 1u);
    EXPECT_FALSE(bridge->captureState().element);
    // Nothing was copied out of it either.
    EXPECT_FALSE(std::any_of(editor.events().begin(), editor.events().end(),
                             [](const QJsonObject &e) { return e.value("event") == QLatin1String("copied"); }));
}

TEST_F(X11MainRoadTest, ACombinationAnotherClientHoldsIsRefusedAndTheOldOneStillFires)
{
    TestEditor editor;
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(introduce(shiftAltSpace()));
    ASSERT_TRUE(editor.setText("editor", "some words"));
    ASSERT_TRUE(editor.select("editor", 5, 10));
    ASSERT_TRUE(readable(editor, "editor", "some words", AxRange{5, 5}));

    // Another client holds Ctrl+Shift+F5.
    xcb_connection_t *other = typist.connection();
    const xcb_keycode_t f5 = typist.keycode(XKB_KEY_F5);
    ASSERT_NE(f5, 0);
    const quint16 taken = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, typist.root(), taken, f5, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC)),
              nullptr);
    EXPECT_FALSE(introduce(controlShiftF5()));
    EXPECT_EQ(bridge->hotkey().hotkeySpec(), (HotkeySpec{49, HotkeyModifier::Shift | HotkeyModifier::Option}))
        << "the old combination is back in force";

    // Ctrl+Shift+F5 goes to the other client; Shift+Alt+Space still captures.
    typist.chord({XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_F5});
    test::runFor(300ms);
    EXPECT_TRUE(captures.empty());
    typeHotkey();
    const std::optional<EncodableMap> capture = nextCapture(0);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->value("text").toString(), QStringLiteral("words"));
    xcb_ungrab_key(other, f5, typist.root(), taken);
    typist.sync();
}

// How a capture from an application that misbehaves ends: the row's application is
// brought to the state it names, and its capture must come (or the press be refused)
// within the capture's bound (its own sleeps are at most 1.9 s) while a timer of ours
// keeps firing. A field whose kind cannot be read may be a password field: refused.
struct MisbehavingCase
{
    const char *name;
    QStringList editorArguments;
    // Brings the editor (ready, hotkey registered) to the state the row is about.
    std::function<void(TestEditor &)> prepare;
    // The capture's text, when it is checked.
    std::optional<QString> text;
    quint64 maxCalls;
    // Captured; refused (nothing sent, a beep); or either, as the race the row sets up goes.
    enum class Ends { Captured, Refused, Either } ends = Ends::Captured;
};

TEST_F(X11MainRoadTest, ACaptureEndsInTimeWhateverTheApplicationDoesAndTheWindowPaints)
{
    ASSERT_TRUE(introduce(shiftAltSpace()));
    const auto selectWords = [this](TestEditor &editor) {
        ASSERT_TRUE(editor.setText("editor", "words nobody will read"));
        ASSERT_TRUE(editor.select("editor", 0, 5));
        ASSERT_TRUE(readable(editor, "editor", "words nobody will read", AxRange{0, 5}));
        desktop.pasteboard.setString(kEarlierCopy);
    };
    // Ends the editor once a capture is under way.
    QTimer killer;
    const MisbehavingCase cases[] = {
        {"stops answering: its field is known from its focus events, but not even its kind can be read",
         {},
         [&](TestEditor &editor) {
             selectWords(editor);
             editor.send({{"hang", 8000}});
         },
         std::nullopt, 30, MisbehavingCase::Ends::Refused},
        {"owns the clipboard and stops answering: Qt would wait 5 s per read of it",
         {},
         [&](TestEditor &editor) {
             editor.send({{"focus", "painted"}});
             ASSERT_TRUE(waitUntil([&] { return editor.focusedField() == QLatin1String("painted"); }));
             typist.chord({XKB_KEY_Control_L, XKB_KEY_c});
             ASSERT_TRUE(waitUntil([&] { return desktop.pasteboard.string() == QStringLiteral("painted words"); }));
             ASSERT_TRUE(editor.setText("editor", "words nobody will read"));
             ASSERT_TRUE(editor.select("editor", 0, 5));
             ASSERT_TRUE(readable(editor, "editor", "words nobody will read", AxRange{0, 5}));
             editor.send({{"hang", 12000}});
         },
         std::nullopt, 30, MisbehavingCase::Ends::Refused},
        {"a window of 3000 labels with nothing focused: 30 looks, one bounded search",
         {"--labels", "3000"},
         [&](TestEditor &editor) {
             ASSERT_TRUE(waitUntil([&] {
                 const ApplicationRef front = desktop.x11->applications().frontmost();
                 return front && front->pid() == Pid(editor.pid());
             }));
             desktop.pasteboard.setString(kEarlierCopy);
         },
         kEarlierCopy, 2000},
        {"stops answering and is gone once the capture is under way",
         {},
         [&](TestEditor &editor) {
             selectWords(editor);
             editor.send({{"hang", 8000}});
             QObject::connect(&killer, &QTimer::timeout, [&] {
                 if (bridge->targetPid()) {
                     killer.stop();
                     editor.kill();
                 }
             });
             killer.start(1ms);
         },
         // Gone before its focus was read: nothing focused, the clipboard's text.
         std::nullopt, 30, MisbehavingCase::Ends::Either},
    };
    for (const MisbehavingCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor editor(c.editorArguments);
        ASSERT_TRUE(editor.ready());
        c.prepare(editor);
        if (HasFatalFailure())
            return;
        const quint64 callsBefore = desktop.x11->accessibility().callsMade();
        const std::size_t seen = captures.size();

        // The press ends when the capture lets go of its target process.
        qint64 ended = -1;
        bool underWay = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            underWay = underWay || bridge->targetPid().has_value();
            if (underWay && !bridge->targetPid() && ended < 0)
                ended = clock.elapsed();
        });
        watch.start(1ms);

        const Heartbeat heartbeat;
        const qint64 pressed = clock.elapsed();
        typeHotkey();
        if (c.ends == MisbehavingCase::Ends::Captured) {
            const std::optional<EncodableMap> capture = nextCapture(seen, 14s);
            ASSERT_TRUE(capture);
            if (c.text) {
                EXPECT_EQ(capture->value("text").toString(), *c.text);
                EXPECT_EQ(capture->value("source").toString(), QStringLiteral("clipboard"));
            }
            ended = captures[seen].second;
        } else {
            ASSERT_TRUE(waitUntil([&] { return ended >= 0; }, 14s));
            ASSERT_TRUE(waitUntil([&] { return link.pendingToLibrary() == 0; }));
            if (c.ends == MisbehavingCase::Ends::Refused)
                EXPECT_EQ(captures.size(), seen);
            else
                EXPECT_LE(captures.size(), seen + 1);
        }
        // Bounded, with the margin a loaded machine needs (captures of 3.7 s and timer gaps
        // of 1.3 s were seen); before the bounds: 9 s, 45 s, or frozen for good.
        EXPECT_LT(ended - pressed, 7000);
        EXPECT_LT(heartbeat.longestGap(), 3000);
        const quint64 calls = desktop.x11->accessibility().callsMade() - callsBefore;
        EXPECT_LT(calls, c.maxCalls);
        killer.stop();
        editor.kill();
    }
}

} // namespace
