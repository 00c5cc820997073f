/*
 * Tests how Session reacts to edits: auto-run arming, change notifications against revision steps,
 * blank-input resets, note offsets, history, captures, task switches, restore points, guidance
 * drafts and composition refinement. The fixture gives one lane, alpha, whose fake engine answers
 * "Result". finished() drives one request to a clean end so that tests can start from a shown
 * result. Tests read and set Session members directly and spin the event loop until runs finish.
 */
#include "tests/fakes/SessionFixture.h"

#include "app/support/Sha256.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

// One local lane answering "Result" means each finished run leaves exactly one lane with that
// text, which later tests compare against.
class Editing : public SessionTest
{
protected:
    Editing()
    {
        config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
        engines.answers = {{"alpha", "Result"}};
    }

    // A finished request for this input.
    void finished(const QString &text)
    {
        session->setInput(text);
        // Stopping the timer set by setInput keeps a delayed auto-run from starting a second
        // request next to the explicit startRun.
        session->autoRunTimer.stop();
        startRun();
        awaitRun();
        // Restore, refine and capture tests build on a lane that ended without error.
        ASSERT_TRUE(session->lanes.front()->finishedCleanly());
    }

    // A one-term guidance is non-empty, so a test can see it reset to empty.
    GuidancePtr withTerm(const QString &term) { return WritingGuidance::create({term}); }
};

TEST_F(Editing, TypingArmsTheAutoRunOnlyWhenARunWouldShowSomethingNew)
{
    const struct
    {
        const char *name;
        int autoRunMs;
        std::function<void(Session &)> type;
        bool armed;
    } cases[] = {
        {"two keys", 40, [](Session &s) { s.setInput("H"); s.setInput("He"); }, true},
        {"auto-run off", 0, [](Session &s) { s.setInput("He"); }, false},
        {"composing", 40, [](Session &s) { s.setInput("안", true); }, false},
        {"composition committed", 40, [](Session &s) { s.setInput("안", true); s.setInput("안", false); }, true},
        {"blank", 40, [](Session &s) { s.setInput("  "); }, false},
        {"guidance edit open", 40, [](Session &s) { s.beginGuidanceEdit(); s.setInput("He"); }, false},
        {"compose with a request only", 40,
         [](Session &s) {
             s.setTask(WritingTask::compose);
             // In compose, a request alone is enough to run, so even blank input arms the timer.
             s.guidance = WritingGuidance::create({}, {}, "say hi");
             s.setInput(" ");
         },
         true},
    };
    for (const auto &c : cases) {
        // This is set before make() so the rebuilt session for each case reads its own delay; 0
        // turns auto-run off.
        config->autoRunMs = c.autoRunMs;
        make();
        c.type(*session);
        EXPECT_EQ(session->autoRunTimer.isActive(), c.armed) << c.name;
    }
}

TEST_F(Editing, TwoQuickKeysStartOneAutoRun)
{
    config->autoRunMs = 40;
    make();
    session->setInput(QStringLiteral("H"));
    session->setInput(QStringLiteral("Hi"));
    // 150ms is well past the 40ms delay, so a second run from the first key would have shown up as
    // a second call.
    ASSERT_TRUE(spinUntil([&] { return engines.count("alpha") == 1; }));
    runUntilDone(QCoro::sleepFor(150ms), 1s);
    EXPECT_EQ(engines.count("alpha"), 1);
    // Only the later key's input is sent, and the request records the "auto" trigger.
    EXPECT_EQ((*session->pendingRequest)["trigger"], "auto");
    EXPECT_EQ((*session->pendingRequest)["input"], "Hi");
}

