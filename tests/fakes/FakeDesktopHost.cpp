/*
 * Stands in for the host side of the "inkFold.inkFold/desktop" method channel. Each call is
 * recorded and answered by updating public fields that tests read, such as shown, pinned, the
 * opened paths and links, the menu labels and the hotkey, while switches make chosen calls fail.
 * It can also call the library itself, as "hide" does with "close", and keeps those answers. A
 * shared alive flag, cleared in the destructor, keeps late replies and delayed paste timers from
 * touching a destroyed object.
 */
#include "tests/fakes/FakeDesktopHost.h"

#include <QTimer>
#include <QUrl>

namespace inkfold {

namespace {

// An argument that is not a map reads as an empty map, so every key falls back to its default.
EncodableMap mapOrEmpty(const EncodableValue &v)
{
    return v.isMap() ? v.toMap() : EncodableMap{};
}

} // namespace

FakeDesktopHost::FakeDesktopHost(BinaryMessenger &hostEnd, Clipboard &pasteboard)
    : _channel(hostEnd, QStringLiteral("inkFold.inkFold/desktop"))
    , _pasteboard(pasteboard)
{
    _channel.setMethodCallHandler([this](const MethodCall &call, MethodReply reply) { handle(call, reply); });
}

// The handler and the callbacks capture this; clearing the flag and the handler keeps later calls
// away from a destroyed host.
FakeDesktopHost::~FakeDesktopHost()
{
    *_alive = false;
    _channel.setMethodCallHandler({});
}

std::vector<QString> FakeDesktopHost::methodsReceived() const
{
    std::vector<QString> names;
    for (const auto &c : calls)
        names.push_back(c.method);
    return names;
}

void FakeDesktopHost::sendToLibrary(const QString &method, const EncodableValue &arguments)
{
    // The answer callback checks a weak copy of the flag before it touches this.
    std::weak_ptr<bool> alive = _alive;
    _channel.invokeMethod(method, arguments, [this, alive](const MethodResult &r) {
        if (alive.lock())
            libraryAnswers.push_back(r);
    });
}

void FakeDesktopHost::handle(const MethodCall &call, const MethodReply &reply)
{
    calls.push_back(call);
    const QString &m = call.method;
    const EncodableValue &arg = call.arguments;
    // A path that is not a string is rejected before backupFailure is checked; each accepted path
    // is recorded.
    if (m == QLatin1String("excludeModelBackups")) {
        if (!arg.isString())
            return reply.error(QStringLiteral("path"), QStringLiteral("Missing model directory"));
        if (backupFailure)
            return reply.error(QStringLiteral("backup"), *backupFailure);
        backupExcluded << arg.toString();
        return reply.success();
    }
    if (m == QLatin1String("initialize"))
        return initialize(arg, reply);
    if (m == QLatin1String("show")) {
        shown = true;
        minimized = false;
        return reply.success();
    }
    if (m == QLatin1String("hide")) {
        // Hiding also tells the library the window closed, before answering.
        sendToLibrary(QStringLiteral("close"), EncodableMap{});
        minimized = true;
        return reply.success();
    }
    if (m == QLatin1String("pin")) {
        // Only a boolean true pins; any other argument unpins.
        pinned = arg.isBool() && arg.toBool();
        return reply.success();
    }
    if (m == QLatin1String("growHeight")) {
        // A double or an integer is accepted; zero, a negative value or any other argument still
        // succeeds but records nothing.
        const double by = arg.isDouble() ? arg.toDouble() : arg.isInt() ? double(arg.toInt()) : 0.0;
        if (by > 0)
            growths.push_back(by);
        return reply.success();
    }
    if (m == QLatin1String("quit")) {
        // The reply goes out before terminated is set.
        reply.success();
        terminated = true;
        return;
    }
    if (m == QLatin1String("cancelQuit")) {
        ++quitsCancelled;
        return reply.success();
    }
    if (m == QLatin1String("openPath")) {
        if (!arg.isString() || !systemOpensPaths)
            return reply.error(QStringLiteral("open_path"), QStringLiteral("Could not open the file or folder"));
        openedPaths << arg.toString();
        return reply.success();
    }
    if (m == QLatin1String("requestPermission")) {
        ++permissionRequests;
        return reply.success();
    }
    if (m == QLatin1String("openUrl")) {
        // Only a string that parses strictly as an https or mailto URL is opened, and only while
        // systemOpensLinks is set.
        const QUrl url(arg.toString(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!arg.isString() || !url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
            || !systemOpensLinks)
            return reply.error(QStringLiteral("open_url"), QStringLiteral("Could not open the link"));
        openedLinks << arg.toString();
        return reply.success();
    }
    if (m == QLatin1String("localize")) {
        QMap<QString, QString> received;
        // Labels apply only if the argument is a map whose values are all strings; otherwise
        // nothing changes. For example {"quit":"Quit","tooltip":"T"} stores both labels and sets
        // the window title to "T".
        bool allStrings = arg.isMap();
        for (const auto &[k, v] : arg.toMap()) {
            if (!v.isString())
                allStrings = false;
            received.insert(k, v.toString());
        }
        if (!allStrings)
            received.clear();
        for (auto it = received.cbegin(); it != received.cend(); ++it)
            menuLabels.insert(it.key(), it.value());
        if (received.contains(QStringLiteral("tooltip")))
            windowTitle = received.value(QStringLiteral("tooltip"));
        return reply.success();
    }
    if (m == QLatin1String("paste"))
        return paste(arg, reply);
    // Any other method answers not implemented.
    reply.notImplemented();
}

void FakeDesktopHost::initialize(const EncodableValue &argument, const MethodReply &reply)
{
    const EncodableMap map = mapOrEmpty(argument);
    std::set<QString> apps;
    // Excluded apps are lower-cased and used only when the value is a list holding nothing but
    // strings; anything else, a missing key included, empties the set.
    const EncodableValue list = map.value(QStringLiteral("excluded_apps"));
    bool allStrings = list.isList();
    for (const auto &item : list.toList())
        allStrings = allStrings && item.isString();
    if (allStrings) {
        for (const auto &item : list.toList())
            apps.insert(item.toString().toLower());
    }
    excluded = apps;

    const EncodableMap key = mapOrEmpty(map.value(QStringLiteral("hotkey")));
    Hotkey wanted;
    const EncodableValue code = key.value(QStringLiteral("keyCode"));
    // A double keyCode is truncated; with neither an integer nor a double, the default from Hotkey
    // stays.
    if (code.isInt())
        wanted.keyCode = int(code.toInt());
    else if (code.isDouble())
        wanted.keyCode = int(code.toDouble());
    auto flag = [&](const char *name) { return key.value(QString::fromLatin1(name)); };
    // Option and shift are on unless set to an explicit false, while control and command are off
    // unless set to an explicit true; {"shift":false} gives option on and the other three off.
    wanted.option = !(flag("option").isBool() && !flag("option").toBool());
    wanted.shift = !(flag("shift").isBool() && !flag("shift").toBool());
    wanted.control = flag("control").isBool() && flag("control").toBool();
    wanted.command = flag("command").isBool() && flag("command").toBool();

    bool registered = true;
    // Only a hotkey that differs from the current one is registered again; an unchanged one
    // answers true without counting a registration, and a failed one leaves no hotkey at all.
    if (!(hotkey && *hotkey == wanted)) {
        hotkey.reset();
        if (hotkeyRegistrationSucceeds) {
            hotkey = wanted;
            ++hotkeyRegistrations;
        } else {
            registered = false;
        }
    }
    initialized = true;
    // initializeAnswer, when set, replaces the computed answer.
    reply.success(initializeAnswer ? *initializeAnswer : EncodableMap{{"hotkey_registered", registered}});
}

void FakeDesktopHost::paste(const EncodableValue &argument, const MethodReply &reply)
{
    // While a delayed paste is pending, another paste answers "busy".
    if (pastePending)
        return reply.error(QStringLiteral("busy"), QStringLiteral("A paste is already pending"));
    const EncodableMap map = mapOrEmpty(argument);
    const QString text = map.value(QStringLiteral("text")).toString();
    const QString token = map.value(QStringLiteral("token")).toString();
    _pasteboard.setText(text);
    // The text always goes to the pasteboard; it counts as pasted only when the token is
    // non-empty, equals captureToken and the target has not changed, and otherwise the answer is
    // "copied-only".
    const bool paste = !token.isEmpty() && token == captureToken && pasteTargetUnchanged;
    auto finish = [this, text, paste, reply] {
        pastePending = false;
        if (paste)
            pastedTexts << text;
        if (pasteAnswer)
            reply.success(*pasteAnswer);
        else
            reply.success(paste ? QStringLiteral("pasted") : QStringLiteral("copied-only"));
    };
    // With no delay the reply is immediate; otherwise the paste stays pending until the timer
    // fires.
    if (pasteDelay.count() <= 0)
        return finish();
    pastePending = true;
    std::weak_ptr<bool> alive = _alive;
    // The timer holds only the weak flag, so if the host is destroyed first, finish is skipped and
    // the reply is never given.
    QTimer::singleShot(pasteDelay, [alive, finish] {
        if (alive.lock())
            finish();
    });
}

} // namespace inkfold
