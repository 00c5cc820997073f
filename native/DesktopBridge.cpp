#include "native/DesktopBridge.h"

#include "native/AppDelegate.h"
#include "native/HostLog.h"
#include "native/MainMenu.h"
#include "native/NativeMenuLocalization.h"

#include <QMenuBar>
#include <QUrl>

#include <algorithm>

namespace inkfold::host {

namespace {

const QString kOpenPath = QStringLiteral("open_path");
const QString kOpenPathMessage = QStringLiteral("Could not open the file or folder");
const QString kOpenUrl = QStringLiteral("open_url");
const QString kOpenUrlMessage = QStringLiteral("Could not open the link");

// "excluded_apps" counts only as a list of strings; anything else is an empty list.
QSet<QString> excludedApps(const EncodableValue &value)
{
    QSet<QString> apps;
    if (!value.isList())
        return apps;
    for (const EncodableValue &item : value.toList()) {
        if (!item.isString())
            return {};
        apps.insert(item.toString().toLower());
    }
    return apps;
}

// A map of strings only; anything else, or one value of another kind, is an empty map.
QMap<QString, QString> labelsOf(const EncodableValue &value)
{
    QMap<QString, QString> labels;
    if (!value.isMap())
        return labels;
    for (const auto &[key, label] : value.toMap()) {
        if (!label.isString())
            return {};
        labels.insert(key, label.toString());
    }
    return labels;
}

} // namespace

std::shared_ptr<DesktopBridge> DesktopBridge::create(BinaryMessenger &messenger, std::shared_ptr<HostWindow> window,
                                                     HostApplication &application, const Desktop &desktop)
{
    std::shared_ptr<DesktopBridge> bridge(new DesktopBridge(messenger, std::move(window), application, desktop));
    bridge->install();
    return bridge;
}

DesktopBridge::DesktopBridge(BinaryMessenger &messenger, std::shared_ptr<HostWindow> window,
                             HostApplication &application, const Desktop &desktop)
    : _window(std::move(window))
    , _channel(messenger, channelName())
    , _application(application)
    , _desktop(desktop)
    , _ax(desktop)
{
}

// The handler stays installed and finds nothing: a request after the bridge is gone
// gets no answer, as the library's side expects.
DesktopBridge::~DesktopBridge() = default;

void DesktopBridge::install()
{
    std::weak_ptr<DesktopBridge> weak = weak_from_this();
    _hotkey = std::make_unique<GlobalHotkey>(_desktop.hotkeys, [weak] {
        if (const std::shared_ptr<DesktopBridge> bridge = weak.lock())
            bridge->capture();
    });
    _channel.setMethodCallHandler([weak](const MethodCall &call, MethodReply reply) {
        if (const std::shared_ptr<DesktopBridge> bridge = weak.lock())
            bridge->handle(call, reply);
    });
}

void DesktopBridge::requestCapture()
{
    _desktop.mainQueue.post([weak = weak_from_this()] {
        const std::shared_ptr<DesktopBridge> bridge = weak.lock();
        if (bridge && bridge->_exclusive == 0)
            bridge->capture();
    });
}

void DesktopBridge::requestCaptureFrom(ApplicationRef front)
{
    _desktop.mainQueue.post([weak = weak_from_this(), front = std::move(front)] {
        const std::shared_ptr<DesktopBridge> bridge = weak.lock();
        if (bridge && bridge->_exclusive == 0)
            bridge->capture(front);
    });
}

std::shared_ptr<AppDelegate> DesktopBridge::appDelegate() const
{
    return std::dynamic_pointer_cast<AppDelegate>(_application.delegate());
}

void DesktopBridge::send(const QString &method, const EncodableMap &arguments)
{
    _channel.invokeMethod(method, arguments);
}

void DesktopBridge::handle(const MethodCall &call, const MethodReply &reply)
{
    // Behind the requests already held as well, so that the order stays.
    if (_exclusive > 0 || _handlingHeld || !_held.empty()) {
        _held.emplace_back(call, reply);
        return;
    }
    dispatch(call, reply);
}

DesktopBridge::Exclusive::Exclusive(DesktopBridge &bridge)
    : _bridge(bridge)
{
    ++_bridge._exclusive;
}

DesktopBridge::Exclusive::~Exclusive()
{
    if (--_bridge._exclusive != 0)
        return;
    if (_bridge._showHeld)
        _bridge.showNow();
    _bridge.handleHeld();
}

void DesktopBridge::handleHeld()
{
    // A held request may itself run a capture or paste step, and requests arriving
    // during it join the end of the line: the outermost call works through them all.
    if (_handlingHeld)
        return;
    _handlingHeld = true;
    while (!_held.empty() && _exclusive == 0) {
        const auto [call, reply] = std::move(_held.front());
        _held.pop_front();
        // As the channel answers a handler that throws.
        try {
            dispatch(call, reply);
        } catch (const std::exception &e) {
            if (!reply.answered())
                reply.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
        }
    }
    _handlingHeld = false;
}

void DesktopBridge::dispatch(const MethodCall &call, const MethodReply &reply)
{
    const QString &method = call.method;
    const EncodableValue &argument = call.arguments;
    if (method == QLatin1String("initialize")) {
        initialize(argument, reply);
    } else if (method == QLatin1String("show")) {
        show();
        reply.success();
    } else if (method == QLatin1String("hide")) {
        close();
        reply.success();
    } else if (method == QLatin1String("pin")) {
        _window->setFloating(argument.isBool() && argument.toBool());
        reply.success();
    } else if (method == QLatin1String("growHeight")) {
        const std::optional<double> by = argument.isInt()      ? std::optional<double>(double(argument.toInt()))
                                         : argument.isDouble() ? std::optional<double>(argument.toDouble())
                                                               : std::nullopt;
        // NaN is not above 0 either.
        if (by && *by > 0)
            growHeight(*by);
        reply.success();
    } else if (method == QLatin1String("quit")) {
        // The answer first: the process may end inside finishQuit.
        reply.success();
        qCInfo(lcQuit, "the library answered quit");
        if (const std::shared_ptr<AppDelegate> delegate = appDelegate())
            delegate->finishQuit();
    } else if (method == QLatin1String("cancelQuit")) {
        qCInfo(lcQuit, "the library cancelled the quit");
        if (const std::shared_ptr<AppDelegate> delegate = appDelegate())
            delegate->cancelQuit();
        reply.success();
    } else if (method == QLatin1String("openPath")) {
        openPath(argument, reply);
    } else if (method == QLatin1String("openUrl")) {
        openUrl(argument, reply);
    } else if (method == QLatin1String("requestPermission")) {
        _desktop.accessibility.isTrusted(true);
        reply.success();
    } else if (method == QLatin1String("localize")) {
        localize(argument);
        reply.success();
    } else if (method == QLatin1String("paste")) {
        paste(argument.isMap() ? argument.toMap() : EncodableMap{}, reply);
    } else if (method == QLatin1String("excludeModelBackups")) {
        excludeModelBackups(argument, reply);
    } else {
        reply.notImplemented();
    }
}

void DesktopBridge::initialize(const EncodableValue &argument, const MethodReply &reply)
{
    const EncodableMap arguments = argument.isMap() ? argument.toMap() : EncodableMap{};
    _excluded = excludedApps(arguments.value(QStringLiteral("excluded_apps")));
    const EncodableValue hotkeyMap = arguments.value(QStringLiteral("hotkey"));
    const HotkeySpec spec = hotkeySpecFromMap(hotkeyMap.isMap() ? hotkeyMap.toMap() : EncodableMap{});
    const bool registered = registerHotkey(spec.keyCode, spec.modifiers);
    // Initialised also when the hotkey was refused: the library can still run its quit.
    _initialized = true;
    qCInfo(lcQuit, "the library is initialized");
    reply.success(EncodableMap{{"hotkey_registered", registered}});
}

bool DesktopBridge::registerHotkey(quint32 keyCode, quint32 modifiers)
{
    return _hotkey->registerHotkey(keyCode, modifiers);
}

void DesktopBridge::localize(const EncodableValue &argument)
{
    const QMap<QString, QString> received = labelsOf(argument);
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        _menuLabels.insert(it.key(), it.value());
    if (auto tooltip = received.constFind(QStringLiteral("tooltip")); tooltip != received.cend())
        _window->setTitle(*tooltip);
    refreshMenu();
}

void DesktopBridge::openPath(const EncodableValue &argument, const MethodReply &reply)
{
    // Opened as a local file, never parsed as a link.
    if (!argument.isString() || !_desktop.workspace.openFile(argument.toString())) {
        reply.error(kOpenPath, kOpenPathMessage);
        return;
    }
    reply.success();
}

void DesktopBridge::openUrl(const EncodableValue &argument, const MethodReply &reply)
{
    if (!argument.isString()) {
        reply.error(kOpenUrl, kOpenUrlMessage);
        return;
    }
    const QUrl url(argument.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool allowed = scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
    if (!url.isValid() || !allowed || !_desktop.workspace.openLink(url)) {
        reply.error(kOpenUrl, kOpenUrlMessage);
        return;
    }
    reply.success();
}

void DesktopBridge::excludeModelBackups(const EncodableValue &argument, const MethodReply &reply)
{
    if (!argument.isString()) {
        reply.error(QStringLiteral("path"), QStringLiteral("Missing model directory"));
        return;
    }
    if (const std::optional<QString> failure = _desktop.workspace.excludeFromBackups(argument.toString())) {
        reply.error(QStringLiteral("backup"), *failure);
        return;
    }
    reply.success();
}

void DesktopBridge::requestQuit(TerminationCause cause)
{
    if (_initialized) {
        if (cause == TerminationCause::session) {
            qCInfo(lcQuit, "sending quit of the session to the library");
            send(QStringLiteral("quit"), EncodableMap{{"requester", "session"}});
        } else {
            qCInfo(lcQuit, "sending quit to the library");
            send(QStringLiteral("quit"), {});
        }
        return;
    }
    // Before the library has introduced itself there is nothing to save.
    qCInfo(lcQuit, "quitting at once: the library is not initialized");
    if (const std::shared_ptr<AppDelegate> delegate = appDelegate())
        delegate->setAllowQuit(true);
    _application.terminate();
}

void DesktopBridge::show()
{
    // In the middle of a capture or a paste's last step (a second start of the program
    // asks during their sleeps), the window would take the keys meant for the source.
    if (_exclusive > 0) {
        _showHeld = true;
        return;
    }
    showNow();
}

void DesktopBridge::showNow()
{
    _showHeld = false;
    _window->activate();
    _window->deminiaturize();
    _window->raiseAndFocus();
}

void DesktopBridge::close()
{
    send(QStringLiteral("close"), {});
    // Minimised, not hidden, so that the user finds it where windows go.
    _window->miniaturize();
}

void DesktopBridge::refreshMenu()
{
    QMenuBar *menu = _application.mainMenu();
    if (!menu)
        return;
    NativeMenuLocalization::apply(_menuLabels, *menu, _window->isFullScreen());
    // The new labels need their access keys and key texts again.
    if (auto *main = qobject_cast<MainMenu *>(menu))
        main->refreshAccessKeys();
}

void DesktopBridge::growHeight(double by)
{
    if (_window->gone() || _window->isFullScreen() || _window->isMaximized())
        return;
    const std::optional<QRectF> area = _window->screenArea();
    const std::optional<QRectF> frame = _window->frame();
    if (!area || !frame)
        return;
    // y grows downward: the area's bottom edge is top + height.
    const double height = std::min(frame->height() + by, area->height());
    const double top = std::min(std::max(frame->top(), area->top()), area->top() + area->height() - height);
    _window->setFrame(QRectF(frame->x(), top, frame->width(), height));
}

} // namespace inkfold::host
