/*
 * Tests what ending a request does to ratings, which lanes accept votes, and what using a result
 * (copy, paste, close) does to the pending request. Each test builds a session with make(), lets
 * the fake engines answer, waits for the run to finish, and then votes, ends or uses the result.
 * RequestEnd adds a helper for a finished two-lane run and one that drains the feedback queue, so
 * queuedEvents() and the error log can be read after an end. UseResult narrows the config to one
 * local lane and builds field captures whose token the fake host compares before it pastes.
 */
#include "tests/fakes/SessionFixture.h"

#include <QSignalSpy>
#include <QTimer>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// Builds one expected rating entry: the rating, the engine tag of the voted lane and the prompt
// version. The default version is the one these two-lane runs are expected to report.
Json entry(const char *rating, const char *tag, const char *version = "eval500-v7.2-strip-rule5")
{
    return Json{{"rating", rating}, {"model_tag", tag}, {"prompt_version", version}};
}

// One vote to cast: lane is the short id passed to lane(), rating the value passed to vote().
struct Vote
{
    const char *lane;
    const char *rating;
};

} // namespace

class RequestEnd : public SessionTest
{
protected:
    // Runs the input to its end on both lanes with these answers.
    void finishedRun(const QString &a = QStringLiteral("Alpha says hi"), const QString &b = QStringLiteral("Beta says hi"))
    {
        // Answers are keyed by engine tag; votes on lane "a" come out as alpha entries and votes
        // on "b" as beta entries.
        engines.answers = {{"alpha", a}, {"beta", b}};
        session->input = QStringLiteral("hello there");
        startRun();
        awaitRun();
        // Callers vote only after this, because votes on a lane that is still running are refused.
        ASSERT_FALSE(session->isRunning());
    }

    // Waits up to 2s for the feedback queue's writes, so what endRun queued can be read back.
    void settleQueue() { runUntilDone(session->feedback.pendingWrites(), 2s); }
};

TEST_F(RequestEnd, ARequestWithRatedLanesLeavesOneRatingEvent)
{
    // Exclusion is by exact id: the padded case below still yields a rating.
    config->excludedApps = {QStringLiteral("com.secret.vault")};
    // votes are cast before the first endRun and votesAfterEnd between the two endRun calls.
    // ratings is the expected payload list, or nullopt when no event may be queued. For "both
    // rated", lane a gets up and then down and lane b gets down, so the entries are beta down and
    // then alpha down, in display order.
    const struct
    {
        const char *name;
        QString appId;
        bool privateMode;
        std::vector<Vote> votes;
        std::vector<Vote> votesAfterEnd;
        QString textB;
        std::optional<Json> ratings;
    } cases[] = {
        {"nothing rated", "com.example.mail", false, {}, {}, "Beta says hi", std::nullopt},
        {"up twice is unrated", "com.example.mail", false, {{"a", "up"}, {"a", "up"}}, {}, "Beta says hi", std::nullopt},
        {"don't log", "com.example.mail", true, {{"a", "up"}}, {}, "Beta says hi", std::nullopt},
        {"excluded app", "com.secret.vault", false, {{"a", "up"}}, {}, "Beta says hi", std::nullopt},
        {"padded id is not the excluded app", " com.secret.vault", false, {{"a", "up"}}, {}, "Beta says hi",
         Json::array({entry("up", "alpha")})},
        {"one of two rated", "com.example.mail", false, {{"b", "down"}}, {}, "Beta says hi",
         Json::array({entry("down", "beta")})},
        {"both rated, in display order", "com.example.mail", false, {{"a", "up"}, {"b", "down"}, {"a", "down"}}, {},
         "Beta says hi", Json::array({entry("down", "beta"), entry("down", "alpha")})},
        {"rated after the end", "com.example.mail", false, {}, {{"a", "up"}}, "Beta says hi", std::nullopt},
        {"agreeing lanes refuse votes", "com.example.mail", false, {{"a", "up"}, {"b", "down"}}, {}, "Alpha says hi",
         std::nullopt},
    };
    int index = 0;
    for (const auto &c : cases) {
        // Each case gets a fresh folder, so one case never reads events queued by another.
        folder = dir.filePath(QStringLiteral("case-%1").arg(index++)); // one queue per case
        make();
        session->capture.appId = c.appId;
        finishedRun(QStringLiteral("Alpha says hi"), c.textB);
        // Lanes are shown b before a, and the expected entry order follows that.
        ASSERT_EQ(session->lanes.front()->id, "b") << "display order b, a";
        for (const Vote &v : c.votes)
            session->vote(lane(v.lane), v.rating);
        // Private mode is set after voting and before the end, so it takes effect at the end and
        // not when the votes are cast.
        session->privateMode = c.privateMode;
        // The request is copied while it is still pending, so its id can be compared with the
        // event after the end.
        const Json record = *session->pendingRequest;
        session->endRun(QStringLiteral("close"));
        for (const Vote &v : c.votesAfterEnd)
            session->vote(lane(v.lane), v.rating);
        // A second end must neither queue a second event nor let votes cast after the first end
        // through.
        session->endRun(QStringLiteral("close"));
        settleQueue();

        const std::vector<Json> events = queuedEvents();
        if (!c.ratings) {
            EXPECT_TRUE(events.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0]["kind"], "rating") << c.name;
        EXPECT_EQ(events[0]["id"], record["id"]) << c.name;
        EXPECT_EQ(events[0]["payload"], (Json{{"ratings", *c.ratings}})) << c.name;
        // The queue also remembers the app id of each rating, keyed by request id, exactly as
        // captured, including a padded id.
        EXPECT_EQ(session->feedback.ratingSource(toQ(record["id"].get<std::string>())), c.appId) << c.name;
    }
    // logged collects error-log lines, and none of these cases may write one.
    EXPECT_TRUE(logged.empty());
}

