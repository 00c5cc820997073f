/*
 * Sends each request as a method call on the channel and awaits the host's answer. Incoming host
 * calls pass through receive to whatever handler is current. The constructor installs the set-up
 * handler, initialize installs the channel receiver before its own call, and the destructor
 * removes it. Answers of an unexpected kind throw StateError, while a null answer gets a default
 * value.
 */
#include "app/services/platform/NativeDesktop.h"

#include "app/support/Failure.h"
#include "app/services/platform/DesktopHandlers.h"
#include "app/services/platform/EncodableJson.h"

namespace inkfold {

NativeDesktop::NativeDesktop(BinaryMessenger &messenger, Clipboard &clipboard)
    : _channel(messenger, channelName())
    , _clipboard(clipboard)
{
    handler = setupPhaseHandler(*this);
}

NativeDesktop::~NativeDesktop()
{
    // Clearing the channel's handler stops host messages from reaching a receive that is bound to
    // this destroyed object.
    _channel.setMethodCallHandler({});
}

void NativeDesktop::installReceiver()
{
    _channel.setMethodCallHandler([this](const MethodCall &call, MethodReply reply) { receive(call, reply); });
}

void NativeDesktop::receive(const MethodCall &call, const MethodReply &reply)
{
    // With no handler, every message is acknowledged as a success and dropped.
    if (!handler) {
        reply.success();
        return;
    }
    EncodableMap arguments;
    if (call.arguments.isMap()) {
        arguments = call.arguments.toMap();
    } else if (!call.arguments.isNull()) {
        reply.error(QStringLiteral("bad_arguments"),
                    QStringLiteral("arguments of %1 must be a map, not %2").arg(call.method, kindName(call.arguments)));
        return;
    }
    // A copy: the handler may replace itself. Its own asynchronous work is not waited for.
    const Handler current = handler;
    try {
        current(call.method, arguments);
    } catch (const std::exception &e) {
        reply.error(QStringLiteral("bad_arguments"), QString::fromUtf8(e.what()));
        return;
    }
    reply.success();
}

QCoro::Task<EncodableMap> NativeDesktop::initialize(QStringList excludedApps, Json hotkey)
{
    // The receiver is installed before the call, so host messages that arrive while initialize is
    // pending already reach the handler.
    installReceiver();
    EncodableList apps;
    for (const QString &app : excludedApps)
        apps.push_back(app);
    const EncodableMap arguments{{"excluded_apps", apps}, {"hotkey", toEncodable(hotkey)}};
    // The coroutine awaits a local copy of the channel, so nothing after the await reads a member
    // of this object.
    const MethodChannel channel = _channel;
    const EncodableValue answer = co_await channel.call(QStringLiteral("initialize"), arguments);
    if (answer.isNull())
        co_return EncodableMap{};
    // A null answer has already returned an empty map; any other non-map kind fails here.
    if (!answer.isMap())
        throw StateError(QStringLiteral("initialize answered with a %1, not a map").arg(kindName(answer)));
    co_return answer.toMap();
}

QCoro::Task<QString> NativeDesktop::paste(QString text, Capture capture)
{
    // A capture that canPaste rejects, such as one with source "edit", is only put on the
    // clipboard, with no call to the host.
    if (!capture.canPaste()) {
        _clipboard.setText(text);
        co_return QStringLiteral("copied-only");
    }
    const MethodChannel channel = _channel;
    const EncodableValue answer
        = co_await channel.call(QStringLiteral("paste"), EncodableMap{{"text", text}, {"token", capture.token}});
    // A null answer from the host is treated as "copied-only".
    if (answer.isNull())
        co_return QStringLiteral("copied-only");
    if (!answer.isString())
        throw StateError(QStringLiteral("paste answered with a %1, not a string").arg(kindName(answer)));
    co_return answer.toString();
}

QCoro::Task<> NativeDesktop::pin(bool pinned)
{
    return invoke(QStringLiteral("pin"), pinned);
}

QCoro::Task<> NativeDesktop::hide()
{
    return invoke(QStringLiteral("hide"));
}

QCoro::Task<> NativeDesktop::show()
{
    return invoke(QStringLiteral("show"));
}

QCoro::Task<> NativeDesktop::quit()
{
    return invoke(QStringLiteral("quit"));
}

QCoro::Task<> NativeDesktop::cancelQuit()
{
    return invoke(QStringLiteral("cancelQuit"));
}

QCoro::Task<> NativeDesktop::localize(LabelList labels)
{
    EncodableMap map;
    for (const auto &[key, text] : labels)
        map.insert(key, text);
    return invoke(QStringLiteral("localize"), map);
}

QCoro::Task<> NativeDesktop::growHeight(double points)
{
    return invoke(QStringLiteral("growHeight"), points);
}

QCoro::Task<> NativeDesktop::openUrl(QString url)
{
    return invoke(QStringLiteral("openUrl"), url);
}

QCoro::Task<> NativeDesktop::excludeModelBackups(QString modelFolder)
{
    return invoke(QStringLiteral("excludeModelBackups"), modelFolder);
}

QCoro::Task<> NativeDesktop::invoke(QString method, EncodableValue argument)
{
    const MethodChannel channel = _channel;
    co_await channel.call(method, argument);
}

} // namespace inkfold
