/*
 * Builds a window around the writing screen and drives it the way a keyboard and a user would.
 * open() places a WritingScreen inside an OverlayHost inside a KeyRecorder window, then makes that
 * window active. press() sends a key press and release to whichever widget has the focus. Before
 * each key it stores the window's key count, so the header's lastKeyIgnored can tell whether that
 * key got past the screen. The run helpers start requests on the fixture's session and its
 * scripted engines. settle() drains queued work after each step that changes the screen.
 */
#include "tests/ui/WritingScreenFixture.h"

#include "app/ui/Metrics.h"
#include "app/ui/WritingControls.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/testkit/EventLoop.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace inkfold::test {

// A linear scan over every recorded press that compares only the key code and ignores the
// modifiers.
bool KeyRecorder::saw(int key) const
{
    for (const Key &k : keys)
        if (k.key == key)
            return true;
    return false;
}

// Receives the presses that the screen and its fields left unaccepted, and keeps each one with its
// modifiers.
void KeyRecorder::keyPressEvent(QKeyEvent *event)
{
    keys.push_back({event->key(), event->modifiers()});
    event->accept();
}

void ScreenTest::TearDown()
{
    // The screen goes before the session it reads.
    window.reset();
    // One test raises the scale to 2, and setting it back keeps later tests at the default size.
    metrics::setTextScale(1.0);
}

WritingScreen &ScreenTest::open(QSize size)
{
    if (!session)
        make();
    window = std::make_unique<KeyRecorder>();
    auto *column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    // The overlay host, as in the window, so that the settings dialog has somewhere to open.
    auto *overlay = new OverlayHost(window.get());
    column->addWidget(overlay);
    screen = new WritingScreen(*session, servers, [this] { ++quits; }, updateCheck, settings);
    overlay->setContent(screen);
    window->resize(size);
    window->show();
    // Focus only lands on a widget of the active window, so the input cannot take its first focus
    // until activation has finished.
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
    return *screen;
}

void ScreenTest::focusOutsideTheFields()
{
    QWidget *control = screen->controls()->taskMenu();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return control->hasFocus(); }));
}

void ScreenTest::press(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    // Taken before sending, so lastKeyIgnored compares against the count from just before this
    // key.
    recorded = window->keys.size();
    QString text;
    // Only printable ASCII keys carry text. Qt::Key_A gives "a", or "A" with Shift, and digits
    // stay as they are.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        text = modifiers.testFlag(Qt::ShiftModifier) ? QString(QChar(key)) : QString(QChar(key)).toLower();
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    // The press may have moved the focus (Cmd+Shift+N moves it to the note), so the release goes
    // to the new focus widget, or to the first target if none has it.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &up);
}

void ScreenTest::runLocalLanes(int count)
{
    config->lanes.clear();
    for (int i = 0; i < count; ++i) {
        const QString tag = QStringLiteral("m%1").arg(i);
        config->lanes.push_back(localLane(tag, 59000 + i));
        // For example, count 2 makes lanes m0 and m1, answering "Answer 0." and "Answer 1.".
        engines.answers[tag] = QStringLiteral("Answer %1.").arg(i);
    }
    // The session is rebuilt from the changed config, so lanes set up before are gone.
    make();
    session->setInput(QStringLiteral("hello"));
    startRun();
    awaitRun();
}

void ScreenTest::runAnswering(const QString &alpha, const QString &beta)
{
    session->setInput(QStringLiteral("hello there"));
    startRun();
    if (!alpha.isEmpty())
        engines.last(QStringLiteral("alpha"))->finish(alpha);
    if (!beta.isEmpty())
        engines.last(QStringLiteral("beta"))->finish(beta);
    // With one lane left streaming the run never ends, so the run is awaited only when both lanes
    // were answered.
    if (!alpha.isEmpty() && !beta.isEmpty())
        awaitRun();
    settle();
}

Capture ScreenTest::selectionCapture(const QString &text)
{
    Capture captured;
    captured.text = text;
    captured.source = QStringLiteral("selection");
    captured.token = QStringLiteral("tok");
    return captured;
}

void ScreenTest::capturePasteable()
{
    // The same token as selectionCapture, so the host treats the capture as one it can still paste
    // back into.
    host.captureToken = QStringLiteral("tok");
    session->capture = selectionCapture();
    session->notify();
}

void ScreenTest::settle()
{
    ASSERT_TRUE(drainEvents()) << "queued work never ran out";
}

} // namespace inkfold::test
