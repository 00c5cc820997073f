/*
 * Tests how a Session runs its lanes. Starting a run builds lanes "a" and "b" from the configured
 * lanes, and fake engines, reached through engines.last(tag), stream pieces and results into them.
 * A stop or an end cuts off later output. Each test builds a session with make(), starts a run
 * with startRun(), drives the engines by hand and then waits for the run with awaitRun() or
 * runUntilDone(). The checks cover revision counts and changed signals, localised error texts,
 * document revisions tied to the trimmed input, and the JSON request record held in
 * pendingRequest, with its provenance and guidance.
 */
#include "tests/fakes/SessionFixture.h"

#include "app/l10n/Localizations.h"
#include "app/support/IsoTime.h"
#include "app/support/Sha256.h"
#include "app/support/Text.h"

#include <QSignalSpy>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// Collects the object's keys in the order the Json type iterates them; the record tests compare
// these lists with order, so they also pin down key order.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Lists lane ids in vector order, which is the order the lanes are shown in.
QStringList idsOf(const std::vector<LanePtr> &lanes)
{
    QStringList ids;
    for (const LanePtr &lane : lanes)
        ids << lane->id;
    return ids;
}

} // namespace

// Draw 0 swaps the two lanes for display and draw 1 keeps configuration order; either way "a" is
// alpha and "b" is beta, and left_lane and layout follow the shown order.
TEST_F(SessionTest, LanesAreLetteredInConfigurationOrderAndShownInShuffledOrder)
{
    const struct
    {
        quint32 draw;
        QStringList display;
    } cases[] = {{0, {"b", "a"}}, {1, {"a", "b"}}};
    for (const auto &c : cases) {
        Session &s = make();
        s.input = QStringLiteral("Hello");
        shuffle = {c.draw};
        startRun();
        EXPECT_EQ(idsOf(s.lanes), c.display);
        EXPECT_EQ(lane("a")->config.modelTag(), "alpha");
        EXPECT_EQ(lane("b")->config.modelTag(), "beta");
        // Both lanes of one run share a single request id, and it is the record's id.
        EXPECT_EQ(lane("a")->requestId, lane("b")->requestId);
        ASSERT_TRUE(s.pendingRequest);
        EXPECT_EQ((*s.pendingRequest)["left_lane"], toStd(c.display[0]));
        EXPECT_EQ((*s.pendingRequest)["layout"], Json::array({toStd(c.display[0]), toStd(c.display[1])}));
        EXPECT_EQ((*s.pendingRequest)["id"], toStd(lane("a")->requestId));
        // Ending and awaiting the run lets each case start with no run still going.
        s.endRun(QStringLiteral("close"));
        awaitRun();
    }
}

// Traces the revision count: starting the run brings it to 1, alpha's result to 2 and beta's
// result to 3. Streamed pieces notify only their lane and leave the revision alone.
TEST_F(SessionTest, StreamedPiecesReachOnlyTheirLaneAndEachResultNotifiesOnce)
{
    Session &s = make();
    s.input = QStringLiteral("  Hello  ");
    QSignalSpy sessionSpy(&s, &Session::changed);
    startRun();
    EXPECT_EQ(s.revision, 1u) << "the start of a run notifies once";
    EXPECT_TRUE(s.isRunning());
    QSignalSpy laneSpy(lane("a").get(), &LaneState::changed);

    engines.last("alpha")->piece("He");
    engines.last("alpha")->piece("llo");
    EXPECT_EQ(lane("a")->text, "Hello");
    // One lane notification per piece: two pieces give a count of 2.
    EXPECT_EQ(laneSpy.count(), 2);
    EXPECT_EQ(s.revision, 1u) << "streamed text must not rebuild the screen";
    EXPECT_EQ(sessionSpy.count(), 1);

    // The final result replaces the streamed "Hello": the think section and the enclosing quotes
    // are removed, which leaves "Hi there".
    engines.last("alpha")->finish("<think>plan</think>\"Hi there\"");
    // Waits until lane a reports done before checking its text and the revision.
    ASSERT_TRUE(spinUntil([&] { return lane("a")->done; }));
    EXPECT_EQ(lane("a")->text, "Hi there");
    EXPECT_EQ(s.revision, 2u);
    // The run stays going while beta has not answered.
    EXPECT_TRUE(s.isRunning());

    engines.last("beta")->finish("Hey");
    awaitRun();
    EXPECT_EQ(s.revision, 3u);
    EXPECT_FALSE(s.isRunning());
    EXPECT_TRUE(lane("b")->finishedCleanly());
    // The engine saw the trimmed input; history and record hold it too.
    EXPECT_TRUE(engines.last("beta")->messages.user.contains("Hello"));
    EXPECT_EQ(s.requestInput, "Hello");
    EXPECT_EQ(s.history, QStringList{"Hello"});
    EXPECT_EQ((*s.pendingRequest)["input"], "Hello");
    EXPECT_TRUE(s.pendingRequest) << "a finished request stays open until something ends it";
}

