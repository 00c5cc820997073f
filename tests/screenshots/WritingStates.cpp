// The writing screen over a real session with scripted lanes: empty in the rewrite task,
// while lanes stream, three finished lanes side by side, four as a list, the card states
// (cut off with a lost term, refused, stopped), the compose task with a draft, Korean in
// the dark theme, and a narrow window.

#include "app/core/WritingGuidance.h"
#include "app/ui/WritingScreen.h"
#include "tests/screenshots/WritingPicture.h"

namespace inkfold::screenshots {

namespace {

// Lets each state give only the duration when it hands the event loop back to WritingPicture::pump
// between steps.
void pump(int ms) { WritingPicture::pump(ms); }

// Casts the int index to std::size_t for the lanes container's at(), so callers can count lanes
// with plain ints.
LanePtr laneAt(Session &session, int index) { return session.lanes.at(std::size_t(index)); }

// Gives the lanes their elapsed times in lane order: the first value goes to lane 0, the next to
// lane 1, and so on. For example, {2400, 3100, 1800} sets lanes 0, 1 and 2. Lanes beyond the list
// keep their times, and the list must not be longer than the session's lanes.
void finishTimes(Session &session, std::initializer_list<qint64> ms)
{
    int i = 0;
    for (qint64 elapsed : ms) {
        const LanePtr lane = laneAt(session, i++);
        lane->generation.elapsedMs = elapsed;
        // The field is written directly, so the change is announced by hand for whatever listens
        // to this lane.
        emit lane->changed();
    }
}

// The same rough, lower-case message feeds every rewrite state below, so their pictures differ
// only in lanes, answers and window size.
const QString kMeeting = QStringLiteral(
    "hey can we push the design review to thursday? the api doc isnt ready and i think Inkfold export is still broken");

// No run is started, so the rewrite task stays empty; only one model's server status is set to
// starting.
const ScreenshotRegistration emptyRewrite("writing-empty-rewrite", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context);
    // The status goes through laneStatus so the starting state appears as a lane would show it.
    p->servers->setStatus(QStringLiteral("qwen3.5-4b"), laneStatus(ServerState::starting));
    return p->app.get();
});

const ScreenshotRegistration streaming("writing-streaming", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context);
    // An empty answer list leaves the lanes open, so the pieces fed below appear as text still
    // streaming in.
    p->run(kMeeting, {});
    Session &session = p->session();
    // Every lane's latest engine receives the same first sentence, so all cards show the same
    // opening.
    for (const LaneConfig &lane : session.config->lanes)
        p->rig.engines.last(lane.modelTag())->piece(QStringLiteral("Could we move the design review to Thursday? "));
    // One lane gets a second piece, so the cards stream to different lengths.
    p->rig.engines.last(QStringLiteral("gemma-4-e4b"))->piece(QStringLiteral("The API documentation isn't ready yet"));
    // Lets the queued pieces reach the cards before the picture is taken.
    pump(20);
    return p->app.get();
});

const ScreenshotRegistration threeWide("writing-three-lanes", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context, {QStringLiteral("gemma-4-e4b"), QStringLiteral("qwen3.5-4b"),
                                          QStringLiteral("gemma-4-e2b")});
    // Wide enough that the workspace beside the notes column passes 680 and the cards stand in a row.
    p->app->resize(context.size({1240, 800}));
    // The three answers are taken in lane order, one per configured model.
    p->run(kMeeting,
            {QStringLiteral("Could we move the design review to Thursday? The API documentation isn't ready yet, "
                            "and I believe the Inkfold export is still broken."),
             QStringLiteral("Can we push the design review to Thursday? The API doc isn't ready, and I think the "
                            "Inkfold export is still broken."),
             QStringLiteral("Would Thursday work for the design review instead? The API docs aren't finished and the "
                            "Inkfold export still seems broken.")});
    Session &session = p->session();
    // The three finish times differ, so each card shows its own time.
    finishTimes(session, {2400, 3100, 1800});
    // A vote on the middle lane puts a marked vote in the picture.
    session.vote(laneAt(session, 1), QStringLiteral("up"));
    return p->app.get();
});

const ScreenshotRegistration fourList("writing-four-lanes", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context, {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"),
                                          QStringLiteral("m4")});
    // Four lanes at this width stand as a list instead of a row.
    p->app->resize(context.size({960, 1000}));
    p->run(kMeeting,
            {QStringLiteral("Could we move the design review to Thursday?"),
             QStringLiteral("Can we push the design review to Thursday?"),
             QStringLiteral("Would Thursday work for the design review?"), QStringLiteral("Design review on Thursday?")});
    // Each of the four lanes gets its own finish time.
    finishTimes(p->session(), {1200, 1500, 900, 2000});
    return p->app.get();
});

