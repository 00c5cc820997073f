/*
 * Static helpers: one reads the hotkey flag from the initialize answer, and the other builds the
 * shortcut command for Wayland sessions from the running program's path.
 */
#include "app/services/platform/DesktopIntegration.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace inkfold {

bool DesktopIntegration::hotkeyRegistered(const EncodableMap &initializeAnswer)
{
    const EncodableValue *v = initializeAnswer.find(QStringLiteral("hotkey_registered"));
    return !(v && v->isBool() && !v->toBool());
}

std::optional<QString> DesktopIntegration::desktopShortcutCommand()
{
    // Without a QGuiApplication instance there is no platform name to check, so there is no
    // command.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    return desktopShortcutCommand(QGuiApplication::platformName(), QCoreApplication::applicationFilePath());
}

std::optional<QString> DesktopIntegration::desktopShortcutCommand(const QString &platformName,
                                                                  const QString &programPath)
{
    // Matches "wayland" and any platform name beginning with it.
    if (!platformName.startsWith(QLatin1String("wayland")))
        return std::nullopt;
    // Desktops split a custom shortcut's command at spaces, as a shell does.
    const bool quoted = programPath.contains(QLatin1Char(' '));
    // Example: /opt/My App/ink gives "/opt/My App/ink" in double quotes followed by " --capture",
    // while /usr/bin/ink gives "/usr/bin/ink --capture".
    const QString program = quoted ? QLatin1Char('"') + programPath + QLatin1Char('"') : programPath;
    return program + QStringLiteral(" --capture");
}

} // namespace inkfold
