#pragma once
// Start-up over real folders (INKFOLD_HOME and INKFOLD_MODEL_HOME in a temporary folder),
// the fake host on an in-process channel, a local release feed, and a window that records
// what it was asked to show. Server children are tracked, and none may outlive a test.

#include "app/services/ModelStore.h"
#include "app/services/Servers.h"
#include "app/session/Startup.h"
#include "app/session/StartupWindow.h"
#include "channel/MessengerLink.h"
#include "tests/fakes/AdoptedPortTurn.h"
#include "tests/fakes/FakeDesktopHost.h"
#include "tests/fakes/MemoryClipboard.h"
#include "tests/fakes/StandInServer.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/testkit/TestFiles.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

// Failure messages show texts, not code units.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace inkfold::test {

// Remembers every page start-up asked for, as "loading:de", "setup:de", "writing" or
// "failure:de", with what came along.
class RecordingWindow final : public StartupWindow
{
public:
    QStringList pages;
    QString failureText;
    std::optional<DesktopRuntime> runtime;
    std::function<void()> onReady;
    std::function<void()> onQuit;
    std::optional<UpdateCheck> updateCheck;
    Session *session = nullptr;
    Servers *servers = nullptr;

    void showLoading(const QString &uiLanguage) override;
    void showSetup(DesktopRuntime runtime, std::function<void()> onReady, const QString &uiLanguage) override;
    void showWriting(Session &session, Servers &servers, std::function<void()> onQuit,
                     UpdateCheck updateCheck) override;
    void showFailure(const QString &text, const QString &uiLanguage) override;
};

// The host's end of the link, telling the test of each library call before the host
// handles it, so a test can look at the files at that very moment.
class WatchedHostEnd final : public BinaryMessenger
{
public:
    explicit WatchedHostEnd(BinaryMessenger &inner) : _inner(inner) {}

    std::function<void(const MethodCall &call)> beforeHost;

    void send(const QString &channel, const QByteArray &message, BinaryReplyCallback onReply = {}) override;
    void setMessageHandler(const QString &channel, BinaryMessageHandler handler) override;

private:
    BinaryMessenger &_inner;
};

class StartupTest : public ::testing::Test
{
public:
    StartupTest();
    ~StartupTest() override;

    QString appDir() const { return dir.path() + QStringLiteral("/app"); }
    QString modelDir() const { return dir.path() + QStringLiteral("/models"); }
    QString configFile() const { return appDir() + QStringLiteral("/config.json"); }
    QString preferencesFile() const { return appDir() + QStringLiteral("/preferences.json"); }
    QString logFile() const { return appDir() + QStringLiteral("/logs/app.log"); }
    // The model store start-up is given: this build's catalogue with digests of the tests'
    // own, in the test's model folder, so that no test depends on the digests a build was
    // configured with.
    ModelStore modelStore() const;
    // Where the store keeps the required model.
    QString requiredModelFile() const;

    // A valid configuration naming the stand-in server, servers not started on their own.
    Json config() const;
    void writeConfig(const Json &config);
    void writePreferences(const Json &preferences);
    // A sparse file of the catalogue size at the store's place for the required model.
    void placeRequiredModel();

    // Makes the start-up over `shown` (the recording window when null).
    Startup &make(StartupWindow *shown = nullptr);
    // Makes it when needed and runs it to its end; fails the test when it does not end.
    void runStartup();
    // Runs the event loop until pred holds or the limit passes; pred's last value.
    static bool waitFor(const std::function<bool()> &pred,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The log's entries without their times: "start  inkfold 1.0.10.0", ...
    QStringList logEntries() const;
    // The host's calls of one method.
    std::vector<MethodCall> callsOf(const QString &method) const;
    // Sends a host message and lets it arrive.
    void hostSends(const QString &method, const EncodableValue &arguments = EncodableMap{});

    // First, so that it is let go last, after every server of the test has ended.
    std::unique_ptr<AdoptedPortTurn> portTurn;
    QTemporaryDir dir;
    EnvGuard home{"INKFOLD_HOME", dir.path() + QStringLiteral("/app")};
    EnvGuard modelHome{"INKFOLD_MODEL_HOME", dir.path() + QStringLiteral("/models")};
    MessengerLink link;
    MemoryClipboard pasteboard;
    WatchedHostEnd hostEnd{link.host()};
    FakeDesktopHost host{hostEnd, pasteboard};
    // The release feed; without a script it answers 500.
    TestHttpServer feed;
    RecordingWindow window;
    QString platformLocale = QStringLiteral("en_US");
    // Filled with the feed, a fixed clock, no ingest service and short server timings.
    StartupTestOptions options;
    // Every server child started, also one killed before it answered.
    QList<qint64> serverPids;
    std::unique_ptr<Startup> startup;
};

} // namespace inkfold::test