const ScreenshotRegistration cardStates("writing-card-states", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context, {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")});
    // The three cards side by side, so every state is in the picture.
    p->app->resize(context.size({1240, 860}));
    Session &session = p->session();
    // Guidance holding the term Inkfold, so an answer without it can report the term as lost.
    session.guidance = WritingGuidance::create({QStringLiteral("Inkfold")});
    // Every call answers at once, the one for the lost term too.
    for (const QString &tag : {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")})
        p->rig.engines.answers[tag] = QStringLiteral(
            "Could we move the design review to Thursday? The API documentation isn't ready yet, and I believe the "
            "export is");
    // With no answers passed here, the lanes take the scripted answers set just above.
    p->run(kMeeting, {});
    LanePtr cut = laneAt(session, 0);
    // The first lane shows the cut-off state, with Inkfold named as the lost term.
    cut->generation.truncated = true;
    cut->generation.missingTerms = {QStringLiteral("Inkfold")};
    LanePtr refused = laneAt(session, 1);
    // The text is cleared so the refused card shows only the refusal and its reason.
    refused->text.clear();
    refused->generation.refused = true;
    refused->generation.refusalReason = QStringLiteral("policy");
    LanePtr stopped = laneAt(session, 2);
    // The third lane shows the stopped state through its cancelled error and no text.
    stopped->text.clear();
    stopped->generation.error = QStringLiteral("cancelled");
    // finishTimes announces each lane; the session is notified afterwards so the cards redraw with
    // all three states in place.
    finishTimes(session, {4100, 800, 300});
    session.notify();
    return p->app.get();
});

const ScreenshotRegistration composeDraft("writing-compose-draft", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context);
    Session &session = p->session();
    // The task switches to compose before the run, and the pump lets the screen follow before
    // input arrives.
    session.setTask(WritingTask::compose);
    pump(10);
    p->run(QStringLiteral("Tell the team the release moves to Monday because QA found a data-loss bug."),
            {QStringLiteral("Heads-up: we're moving the release to Monday. QA found a data-loss bug and we want it "
                            "fixed before we ship."),
             QStringLiteral("Quick update: the release is now planned for Monday, since QA caught a data-loss bug.")});
    finishTimes(session, {2900, 2200});
    // Refinement starts from the first lane's result, which is the draft the picture shows.
    session.startRefine(laneAt(session, 0));
    pump(10);
    return p->app.get();
});

const ScreenshotRegistration koreanDark("writing-korean-dark", [](ScreenshotContext &context) -> QWidget * {
    // The second and third arguments select the Korean UI language and the dark theme for the
    // picture.
    WritingPicture *p = writingPicture(context, {QStringLiteral("gemma-4-e4b"), QStringLiteral("qwen3.5-4b")},
                                       QStringLiteral("ko"), QStringLiteral("dark"));
    Session &session = p->session();
    // The session's language is set as well, and the pump lets it take hold before the run.
    session.setLanguage(QStringLiteral("ko"));
    pump(10);
    p->run(QStringLiteral("can we move the meeting to next tuesday? i need more time for the report"),
            {QStringLiteral("회의를 다음 주 화요일로 옮길 수 있을까요? 보고서 준비에 시간이 조금 더 필요합니다."),
             QStringLiteral("회의를 다음 주 화요일로 미뤄도 될까요? 보고서를 마무리할 시간이 더 필요해요.")});
    finishTimes(session, {2600, 1900});
    // selectedLaneId is written directly, so notify is needed to make the second card show as
    // selected.
    session.selectedLaneId = laneAt(session, 1)->id;
    session.notify();
    return p->app.get();
});

const ScreenshotRegistration narrow("writing-narrow", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context);
    // 520 wide gives the narrow layout; only two lanes keep the picture short.
    p->app->resize(context.size({520, 900}));
    p->run(kMeeting,
            {QStringLiteral("Could we move the design review to Thursday? The API documentation isn't ready yet."),
             QStringLiteral("Can we push the design review to Thursday? The API doc isn't ready.")});
    // Only two times, one for each lane of the default picture.
    finishTimes(p->session(), {2400, 3100});
    return p->app.get();
});

} // namespace

} // namespace inkfold::screenshots
