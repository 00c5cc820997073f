#pragma once
// The library's side of the desktop channel: requests to the host (paste, window,
// menus, hotkey, quit) and a replaceable handler for the host's messages.

#include "app/services/platform/Capture.h"
#include "app/support/Json.h"
#include "channel/EncodableValue.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace inkfold {

// Label key and text pairs, sent in this order.
using LabelList = std::vector<std::pair<QString, QString>>;

class DesktopIntegration
{
public:
    // Receives each host message: the method name and its argument map.
    using Handler = std::function<void(const QString &method, const EncodableMap &arguments)>;

    virtual ~DesktopIntegration() = default;

    // Empty: host messages are answered and dropped. Start-up replaces it per phase.
    Handler handler;

    // Every operation completes when the host has answered. An error answer throws
    // ChannelError with the host's code and message; a host without the method throws
    // MissingImplementation.

    // Installs the receiver of host messages, then sends "initialize". The answer map;
    // null gives an empty map.
    virtual QCoro::Task<EncodableMap> initialize(QStringList excludedApps, Json hotkey) = 0;
    // "pasted" or "copied-only". A capture that cannot be pasted never reaches the host:
    // its text goes on the clipboard and the answer is "copied-only".
    virtual QCoro::Task<QString> paste(QString text, Capture capture) = 0;
    virtual QCoro::Task<> pin(bool pinned) = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> quit() = 0;
    virtual QCoro::Task<> cancelQuit() = 0;
    virtual QCoro::Task<> localize(LabelList labels) = 0;
    virtual QCoro::Task<> growHeight(double points) = 0;
    virtual QCoro::Task<> openUrl(QString url) = 0;
    virtual QCoro::Task<> excludeModelBackups(QString modelFolder) = 0;
    // Sends a method with an optional argument and waits for the answer, which is dropped.
    virtual QCoro::Task<> invoke(QString method, EncodableValue argument = {}) = 0;

    // Only an explicit false refuses: a missing or non-boolean entry counts as registered.
    static bool hotkeyRegistered(const EncodableMap &initializeAnswer);
    // Where the desktop gives applications no global hotkey (Wayland): the command the
    // user binds to a shortcut of the desktop instead, this program's path followed by
    // --capture. None elsewhere.
    static std::optional<QString> desktopShortcutCommand();
    // The same for a platform and a program path (a path with spaces is quoted).
    static std::optional<QString> desktopShortcutCommand(const QString &platformName, const QString &programPath);
};

} // namespace inkfold