// Beta is deaf, so its call keeps answering after the stop. This shows that stop marks both lanes
// done as cancelled, keeps the text streamed so far and ignores anything later.
TEST_F(SessionTest, StopDropsLatePiecesAndResultsAndKeepsWhatStreamed)
{
    engines.deaf = {"beta"}; // answers after the stop, as a slow server would
    Session &s = make();
    s.input = QStringLiteral("Hello");
    startRun();
    engines.last("alpha")->piece("Hal");
    engines.last("beta")->piece("Bet");
    const quint64 before = s.revision;

    s.stop();
    // Before + 2: the ending of the run notifies once and stop itself notifies once.
    EXPECT_EQ(s.revision, before + 2) << "one notification from the end, one from stop";
    EXPECT_FALSE(s.pendingRequest);
    for (const QString id : {"a", "b"}) {
        EXPECT_TRUE(lane(id)->done);
        EXPECT_EQ(lane(id)->generation.error, "cancelled");
        EXPECT_EQ(s.errorText(*lane(id)->generation.error), "Stopped.");
    }
    EXPECT_EQ(lane("a")->text, "Hal");
    EXPECT_EQ(lane("b")->text, "Bet");

    // The deaf lane goes on talking: nothing of it lands.
    engines.last("beta")->piece(" more");
    engines.last("beta")->finish("Late result");
    awaitRun();
    EXPECT_EQ(lane("b")->text, "Bet");
    EXPECT_EQ(lane("b")->generation.error, "cancelled");
    EXPECT_EQ(s.revision, before + 2);

    // A second end finds nothing to do.
    QSignalSpy spy(&s, &Session::changed);
    // A second endRun fires no changed signal, yet runGeneration still goes up by one.
    const quint64 generation = s.runGeneration;
    s.endRun(QStringLiteral("close"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(s.runGeneration, generation + 1);
    EXPECT_EQ(lane("b")->text, "Bet");
}

// Both engines are deaf, so the first run's calls stay open after the second run starts. The stale
// pieces and results sent from them must not touch the new lane a.
TEST_F(SessionTest, ALateResultOfAnEarlierRunNeverReachesTheNewOne)
{
    engines.deaf = {"alpha", "beta"};
    Session &s = make();
    s.input = QStringLiteral("first");
    startRun();
    const CallPtr old = engines.last("alpha");
    const CallPtr oldBeta = engines.last("beta");
    // Moving the first run out of running lets startRun begin a second run while the first is
    // still held in firstRun.
    auto firstRun = std::move(*running);
    running.reset();

    s.input = QStringLiteral("second");
    startRun();
    old->piece("stale piece");
    old->finish("stale result");
    oldBeta->finish("stale too");
    // Awaits the stale run for up to 2 seconds; after it, lane a of the new run is still empty and
    // not done.
    runUntilDone(std::move(firstRun), 2s);
    EXPECT_EQ(lane("a")->text, "");
    EXPECT_FALSE(lane("a")->done);

    engines.last("alpha")->finish("fresh");
    engines.last("beta")->finish("fresh too");
    awaitRun();
    EXPECT_EQ(lane("a")->text, "fresh");
}

// Alpha fails after streaming and beta refuses. Each lane still ends on its own, and the revision
// reaches 3: one for the start and one for each outcome.
TEST_F(SessionTest, AFailedOrRefusedLaneNeverStopsTheOther)
{
    Session &s = make();
    s.input = QStringLiteral("Hello");
    startRun();
    engines.last("alpha")->piece("partial");
    engines.last("alpha")->fail("HttpException: HTTP 500: boom");
    engines.last("beta")->refuse("unsafe");
    awaitRun();
    EXPECT_TRUE(lane("a")->done);
    // A failure clears the streamed "partial"; the stored error keeps the full code with its type
    // prefix.
    EXPECT_EQ(lane("a")->text, "") << "a failed lane shows no text";
    EXPECT_EQ(*lane("a")->generation.error, "HttpException: HTTP 500: boom");
    EXPECT_EQ(s.errorText(*lane("a")->generation.error), "HTTP 500: boom") << "shown without the type word";
    EXPECT_TRUE(lane("b")->done);
    // A refusal sets refused, and a refused lane does not count as finishing cleanly.
    EXPECT_TRUE(lane("b")->generation.refused);
    EXPECT_FALSE(lane("b")->finishedCleanly());
    EXPECT_EQ(s.revision, 3u);
}

// Only "cancelled", "too_long" and the "response timed out" timeout map to localised texts.
// Another timeout loses only its "TimeoutException: " prefix, and "Cancelled" with a capital
// letter is not the known code, so it is shown as it is.
TEST_F(SessionTest, ErrorTextsAreLocalisedForTheThreeKnownCodesAndShownWithoutTypeWords)
{
    Session &s = make();
    const struct
    {
        const char *language;
        const char *code;
        QString text;
    } cases[] = {
        {"en", "cancelled", "Stopped."},
        {"en", "too_long", "This text is too long for the local AI. Try a shorter part."},
        {"en", "TimeoutException: response timed out", "The local AI took too long to answer. Try again."},
        {"ko", "cancelled", localizationsFor("ko")->stopped()},
        {"en", "TimeoutException: system model timed out", "system model timed out"},
        {"en", "Cancelled", "Cancelled"},
    };
    for (const auto &c : cases) {
        s.uiLanguage = c.language;
        EXPECT_EQ(s.errorText(c.code), c.text) << c.code;
    }
}

// While composing or editingGuidance is set, run() changes nothing: the generation, the revision
// and the open request all stay.
TEST_F(SessionTest, RunsThatCannotStartLeaveTheRequestAlone)
{
    Session &s = make();
    s.input = QStringLiteral("Hello");
    startRun();
    const quint64 generation = s.runGeneration;
    const quint64 revision = s.revision;

    // An open composition or guidance edit: nothing at all happens.
    for (int guard = 0; guard < 2; ++guard) {
        s.composing = guard == 0;
        s.editingGuidance = guard == 1;
        runUntilDone(s.run(), 2s);
        EXPECT_EQ(s.runGeneration, generation);
        EXPECT_EQ(s.revision, revision);
        EXPECT_TRUE(s.pendingRequest);
    }
    s.composing = s.editingGuidance = false;

    // Blank input: the request ends and the lanes go.
    s.input = QStringLiteral(" \u3000\n");
    runUntilDone(s.run(), 2s);
    EXPECT_FALSE(s.pendingRequest);
    EXPECT_TRUE(s.lanes.empty());
    EXPECT_GT(s.revision, revision);
    awaitRun();
}

// The revision number follows the trimmed input: "Hello" gives 1, " Hello\n" trims to the same
// text and stays 1, "Hello there" gives 2, and repeating it stays 2. Every run still gets a new
// parent request id.
TEST_F(SessionTest, ARevisionChangesOnlyWhenTheTrimmedInputDoes)
{
    Session &s = make();
    const struct
    {
        QString input;
        int number;
        bool newRevision;
    } steps[] = {
        {"Hello", 1, true},
        {" Hello\n", 1, false},
        {"Hello there", 2, true},
        {"Hello there", 2, false},
    };
    std::optional<QString> documentId;
    std::optional<QString> revisionId;
    std::optional<QString> lastRequest;
    for (const auto &step : steps) {
        s.input = step.input;
        startRun();
        s.endRun(QStringLiteral("close"));
        awaitRun();
        if (!documentId)
            documentId = s.documentId;
        EXPECT_EQ(s.documentId, documentId) << "the document id stays";
        EXPECT_EQ(s.revisionNumber, step.number) << step.input.toStdString();
        // The first step compares against an empty optional, so it always counts as a new revision
        // id.
        EXPECT_EQ(s.revisionId != revisionId, step.newRevision) << step.input.toStdString();
        revisionId = s.revisionId;
        // The digest is of the trimmed input, so " Hello\n" has the same digest as "Hello".
        EXPECT_EQ(s.revisionInputSha, sha256Hex(trim(step.input)));
        EXPECT_NE(s.parentRequestId, lastRequest);
        lastRequest = s.parentRequestId;
    }
    // History holds each distinct trimmed input once.
    EXPECT_EQ(s.history, (QStringList{"Hello", "Hello there"}));
}

// A rewrite for email is flagged as an unverified combination, while plain rewrite and compose for
// email give an empty status. A truncated capture replaces either with the partial-capture notice,
// for both tasks.
TEST_F(SessionTest, TheStatusNamesAnUnverifiedCombinationUnlessTheCaptureWasCut)
{
    const struct
    {
        WritingTask task;
        Target target;
        bool truncated;
        QString status;
    } cases[] = {
        {WritingTask::rewrite, Target::plain, false, ""},
        {WritingTask::rewrite, Target::email, false, "Unverified tone, language, or target"},
        {WritingTask::compose, Target::email, false, ""},
        {WritingTask::rewrite, Target::email, true,
         "Only part of the source text was captured. Copy the result and paste it manually."},
        {WritingTask::compose, Target::plain, true,
         "Only part of the source text was captured. Copy the result and paste it manually."},
    };
    for (const auto &c : cases) {
        Session &s = make();
        s.input = QStringLiteral("Hello");
        s.task = c.task;
        s.target = c.target;
        s.capture.truncated = c.truncated;
        // Presetting "old" shows that starting a run overwrites the status even when the new
        // status is empty.
        s.status = QStringLiteral("old");
        startRun();
        EXPECT_EQ(s.status, c.status);
        s.endRun(QStringLiteral("close"));
        awaitRun();
    }
}

// A single local lane, no guidance and the rewrite task give a record with no author_input,
// composition or prompt_scope keys.
TEST_F(SessionTest, TheRequestRecordOfARewriteRun)
{
    config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
    Session &s = make();
    s.input = QStringLiteral(" Hello ");
    s.capture.appId = QStringLiteral("com.example.mail");
    s.capture.appName = QStringLiteral("Mail");
    s.capture.title = QStringLiteral("Draft");
    s.capture.source = QStringLiteral("selection");
    s.target = Target::slack;
    // The "hotkey" trigger makes input_source take the capture's source, "selection".
    startRun(QStringLiteral("hotkey"));
    ASSERT_TRUE(s.pendingRequest);
    const Json &r = *s.pendingRequest;

    EXPECT_EQ(keysOf(r), (QStringList{"schema", "kind", "id", "ts", "machine_id", "app_version", "source_app",
                                     "source_app_name", "window_title", "output_lang", "writing_task", "target",
                                     "target_auto", "tone_level", "tone_scale", "tone_key", "direction", "format",
                                     "request", "prompt_version", "base_prompt_version", "prompt_verified",
                                     "base_prompt_verified", "input", "provenance", "input_source",
                                     "capture_truncated", "left_lane", "layout", "trigger"}));
    EXPECT_EQ(r["schema"], 1);
    EXPECT_EQ(r["kind"], "request");
    EXPECT_EQ(r["ts"], toStd(formatIsoLocal(clock)));
    EXPECT_EQ(r["machine_id"], "test-host-inkfold");
    EXPECT_EQ(r["app_version"], "1.0.10.0");
    EXPECT_EQ(r["source_app"], "com.example.mail");
    EXPECT_EQ(r["source_app_name"], "Mail");
    EXPECT_EQ(r["window_title"], "Draft");
    EXPECT_EQ(r["output_lang"], "en");
    EXPECT_EQ(r["writing_task"], "rewrite");
    EXPECT_EQ(r["target"], "slack");
    EXPECT_EQ(r["target_auto"], false);
    EXPECT_EQ(r["tone_level"], 1);
    EXPECT_EQ(r["tone_scale"], 3);
    EXPECT_EQ(r["tone_key"], toStd(lane("a")->prompt.toneKey));
    EXPECT_EQ(r["direction"], "en");
    EXPECT_EQ(r["format"], "md");
    EXPECT_EQ(r["prompt_version"], "eval500-v7.2-strip-rule5");
    EXPECT_EQ(r["base_prompt_version"], "eval500-v7.2-strip-rule5");
    EXPECT_EQ(r["prompt_verified"], true);
    EXPECT_EQ(r["input"], "Hello");
    EXPECT_EQ(r["input_source"], "selection");
    EXPECT_EQ(r["trigger"], "hotkey");

    const Json &p = r["provenance"];
    EXPECT_EQ(keysOf(p), (QStringList{"schema", "document_id", "source_revision_id", "source_revision",
                                     "parent_request_id", "input_sha256", "author_input_sha256",
                                     "base_system_sha256", "base_user_sha256", "guidance_snapshot"}));
    EXPECT_EQ(p["document_id"], toStd(*s.documentId));
    EXPECT_EQ(p["source_revision_id"], toStd(*s.revisionId));
    EXPECT_EQ(p["source_revision"], 1);
    // Provenance reports source_revision 1 and a null parent for this first request.
    EXPECT_TRUE(p["parent_request_id"].is_null()) << "the first request of a document has no parent";
    EXPECT_EQ(p["input_sha256"], "185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969");
    // The compact JSON of empty guidance.
    EXPECT_EQ(p["author_input_sha256"], "3df322cee78876ee810390460b5f1895d4105265bc388cb431e44a568fcc8e68");
    EXPECT_EQ(p["base_system_sha256"], toStd(sha256Hex(lane("a")->prompt.system)));
    EXPECT_EQ(p["base_user_sha256"], toStd(sha256Hex(lane("a")->prompt.user)));
    EXPECT_TRUE(p["guidance_snapshot"]["origin_input_sha256"].is_null()) << "guidance never set for an input";

    // The parent is set only after the record: the next request of the document names this one.
    const QString firstId = toQ(r["id"].get<std::string>());
    EXPECT_EQ(s.parentRequestId, firstId);
    // A second run started with "edit" names the first record's id as its parent and "edit" as its
    // input source.
    startRun(QStringLiteral("edit"));
    EXPECT_EQ((*s.pendingRequest)["provenance"]["parent_request_id"], toStd(firstId));
    EXPECT_EQ((*s.pendingRequest)["input_source"], "edit") << "only a hotkey run names the capture's source";
    s.endRun(QStringLiteral("close"));
    awaitRun();
}

// The note starts at 11 in the untrimmed input (two spaces plus "Ship the "). The snapshot moves
// it to 9 in the trimmed text, while author_input keeps only the terms found in the input.
TEST_F(SessionTest, TheRecordOfGuidanceUsesThePrunedGuidanceAndTheUntrimmedInput)
{
    config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
    Session &s = make();
    s.input = QStringLiteral("  Ship the API today");
    s.guidance = WritingGuidance::create({QStringLiteral("API"), QStringLiteral("absent")},
                                         {MeaningNote(QStringLiteral("billing"), QStringLiteral("API"),
                                                      QStringLiteral("n1"), false, 11)});
    s.guidanceInputSha = QStringLiteral("given-digest");
    startRun();
    const Json &r = *s.pendingRequest;
    // forInput prunes the guidance to this input; the record's author_input and its digest are
    // taken from that pruned form.
    const GuidancePtr pruned = s.guidance->forInput(s.input);
    ASSERT_TRUE(r.contains("author_input"));
    EXPECT_EQ(r["author_input"], pruned->toJson());
    EXPECT_EQ(r["author_input"]["protected_terms"], Json::array({"API"})) << "terms not in the input are left out";
    EXPECT_EQ(r["provenance"]["author_input_sha256"], toStd(sha256Hex(pruned->toJsonText())));
    const Json &snapshot = r["provenance"]["guidance_snapshot"];
    EXPECT_EQ(snapshot["origin_input_sha256"], "given-digest");
    // The whole guidance, offsets moved to the trimmed input.
    EXPECT_EQ(snapshot["protected_terms"].size(), 2u);
    EXPECT_EQ(snapshot["author_notes"][0]["start"], 9);
    // With guidance present, the prompt counts as unverified.
    EXPECT_EQ(r["prompt_verified"], false);
    s.endRun(QStringLiteral("close"));
    awaitRun();
}

// The local lane gets a compose-q5 prompt and the remote lane a compose-v1 prompt. Because they
// differ, the record names "compose-per-lane" with scope per_lane and leaves out the base prompt
// digests from provenance.
TEST_F(SessionTest, TheRecordOfAComposeRunWithDifferingLanes)
{
    // Only the local lane's prompt gets the model tag, even where a remote lane shares it.
    config->lanes = {localLane(QStringLiteral("gemma4-e4b-QAT-q4_0"), 58940),
                     remoteLane(QStringLiteral("gemma4-e4b-QAT-q4_0"))};
    Session &s = make();
    s.task = WritingTask::compose;
    s.input = QStringLiteral("We moved the meeting");
    // The editing request is trimmed before it lands in intent, request and author_input.
    s.guidance = WritingGuidance::create({}, {}, QStringLiteral("  tell the team  "));
    startRun();
    EXPECT_TRUE(lane("a")->prompt.promptVersion.startsWith("compose-q5"));
    EXPECT_TRUE(lane("b")->prompt.promptVersion.startsWith("compose-v1"));
    const Json &r = *s.pendingRequest;
    // The composition follows the task; the scope follows the versions; the author's input
    // follows the provenance.
    EXPECT_EQ(keysOf(r), (QStringList{"schema", "kind", "id", "ts", "machine_id", "app_version", "source_app",
                                     "source_app_name", "window_title", "output_lang", "writing_task", "composition",
                                     "target", "target_auto", "tone_level", "tone_scale", "tone_key", "direction",
                                     "format", "request", "prompt_version", "base_prompt_version", "prompt_scope",
                                     "prompt_verified", "base_prompt_verified", "input", "provenance", "author_input",
                                     "input_source", "capture_truncated", "left_lane", "layout", "trigger"}));
    EXPECT_EQ(keysOf(r["provenance"]), (QStringList{"schema", "document_id", "source_revision_id", "source_revision",
                                                   "parent_request_id", "input_sha256", "author_input_sha256",
                                                   "guidance_snapshot"}));
    EXPECT_EQ(r["writing_task"], "compose");
    EXPECT_EQ(r["composition"], (Json{{"intent", "tell the team"}, {"input_is_request", false}}));
    EXPECT_EQ(r["prompt_version"], "compose-per-lane");
    EXPECT_EQ(r["base_prompt_version"], "compose-per-lane");
    EXPECT_EQ(r["prompt_scope"], "per_lane");
    EXPECT_EQ(r["request"], "tell the team");
    EXPECT_EQ(r["author_input"]["editing_request"], "tell the team");
    s.endRun(QStringLiteral("close"));
    awaitRun();

    // A draft being revised is recorded with what it revises.
    s.draft = CompositionDraft(QStringLiteral("Hi all"), QStringLiteral("tell the team"), QStringLiteral("a"),
                               QStringLiteral("01J0000000000000000000000A"), false);
    startRun();
    EXPECT_EQ((*s.pendingRequest)["composition"]["revision_of"], s.draft->toJson());
    s.endRun(QStringLiteral("close"));
    awaitRun();
}

// Both engines are deaf, so their calls outlive the session.
TEST_F(SessionTest, ASessionDestroyedDuringARunLetsItsLanesEndWithoutIt)
{
    engines.deaf = {"alpha", "beta"};
    make();
    session->input = QStringLiteral("Hello");
    startRun();
    const CallPtr alpha = engines.last("alpha");
    const CallPtr beta = engines.last("beta");
    // Destroying the session mid-run leaves the lanes to end without it.
    session.reset();
    // The engines answer after the session is gone: nothing may touch it.
    alpha->piece("late");
    alpha->finish("late");
    beta->finish("late");
    // Awaiting the run reports ObjectGone instead of letting the late answers reach the destroyed
    // session.
    EXPECT_THROW(awaitRun(), ObjectGone);
}
