#pragma once
// The writing screen over a real session (scripted lanes "alpha" and "beta", the fake host,
// a memory pasteboard) inside a window that records every key press the screen leaves.
// Keys go to the focused widget, as the keyboard would send them.

#include "app/ui/WritingScreen.h"
#include "tests/fakes/SessionFixture.h"

#include <QKeyEvent>
#include <QWidget>

#include <memory>
#include <vector>

namespace inkfold {
class Servers;
}

namespace inkfold::test {

// The window around the screen: it sees what the screen and its fields ignore.
class KeyRecorder : public QWidget
{
public:
    struct Key
    {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    std::vector<Key> keys;

    bool saw(int key) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class ScreenTest : public SessionTest
{
protected:
    // No tone run starts by itself while a test looks; the release check found nothing.
    ScreenTest()
    {
        options.toneDelay = std::chrono::hours(1);
        updateCheck.complete(std::nullopt);
    }
    void TearDown() override;

    // Makes the session when there is none, then the screen in a window of `size`, shown
    // and active.
    WritingScreen &open(QSize size = {960, 900});

    // A key press (with its release) sent to the widget that has the focus now.
    void press(int key, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false);
    // Moves the focus onto a control that types nothing (the task menu), where every key it
    // leaves goes to the screen's key map.
    void focusOutsideTheFields();
    // Whether the last press went past the screen to the window.
    bool lastKeyIgnored() const { return window->keys.size() > recorded; }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    // Runs a request on both lanes and answers them ("" leaves a lane streaming).
    void runAnswering(const QString &alpha, const QString &beta);
    // Makes a session of `count` local lanes ("m0", ...) and runs a request they all answer.
    void runLocalLanes(int count);
    // A capture of `text` from a selection (token "tok").
    static Capture selectionCapture(const QString &text = QStringLiteral("hello there"));
    // Makes the session's capture one the host can still paste back into, and notifies.
    void capturePasteable();
    // Runs the work already queued (layouts, replies, deferred refreshes) until none is left.
    // It waits for no timer that is not yet due: wait for such a state with spinUntil.
    static void settle();

    std::unique_ptr<KeyRecorder> window;
    WritingScreen *screen = nullptr;
    Servers *servers = nullptr;
    SettingsFactory settings;
    WritingScreen::UpdateCheck updateCheck;
    int quits = 0;
    std::size_t recorded = 0;
};

} // namespace inkfold::test
