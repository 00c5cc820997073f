// Start-up end to end, headless: the real pages in a host window, real storage, the
// stand-in llama-server as the configured program, the required model as a sparse file of
// its catalogue size, and the fake host. From the first call to the host's quit.
#include "tests/startup/StartupFixture.h"

#include "app/l10n/Localizations.h"
#include "app/services/LaneStatus.h"
#include "app/session/LaneState.h"
#include "app/session/Session.h"
#include "app/support/Async.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/widgets/OverlayHost.h"
#include <QAbstractButton>
#include "app/ui/StartupScreens.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Spinner.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

using namespace std::chrono_literals;

namespace inkfold::test {

namespace {

// Tells of every widget's paint event while it lives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(std::function<void(QWidget *)> painted) : _painted(std::move(painted))
    {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            _painted(static_cast<QWidget *>(watched));
        return false;
    }

private:
    std::function<void(QWidget *)> _painted;
};

class StartupEndToEnd : public StartupTest
{
public:
    StartupEndToEnd()
    {
        clearFakeServerVariables();
        portTurn = std::make_unique<AdoptedPortTurn>();
        container.resize(1040, 650);
        container.show();
        screens = std::make_unique<StartupScreens>(&container, StartupScreensOptions{.appearance = &desktop});
    }

    ~StartupEndToEnd() override
    {
        // The writing page goes before the session it shows.
        screens.reset();
    }

    // Starts with the servers on, up to the lane being ready.
    void startToReadyLane()
    {
        ASSERT_TRUE(QFile::exists(fakeServerProgram())) << fakeServerProgram().toStdString();
        Json cfg = config();
        cfg["auto_start_servers"] = true;
        writeConfig(cfg);
        configBytes = readAll(configFile());
        placeRequiredModel();
        make(screens.get());
        runStartup();
        ASSERT_NE(startup->session(), nullptr);
        tag = requiredModelTags().first();
        // Until the start has ended, one way or the other.
        waitFor(
            [&] {
                const auto status = startup->servers()->status(tag);
                return status && status->state != ServerState::starting;
            },
            60s);
        const auto status = startup->servers()->status(tag);
        ASSERT_TRUE(status && status->state == ServerState::ready) << (status ? status->text().toStdString() : "none");
    }

    // Captures a selection and waits for the run to finish.
    LanePtr captureAndRun(const QString &text)
    {
        host.captureToken = QStringLiteral("tok-1");
        host.sendCapture(EncodableMap{{"text", text},
                                      {"source", "selection"},
                                      {"app_id", "com.example.editor"},
                                      {"app_name", "Editor"},
                                      {"title", "Draft"},
                                      {"token", "tok-1"}});
        Session &session = *startup->session();
        EXPECT_TRUE(waitFor([&] { return !session.lanes.empty() && !session.isRunning(); }, 60s));
        return session.lanes.empty() ? nullptr : session.lanes.front();
    }

    SystemAppearance desktop{Brightness::Light};
    QWidget container;
    std::unique_ptr<StartupScreens> screens;
    QByteArray configBytes;
    QString tag;
};

TEST_F(StartupEndToEnd, StartsCapturesPastesAndQuits)
{
    startToReadyLane();
    if (HasFatalFailure())
        return;
    Session &session = *startup->session();

    // The host heard, in order: its set-up, the menu labels, the model folder, the pin and
    // the session's labels.
    ASSERT_TRUE(waitFor([&] { return host.calls.size() >= 5; }));
    const std::vector<QString> methods = host.methodsReceived();
    EXPECT_EQ(std::vector<QString>(methods.begin(), methods.begin() + 5),
              (std::vector<QString>{QStringLiteral("initialize"), QStringLiteral("localize"),
                                    QStringLiteral("excludeModelBackups"), QStringLiteral("pin"),
                                    QStringLiteral("localize")}));
    EXPECT_EQ(host.backupExcluded, QStringList{modelDir()});

    // The writing application is the window's only content.
    auto *app = qobject_cast<InkfoldApp *>(screens->page());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->parentWidget(), &container);
    EXPECT_TRUE(app->isVisible());
    EXPECT_EQ(container.findChild<LoadingScreen *>(), nullptr);
    EXPECT_EQ(app->servers(), startup->servers());
    // The gear opens the settings dialog over the writing screen; Cancel closes it.
    auto *gear = app->findChild<QAbstractButton *>(QStringLiteral("open-settings"));
    ASSERT_NE(gear, nullptr);
    gear->click();
    ASSERT_TRUE(waitFor([&] { return app->findChild<SettingsDialog *>() != nullptr; }));
    EXPECT_TRUE(app->overlay()->dismissTop());
    ASSERT_TRUE(waitFor([&] { return app->overlay()->layerCount() == 0; }));

    // The lane runs on the adopted port, or on another when that one was taken.
    const LaneConfig lane = startup->servers()->effectiveLane(startup->config()->lanes.front());
    ASSERT_NE(lane.llamaServer(), nullptr);
    EXPECT_EQ(startup->config()->lanes.front().llamaServer()->port, 58940);
    EXPECT_EQ(lane.llamaServer()->modelPath, requiredModelFile());
    ASSERT_FALSE(serverPids.isEmpty());

