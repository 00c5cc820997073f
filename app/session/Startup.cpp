#include "app/session/Startup.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/NativeMenuLabels.h"
#include "app/l10n/UiLanguages.h"
#include "app/services/ServerCommandLine.h"
#include "app/services/Servers.h"
#include "app/services/platform/DesktopHandlers.h"
#include "app/services/platform/EncodableJson.h"
#include "app/session/EngineFor.h"
#include "app/session/ShownFailure.h"
#include "app/support/AppVersion.h"
#include "app/support/IsoTime.h"
#include "app/support/Launch.h"

#include <QCoreApplication>
#include <QLocale>

namespace inkfold {

namespace {

const char *const kFirstLaunch = "feedback.first_launch";

QString versionText() { return QStringLiteral("inkfold ") + QString::fromUtf8(kAppVersion); }

// Only a stored false turns the release check off.
bool updatesEnabled(const Json &preferences)
{
    const auto it = preferences.find("updates.enabled");
    return !(it != preferences.end() && it->is_boolean() && !it->get<bool>());
}

bool onlyFirstLaunch(const Json &preferences)
{
    for (auto it = preferences.begin(); it != preferences.end(); ++it)
        if (it.key() != kFirstLaunch)
            return false;
    return true;
}

QCoro::Task<void> relayUpdateCheck(QCoro::Task<std::optional<ReleaseUpdate>> check,
                                   Completion<std::optional<ReleaseUpdate>> result)
{
    try {
        result.complete(co_await check);
    } catch (...) {
        // The check never throws; should it, the writing application hears of no release.
        result.complete(std::nullopt);
    }
}

QCoro::Task<void> signalEnd(QCoro::Task<void> task, Completion<> ended)
{
    try {
        co_await task;
    } catch (...) {
        ended.complete();
        throw;
    }
    ended.complete();
}

} // namespace

Startup::Startup(StartupOptions options)
    : _options(std::move(options)),
      _platformLocale(_options.platformLocale.isEmpty() ? QLocale::system().name() : _options.platformLocale),
      _uiLanguage(normalizeUiLanguage(_platformLocale))
{
}

Startup::~Startup()
{
    // A start-up still waiting for the setup ends (quietly: its object is gone).
    if (_setup)
        _setup->fail(ObjectGone());
    // Whoever waits for a release check that never started (the writing screen was never
    // painted) hears of none, and ends.
    if (!_updateStarted)
        _updateCheck.complete(std::nullopt);
    if (_desktop)
        _desktop->handler = {};
    if (_logInstalled)
        ErrorLog::uninstall();
}

Completion<> Startup::start()
{
    Completion<> ended;
    launch(QStringLiteral("start-up"), signalEnd(run(), ended));
    return ended;
}

QCoro::Task<void> Startup::run()
{
    // 1. The default folder is the application's own, whatever the executable is called.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("inkfold"));
    _uiLanguage = normalizeUiLanguage(_platformLocale);

    std::exception_ptr failure;
    try {
        co_await _life.guard(steps());
    } catch (const ObjectGone &) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        fail(failure);
}

QCoro::Task<void> Startup::steps()
{
    // 2.
    _storage = co_await _life.guard(Storage::open());
    const Storage storage = *_storage;

    // 3. A stored language of another type reads as absent.
    Json preferences = co_await _life.guard(storage.readPrefs());
    if (const std::optional<QString> stored = Session::storedUiLanguage(preferences))
        _uiLanguage = normalizeUiLanguage(*stored);

    // 4. Never awaited here: the writing application receives it. The check itself waits
    // until the writing screen has been painted, so that the network and TLS it loads
    // cost the start nothing.
    UpdateService::Options updateOptions;
    updateOptions.enabled = updatesEnabled(preferences);
    updateOptions.currentVersion = QString::fromUtf8(kAppVersion);
    updateOptions.timeLimit = _options.test.updateTimeLimit;
    updateOptions.feedUrl = _options.test.updateFeed;
    _updates.emplace(updateOptions);

    // 5. Written only when the first start is new: a file that needs nothing new may even
    // be one that cannot be written.
    if (!preferences.contains(kFirstLaunch)) {
        const auto &clock = _options.test.session.clock;
        preferences[kFirstLaunch] = toStd(formatIsoLocal(clock ? clock() : nowMicros()));
        co_await _life.guard(_storage->writePrefs(preferences));
    }

    // 6.
    _log = std::make_unique<ErrorLog>(storage.dir() + QStringLiteral("/logs"));
    _log->install();
    _logInstalled = true;
    _log->record(QStringLiteral("start"), versionText());

    // 7.
    _config = std::make_shared<AppConfig>(co_await _life.guard(_storage->loadConfig()));

    // 8.
    _desktop = std::make_unique<NativeDesktop>(_options.messenger, _options.clipboard);
    _desktop->handler = [this](const QString &method, const EncodableMap &arguments) {
        onSetupDesktopEvent(method, arguments);
    };
    _initializeAnswer = co_await _life.guard(_desktop->initialize(_config->excludedApps, _config->hotkey));

    // 9.
    const EncodableValue legacy = _initializeAnswer.value(QStringLiteral("legacy_preferences"));
    _legacyPreferences = legacy.isMap() ? toJson(legacy) : Json::object();
    if (onlyFirstLaunch(preferences)) {
        if (const std::optional<QString> stored = Session::storedUiLanguage(_legacyPreferences))
            _uiLanguage = normalizeUiLanguage(*stored);
    }

    // 10.
    {
        const auto texts = localizationsFor(_uiLanguage);
        const QString name = appDisplayName(_uiLanguage);
        LabelList labels = nativeMenuLabels(*texts, name);
        labels.emplace_back(QString::fromLatin1(kTooltipLabelKey), name);
        co_await _life.guard(_desktop->localize(std::move(labels)));
    }

    // 11. In memory only; a later save of the settings writes it.
    _config->llamaServer = serverSettingForRun(_config->llamaServer);

    // 12.
    _store.emplace(_options.test.modelStore ? _options.test.modelStore() : ModelStore::release());
    _options.window.showLoading(_uiLanguage);

    // 13.
    co_await _life.guard(_store->adopt(_config, storage));

    // 14.
    co_await _life.guard(_desktop->excludeModelBackups(_store->dir()));

    // 15.
    {
        const DesktopRuntime runtime(*_store, storage, _config);
        if (co_await _life.guard(runtime.needsSetup())) {
            _setup.emplace();
            _desktop->handler = [this](const QString &method, const EncodableMap &arguments) {
                onSetupDesktopEvent(method, arguments);
            };
            _options.window.showSetup(runtime, [this] { setupDone(); }, _uiLanguage);
            co_await _life.guard(*_setup);
        }
    }

    // 16.
    _servers = std::make_unique<Servers>(_config, storage.dir() + QStringLiteral("/logs"));
    _servers->setFolderUnguarded(_options.folderUnguarded);
    if (_options.test.servers)
        _options.test.servers(*_servers);

    // 17.
    SessionOptions sessionOptions = _options.test.session;
    if (!sessionOptions.log) {
        sessionOptions.log = [log = _log.get()](const QString &kind, const QString &message) {
            log->record(kind, message);
        };
    }
    EngineFor engineFor = serverEngineFor(*_servers, _config, [this] {
        return _session ? _session->uiLanguage : _uiLanguage;
    });
    _session = std::make_unique<Session>(_config, storage, *_desktop, _options.clipboard, std::move(engineFor),
                                         std::move(sessionOptions));

    // 18.
    co_await _life.guard(_session->load(_legacyPreferences, _platformLocale));

    // 19. Only an explicit refusal: a missing answer counts as registered.
    if (!DesktopIntegration::hotkeyRegistered(_initializeAnswer)) {
        // Where no application gets one, the user's own shortcut of the desktop does it.
        const std::optional<QString> command = DesktopIntegration::desktopShortcutCommand();
        _session->status = command ? _session->strings()->bindCaptureShortcut(*command)
                                   : _session->strings()->globalShortcutUnavailable();
        _session->notify();
    }

    // 20.
    _quitting = false;
    _desktop->handler = [this](const QString &method, const EncodableMap &arguments) {
        onDesktopEvent(method, arguments);
    };

    // 21.
    _options.window.showWriting(*_session, *_servers, [this] { quit(); }, _updateCheck);
    _writingShown = true;
    _options.window.afterWritingPainted(_life.bind([this] { startUpdateCheck(); }));

    // 22. Not awaited: the lanes report through their statuses.
    try {
        _servers->start();
    } catch (...) {
        reportLaunchFailure(QStringLiteral("servers: start"), std::current_exception());
    }
}

void Startup::fail(std::exception_ptr failure)
{
    if (_writingShown) {
        reportLaunchFailure(QStringLiteral("start-up"), failure);
        return;
    }
    // Only a quit is answered from here on.
    if (_desktop) {
        _desktop->handler = [this](const QString &method, const EncodableMap &arguments) {
            onSetupDesktopEvent(method, arguments);
        };
    }
    // Whoever waits for a release check that never started hears of none.
    if (!_updateStarted)
        _updateCheck.complete(std::nullopt);
    const auto texts = localizationsFor(_uiLanguage);
    const QString path = _storage ? _storage->configFile() : texts->unavailable();
    _options.window.showFailure(texts->startupFailed(asSentence(shownFailure(failure, *texts), _uiLanguage), path),
                                _uiLanguage);
}

void Startup::startUpdateCheck()
{
    if (_updateStarted || !_updates)
        return;
    _updateStarted = true;
    launch(QStringLiteral("release check"), relayUpdateCheck(_updates->check(), _updateCheck));
}

void Startup::setupDone()
{
    if (_setup)
        _setup->complete();
}

void Startup::onSetupDesktopEvent(const QString &method, const EncodableMap &arguments)
{
    if (_desktop)
        setupPhaseHandler(*_desktop)(method, arguments);
}

void Startup::onDesktopEvent(const QString &method, const EncodableMap &arguments)
{
    if (!_session)
        return onSetupDesktopEvent(method, arguments);
    DesktopEvents events;
    events.capture = [this](const Capture &capture) {
        launch(QStringLiteral("capture"), _session->onCapture(capture));
    };
    events.nothingToCapture = [this] {
        _session->status = _session->strings()->noApplicationToCapture();
        _session->notify();
    };
    events.close = [this] { _session->endRun(QStringLiteral("close")); };
    events.quit = [this](QuitRequester requester) { quit(requester); };
    events.error = [this](const std::optional<QString> &message) {
        _log->record(QStringLiteral("native"), message.value_or(QStringLiteral("desktop integration")));
        _session->status = message ? *message : _session->strings()->desktopIntegrationFailed();
        _session->notify();
    };
    sessionPhaseHandler(std::move(events))(method, arguments);
}

void Startup::quit(QuitRequester requester)
{
    if (!_session) {
        // Nothing to save yet: the host may go at once.
        if (_desktop)
            launch(QStringLiteral("quit"), _desktop->quit());
        return;
    }
    launch(QStringLiteral("quit"), runQuit(requester));
}

QCoro::Task<void> Startup::runQuit(QuitRequester requester)
{
    if (_quitting)
        co_return;
    _quitting = true;
    _log->record(QStringLiteral("quit"), QStringLiteral("requested"));
    // Queues the rating file of a rated request before the waits below.
    _session->endRun(QStringLiteral("close"));

    // The session's quit goes through every step whatever failed: a logout or shutdown
    // must not wait for the session to kill the program.
    const bool insist = requester == QuitRequester::session;
    std::exception_ptr failure;
    const auto keep = [&failure] {
        if (!failure)
            failure = std::current_exception();
    };
    try {
        co_await _life.guard(_servers->stop());
    } catch (const ObjectGone &) {
        throw;
    } catch (...) {
        keep();
    }
    if (!failure || insist) {
        try {
            co_await _life.guard(_session->feedback.pendingWrites());
        } catch (const ObjectGone &) {
            throw;
        } catch (...) {
            keep();
        }
    }
    if (!failure || insist) {
        try {
            // Writes that failed before are tried once more here.
            co_await _life.guard(_storage->pendingWrites());
        } catch (const ObjectGone &) {
            throw;
        } catch (...) {
            keep();
        }
    }
    if (failure && insist) {
        _log->record(QStringLiteral("quit-failed"), failureText(failure));
        const QStringList unsaved = _storage->unsavedFiles();
        _log->record(QStringLiteral("quit"),
                     unsaved.isEmpty() ? QStringLiteral("ending for the session")
                                       : QStringLiteral("ending for the session; not saved: ") + unsaved.join(QStringLiteral(", ")));
        failure = nullptr;
    }
    if (!failure) {
        try {
            co_await _life.guard(_desktop->quit());
        } catch (const ObjectGone &) {
            throw;
        } catch (...) {
            keep();
        }
    }
    if (!failure)
        co_return;

    _quitting = false;
    _log->record(QStringLiteral("quit-failed"), failureText(failure));
    _session->report(failure);
    co_await _life.guard(_desktop->cancelQuit());
    co_await _life.guard(_desktop->show());
}

} // namespace inkfold