TEST_F(Editing, TypingBackToTheShownResultArmsNothing)
{
    config->autoRunMs = 40;
    make();
    finished(QStringLiteral("Hello"));
    // A changed text arms the timer and ends the request but keeps the finished lane on screen.
    session->setInput(QStringLiteral("Hello!"));
    EXPECT_TRUE(session->autoRunTimer.isActive());
    EXPECT_FALSE(session->pendingRequest) << "a changed text ends the request";
    EXPECT_EQ(session->lanes.size(), 1u) << "finished lanes stay";
    // Typing back to the text of the shown result disarms, because a run would only repeat it.
    session->setInput(QStringLiteral("Hello"));
    EXPECT_FALSE(session->autoRunTimer.isActive());
    // A settings change makes the shown result stale again.
    session->tone = 2;
    session->setInput(QStringLiteral("Hello "));
    EXPECT_TRUE(session->autoRunTimer.isActive());
}

TEST_F(Editing, IdleTypingNotifiesWithoutARevisionStep)
{
    make();
    QSignalSpy spy(session.get(), &Session::changed);
    session->setInput(QStringLiteral("H"));
    session->setInput(QStringLiteral("Hi"));
    // Each plain edit emits changed once while revision stays at 0.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(session->revision, 0u);

    // Blanking the rewrite input resets the document: a full notification.
    session->setInput(QString());
    EXPECT_EQ(session->revision, 1u);

    // With an open request every edit rebuilds.
    finished(QStringLiteral("Hello"));
    const quint64 revision = session->revision;
    session->setInput(QStringLiteral("Hello!"));
    // Once a request is open, an edit ends it, and that costs exactly one revision step.
    EXPECT_EQ(session->revision, revision + 1);

    // The evaluation note notifies without a step as well.
    const quint64 after = session->revision;
    session->setEvaluationNote(QStringLiteral("too formal"));
    EXPECT_EQ(session->revision, after);
    // The note records the SHA-256 of the input it was written for; clearing the note clears the
    // hash too.
    EXPECT_EQ(session->evaluationNoteInputSha, sha256Hex(QStringLiteral("Hello!")));
    session->setEvaluationNote(QString());
    EXPECT_FALSE(session->evaluationNoteInputSha);
}

TEST_F(Editing, BlankInputResetsTheRewriteDocumentButNotComposeGuidance)
{
    make();
    session->guidance = withTerm(QStringLiteral("Hello"));
    finished(QStringLiteral("Hello"));
    ASSERT_TRUE(session->documentId);
    const int guidanceRevision = session->guidanceRevision;
    // Whitespace-only input counts as blank: the document id goes, the revision number returns to
    // 0, guidance empties and guidanceRevision rises by one.
    session->setInput(QStringLiteral("   "));
    EXPECT_FALSE(session->documentId);
    EXPECT_EQ(session->revisionNumber, 0);
    EXPECT_TRUE(session->guidance->isEmpty());
    EXPECT_EQ(session->guidanceRevision, guidanceRevision + 1);

    session->setTask(WritingTask::compose);
    session->guidance = WritingGuidance::create({QStringLiteral("Hello")}, {}, QStringLiteral("say hi"));
    // Compose keeps its request and terms over a blank input, unlike the rewrite document above.
    session->setInput(QStringLiteral("Hello team"));
    session->setInput(QString());
    EXPECT_EQ(session->guidance->request(), "say hi");
    EXPECT_EQ(session->guidance->terms(), QStringList{"Hello"});
}

TEST_F(Editing, AChangedTextMovesNotesWithIt)
{
    make();
    session->setInput(QStringLiteral("fix the API now"));
    session->guidance = WritingGuidance::create(
        {}, {MeaningNote(QStringLiteral("billing"), QStringLiteral("API"), QStringLiteral("n1"), false, 8)});
    // "fix the " is 8 characters, so the note starts at 8; inserting "please " (7) moves it to 15
    // while it stays attached.
    session->setInput(QStringLiteral("please fix the API now"));
    EXPECT_EQ(session->guidance->notes().front().start(), 15);
    EXPECT_FALSE(session->guidance->notes().front().detached());
}

