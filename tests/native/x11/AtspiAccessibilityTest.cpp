// The accessibility interface over AT-SPI, read from the test editor through the host's
// own primitives.
#include "native/Ax.h"
#include "native/platform/atspi/AtspiAccessibility.h"
#include "tests/native/x11/X11Session.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

QString stringOf(const AxValue &v)
{
    if (const QString *s = axString(v))
        return *s;
    if (std::holds_alternative<AxFailed>(v))
        return QStringLiteral("<failed>");
    return std::holds_alternative<AxNoValue>(v) ? QStringLiteral("<none>") : QStringLiteral("<other>");
}

class AtspiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.x11) << "no X11 desktop: not on xcb, or the display did not open";
        ASSERT_TRUE(editor.ready());
        ax.emplace(desktop.x11->desktop());
        ax->targetPid = Pid(editor.pid());
        // The editor joins the registry shortly after it shows its window.
        ASSERT_TRUE(waitUntil([&] { return bool(ax->focusedElement()); }));
    }

    // The focused element once the field has the focus in the editor and in the tree.
    // The line and the password field share a role: their subroles tell them apart
    // when the focus event comes late.
    AxElement focus(const QString &field)
    {
        editor.send({{"focus", field}});
        AxElement element;
        waitUntil([&] {
            element = ax->focusedElement();
            return editor.focusedField() == field && element && roleOf(element) == expectedRole(field)
                   && subroleOf(element) == expectedSubrole(field);
        });
        return element;
    }

    QString roleOf(const AxElement &element) { return stringOf(access().copyAttribute(element, "AXRole")); }
    QString subroleOf(const AxElement &element) { return stringOf(access().copyAttribute(element, "AXSubrole")); }
    static QString expectedRole(const QString &field)
    {
        return field == QLatin1String("editor") ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    }
    static QString expectedSubrole(const QString &field)
    {
        return field == QLatin1String("password") ? QStringLiteral("AXSecureTextField") : QStringLiteral("<none>");
    }
    Accessibility &access() { return desktop.x11->accessibility(); }

    SessionDesktop desktop;
    TestEditor editor{{"--title", "Éditeur — 테스트"}};
    std::optional<Ax> ax;
};

TEST_F(AtspiTest, FocusedFieldOfTheApplicationWithItsRole)
{
    struct Row
    {
        QString field;
        QString role;
        QString subrole;
    };
    const Row rows[] = {
        {"editor", "AXTextArea", "<none>"},
        {"line", "AXTextField", "<none>"},
        {"password", "AXTextField", "AXSecureTextField"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.field.toStdString());
        const AxElement element = focus(row.field);
        ASSERT_TRUE(element);
        EXPECT_EQ(roleOf(element), row.role);
        EXPECT_EQ(subroleOf(element), row.subrole);
        EXPECT_EQ(access().copyAttribute(element, "AXEditable"), AxValue(true));
        EXPECT_EQ(ax->mayBeSecureField(element), row.field == QLatin1String("password"));
    }
}

TEST_F(AtspiTest, ValueSelectionAndRangeInUtf16Units)
{
    struct Row
    {
        QString field;
        QString text;
        int start; // UTF-16, as the editor reports them
        int end;
        QString selected;
    };
    const Row rows[] = {
        {"editor", "hello world", 6, 11, "world"},
        {"editor", "line one\nline two", 5, 13, "one\nline"},
        // A character outside the BMP is two UTF-16 units but one AT-SPI character.
        {"editor", "a😀b c😀d", 3, 8, "b c😀"},
        {"line", "😀😀 x", 5, 6, "x"},
        // No selection: the empty text at the caret.
        {"line", "caret here", 5, 5, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.field + ": " + row.text).toStdString());
        ASSERT_TRUE(editor.setText(row.field, row.text));
        ASSERT_TRUE(editor.select(row.field, row.start, row.end));
        AxElement element;
        ASSERT_TRUE(waitUntil([&] {
            element = ax->focusedElement();
            return element && ax->range(element) == AxRange{row.start, row.end - row.start};
        })) << "range read: " << (element && ax->range(element) ? ax->range(element)->location : -1);
        EXPECT_EQ(stringOf(access().copyAttribute(element, "AXValue")), row.text);
        EXPECT_EQ(stringOf(access().copyAttribute(element, "AXSelectedText")), row.selected);
        const std::optional<Ax::FieldValue> value = ax->focusedFieldValue(element);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text, row.text.trimmed());
    }
}

