#pragma once
// What start-up shows in the host's window. Each call replaces the window's whole content
// with one page. The loading, setup and failure pages speak the start-up UI language they
// are given and set no window title (the host's title comes from the menu labels); the
// writing application follows the session's own choices from then on.

#include "app/services/DesktopRuntime.h"
#include "app/services/UpdateService.h"
#include "app/support/Completion.h"

#include <QString>

#include <functional>
#include <optional>

namespace inkfold {

class Servers;
class Session;

class StartupWindow
{
public:
    // The release check started at start-up; it yields none when there is nothing to offer.
    using UpdateCheck = Completion<std::optional<ReleaseUpdate>>;

    virtual ~StartupWindow() = default;

    // A centred progress indicator while the required model is adopted.
    virtual void showLoading(const QString &uiLanguage) = 0;
    // The runtime setup; onReady is called once the installation has succeeded.
    virtual void showSetup(DesktopRuntime runtime, std::function<void()> onReady, const QString &uiLanguage) = 0;
    // The writing application over the session and the servers, which outlive the page.
    virtual void showWriting(Session &session, Servers &servers, std::function<void()> onQuit,
                             UpdateCheck updateCheck) = 0;
    // Why start-up stopped, as plain selectable text.
    virtual void showFailure(const QString &text, const QString &uiLanguage) = 0;
    // Runs `work` once, after the writing application shown last has been painted: what the
    // first screen does not need waits for it. At once where nothing is painted.
    virtual void afterWritingPainted(std::function<void()> work) { work(); }
};

} // namespace inkfold
