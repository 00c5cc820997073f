// The library's system-model engine against the host's bridge over the in-process
// link, with real threads: the Qt main queue and the thread-pool executor.
#include "native/SystemModelBridge.h"
#include "native/platform/memory/ScriptedSystemModel.h"
#include "native/platform/qt/LinuxSystemModel.h"
#include "native/platform/qt/QtMainQueue.h"
#include "native/platform/qt/ThreadPoolExecutor.h"

#include "app/core/engine/SystemModelEngine.h"
#include "app/services/LaneStatus.h"
#include "app/support/Async.h"
#include "channel/MessengerLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSysInfo>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace std::chrono_literals;

namespace {

// Runs Qt events in slices of up to 5 ms until the condition holds or the limit passes. The final
// check means a condition met right at the deadline still counts.
bool spinFor(const std::function<bool()> &condition, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

struct EndToEnd : ::testing::Test
{
    MessengerLink link;
    QtMainQueue mainQueue;
    ThreadPoolExecutor executor;
    // The library-side model over the link. Each test creates its own bridge on the host end,
    // around the system model it needs.
    std::shared_ptr<MethodChannelSystemModel> channel = std::make_shared<MethodChannelSystemModel>(link.library());

    struct Outcome
    {
        Generation generation;
        QStringList pieces;
    };
    Outcome run(const SystemModelEngine &engine)
    {
        auto pieces = std::make_shared<QStringList>();
        // The Cancellation is never triggered. Pieces are collected through a shared_ptr so the
        // callback writes into storage that outlives the stream call.
        Generation g = runUntilDone(engine.stream(Messages{"system", "user"}, std::make_shared<Cancellation>(),
                                                  [pieces](const QString &p) { *pieces << p; }),
                                    20s);
        return {g, *pieces};
    }
};

TEST_F(EndToEnd, OnLinuxTheLaneIsUnavailableAndRequestsEndWithTheError)
{
    LinuxSystemModel model;
    auto bridge = SystemModelBridge::create(link.host(), model, executor, mainQueue);
    // The first argument becomes the request's max_tokens, as the 256 checked in the scripted test
    // shows.
    SystemModelEngine engine(512, channel, 20s);

    const Availability availability = runUntilDone(engine.availability(), 20s);
    // The Linux model reports the same not_supported detail the bridge gives an older system.
    EXPECT_EQ(LaneStatus::unavailable(availabilityText(availability)).text(),
              QStringLiteral("unavailable: not_supported (macOS 26 with Apple Intelligence required)"));
    // On this model os_build is the Qt product name.
    EXPECT_EQ(runUntilDone(channel->availability(), 20s).value(QStringLiteral("os_build")),
              EncodableValue(QSysInfo::prettyProductName()));

    const Outcome outcome = run(engine);
    // The bridge's error text reaches the engine with "Bad state: " in front of it.
    EXPECT_EQ(outcome.generation.error, QStringLiteral("Bad state: system model unavailable on this macOS"));
    EXPECT_TRUE(outcome.pieces.isEmpty());
    EXPECT_EQ(bridge->registeredRequests(), 0u);
}

TEST_F(EndToEnd, AScriptedModelStreamsIntoTheEngine)
{
    ScriptedSystemModel model;
    model.defaultScript = {{"He", "Hello", "Hello!"}, {}, std::nullopt,
                           ResponseProperties{{"responseTokenCount", qint64(3)}}};
    auto bridge = SystemModelBridge::create(link.host(), model, executor, mainQueue);
    SystemModelEngine engine(256, channel, 20s);

    EXPECT_TRUE(isAvailable(runUntilDone(engine.availability(), 20s)));
    const Outcome outcome = run(engine);

    EXPECT_EQ(outcome.generation.error, std::nullopt);
    EXPECT_EQ(outcome.generation.text, QStringLiteral("Hello!"));
    EXPECT_EQ(outcome.generation.finishReason, QStringLiteral("stop"));
    // The bridge sends whole snapshots, and the engine turns them into the new parts: "He", then
    // "llo", then "!". The final text is the last snapshot.
    EXPECT_EQ(outcome.pieces, (QStringList{"He", "llo", "!"}));
    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_EQ(model.requests()[0].prompt, QStringLiteral("user"));
    EXPECT_EQ(model.requests()[0].instructions, QStringLiteral("system"));
    // greedy keeps its default of true, and max_tokens is the engine's 256.
    EXPECT_EQ(model.requests()[0].options, (GenerationOptions{true, 256}));
    EXPECT_TRUE(spinFor([&] { return bridge->registeredRequests() == 0; }));
}

// Ten requests run at once on the real thread pool. Each id must still receive its events in
// order, with exactly one final event.
TEST_F(EndToEnd, TenRequestsAtOnceEachInOrderWithOneFinalEvent)
{
    ScriptedSystemModel model;
    QStringList texts;
    for (int i = 1; i <= 8; ++i)
        texts << QString(i, QLatin1Char('x'));
    // Eight snapshots of growing length, and a count of 8 that equals each request's max_tokens of
    // 8, so every request finishes with "length".
    model.defaultScript = {texts, {}, std::nullopt, ResponseProperties{{"responseTokenCount", qint64(8)}}};
    auto bridge = SystemModelBridge::create(link.host(), model, executor, mainQueue);

    MethodChannel method(link.library(), MethodChannelSystemModel::methodChannelName());
    EventChannel events(link.library(), MethodChannelSystemModel::eventChannelName());
    std::map<QString, std::vector<EncodableMap>> byId;
    int finals = 0;
    events.listen(EventListener{[&](const EncodableValue &e) {
                                    const EncodableMap &m = e.toMap();
                                    byId[m.value(QStringLiteral("request_id")).toString()].push_back(m);
                                    // Any event that is not text counts as final, so a stray error
                                    // or refusal would also show up in this count.
                                    finals += m.value(QStringLiteral("kind")) != EncodableValue("text") ? 1 : 0;
                                },
                                {}, {}});
    int replies = 0;
    for (int i = 0; i < 10; ++i) {
        method.invokeMethod(QStringLiteral("respond"),
                            EncodableMap{{"request_id", QStringLiteral("r%1").arg(i)}, {"max_tokens", 8}},
                            [&](const MethodResult &r) { replies += r.isSuccess() ? 1 : 0; });
    }

    ASSERT_TRUE(spinFor([&] { return finals == 10 && replies == 10; }));
    ASSERT_EQ(byId.size(), 10u);
    for (const auto &[id, received] : byId) {
        // Nine events: eight text events, one per snapshot, and one done.
        ASSERT_EQ(received.size(), 9u) << id.toStdString();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(received[i], (EncodableMap{{"request_id", id}, {"kind", "text"}, {"text", texts[i]}}));
        EXPECT_EQ(received[8], (EncodableMap{{"request_id", id}, {"kind", "done"}, {"finish_reason", "length"}}));
    }
    // Once every registration is gone, one more round of events checks that no further final event
    // arrives.
    EXPECT_TRUE(spinFor([&] { return bridge->registeredRequests() == 0; }));
    // Nothing more arrives afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(finals, 10);
}

} // namespace