    // A capture runs on the stand-in and shows its text.
    const LanePtr result = captureAndRun(QStringLiteral("teh draft"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text, QStringLiteral("Hello world"));
    EXPECT_EQ(session.input, QStringLiteral("teh draft"));

    // Pasted back over the selection.
    runUntilDone(session.useResult(true), 10s);
    EXPECT_EQ(host.pastedTexts, QStringList{QStringLiteral("Hello world")});
    EXPECT_EQ(session.status, localizationsFor(session.uiLanguage)->replaced());

    // The host's quit: servers stopped, the host let go, both ends logged, config untouched.
    const QList<qint64> pids = serverPids;
    hostSends(QStringLiteral("quit"));
    ASSERT_TRUE(waitFor([&] { return host.terminated; }, 30s));
    EXPECT_EQ(startup->servers()->status(tag)->state, ServerState::stopped);
    for (const qint64 pid : pids)
        EXPECT_TRUE(waitFor([pid] { return !processAlive(pid); }, 15s)) << pid;
    const QStringList entries = logEntries();
    EXPECT_TRUE(entries.contains(QStringLiteral("start  inkfold 1.0.10.0")));
    EXPECT_TRUE(entries.contains(QStringLiteral("quit  requested")));
    EXPECT_EQ(readAll(configFile()), configBytes);
    // The model file was taken by its size alone.
    EXPECT_FALSE(QFile::exists(modelDir() + QStringLiteral("/") + QFileInfo(requiredModelFile()).dir().dirName()
                               + QStringLiteral(".external.json")));
}

TEST_F(StartupEndToEnd, ARatedRequestIsQueuedBeforeTheHostIsToldToQuit)
{
    startToReadyLane();
    if (HasFatalFailure())
        return;
    Session &session = *startup->session();
    const LanePtr result = captureAndRun(QStringLiteral("teh draft"));
    ASSERT_NE(result, nullptr);
    session.vote(result, QStringLiteral("up"));
    ASSERT_EQ(result->rating, QStringLiteral("up"));

    // No ingest service: the event waits in the queue for the next start, written before
    // the host is let go.
    const QDir queue(appDir() + QStringLiteral("/feedback-queue"));
    std::optional<QStringList> queuedAtQuit;
    hostEnd.beforeHost = [&](const MethodCall &call) {
        if (call.method == QLatin1String("quit"))
            queuedAtQuit = queue.entryList(QDir::Files);
    };
    hostSends(QStringLiteral("quit"));
    ASSERT_TRUE(waitFor([&] { return host.terminated; }, 30s));
    hostEnd.beforeHost = {};

    ASSERT_TRUE(queuedAtQuit);
    ASSERT_EQ(queuedAtQuit->size(), 1) << queuedAtQuit->join(QLatin1Char(' ')).toStdString();
    const Json envelope = parseJson(readAll(queue.filePath(queuedAtQuit->first())));
    EXPECT_EQ(envelope["kind"], "rating");
}

TEST_F(StartupEndToEnd, TheLoadingAndSetupPagesAreTheWindowsContent)
{
    platformLocale = QStringLiteral("ko_KR");
    writeConfig(config());
    make(screens.get());
    std::optional<QCoro::Task<void>> running(startup->run());

    // No model file: the setup page, in the start-up language, inside the writing themes.
    ASSERT_TRUE(waitFor([&] { return screens->page() && screens->page()->findChild<RuntimeSetupScreen *>(); }));
    auto *setup = screens->page()->findChild<RuntimeSetupScreen *>();
    EXPECT_EQ(setup->uiLanguage(), QStringLiteral("ko"));
    EXPECT_EQ(screens->page()->locale().language(), QLocale::Korean);
    EXPECT_EQ(Theme::active().brightness, Brightness::Light);
    EXPECT_EQ(container.windowTitle(), QString());
    // A darker desktop fades the setup into the dark theme.
    desktop.setBrightness(Brightness::Dark);
    EXPECT_EQ(Theme::active().brightness, Brightness::Dark);
    EXPECT_NE(screens->page()->findChild<QWidget *>(QStringLiteral("theme-fade")), nullptr);

    // The setup's success goes on to the writing application (twice: once).
    startup->setupDone();
    startup->setupDone();
    runUntilDone(std::move(*running), 30s);
    EXPECT_NE(qobject_cast<InkfoldApp *>(screens->page()), nullptr);
    // The replaced page goes on a later turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(container.findChildren<RuntimeSetupScreen *>().size(), 0);
}

// The release check waits for the writing screen's first paint: while the window stays
// hidden, start-up reaches the writing screen and no request leaves; the feed is asked once
// the page has been painted.
TEST_F(StartupEndToEnd, TheReleaseCheckStartsOnlyAfterTheWritingScreenIsPainted)
{
    container.hide();
    screens = std::make_unique<StartupScreens>(&container,
                                               StartupScreensOptions{.appearance = &desktop, .paintWait = 1h});
    int pagePaints = 0;
    std::optional<int> paintsAtRequest;
    feed.setHandler([&](const RecordedRequest &) {
        paintsAtRequest = pagePaints;
        ScriptedResponse response;
        response.status = 404;
        return response;
    });
    PaintCounter paints([&](QWidget *painted) {
        auto *page = qobject_cast<InkfoldApp *>(screens ? screens->page() : nullptr);
        pagePaints += page && (painted == page || page->isAncestorOf(painted));
    });
    writeConfig(config());
    placeRequiredModel();
    make(screens.get());
    runStartup();
    ASSERT_NE(qobject_cast<InkfoldApp *>(screens->page()), nullptr);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(pagePaints, 0);
    EXPECT_EQ(feed.requestCount(), 0);
    EXPECT_FALSE(startup->updateCheck().isCompleted());

    container.show();
    ASSERT_TRUE(waitFor([&] { return startup->updateCheck().isCompleted(); }));
    EXPECT_EQ(feed.requestCount(), 1);
    ASSERT_TRUE(paintsAtRequest.has_value());
    EXPECT_GT(*paintsAtRequest, 0) << "the feed was asked before the page was painted";
}

} // namespace

} // namespace inkfold::test
