#pragma once
// The library's entry point: builds the run's objects in a fixed order, adopts the required
// model behind a loading page, waits for the runtime setup when files are missing, then
// hands the window to the writing application and starts the servers without waiting; the
// release check starts once the writing window has been painted. A
// failure on the way shows why, in the start-up UI language, and nothing runs afterwards;
// once the writing window shows, nothing replaces it (late failures go to the log). Until
// then the host's "quit" is answered at once and its other messages are dropped.
//
// Quit: "quit" is logged, the request ends ("close"), then servers stop, queued events
// and JSON writes finish and the host is told to quit. The user's quit stops at the first
// failure, which is logged and shown, and the host's quit is cancelled. The session's
// quit (logout, shutdown) cannot be refused: after a failure it goes on through every
// step, logs what was not saved and ends. A quit that arrives while one runs is ignored.

#include "app/services/AppConfig.h"
#include "app/services/DesktopRuntime.h"
#include "app/services/ErrorLog.h"
#include "app/services/ModelStore.h"
#include "app/services/Storage.h"
#include "app/services/UpdateService.h"
#include "app/services/platform/DesktopHandlers.h"
#include "app/services/platform/NativeDesktop.h"
#include "app/session/Session.h"
#include "app/session/StartupWindow.h"
#include "app/support/Completion.h"
#include "app/support/Json.h"
#include "app/support/Lifeline.h"
#include "channel/BinaryMessenger.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace inkfold {

class Clipboard;
class Servers;

// What tests change; the program leaves every field as it is.
struct StartupTestOptions
{
    // The release feed to ask; empty: the release host's.
    QUrl updateFeed;
    std::chrono::milliseconds updateTimeLimit{5000};
    // Given to the session. Its clock also dates the first launch; its log, when empty,
    // becomes the run's error log.
    SessionOptions session;
    // Sees the servers right after they are made, before anything starts: timings, hooks.
    std::function<void(Servers &)> servers;
    // Makes the model store; empty: this build's (its catalogue, INKFOLD_MODEL_HOME or the
    // platform's folder). Tests give a catalogue of their own, so that they do not depend on
    // the digests a build was configured with.
    std::function<ModelStore()> modelStore;
};

struct StartupOptions
{
    // The library's end of the channels to the host.
    BinaryMessenger &messenger;
    // The pasteboard that a copy writes (the host's own).
    Clipboard &clipboard;
    StartupWindow &window;
    // The platform locale's tag ("de_DE", "zh-Hant-TW"); empty: the system locale's.
    QString platformLocale;
    // The host could take no lock on the application folder: another copy of the program
    // may run on it, and the servers leave its server alone (Servers::setFolderUnguarded).
    bool folderUnguarded = false;
    StartupTestOptions test;
};

class Startup
{
public:
    using UpdateCheck = StartupWindow::UpdateCheck;

    explicit Startup(StartupOptions options);
    // Puts back the error handlers that start-up installed.
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // Runs start-up once; never throws (a failure shows the failure page). Ends when the
    // writing window shows and the servers were asked to start, or at the failure.
    QCoro::Task<void> run();
    // run(), launched: what the host program calls once its window exists. Completes when
    // start-up has ended, also when the Startup was destroyed during a wait (which ends on a
    // later turn of the event loop): a host drains the loop until then before it exits.
    Completion<> start();

    // The quit sequence; the writing application's quit and the host's "quit".
    void quit(QuitRequester requester = QuitRequester::user);
    // The host's messages until the writing window shows: only "quit" acts, at once.
    void onSetupDesktopEvent(const QString &method, const EncodableMap &arguments);
    // The host's messages from then on.
    void onDesktopEvent(const QString &method, const EncodableMap &arguments);
    // The runtime setup finished; start-up goes on. Later calls do nothing.
    void setupDone();

    // A quit sequence is under way.
    bool quitting() const { return _quitting; }
    // The start-up UI language as it stands now.
    const QString &uiLanguage() const { return _uiLanguage; }
    const QString &platformLocale() const { return _platformLocale; }
    // The run's objects; null (or none) until start-up has made them.
    const std::optional<Storage> &storage() const { return _storage; }
    const std::shared_ptr<AppConfig> &config() const { return _config; }
    const ErrorLog *errorLog() const { return _log.get(); }
    NativeDesktop *desktop() const { return _desktop.get(); }
    Servers *servers() const { return _servers.get(); }
    Session *session() const { return _session.get(); }
    const UpdateCheck &updateCheck() const { return _updateCheck; }

private:
    QCoro::Task<void> steps();
    void fail(std::exception_ptr failure);
    void startUpdateCheck();
    QCoro::Task<void> runQuit(QuitRequester requester);

    StartupOptions _options;
    QString _platformLocale;
    QString _uiLanguage;
    bool _quitting = false;
    bool _writingShown = false;
    bool _logInstalled = false;

    std::optional<Storage> _storage;
    std::optional<UpdateService> _updates;
    UpdateCheck _updateCheck;
    bool _updateStarted = false;
    std::unique_ptr<ErrorLog> _log;
    std::shared_ptr<AppConfig> _config;
    std::unique_ptr<NativeDesktop> _desktop;
    // The answer to "initialize" and the host's older preferences it carried.
    EncodableMap _initializeAnswer;
    Json _legacyPreferences = Json::object();
    std::optional<ModelStore> _store;
    std::optional<Completion<>> _setup;
    // The session uses the desktop and the servers: it goes first.
    std::unique_ptr<Servers> _servers;
    std::unique_ptr<Session> _session;
    // Last, so that it is the first to go.
    Lifeline _life;
};

} // namespace inkfold