TEST_F(AtspiTest, FocusedWindowIsTheActiveWindowWithItsTitle)
{
    const AxElement window = ax->focusedWindow(Pid(editor.pid()));
    ASSERT_TRUE(window);
    EXPECT_EQ(stringOf(access().copyAttribute(window, "AXTitle")), QStringLiteral("Éditeur — 테스트"));
    // Each read makes a new reference; they denote the same window.
    EXPECT_TRUE(sameElement(window, ax->focusedWindow(Pid(editor.pid()))));
}

TEST_F(AtspiTest, ElementsAreTheSameByBusNameAndPath)
{
    const AxElement line = focus("line");
    ASSERT_TRUE(line);
    const AxElement again = ax->focusedElement();
    EXPECT_TRUE(sameElement(line, again));
    const AxElement password = focus("password");
    ASSERT_TRUE(password);
    EXPECT_FALSE(sameElement(line, password));
    EXPECT_FALSE(sameElement(line, ax->focusedWindow(Pid(editor.pid()))));
    EXPECT_TRUE(sameElement(access().applicationElement(Pid(editor.pid())), access().applicationElement(Pid(editor.pid()))));
    EXPECT_FALSE(sameElement(access().applicationElement(Pid(editor.pid())), access().applicationElement(1)));
}

TEST_F(AtspiTest, SystemWideElementAndUnknownProcessesAnswerNothing)
{
    EXPECT_EQ(access().copyAttribute(access().systemWideElement(), "AXFocusedUIElement"), AxValue(AxFailed{}));
    // No process registers with this id.
    EXPECT_EQ(access().copyAttribute(access().applicationElement(Pid(0x7ffffff0)), "AXFocusedUIElement"),
              AxValue(AxFailed{}));
    EXPECT_TRUE(access().isTrusted(true));
}

TEST_F(AtspiTest, TheFocusComesFromTheBusEventsAndACaptureMakesFewCalls)
{
    Accessibility &atspi = access();
    const auto calls = [&] { return desktop.x11->accessibility().callsMade(); };
    for (const char *field : {"editor", "password", "line"}) {
        SCOPED_TRACE(field);
        ASSERT_TRUE(focus(field));
        const quint64 before = calls();
        const AxElement element = ax->focusedElement();
        ASSERT_TRUE(element);
        // Known from the focus event: at most the process id is asked for.
        EXPECT_LE(calls() - before, 1u);
    }
    // What a capture reads of a selection.
    ASSERT_TRUE(editor.setText("editor", "hello world"));
    ASSERT_TRUE(editor.select("editor", 6, 11));
    ASSERT_TRUE(waitUntil([&] { return ax->range(ax->focusedElement()) == AxRange{6, 5}; }));
    const quint64 before = calls();
    QElapsedTimer clock;
    clock.start();
    const AxElement element = ax->focusedElement();
    ASSERT_TRUE(element);
    const AxElement window = ax->focusedWindow(Pid(editor.pid()));
    atspi.copyAttribute(element, "AXSubrole");
    atspi.copyAttribute(element, "AXValue");
    EXPECT_EQ(stringOf(atspi.copyAttribute(element, "AXSelectedText")), QStringLiteral("world"));
    EXPECT_EQ(ax->range(element), (AxRange{6, 5}));
    // What decides the token: the field takes text, and its value is its own text.
    EXPECT_EQ(atspi.copyAttribute(element, "AXEditable"), AxValue(true));
    EXPECT_EQ(atspi.copyAttribute(element, "AXNumberOfCharacters"), AxValue(qint64(11)));
    EXPECT_EQ(stringOf(atspi.copyAttribute(window, "AXTitle")), QStringLiteral("Éditeur — 테스트"));
    RecordProperty("capture_reads_ms", int(clock.elapsed()));
    RecordProperty("capture_reads_calls", int(calls() - before));
    EXPECT_LT(calls() - before, 40u);

    // A whole field's paste selects the field's own range through the bus.
    atspi.setAttribute(element, "AXSelectedTextRange", AxRange{0, 11});
    EXPECT_EQ(ax->range(element), (AxRange{0, 11}));
    EXPECT_TRUE(waitUntil([&] { return editor.selection("editor") == std::pair<int, int>{0, 11}; }));
}