TEST_F(Editing, EditingWhileLanesRunStopsThemAndClearsTheResult)
{
    // Without answers the engine calls stay open, so the run is still going when the input
    // changes.
    engines.answers.clear();
    make();
    session->setInput(QStringLiteral("Hello"));
    startRun();
    const quint64 generation = session->runGeneration;
    // The edit raises runGeneration, which lets the still-open run tell it is stale, and it clears
    // lanes and requestInput.
    session->setInput(QStringLiteral("Hello!"));
    EXPECT_GT(session->runGeneration, generation);
    EXPECT_TRUE(session->lanes.empty());
    EXPECT_EQ(session->requestInput, "");
    // The stopped run still has to be awaited before the next start.
    awaitRun();

    // Only the composition state changes while a run goes: that too stops it.
    startRun();
    // The text is unchanged; only the composing flag flips, and that alone stops the run and drops
    // the request.
    session->setInput(QStringLiteral("Hello!"), true);
    EXPECT_TRUE(session->lanes.empty());
    EXPECT_FALSE(session->pendingRequest);
    awaitRun();
}

TEST_F(Editing, HistoryKeepsFiftyEntriesAndBranches)
{
    make();
    for (int i = 1; i <= 51; ++i)
        session->pushHistory(QString::number(i));
    // Fifty-one pushes keep the last 50: "2" through "51", with the index on the newest at 49.
    EXPECT_EQ(session->history.size(), 50);
    EXPECT_EQ(session->history.front(), "2");
    EXPECT_EQ(session->historyIndex, 49);
    session->pushHistory(QStringLiteral("51"));
    EXPECT_EQ(session->history.size(), 50) << "the same text at the position adds nothing";

    // Both ends.
    const quint64 revision = session->revision;
    // At the newest entry a forward step is a no-op and takes no revision step.
    session->navigateHistory(+1);
    EXPECT_EQ(session->historyIndex, 49);
    EXPECT_EQ(session->revision, revision);

    session->navigateHistory(-1);
    session->navigateHistory(-1);
    // Two steps back from 49 give index 47, which holds "49" because index i holds i+2.
    EXPECT_EQ(session->historyIndex, 47);
    EXPECT_EQ(session->input, "49");
    // A new input from here drops what came after it.
    session->pushHistory(QStringLiteral("new"));
    // Pushing from 47 drops entries 48 and 49 and appends: 48 kept entries plus "new" make 49.
    EXPECT_EQ(session->history.size(), 49);
    EXPECT_EQ(session->history.back(), "new");
    EXPECT_EQ(session->history.at(47), "49");

    session->historyIndex = 0;
    // At the oldest entry a backward step stays at 0.
    session->navigateHistory(-1);
    EXPECT_EQ(session->historyIndex, 0);
}

TEST_F(Editing, AHistoryStepStartsAFreshDocument)
{
    config->autoRunMs = 40;
    make();
    // These capture fields differ from editCapture(), so the test can see the history step reset
    // them.
    session->capture.appId = QStringLiteral("com.example.mail");
    session->capture.source = QStringLiteral("selection");
    session->capture.truncated = true;
    finished(QStringLiteral("first"));
    finished(QStringLiteral("second"));
    session->guidance = withTerm(QStringLiteral("second"));
    const quint64 revision = session->revision;

    session->navigateHistory(-1);
    EXPECT_EQ(session->input, "first");
    EXPECT_EQ(session->capture, Session::editCapture());
    EXPECT_TRUE(session->lanes.empty());
    EXPECT_FALSE(session->pendingRequest);
    EXPECT_FALSE(session->documentId);
    EXPECT_TRUE(session->guidance->isEmpty());
    EXPECT_EQ(session->requestInput, "");
    // The step arms the auto-run instead of running at once.
    EXPECT_TRUE(session->autoRunTimer.isActive()) << "the step's input runs after the delay";
    EXPECT_GT(session->revision, revision);
}

