#pragma once
// What a picture of a dialog over a real session runs on: a temporary application folder,
// the fake desktop host on an in-process channel, a server manager whose children live in
// memory, the session, and an application root that follows the session's language and
// theme. The picture owns all of it, the root first to go.

#include "app/services/Servers.h"
#include "app/services/platform/NativeDesktop.h"
#include "app/session/Session.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/SystemAppearance.h"
#include "channel/MessengerLink.h"
#include "tests/fakes/FakeDesktopHost.h"
#include "tests/fakes/FakeServerProcess.h"
#include "tests/fakes/MemoryClipboard.h"
#include "tests/screenshots/ScreenshotRegistry.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace inkfold::screenshots {

struct SessionPicture
{
    using Arrange = std::function<void(SessionPicture &)>;

    QTemporaryDir dir;
    std::shared_ptr<AppConfig> config;
    MessengerLink link;
    MemoryClipboard pasteboard;
    FakeDesktopHost host{link.host(), pasteboard};
    NativeDesktop desktop{link.library(), pasteboard};
    SessionOptions options;
    std::unique_ptr<Servers> servers;
    std::vector<std::shared_ptr<FakeServerProcess>> processes;
    std::unique_ptr<Session> session;
    SystemAppearance appearance{Brightness::Light};
    std::unique_ptr<InkfoldApp> root;

    SessionPicture();
    ~SessionPicture();

    // Makes the session in the language and theme mode (after `arrange` could change the
    // configuration and options) and the root around it.
    InkfoldApp *open(const QString &uiLanguage, const QString &themeMode, const Arrange &arrange = {});
    // Lets the event loop run about `ms` milliseconds.
    static void wait(int ms);
};

// A picture owned by the context.
SessionPicture &sessionPicture(ScreenshotContext &context);

} // namespace inkfold::screenshots
