/*
 * Builds the two host-message handlers as lambdas. The set-up one holds only a pointer to the
 * DesktopIntegration, and the session one owns its own copy of DesktopEvents. Each handler
 * compares the method name and calls the matching event callback, skipping any callback left
 * empty.
 */
#include "app/services/platform/DesktopHandlers.h"

#include "app/support/Launch.h"

namespace inkfold {

DesktopIntegration::Handler setupPhaseHandler(DesktopIntegration &desktop)
{
    // A raw pointer is captured, so the DesktopIntegration must outlive the returned handler and
    // any copy of it.
    DesktopIntegration *target = &desktop;
    return [target](const QString &method, const EncodableMap &) {
        if (method == QLatin1String("quit"))
            launch(QStringLiteral("quit during set-up"), target->quit());
    };
}

DesktopIntegration::Handler sessionPhaseHandler(DesktopEvents events)
{
    return [events = std::move(events)](const QString &method, const EncodableMap &arguments) {
        if (method == QLatin1String("capture")) {
            // fromMap runs before the callback check, so a malformed map throws even when no
            // capture callback is set.
            const Capture capture = Capture::fromMap(arguments);
            if (events.capture)
                events.capture(capture);
        } else if (method == QLatin1String("nothing_to_capture")) {
            if (events.nothingToCapture)
                events.nothingToCapture();
        } else if (method == QLatin1String("close")) {
            if (events.close)
                events.close();
        } else if (method == QLatin1String("quit")) {
            // Any requester other than the exact string "session" is treated as a user quit,
            // including a missing or non-string value.
            const bool session = arguments.value(QStringLiteral("requester")).isString()
                                 && arguments.value(QStringLiteral("requester")).toString() == QLatin1String("session");
            if (events.quit)
                events.quit(session ? QuitRequester::session : QuitRequester::user);
        } else if (method == QLatin1String("error")) {
            const EncodableValue message = arguments.value(QStringLiteral("message"));
            // A missing or non-string message reaches the callback as nullopt.
            if (events.error)
                events.error(message.isString() ? std::optional<QString>(message.toString()) : std::nullopt);
        }
    };
}

} // namespace inkfold