TEST_F(Editing, ACaptureFromAnExcludedAppOnlySaysSo)
{
    // The excluded entry has surrounding spaces and the capture's app id has a tab, yet they
    // match, so the comparison ignores surrounding white space.
    config->excludedApps = {QStringLiteral(" com.secret.vault ")};
    make();
    finished(QStringLiteral("Hello"));
    // Snapshots of the request and lanes prove the capture left both untouched.
    const Json request = *session->pendingRequest;
    const auto lanes = session->lanes;
    Capture c;
    c.text = QStringLiteral("secret");
    c.source = QStringLiteral("selection");
    c.appId = QStringLiteral("com.secret.vault\t");
    runUntilDone(session->onCapture(c), 2s);
    EXPECT_EQ(session->status, "Excluded app");
    EXPECT_EQ(session->input, "Hello");
    EXPECT_EQ(session->lanes, lanes);
    EXPECT_EQ(*session->pendingRequest, request);
    // No host call at all means the window is not shown for an excluded app.
    EXPECT_TRUE(host.calls.empty()) << "the window is not shown";
}

TEST_F(Editing, ACaptureShowsTheWindowThenRunsOnAFreshDocument)
{
    make();
    finished(QStringLiteral("Hello"));
    // Private mode, compose task, guidance and a note are all set so the test can check that the
    // capture resets each of them.
    session->privateMode = true;
    session->setTask(WritingTask::compose);
    session->guidance = withTerm(QStringLiteral("x"));
    session->evaluationNote = QStringLiteral("note");
    const std::optional<QString> oldDocument = session->documentId;
    bool shownAtCall = false;
    engines.answers.clear();
    // The responder records whether the host window was shown when the engine was called, which
    // proves the order.
    engines.responders["alpha"] = [&](const Messages &) {
        shownAtCall = host.shown;
        return QStringLiteral("Captured result");
    };
    Capture c;
    c.text = QStringLiteral("captured words");
    c.source = QStringLiteral("field");
    c.appId = QStringLiteral("com.example.mail");
    c.token = QStringLiteral("t9");
    runUntilDone(session->onCapture(c), 2s);
    ASSERT_TRUE(spinUntil([&] { return session->pendingRequest && !session->isRunning(); }));
    EXPECT_TRUE(shownAtCall) << "the window shows before the run";
    EXPECT_FALSE(session->privateMode);
    EXPECT_EQ(session->task, WritingTask::rewrite);
    EXPECT_TRUE(session->guidance->isEmpty());
    EXPECT_EQ(session->evaluationNote, "");
    EXPECT_NE(session->documentId, oldDocument);
    EXPECT_EQ(session->capture, c);
    EXPECT_EQ(session->input, "captured words");
    // A capture runs directly instead of through the auto-run delay, and its request carries the
    // "hotkey" trigger and the capture's source.
    EXPECT_FALSE(session->autoRunTimer.isActive());
    EXPECT_EQ((*session->pendingRequest)["trigger"], "hotkey");
    EXPECT_EQ((*session->pendingRequest)["input_source"], "field");
    EXPECT_EQ(session->lanes.front()->text, "Captured result");
}

// The result on screen was written for the text selected before: from the capture on,
// Replace has nothing to paste until the new run's result is there.
TEST_F(Editing, ACaptureLeavesNoEarlierResultToPasteOverTheNewSelection)
{
    make();
    finished(QStringLiteral("Hello"));
    // Selecting the old lane would give Replace something to paste if the capture failed to clear
    // it.
    session->selectedLaneId = session->lanes.front()->id;
    engines.answers = {{"alpha", "Captured result"}};
    Capture c;
    c.text = QStringLiteral("captured words");
    c.source = QStringLiteral("selection");
    c.appId = QStringLiteral("com.example.mail");
    c.token = QStringLiteral("t9");
    // The host's token matches the capture's, so the later paste is accepted for this selection.
    host.captureToken = c.token;
    // Replace pressed while the window is still being shown, before the run starts.
    QCoro::Task<void> capturing = session->onCapture(c);
    runUntilDone(session->useResult(true), 2s);
    EXPECT_TRUE(host.pastedTexts.isEmpty()) << host.pastedTexts.join(u'|').toStdString();
    runUntilDone(std::move(capturing), 2s);
    ASSERT_TRUE(spinUntil([&] { return session->pendingRequest && !session->isRunning(); }));
    // Once the new run finished, Replace pastes only the new result.
    runUntilDone(session->useResult(true), 2s);
    EXPECT_EQ(host.pastedTexts, QStringList{QStringLiteral("Captured result")});
}

