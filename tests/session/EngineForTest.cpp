/*
 * Tests the generation calls made by the engine factory that serverEngineFor builds over a Servers
 * instance. Each test sets the lane's server status, starts a call and drives the event loop until
 * the call ends. A lane whose server never becomes ready fails with localized text in the language
 * current at the moment of failure. Cancelling ends the wait as "cancelled", and a ready lane
 * streams from a local HTTP server. The fixture shares one config, one Servers and one language
 * string with the factory, so a test can change them after construction.
 */
#include "app/core/WritingPipeline.h"
#include "app/core/RewritePromptBuilder.h"
#include "app/l10n/Localizations.h"
#include "app/services/Servers.h"
#include "app/session/EngineFor.h"
#include "app/support/Async.h"
#include "tests/testkit/EventLoop.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/fakes/SessionFixture.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

struct EngineForServers : ::testing::Test
{
    EngineForServers()
    {
        // Nothing listens on this port; the streaming test replaces the lane with one that points
        // at its own TestHttpServer.
        config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
        // The streaming test checks for this value as max_tokens in the request body.
        config->maxTokens = 77;
        // This bounds the wait for a lane that stays in starting; the case without a status relies
        // on it expiring well inside the 3s given by failureOf.
        servers.timings().waitReadyLimit = 300ms;
    }

    // The failure text of one engine call that the test lets run, or "" when it succeeded.
    QString failureOf(QCoro::Task<Generation> call)
    {
        // A call that throws is turned into its user-facing text by failureText, so tests compare
        // strings instead of exception types.
        try {
            runUntilDone(std::move(call), 3s);
            return QString();
        } catch (...) {
            return failureText(std::current_exception());
        }
    }

    // Members initialize in declaration order: config needs dir's path, servers needs config, and
    // engineFor needs servers, config and language, so this order must stay.
    QTemporaryDir dir;
    std::shared_ptr<AppConfig> config = std::make_shared<AppConfig>(AppConfig::defaults(dir.path()));
    Servers servers{config, dir.filePath(QStringLiteral("logs"))};
    QString language = QStringLiteral("en");
    // The lambda reads language on every call, so a later assignment to the member changes the
    // language that failures are reported in.
    EngineFor engineFor = serverEngineFor(servers, config, [this] { return language; });
    const QString tag = QStringLiteral("alpha");
};

} // namespace

TEST_F(EngineForServers, ALaneWhoseServerNeverBecameReadyFailsInTheLanguageOfThatMoment)
{
    const struct
    {
        std::optional<LaneStatus> status;
        const char *languageAtFailure;
        QString (AppLocalizations::*text)() const;
    } cases[] = {
        {laneStatus(ServerState::modelFileMissing), "en", &AppLocalizations::aiModelFilesMissing},
        {laneStatus(ServerState::serverFileMissing), "ko", &AppLocalizations::aiRuntimeMissing},
        {laneStatus(ServerState::stopped), "en", &AppLocalizations::localAiStopped},
        {LaneStatus::exited(1), "ko", &AppLocalizations::localAiCouldNotStart},
        {laneStatus(ServerState::loadingTimedOut), "en", &AppLocalizations::localAiCouldNotStart},
        {LaneStatus::unavailable("no key"), "en", &AppLocalizations::localAiCouldNotStart},
        // No status at all: the wait runs into its limit.
        {std::nullopt, "ko", &AppLocalizations::localAiCouldNotStart},
    };
    for (const auto &c : cases) {
        // Each case resets to English before the call starts, so only the timer's switch can put
        // the failure in another language.
        language = QStringLiteral("en");
        // A starting lane makes the engine wait, which leaves room for the timer to change
        // language and status mid-wait.
        servers.setStatus(tag, laneStatus(ServerState::starting));
        auto call = engineFor(config->lanes[0])(Messages{}, std::make_shared<Cancellation>(), [](const QString &) {});
        // The user switches the UI language while the lane waits; then the start ends.
        QTimer::singleShot(20ms, [&] {
            // The language is set before the status so that the failure, which the new status
            // triggers, already reads the new language.
            language = QString::fromLatin1(c.languageAtFailure);
            servers.setStatus(tag, c.status);
        });
        // The expected text calls the member function pointer on the localizations for the
        // failure-time language, e.g. "ko" with aiRuntimeMissing.
        const QString expected = (localizationsFor(QString::fromLatin1(c.languageAtFailure)).get()->*c.text)();
        // The stream message names the status, or "none" for the nullopt case, so a failing case
        // can be told apart.
        EXPECT_EQ(failureOf(std::move(call)), expected) << (c.status ? c.status->text() : QStringLiteral("none")).toStdString();
    }
}

TEST_F(EngineForServers, TheLanesGenerationCarriesTheReasonAndNoText)
{
    // modelFileMissing fails at once, without waiting for the ready limit.
    servers.setStatus(tag, laneStatus(ServerState::modelFileMissing));
    const BuiltPrompt prompt = buildRewritePrompt(QStringLiteral("Hello"), outputLanguageFor("en"), 1, Target::plain, nullptr);
    // Through WritingPipeline::generate, the lane failure arrives as Generation.error instead of
    // an exception.
    const Generation g = runUntilDone(WritingPipeline::generate(prompt, QStringLiteral("Hello"), engineFor(config->lanes[0]),
                                                                std::make_shared<Cancellation>(), [](const QString &) {}),
                                      2s);
    EXPECT_EQ(g.error, "AI model files are missing. Check the installation location.");
    EXPECT_EQ(g.text, "");
}

TEST_F(EngineForServers, CancellingTheWaitEndsTheCallAsCancelled)
{
    // A 60s limit means only the cancellation can end the call within failureOf's 3s.
    servers.timings().waitReadyLimit = 60s;
    servers.setStatus(tag, laneStatus(ServerState::starting));
    const auto cancellation = std::make_shared<Cancellation>();
    auto call = engineFor(config->lanes[0])(Messages{}, cancellation, [](const QString &) {});
    QTimer::singleShot(20ms, [cancellation] { cancellation->cancel(); });
    EXPECT_EQ(failureOf(std::move(call)), "cancelled");
}

TEST_F(EngineForServers, AReadyLaneStreamsFromItsServerWithTheConfiguredTokenLimit)
{
    TestHttpServer server;
    config->lanes = {localLane(tag, server.port())};
    // Three server-sent event chunks arrive 10ms apart with chunked framing, so the client must
    // join pieces across reads.
    auto response = ScriptedResponse::inPieces(
        {"data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n",
         "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"stop\"}]}\n\n", "data: [DONE]\n\n"},
        ScriptedResponse::Framing::Chunked, 10ms);
    response.withHeader("Content-Type", "text/event-stream");
    server.enqueue(response);
    // A ready status lets the engine go straight to the server without waiting.
    servers.setStatus(tag, laneStatus(ServerState::ready));

    QStringList pieces;
    const Generation g = runUntilDone(engineFor(config->lanes[0])(Messages{QStringLiteral("s"), QStringLiteral("u")},
                                                                  std::make_shared<Cancellation>(),
                                                                  [&](const QString &piece) { pieces << piece; }),
                                      3s);
    EXPECT_FALSE(g.error) << g.error.value_or("").toStdString();
    EXPECT_EQ(g.text, "Hello");
    // Each delta content reaches the piece callback separately, in order, and their join is the
    // final text.
    EXPECT_EQ(pieces, (QStringList{"Hel", "lo"}));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].path, "/v1/chat/completions");
    // max_tokens comes from config->maxTokens (77), not from the lane.
    EXPECT_EQ(parseJson(server.requests()[0].body)["max_tokens"], 77);
}