TEST_F(RequestEnd, VotesCountOnlyOnCleanlyFinishedLanes)
{
    make();
    engines.answers = {{"beta", "Beta says hi"}};
    session->input = QStringLiteral("hello");
    startRun();
    // Only beta has an answer, so lane a stays running until its engine is failed below.
    ASSERT_TRUE(spinUntil([&] { return lane("b")->done; }));
    // A refused vote must leave revision unchanged; an accepted one raises it by one.
    const quint64 revision = session->revision;

    session->vote(lane("a"), QStringLiteral("up")); // still running
    EXPECT_EQ(lane("a")->rating, "none");
    EXPECT_EQ(session->revision, revision);

    session->vote(lane("b"), QStringLiteral("up"));
    EXPECT_EQ(lane("b")->rating, "up");
    // An accepted vote also selects its lane.
    EXPECT_EQ(session->selectedLaneId, "b");
    EXPECT_EQ(session->revision, revision + 1);
    session->vote(lane("b"), QStringLiteral("down"));
    EXPECT_EQ(lane("b")->rating, "down");

    // Failing alpha's call finishes the run with lane a failed, which also refuses votes.
    engines.last("alpha")->fail("HttpException: HTTP 500");
    awaitRun();
    session->vote(lane("a"), QStringLiteral("down")); // failed
    EXPECT_EQ(lane("a")->rating, "none");
}

TEST_F(RequestEnd, ARatingTheQueueRefusesIsWrittenToTheErrorLog)
{
    // A speaking rewrite with a protected term and an instruction lead-in reports a
    // 65-character version, one more than the queue takes.
    config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
    make();
    // Lead-in expressions come back as they were; the text after them is translated.
    engines.responders["alpha"] = [](const Messages &m) {
        // "Expression: " is 12 characters; mid(12) leaves a JSON string, which is parsed and
        // echoed back unchanged.
        if (m.user.startsWith("Expression: "))
            return toQ(parseJson(m.user.mid(12).toUtf8()).get<std::string>());
        return QStringLiteral("Hello");
    };
    session->target = Target::speaking;
    session->input = QStringLiteral("Translate this: 안녕하세요");
    session->guidance = WritingGuidance::create({QStringLiteral("Translate")});
    startRun();
    awaitRun();
    // On failure the lane's generation error is printed to show why it did not finish cleanly.
    ASSERT_TRUE(lane("a")->finishedCleanly()) << lane("a")->generation.error.value_or("").toStdString();
    // This is the version the rating would carry, and it is checked at 65 characters before
    // voting.
    const QString version = lane("a")->promptVersionFor(session->requestInput);
    ASSERT_EQ(version.size(), 65) << version.toStdString();

    session->vote(lane("a"), QStringLiteral("up"));
    session->endRun(QStringLiteral("close"));
    settleQueue();
    // The log line is written after the queue refuses the event, so the test waits for it.
    ASSERT_TRUE(spinUntil([&] { return !logged.empty(); }));
    EXPECT_TRUE(queuedEvents().empty());
    ASSERT_EQ(logged.size(), 1u);
    // The log line must start with the event kind and name the version and its length.
    EXPECT_TRUE(logged[0].startsWith("rating: rating ")) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(version)) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains("65 characters")) << logged[0].toStdString();
}