TEST_F(Editing, TheTaskSwitchStartsOverWithoutARun)
{
    make();
    finished(QStringLiteral("Hello"));
    session->status = QStringLiteral("Copied");
    const int calls = engines.count("alpha");
    // Switching task clears lanes, request and status without calling the engine.
    session->setTask(WritingTask::compose);
    EXPECT_EQ(session->task, WritingTask::compose);
    EXPECT_TRUE(session->lanes.empty());
    EXPECT_FALSE(session->pendingRequest);
    EXPECT_EQ(session->status, "");
    EXPECT_EQ(engines.count("alpha"), calls);
    // While the composing flag is set the switch is refused and the task stays.
    session->composing = true;
    session->setTask(WritingTask::rewrite);
    EXPECT_EQ(session->task, WritingTask::compose) << "refused while composing";
}

TEST_F(Editing, TheRestorePointWalk)
{
    make();
    finished(QStringLiteral("Hello"));
    const auto original = session->lanes;
    engines.answers = {{"alpha", "Hello, guided"}};

    // Applying guidance to a finished result saves the current lanes as a restore point before the
    // guided run.
    session->applyGuidance(withTerm(QStringLiteral("Hello")));
    EXPECT_TRUE(session->savedLanes);
    ASSERT_TRUE(spinUntil([&] { return !session->isRunning(); }));
    EXPECT_EQ((*session->pendingRequest)["trigger"], "guidance");
    EXPECT_EQ(session->guidanceInputSha, sha256Hex(QStringLiteral("Hello")));
    ASSERT_TRUE(session->canRestore());
    const auto guided = session->lanes;
    const int calls = engines.count("alpha");

    // Restoring swaps the original lanes back, clears guidance, its input hash and the request,
    // and makes redo available.
    session->restoreResult();
    EXPECT_EQ(session->lanes, original);
    EXPECT_TRUE(session->guidance->isEmpty());
    EXPECT_FALSE(session->guidanceInputSha);
    EXPECT_FALSE(session->pendingRequest);
    EXPECT_TRUE(session->canRedo());
    EXPECT_FALSE(session->canRestore());

    // Redo swaps the guided lanes and their terms back; neither swap calls the engine.
    session->redoResult();
    EXPECT_EQ(session->lanes, guided);
    EXPECT_EQ(session->guidance->terms(), QStringList{"Hello"});
    EXPECT_TRUE(session->canRestore());
    EXPECT_EQ(engines.count("alpha"), calls) << "swapping never runs";

    // An input edit drops both the restore point and redo.
    session->setInput(QStringLiteral("Hello!"));
    EXPECT_FALSE(session->canRestore());
    EXPECT_FALSE(session->canRedo());
    EXPECT_FALSE(session->savedLanes);
}

TEST_F(Editing, GuidanceAppliedWhileLanesRunOffersNoRestorePoint)
{
    make();
    engines.answers.clear();
    session->setInput(QStringLiteral("Hello"));
    startRun();
    // With lanes still running there is no finished result to save, so no restore point is taken.
    session->applyGuidance(withTerm(QStringLiteral("Hello")));
    EXPECT_FALSE(session->savedLanes);
    // The open call is finished by hand, since the fixture's answers were cleared.
    engines.last("alpha")->finish("Hello, guided");
    ASSERT_TRUE(spinUntil([&] { return !session->isRunning(); }));
    EXPECT_FALSE(session->canRestore());
    awaitRun();
}

TEST_F(Editing, SwappingAwayLanesWithoutAResultDropsTheRestorePoint)
{
    make();
    finished(QStringLiteral("Hello"));
    engines.answers.clear();
    session->applyGuidance(withTerm(QStringLiteral("Hello")));
    // The guided lane fails with an HTTP error, so the lanes swapped away by restore hold no
    // result worth redoing.
    engines.last("alpha")->fail("HttpException: HTTP 500");
    ASSERT_TRUE(spinUntil([&] { return !session->isRunning(); }));
    ASSERT_TRUE(session->canRestore());
    session->restoreResult();
    EXPECT_FALSE(session->savedLanes);
    EXPECT_FALSE(session->canRedo());
    // The restored lanes are the original clean ones.
    EXPECT_TRUE(session->lanes.front()->finishedCleanly());
}

