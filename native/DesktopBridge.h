#pragma once
// The host's end of the desktop channel. It answers the library's requests (hotkey,
// window, links, menu labels, paste-back, backup exclusion, the quit handshake) and
// sends the library "capture", "close" and "quit" without waiting for an answer. The
// channel's handler and the hotkey hold the bridge weakly: once it is gone a request
// gets no answer and a press does nothing. The window is held weakly too: its
// operations are skipped once it is gone. Every operation runs on the main thread.
//
// Errors are exactly: "open_path", "open_url", "path", "backup" and "busy"; every other
// request answers null whatever happens, and an unknown method "not implemented".
//
// A capture and each step of a paste attempt run from start to end before the next
// request is handled. Their waits (the desktop's sleeps, and its answers from the
// accessibility bus) run the event loop on some desktops (X11): requests that arrive
// during one are held and handled in the order they came once it ends. Hotkey presses during a sleep are the hotkey
// service's to drop.

#include "channel/MethodChannel.h"
#include "native/Ax.h"
#include "native/DesktopTransfer.h"
#include "native/GlobalHotkey.h"
#include "native/platform/Desktop.h"
#include "native/platform/HostApplication.h"
#include "native/platform/HostWindow.h"

#include <QMap>
#include <QSet>
#include <deque>
#include <memory>

namespace inkfold::host {

class AppDelegate;

class DesktopBridge final : public std::enable_shared_from_this<DesktopBridge>
{
public:
    static QString channelName() { return QStringLiteral("inkFold.inkFold/desktop"); }

    static std::shared_ptr<DesktopBridge> create(BinaryMessenger &messenger, std::shared_ptr<HostWindow> window,
                                                 HostApplication &application, const Desktop &desktop);
    ~DesktopBridge();
    DesktopBridge(const DesktopBridge &) = delete;
    DesktopBridge &operator=(const DesktopBridge &) = delete;

    // Handles the request now, or after the capture or paste step under way and the
    // requests held before it.
    void handle(const MethodCall &call, const MethodReply &reply);

    // True once the library has sent "initialize"; never reset.
    bool initialized() const { return _initialized; }
    // Sends "quit" to the library once it is initialised (with "requester": "session" when
    // the session asked); before that, quits at once.
    void requestQuit(TerminationCause cause = TerminationCause::user);
    // Brings the program and its window to the front, out of the minimised state; once
    // the capture or paste step under way has ended.
    void show();
    // Tells the library "close", then minimises the window.
    void close();
    // Captures as a hotkey press does, on a later turn of the main loop (a later start
    // with --capture asks for it). Dropped while a capture or a paste step is under way,
    // as a press during one is.
    void requestCapture();
    // The same for the application that was in front when a start with --capture ran
    // (none: none was), which need not be in front now: no copy is made for it.
    void requestCaptureFrom(ApplicationRef front);
    // Relabels the main menu with every label received so far.
    void refreshMenu();
    // The program is ending: a paste attempt still waiting is answered "copied-only" now
    // (its text is on the pasteboard), so that the library's request does not outlive the
    // program, and its later steps do nothing. Nothing when none waits.
    void endPendingPaste();
    // Grows the window downward within its screen's available area: the top edge stays
    // (brought down into the area when above it), the bottom moves up instead of leaving
    // the area, the height never exceeds the area's. Nothing when the window is gone,
    // full screen or maximised.
    void growHeight(double by);

    // --- Read-only views ---
    const QSet<QString> &excluded() const { return _excluded; }
    const QMap<QString, QString> &menuLabels() const { return _menuLabels; }
    const GlobalHotkey &hotkey() const { return *_hotkey; }
    const CaptureState &captureState() const { return _capture; }
    bool pastePending() const { return _pastePending; }
    // A capture or a paste step is under way: a hotkey press now is dropped.
    bool busy() const { return _exclusive > 0; }
    // Set only while a capture or a paste's target check runs.
    std::optional<Pid> targetPid() const { return _ax.targetPid; }

    // A paste attempt waits this long at most for the source application to come to
    // the front with no modifier key held, looking every kPastePollInterval.
    static constexpr std::chrono::milliseconds kPasteLimit{1000};
    static constexpr std::chrono::milliseconds kPastePollInterval{20};
    // Before the keystrokes of the last step, and between selecting a whole field and Cmd+V.
    static constexpr std::chrono::milliseconds kPasteSettle{30};
    static constexpr std::chrono::milliseconds kSelectAllSettle{40};
    // After the paste (keys or an edit), the field is read back every kPastePollInterval
    // for this long at most; "pasted" only once it reads as meant.
    static constexpr std::chrono::milliseconds kReadBackLimit{1500};

private:
    DesktopBridge(BinaryMessenger &messenger, std::shared_ptr<HostWindow> window, HostApplication &application,
                  const Desktop &desktop);
    void install();
    // Marks a capture or a paste step under way for as long as it lives; the last one
    // to end hands the held requests over.
    class Exclusive
    {
    public:
        explicit Exclusive(DesktopBridge &bridge);
        ~Exclusive();
        Exclusive(const Exclusive &) = delete;
        Exclusive &operator=(const Exclusive &) = delete;

