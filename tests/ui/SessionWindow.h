#pragma once
// A window over a real session: the session fixture (storage and event queue in a
// temporary folder, the fake desktop host, scripted engines), a server manager whose
// children live in memory and are counted as they start, and the application root
// following the session's language and theme, with its overlay host for the dialogs.

#include "app/services/Servers.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/fakes/FakeServerProcess.h"
#include "tests/fakes/SessionFixture.h"

#include <QAbstractButton>
#include <QApplication>

#include <memory>
#include <vector>

namespace inkfold::test {

class SessionWindowTest : public SessionTest
{
protected:
    SessionWindowTest();
    ~SessionWindowTest() override;

    // Makes the session when there is none yet, then the root at 900 by 760, shown and active.
    void openWindow();
    OverlayHost *overlay() const { return root->overlay(); }
    // The overlay's top layer as a T, or null.
    template<typename T>
    T *top() const
    {
        return qobject_cast<T *>(overlay()->top());
    }

    // Starts every lane and waits until each is ready.
    void startServers();
    // Waits for a completion of the servers (start or stop).
    void await(Completion<> done);
    // Lets queued work run a few turns.
    static void settle();
    // Waits until the host has answered every request so far and the answers are in.
    void drain();
    // A left click on the named button inside `in`; fails the test when it is missing.
    void click(QWidget *in, const QString &name);
    // The model file of each lane, made in the temporary folder.
    QString modelFile(const QString &tag) const;
    // The hotkeys the library sent with "initialize", in order.
    std::vector<Json> registrations() const;

    std::unique_ptr<Servers> servers;
    int starts = 0;
    std::vector<std::shared_ptr<FakeServerProcess>> processes;
    // Runs when a server process is asked to end.
    std::function<void()> onTerminate;
    SystemAppearance desktopLook{Brightness::Light};
    std::unique_ptr<InkfoldApp> root;
};

} // namespace inkfold::test