TEST_F(AtspiTest, TheFocusedFieldIsKeptWhenAnotherWindowTakesTheFocus)
{
    const AxElement line = focus("line");
    ASSERT_TRUE(line);
    // GTK and Qt drop the "focused" state of a field when their window loses the focus;
    // the field that last had it is still the one the user works in.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    test::runFor(100ms);
    EXPECT_TRUE(sameElement(ax->focusedElement(), line));
    EXPECT_EQ(stringOf(access().copyAttribute(ax->focusedWindow(Pid(editor.pid())), "AXTitle")),
              QStringLiteral("Éditeur — 테스트"));
}

TEST_F(AtspiTest, AnApplicationThatStopsAnsweringIsNotWaitedFor)
{
    const AxElement element = focus("editor");
    ASSERT_TRUE(element);
    // Without a bound of ours, a newly started application gets 15 s per call.
    editor.send({{"hang", 6000}});
    test::runFor(200ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(access().copyAttribute(element, "AXValue"), AxValue(AxFailed{}));
    EXPECT_LT(clock.elapsed(), 1000);
    // Known not to answer: the next reads fail without a wait.
    clock.restart();
    EXPECT_EQ(access().copyAttribute(element, "AXSelectedText"), AxValue(AxFailed{}));
    EXPECT_EQ(access().copyAttribute(element, "AXRole"), AxValue(AxFailed{}));
    EXPECT_LT(clock.elapsed(), 150);
}

TEST_F(AtspiTest, AFieldWhoseKindIsNotToldInTimeMayHoldAPassword)
{
    const AxElement line = focus("line");
    ASSERT_TRUE(line);
    ASSERT_FALSE(ax->mayBeSecureField(line));
    editor.send({{"hang", 6000}});
    test::runFor(200ms);
    // The read runs out of time; its kind is not taken as "no password" either.
    EXPECT_EQ(access().copyAttribute(line, "AXValue"), AxValue(AxFailed{}));
    EXPECT_TRUE(ax->mayBeSecureField(line));
}

TEST(AtspiProcessTest, TheMainThreadLeavesGlibsDefaultContextToTheWorker)
{
    // libatspi binds connections to GLib's default context; the main thread must never
    // dispatch them (it would run libatspi beside the worker, or block inside it).
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(qApp->thread());
    ASSERT_TRUE(dispatcher);
    EXPECT_FALSE(dispatcher->inherits("QEventDispatcherGlib")) << dispatcher->metaObject()->className();
}

TEST(AtspiSwitchTest, BothSwitchesTurnTheDesktopsAccessibilityOn)
{
    SessionDesktop desktop;
    ASSERT_TRUE(desktop.x11);
    Accessibility &access = desktop.x11->accessibility();
    for (const char *name : {"AXManualAccessibility", "AXEnhancedUserInterface"}) {
        SCOPED_TRACE(name);
        test::setAccessibilityEnabled(false);
        ASSERT_EQ(test::accessibilityEnabled(), false);
        access.setAttribute(access.applicationElement(Pid(1)), name, false);
        EXPECT_EQ(test::accessibilityEnabled(), false);
        access.setAttribute(access.applicationElement(Pid(1)), name, true);
        EXPECT_TRUE(waitUntil([] { return test::accessibilityEnabled() == true; }));
    }
    test::setAccessibilityEnabled(false);
}

TEST(AtspiWithoutAccessibilityTest, AnEditorOffTheBusHasNoFocusedElementAfterTheRetries)
{
    SessionDesktop desktop;
    ASSERT_TRUE(desktop.x11);
    test::setAccessibilityEnabled(false);
    TestEditor editor({"--no-accessibility"});
    ASSERT_TRUE(editor.ready());
    Ax ax(desktop.x11->desktop());
    ax.targetPid = Pid(editor.pid());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ax.focusedElement());
    // The 30 pauses of 50 ms passed, and the switch was turned on for later starts (a
    // running Qt application does not notice it).
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_TRUE(waitUntil([] { return test::accessibilityEnabled() == true; }));
    test::setAccessibilityEnabled(false);
}

} // namespace