class UseResult : public RequestEnd
{
protected:
    // Runs before the test body calls make(), so each session here has only lane a.
    UseResult()
    {
        config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
    }

    void finishedOneLane(const QString &text)
    {
        engines.answers = {{"alpha", text}};
        session->input = QStringLiteral("hello there");
        startRun();
        awaitRun();
    }

    // A capture from a text field in a mail app. The paste can only be verified when token matches
    // host.captureToken; an empty token makes canPaste() false.
    Capture fieldCapture(const QString &token)
    {
        Capture c;
        c.text = QStringLiteral("hello there");
        c.source = QStringLiteral("field");
        c.appId = QStringLiteral("com.example.mail");
        c.token = token;
        return c;
    }
};

// In compose mode canPaste() is false even with a matching token, and useResult(true) only copies:
// the request stays pending and the host is never called.
TEST_F(UseResult, ComposeCopiesAndKeepsTheRequestOpen)
{
    make();
    session->task = WritingTask::compose;
    session->capture = fieldCapture(QStringLiteral("t1"));
    host.captureToken = QStringLiteral("t1");
    finishedOneLane(QStringLiteral("Team, the meeting moved."));
    EXPECT_FALSE(session->canPaste());
    runUntilDone(session->useResult(true), 2s);
    EXPECT_EQ(session->status, "Copied");
    EXPECT_EQ(pasteboard.text(), "Team, the meeting moved.");
    EXPECT_TRUE(session->pendingRequest);
    EXPECT_TRUE(host.pastedTexts.isEmpty());
    EXPECT_EQ(host.methodsReceived(), std::vector<QString>{}) << "copying never asks the host";
}

// In every case the formatted text goes to the clipboard ("**Done** today" as text becomes "Done
// today"), the request ends and revision rises by exactly one. Only the verified target gets
// "Replaced", and the host is asked only when there is a token.
TEST_F(UseResult, PastingEndsTheRequestWithTheHostsAnswer)
{
    const struct
    {
        const char *name;
        QString token;
        bool targetUnchanged;
        QString status;
        bool hostAsked;
    } cases[] = {
        {"verified target", "t1", true, "Replaced", true},
        {"target changed", "t1", false,
         "Could not verify the original text field. The result was copied; paste it manually.", true},
        {"no token", "", true, "Could not verify the original text field. The result was copied; paste it manually.",
         false},
    };
    for (const auto &c : cases) {
        make();
        host.calls.clear();
        host.pastedTexts.clear();
        host.captureToken = QStringLiteral("t1");
        host.pasteTargetUnchanged = c.targetUnchanged;
        session->capture = fieldCapture(c.token);
        session->format = QStringLiteral("text");
        finishedOneLane(QStringLiteral("**Done** today"));
        // Here canPaste() depends only on whether the capture carries a token.
        EXPECT_EQ(session->canPaste(), !c.token.isEmpty()) << c.name;
        const quint64 revision = session->revision;
        runUntilDone(session->useResult(true), 2s);
        EXPECT_EQ(session->status, c.status) << c.name;
        EXPECT_EQ(pasteboard.text(), "Done today") << c.name << ": the formatted text is on the clipboard";
        EXPECT_FALSE(session->pendingRequest) << c.name;
        EXPECT_EQ(session->revision, revision + 1) << c.name;
        EXPECT_EQ(!host.calls.empty(), c.hostAsked) << c.name;
    }
}

