#pragma once
// The application folder and the two JSON documents at its top, preferences.json and
// config.json. Every write goes through one chain, so writes never overlap and quit can
// wait for the last one.

#include "app/support/Failure.h"
#include "app/support/Json.h"
#include "app/support/TaskChain.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <type_traits>
#include <vector>

namespace inkfold {

struct AppConfig;

// A failure to find, create, read or move a file of the application folder.
class StorageError : public Failure
{
public:
    explicit StorageError(const QString &message) : Failure(message) {}
};

// "~" and "~/..." resolved against HOME, else USERPROFILE, else nothing; "~user/..." and
// every other path are returned unchanged.
QString expandHome(const QString &path);

// A handle on the run's application folder; copies share the folder's write chain.
class Storage
{
public:
    // The folder is INKFOLD_HOME when set, else the platform's per-user application data
    // folder; it is created with its parents. Fails with StorageError.
    static QCoro::Task<Storage> open();
    // The folder open() takes, not created; empty when the platform reports none.
    static QString folderPath();
    // A Storage on this folder, created with its parents when missing.
    static Storage at(const QString &dir);

    const QString &dir() const { return _state->dir; }
    QString preferencesFile() const;
    QString configFile() const;

    // The preferences as a JSON object; empty when the file is missing. A file that is
    // not regular (a FIFO, a device), not UTF-8, not JSON (a NUL byte included) or not an
    // object is renamed to "<file>.damaged-<ms>" and reads as empty. Other failures
    // (unreadable file, failed rename) throw StorageError. Not queued.
    QCoro::Task<Json> readPrefs() const;
    // Queues a write of a copy of prefs (taken now) to preferences.json.
    QCoro::Task<void> writePrefs(const Json &prefs, const QString &writer = {});
    // Queues a write of the configuration's JSON form to config.json.
    QCoro::Task<void> saveConfig(const AppConfig &config, const QString &writer = {});
    // Queues an atomic write of the object to file. A failure fails the returned task
    // with FileWriteError and is remembered, under the writer's name, until a later write
    // of that file succeeds or the writer withdraws it.
    QCoro::Task<void> writeJson(const QString &file, const Json &map, const QString &writer = {});
    // Forgets the failed write of file that writer queued last (a change the user has since
    // walked away from): pendingWrites no longer retries it, but retries the failed write
    // of another writer that it had replaced, if any.
    void withdrawFailedWrite(const QString &file, const QString &writer);
    // Writes the object as two-space indented JSON through a temporary file, fsync and rename.
    static QCoro::Task<void> writeAtomically(QString file, Json map);

    // Runs factory() after every task queued before it has ended, failed or not; returns
    // the task's own result. A failure fails only this caller.
    template<typename Factory>
    auto serialized(Factory factory) -> std::invoke_result_t<Factory &>
    {
        return _state->chain.enqueue(std::move(factory));
    }

    // Ends when every write queued so far has ended. A file whose latest write failed is
    // then written once more with that content (of the write not withdrawn that failed
    // last); the wait fails only when that retry fails, so one passing failure (a full
    // disk) does not fail every later quit.
    QCoro::Task<void> pendingWrites();
    // The files whose latest write failed (and was not withdrawn), in path order.
    QStringList unsavedFiles() const;

    // The run's configuration: config.json when present; else the former product's file,
    // migrated and saved; else the defaults, saved. Failures propagate (a config.json that
    // is not a regular file among them); a present but invalid config.json is never rewritten.
    QCoro::Task<AppConfig> loadConfig();

private:
    struct FailedWrite
    {
        QString writer;
        Json content;
    };

    struct State
    {
        QString dir;
        TaskChain chain;
        // Files whose latest write failed: per writer its last failed content, in the order
        // they failed; the last one is what a retry writes.
        std::map<QString, std::vector<FailedWrite>> failedWrites;
    };

    explicit Storage(std::shared_ptr<State> state) : _state(std::move(state)) {}
    static QCoro::Task<void> writeAndRemember(std::shared_ptr<State> state, QString file, Json map, QString writer);
    static QCoro::Task<void> retryFailed(std::shared_ptr<State> state, QString file);
    static Json readPrefsNow(const QString &file);

    std::shared_ptr<State> _state;
};

} // namespace inkfold