TEST_F(Editing, DraftEditsRebuildOnlyForAnnotationChanges)
{
    make();
    session->setInput(QStringLiteral("fix the API"));
    session->autoRunTimer.stop();
    // The note sits at offset 8, on "API" in "fix the API".
    const MeaningNote note(QStringLiteral("billing"), QStringLiteral("API"), QStringLiteral("n1"), false, 8);
    session->guidance = WritingGuidance::create({}, {note});
    session->beginGuidanceEdit();
    EXPECT_TRUE(session->editingGuidance);
    EXPECT_EQ(session->draftGuidance, session->guidance);

    const quint64 revision = session->revision;
    QSignalSpy spy(session.get(), &Session::changed);
    // A changed meaning notifies once without a revision step.
    session->updateDraftGuidance(
        WritingGuidance::create({}, {note.copyWith(std::nullopt, QStringLiteral("the billing API"))}));
    EXPECT_EQ(session->revision, revision) << "a meaning edit";
    EXPECT_EQ(spy.count(), 1);
    session->updateDraftGuidance(WritingGuidance::create({}, {note}, QStringLiteral("shorter")));
    EXPECT_EQ(session->revision, revision) << "an editing request edit";
    // Adding a term takes exactly one revision step.
    session->updateDraftGuidance(WritingGuidance::create({QStringLiteral("API")}, {note}));
    EXPECT_EQ(session->revision, revision + 1) << "a new term";

    // An open edit holds runs back.
    runUntilDone(session->run(), 2s);
    EXPECT_FALSE(session->pendingRequest);
}

TEST_F(Editing, CommittingDropsNotesWithoutMeaningAndRuns)
{
    make();
    session->setInput(QStringLiteral("fix the API"));
    session->autoRunTimer.stop();
    // The second note's meaning is only white space, so committing drops it.
    session->updateDraftGuidance(WritingGuidance::create(
        {QStringLiteral("API")},
        {MeaningNote(QStringLiteral("billing"), QStringLiteral("API"), QStringLiteral("n1"), false, 8),
         MeaningNote(QStringLiteral(" \n"), QStringLiteral("fix"), QStringLiteral("n2"), false, 0)}));
    // While composing, commit is refused and the edit stays open.
    session->composing = true;
    session->commitGuidanceDraft();
    EXPECT_TRUE(session->editingGuidance) << "not while composing";
    session->composing = false;
    session->commitGuidanceDraft();
    EXPECT_FALSE(session->editingGuidance);
    EXPECT_FALSE(session->draftGuidance);
    ASSERT_EQ(session->guidance->notes().size(), 1u);
    EXPECT_EQ(session->guidance->notes().front().id(), "n1");
    ASSERT_TRUE(spinUntil([&] { return session->pendingRequest && !session->isRunning(); }));
    // The commit starts a run with the "guidance" trigger.
    EXPECT_EQ((*session->pendingRequest)["trigger"], "guidance");
}

TEST_F(Editing, EmptyGuidanceDropsTheDraft)
{
    make();
    session->task = WritingTask::compose;
    session->draft = CompositionDraft(QStringLiteral("Hi"), QStringLiteral("say hi"), QStringLiteral("a"),
                                      QStringLiteral("01J0000000000000000000000A"), false);
    session->input = QStringLiteral("context");
    // Empty guidance in compose leaves nothing to refine, so the draft goes.
    session->applyGuidance(WritingGuidance::empty());
    EXPECT_FALSE(session->draft);
}