// The host's error text becomes the status verbatim, and the request stays open so the user can
// try again.
TEST_F(UseResult, AFailedPasteShowsTheFailureAndKeepsTheRequestOpen)
{
    make();
    host.captureToken = QStringLiteral("t1");
    session->capture = fieldCapture(QStringLiteral("t1"));
    finishedOneLane(QStringLiteral("Done"));
    host.pastePending = true; // the host is still busy with an earlier paste
    runUntilDone(session->useResult(true), 2s);
    EXPECT_EQ(session->status, "PlatformException(busy, A paste is already pending, null)");
    EXPECT_TRUE(session->pendingRequest);
}

// A deaf engine never answers, so lane a stays running and useResult finds no result.
TEST_F(UseResult, NothingHappensWithoutACleanlyFinishedLane)
{
    make();
    engines.deaf = {"alpha"};
    session->input = QStringLiteral("hello");
    startRun();
    pasteboard.setText(QStringLiteral("untouched"));
    runUntilDone(session->useResult(false), 2s);
    EXPECT_EQ(pasteboard.text(), "untouched");
    EXPECT_EQ(session->status, "");
    // After Stop, the cut-off lane still does not count as a finished result.
    session->stop();
    runUntilDone(session->useResult(false), 2s);
    EXPECT_EQ(pasteboard.text(), "untouched") << "a lane cut off by Stop is not a result";
    // Completes the outstanding engine call and waits until the run has settled.
    engines.last("alpha")->finish("late");
    awaitRun();
}

// The auto-run fires about 50ms after the keystroke, while the 300ms paste is still in progress.
TEST_F(UseResult, AnAutoRunFiringWhileThePasteIsPendingSurvivesIt)
{
    config->autoRunMs = 50;
    make();
    host.captureToken = QStringLiteral("t1");
    host.pasteDelay = 300ms;
    session->capture = fieldCapture(QStringLiteral("t1"));
    finishedOneLane(QStringLiteral("Done"));

    // A last keystroke arms the auto-run just before Replace; it fires while the host pastes.
    engines.answers.clear();
    engines.deaf = {"alpha"};
    session->setInput(QStringLiteral("hello there, again"));
    ASSERT_TRUE(session->autoRunTimer.isActive());
    runUntilDone(session->useResult(true), 2s);
    // Two calls: the first run and the auto-run started during the paste.
    EXPECT_EQ(engines.count("alpha"), 2) << "the auto-run did not start during the paste";
    EXPECT_EQ(session->status, "Replaced");
    EXPECT_EQ(host.pastedTexts, QStringList{"Done"});
    // The pending request now belongs to the auto-run, and finishing the paste for the old request
    // must not end it.
    ASSERT_TRUE(session->pendingRequest) << "the new request was ended by the paste of the old one";
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ((*session->pendingRequest)["trigger"], "auto");

    // Stops the auto-run and answers its deaf call so nothing is left waiting.
    session->stop();
    engines.last("alpha")->finish("late");
}

// Close ends the request, and the host receives only a hide call.
TEST_F(UseResult, CloseEndsTheRequestAndHidesTheWindow)
{
    make();
    finishedOneLane(QStringLiteral("Done"));
    runUntilDone(session->close(), 2s);
    EXPECT_FALSE(session->pendingRequest);
    EXPECT_EQ(host.methodsReceived(), std::vector<QString>{"hide"});
}

// The session is destroyed while the 100ms paste is still in progress. Awaiting the paste then
// throws ObjectGone, and the host still completes the paste.
TEST_F(UseResult, ASessionDestroyedWhileThePasteIsPendingIsLeftAlone)
{
    make();
    host.captureToken = QStringLiteral("t1");
    host.pasteDelay = 100ms;
    session->capture = fieldCapture(QStringLiteral("t1"));
    finishedOneLane(QStringLiteral("Done"));
    auto pasting = session->useResult(true);
    session.reset();
    EXPECT_THROW(runUntilDone(std::move(pasting), 2s), ObjectGone);
    EXPECT_EQ(host.pastedTexts, QStringList{"Done"}) << "the host still pastes";
}
