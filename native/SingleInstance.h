#pragma once
// One running program per application folder. The program that starts first on a folder
// holds an exclusive flock(2) on "inkfold.lock" there for as long as it runs: the kernel
// drops it however the process ends, SIGKILL included, and the descriptor is
// close-on-exec, so no server it started keeps it. The holder listens on a local
// socket; a later start on the same folder finds the lock held, asks the holder to
// show its window, and ends.
//
// The folder, not the login, makes an instance: two programs on one folder share its
// pid files (the later one's stale-server clean-up would end the first one's servers),
// its configuration and its records. A program whose INKFOLD_HOME names another folder
// shares none of them and runs on its own; by default every user has one folder.
//
// The socket sits in the user's runtime folder (used only when it is the user's own and
// closed to everyone else), is itself closed to other users, and is named after the
// lock file (device and inode), so every path to the folder finds it. It takes one
// request per connection from a peer of the same user: "show", or "capture" (a start
// with --capture, bound to a desktop shortcut where no global hotkey can be had);
// anything else ends the connection.
// A socket file left by a killed holder is replaced by the next holder. Asking the holder
// takes a plain socket and no event loop, so a start with --capture asks (ask()) before
// it makes any application object or display connection.
//
// The holder writes the socket's path into the lock file (an empty line when it listens
// nowhere): a later start whose runtime folder is another one (XDG_RUNTIME_DIR set for
// one start and not the other) learns at once that the holder cannot be asked, instead
// of waiting for an answer that never comes.
//
// A folder where the lock file cannot be (a read-only folder) is locked in the runtime
// folder instead, by a file named after the folder's device and inode, so every start
// on the folder meets there.

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace inkfold::host {

struct SingleInstanceOptions
{
    // The application folder; created with its parents when missing.
    QString folder;
    // Where the socket goes; the user's runtime folder when empty.
    QString runtimeFolder;
    // A later start waits this long at most for the holder to take its request and answer.
    std::chrono::milliseconds answerLimit{5000};
    // The holder ends a connection that has not brought its request within this time.
    std::chrono::milliseconds requestLimit{2000};
    // A later start asks the holder to capture as its hotkey does, instead of showing
    // its window.
    bool capture = false;
};

class SingleInstance final : public QObject
{
public:
    enum class Start {
        Holder,        // the folder is this program's: run
        Unguarded,     // no lock could be taken (no folder, no lock file anywhere, no locks): run anyway
        ShownRunning,  // another program holds the folder and has taken the request (shown
                       // its window, or started a capture)
        RunningSilent, // another program holds the folder and did not answer in time
        Unreachable,   // another program holds the folder and listens where this start cannot ask it
    };

    static constexpr char kShowRequest[] = "show\n";
    static constexpr char kShownAnswer[] = "shown\n";
    static constexpr char kCaptureRequest[] = "capture\n";
    static constexpr char kCapturingAnswer[] = "capturing\n";

    explicit SingleInstance(SingleInstanceOptions options);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Takes the folder, or asks the program that holds it to show its window. Blocks for
    // the answer limit at most; call once, before anything else uses the folder. The
    // holder listens on a socket that needs the application object's event loop.
    Start start();
    // Only asks: as start(), but a folder that no program holds is left free and answered
    // Holder (a start that goes on then calls start() on a new object). Needs no
    // application object.
    Start ask();

    // What a "show" request does while this program holds the folder. Without a handler
    // requests are turned away unanswered.
    void setShowHandler(std::function<void()> handler) { _onShow = std::move(handler); }
    // The same for a "capture" request.
    void setCaptureHandler(std::function<void()> handler) { _onCapture = std::move(handler); }

    QString lockFile() const { return _lockFile; }
    // Empty until start() has opened the lock file.
    QString socketPath() const { return _socketPath; }
    // After Unreachable: where the holder listens; empty when it listens nowhere.
    QString holderSocketPath() const { return _holderSocketPath; }
    // The holder takes requests.
    bool listening() const;

    // The user's runtime folder, as Qt finds it (XDG_RUNTIME_DIR, else a private folder
    // of Qt's in the temporary folder).
    static QString defaultRuntimeFolder();

private:
    // Opens the lock file in the folder, else in the runtime folder; false when neither can be.
    bool openLock();
    bool openRuntimeLock(const QString &why);
    // Names the socket after the open lock file; false (the lock closed) when it cannot.
    bool identify();
    void listen();
    // Writes where this holder listens into the lock file.
    void record(const QString &socketPath);
    // What the holder wrote into the lock file; none while it has written nothing yet.
    std::optional<QString> recorded() const;
    Start take(bool hold);
    void accept();
    void read(QLocalSocket *peer);
    // One request to the holder, answered before the deadline.
    bool askHolder(const QDeadlineTimer &deadline) const;

    SingleInstanceOptions _options;
    QString _lockFile;
    QString _socketPath;
    QString _holderSocketPath;
    int _lock = -1;
    QLocalServer *_server = nullptr;
    std::function<void()> _onShow;
    std::function<void()> _onCapture;
};

} // namespace inkfold::host
