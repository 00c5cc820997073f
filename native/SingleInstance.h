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
// A socket file left by a killed holder is replaced by the next holder.

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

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
        Unguarded,     // no lock could be taken (no folder, no file, no locks there): run anyway
        ShownRunning,  // another program holds the folder and has taken the request (shown
                       // its window, or started a capture)
        RunningSilent, // another program holds the folder and did not answer in time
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
    // the answer limit at most; call once, before anything else uses the folder.
    Start start();

    // What a "show" request does while this program holds the folder. Without a handler
    // requests are turned away unanswered.
    void setShowHandler(std::function<void()> handler) { _onShow = std::move(handler); }
    // The same for a "capture" request.
    void setCaptureHandler(std::function<void()> handler) { _onCapture = std::move(handler); }

    QString lockFile() const { return _lockFile; }
    // Empty until start() has opened the lock file.
    QString socketPath() const { return _socketPath; }
    // The holder takes requests.
    bool listening() const;

    // The user's runtime folder, as Qt finds it (XDG_RUNTIME_DIR, else a private folder
    // of Qt's in the temporary folder).
    static QString defaultRuntimeFolder();

private:
    void listen();
    void accept();
    void read(QLocalSocket *peer);
    // One request to the holder, answered before the deadline.
    bool askHolder(const QDeadlineTimer &deadline) const;

    SingleInstanceOptions _options;
    QString _lockFile;
    QString _socketPath;
    int _lock = -1;
    QLocalServer *_server = nullptr;
    std::function<void()> _onShow;
    std::function<void()> _onCapture;
};

} // namespace inkfold::host