    private:
        DesktopBridge &_bridge;
    };
    void dispatch(const MethodCall &call, const MethodReply &reply);
    // Handles the held requests in order, as long as nothing exclusive runs.
    void handleHeld();
    // show() without waiting: for the capture and the paste themselves.
    void showNow();
    // The program's delegate when it runs the quit handshake.
    std::shared_ptr<AppDelegate> appDelegate() const;
    void send(const QString &method, const EncodableMap &arguments);

    void initialize(const EncodableValue &argument, const MethodReply &reply);
    void localize(const EncodableValue &argument);
    void openPath(const EncodableValue &argument, const MethodReply &reply);
    void openUrl(const EncodableValue &argument, const MethodReply &reply);
    void excludeModelBackups(const EncodableValue &argument, const MethodReply &reply);
    bool registerHotkey(quint32 keyCode, quint32 modifiers);

    // The text capture (DesktopCapture.cpp): one hotkey press, handled from start to
    // end without returning to the main loop. Sleeps 1.9 s at most. `given`: the
    // application in front when the capture was asked for, instead of the one in front now.
    void capture(std::optional<ApplicationRef> given = std::nullopt);
    // Reads the text of the candidate's focused element, remembering the target in the
    // capture state. None when that element is a password field, or may be one.
    std::optional<CapturedText> captureFocusedText(Pid pid, bool copyAllowed);
    // Why the capture just read from the element cannot be verified and replaced later
    // (for the log); empty when it can.
    QString withoutToken(const AxElement &element, bool takesText, const CapturedText &captured);

    // The paste-back (DesktopPaste.cpp). The answer comes now, or from a later step.
    void paste(const EncodableMap &arguments, const MethodReply &reply);
    // One step of an attempt's wait; the next one follows kPastePollInterval later.
    void pollPaste(const std::shared_ptr<PasteAttempt> &attempt);
    // The attempt's last step: the text written again, the whole field's range selected
    // through the accessibility interface for a whole-field capture (never the
    // application's select-all), Cmd+V posted, then the read-back. Sleeps 70 ms at most.
    void finishPaste(const std::shared_ptr<PasteAttempt> &attempt);
    // The last step where keystrokes reach no other application (Wayland): the
    // captured range, or the whole field, replaced through the accessibility interface
    // (DesktopEdit.cpp), then the read-back. "copied-only" when the field offers no
    // editing.
    void finishPasteByEditing(const std::shared_ptr<PasteAttempt> &attempt);
    // What the field must read after the paste, from its value now; none when the value
    // cannot be read or the captured range does not lie in it.
    std::optional<PasteEdit> plannedEdit(const PasteAttempt &attempt);
    // Reads the field until it reads as expected ("pasted"), or kReadBackLimit after the
    // paste ("copied-only", the window back).
    void readBack(const std::shared_ptr<PasteAttempt> &attempt, const QString &expected,
                  std::chrono::milliseconds editedAt);
    // Ends an attempt that did not paste: the window comes back.
    void abandonPaste(const PasteAttempt &attempt, const char *why);
    // False while the target does not hold the focus yet and its application names no
    // other focus: the application, back in front, is still giving it back (keys would
    // go nowhere).
    bool targetSettled(const PasteTarget &target);
    // Null while the capture's target is still in front, focused and unchanged, else what
    // changed (for the log). May sleep up to 1.5 s in the search for the focused element.
    const char *targetChange(const ApplicationRef &app, const PasteTarget &target);

    std::shared_ptr<HostWindow> _window;
    MethodChannel _channel;
    std::unique_ptr<GlobalHotkey> _hotkey;
    // Lower-cased bundle identifiers never captured from.
    QSet<QString> _excluded;
    CaptureState _capture;
    bool _initialized = false;
    bool _pastePending = false;
    // The attempt under way; its steps own it.
    std::weak_ptr<PasteAttempt> _pasteAttempt;
    QMap<QString, QString> _menuLabels;
    int _exclusive = 0;
    // show() was asked for during a capture or paste step.
    bool _showHeld = false;
    bool _handlingHeld = false;
    std::deque<std::pair<MethodCall, MethodReply>> _held;

    HostApplication &_application;
    Desktop _desktop;
    Ax _ax;
};

} // namespace inkfold::host
