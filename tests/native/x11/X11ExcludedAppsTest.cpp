// The default excluded applications against the password managers Debian ships: each
// one's identity, as the X11 desktop reads it from the window in front for a capture, is
// on the list exactly as written there (the library's own checks compare it exactly).
#include "tests/native/x11/X11Session.h"
#include "tests/native/x11/X11Windows.h"

#include "app/services/AppConfig.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

TEST(X11ExcludedApps, DebiansPasswordManagersAreOnTheDefaultList)
{
    const QStringList defaults = AppConfig::defaults(QStringLiteral("/app")).excludedApps;
    SessionDesktop desktop;
    ASSERT_TRUE(desktop.x11);
    Typist typist;
    const X11Windows windows(typist.connection(), typist.root());
    // GNOME's Passwords and Keys, and KDE's wallet manager.
    for (const QString &program : {QStringLiteral("seahorse"), QStringLiteral("kwalletmanager5")}) {
        SCOPED_TRACE(program.toStdString());
        QProcess manager;
        manager.setProcessChannelMode(QProcess::ForwardedChannels);
        manager.start(program, {});
        ASSERT_TRUE(manager.waitForStarted(10000)) << manager.errorString().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !windows.shownWindowsOf(manager.processId()).empty(); }, 60s));
        windows.focus(windows.shownWindowsOf(manager.processId()).front());

        host::ApplicationRef front;
        EXPECT_TRUE(waitUntil([&] {
            front = desktop.x11->applications().frontmost();
            return front && front->pid() == manager.processId();
        }));
        ASSERT_TRUE(front);
        EXPECT_TRUE(defaults.contains(front->bundleIdentifier())) << front->bundleIdentifier().toStdString();
        manager.kill();
        manager.waitForFinished(10000);
    }
}

} // namespace
