#pragma once
// A scriptable host end of the desktop channel. It answers every method of the host
// table with its arguments' conversions, answers and error codes, keeps what a real
// host would change (window, menus, hotkey, pasteboard) as plain state, and sends the
// host's own messages to the library. No window and no platform calls.

#include "app/services/platform/Clipboard.h"
#include "channel/MethodChannel.h"

#include <QMap>
#include <QStringList>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

namespace inkfold {

class FakeDesktopHost
{
public:
    FakeDesktopHost(BinaryMessenger &hostEnd, Clipboard &pasteboard);
    ~FakeDesktopHost();

    // --- Script ---
    bool hotkeyRegistrationSucceeds = true;
    // Replaces the "initialize" answer (the state changes as usual).
    std::optional<EncodableValue> initializeAnswer;
    // Replaces the "paste" answer when set (after the busy check).
    std::optional<EncodableValue> pasteAnswer;
    // Marking the folder fails with this description.
    std::optional<QString> backupFailure;
    bool systemOpensLinks = true;
    bool systemOpensPaths = true;
    // The token of the last capture and whether its target is still there.
    QString captureToken;
    bool pasteTargetUnchanged = true;
    // How long a paste stays pending before it is answered.
    std::chrono::milliseconds pasteDelay{0};

    // --- State a real host would change ---
    struct Hotkey
    {
        int keyCode = 49;
        bool control = false;
        bool option = true;
        bool command = false;
        bool shift = true;
        bool operator==(const Hotkey &) const = default;
    };
    std::vector<MethodCall> calls; // every request received, in order
    bool initialized = false;
    std::set<QString> excluded;
    std::optional<Hotkey> hotkey;
    int hotkeyRegistrations = 0;
    bool pinned = false;
    bool shown = false;
    bool minimized = false;
    std::vector<double> growths;
    bool terminated = false;
    int quitsCancelled = 0;
    int permissionRequests = 0;
    QMap<QString, QString> menuLabels;
    QString windowTitle;
    QStringList openedLinks;
    QStringList openedPaths;
    QStringList backupExcluded;
    bool pastePending = false;
    QStringList pastedTexts; // pasted into the target (not only copied)

    // --- Host to library, without waiting; answers are kept in libraryAnswers ---
    void sendToLibrary(const QString &method, const EncodableValue &arguments = EncodableMap{});
    void sendCapture(const EncodableMap &capture) { sendToLibrary(QStringLiteral("capture"), capture); }
    std::vector<MethodResult> libraryAnswers;

    std::vector<QString> methodsReceived() const;

private:
    void handle(const MethodCall &call, const MethodReply &reply);
    void initialize(const EncodableValue &argument, const MethodReply &reply);
    void paste(const EncodableValue &argument, const MethodReply &reply);

    MethodChannel _channel;
    Clipboard &_pasteboard;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace inkfold