TEST_F(Editing, RefiningAComposedMessageAndAbandoningIt)
{
    const struct
    {
        const char *name;
        QString input;
        QString request;
        QString intent;
        QString requestAfterEdit;
    } cases[] = {
        {"situation and intention", "Lunch moved to 1pm", "tell the team", "tell the team", "tell the team"},
        {"the input is the intention", "tell the team lunch moved", "", "tell the team lunch moved", ""},
    };
    for (const auto &c : cases) {
        make();
        session->setTask(WritingTask::compose);
        session->guidance = WritingGuidance::create({}, {}, c.request);
        finished(c.input);
        const LanePtr lane = session->lanes.front();
        ASSERT_TRUE(session->canRefineComposition(lane)) << c.name;
        const int calls = engines.count("alpha");

        // Refining copies the lane's text into a draft and records the original intent: the
        // request when there is one, otherwise the input, with inputIsRequest set.
        session->startRefine(lane);
        ASSERT_TRUE(session->draft) << c.name;
        EXPECT_EQ(session->draft->text(), "Result") << c.name;
        EXPECT_EQ(session->draft->originalIntent(), c.intent) << c.name;
        EXPECT_EQ(session->draft->inputIsRequest(), c.request.isEmpty()) << c.name;
        EXPECT_EQ(session->draft->sourceLane(), "a") << c.name;
        EXPECT_EQ(session->draft->sourceRequestId(), lane->requestId) << c.name;
        // The request is cleared for the refinement, and no run starts.
        EXPECT_EQ(session->guidance->request(), "") << c.name;
        EXPECT_FALSE(session->pendingRequest) << c.name;
        EXPECT_EQ(engines.count("alpha"), calls) << c.name << ": refining does not run";

        // Changing the input abandons the draft and brings back the original request, which stays
        // empty when the input was the intention.
        session->setInput(c.input + QStringLiteral("."));
        EXPECT_FALSE(session->draft) << c.name;
        EXPECT_EQ(session->guidance->request(), c.requestAfterEdit) << c.name;
    }
}

TEST_F(Editing, ComposingAgainRunsFromTheOriginalIntention)
{
    make();
    session->setTask(WritingTask::compose);
    session->guidance = WritingGuidance::create({}, {}, QStringLiteral("tell the team"));
    finished(QStringLiteral("Lunch moved"));
    session->startRefine(session->lanes.front());
    // The refinement request "shorter" must be replaced by the original one.
    session->guidance = session->guidance->copyWith(std::nullopt, std::nullopt, QStringLiteral("shorter"));
    // Composing again drops the draft and runs with the "compose_again" trigger, and no
    // revision_of link goes into the composition.
    session->startCompositionAgain();
    EXPECT_FALSE(session->draft);
    EXPECT_EQ(session->guidance->request(), "tell the team");
    ASSERT_TRUE(session->pendingRequest);
    EXPECT_EQ((*session->pendingRequest)["trigger"], "compose_again");
    EXPECT_FALSE((*session->pendingRequest)["composition"].contains("revision_of"));
    ASSERT_TRUE(spinUntil([&] { return !session->isRunning(); }));
}

TEST_F(Editing, RefinementNeedsACleanMatchingComposeResult)
{
    make();
    finished(QStringLiteral("Hello"));
    EXPECT_FALSE(session->canRefineComposition(session->lanes.front())) << "rewrite task";

    session->setTask(WritingTask::compose);
    finished(QStringLiteral("Hello"));
    const LanePtr lane = session->lanes.front();
    EXPECT_TRUE(session->canRefineComposition(lane));
    // Each condition is broken and then restored in turn, so that every failure has a single
    // cause.
    lane->generation.truncated = true;
    EXPECT_FALSE(session->canRefineComposition(lane)) << "truncated";
    lane->generation.truncated = false;
    session->tone = 2;
    EXPECT_FALSE(session->canRefineComposition(lane)) << "settings changed";
    session->tone = 1;
    // A copy built from the lane's own fields fails, so the lane must be one of the session's
    // lanes, not just equal to one.
    EXPECT_FALSE(session->canRefineComposition(std::make_shared<LaneState>(lane->id, lane->config, lane->prompt,
                                                                            lane->requestId)))
        << "not one of the lanes";
}
