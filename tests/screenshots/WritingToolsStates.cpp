// The writing-tools panel over a real session: the side column with a focused card, the
// stacked panel of a narrow window, a note being edited, pending changes with an undo, the
// collapsed list with its attention line, the compose task with a draft, and the input's
// double underline with the tint of the focused term.

#include "app/core/WritingGuidance.h"
#include "app/ui/WritingScreen.h"
#include "app/ui/WritingTools.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "tests/screenshots/WritingPicture.h"

namespace inkfold::screenshots {

namespace {

// 40 ms is the default wait; states that change the task pass shorter ones.
void pump(int ms = 40) { WritingPicture::pump(ms); }

// The text holds both terms of someGuidance, Inkfold and API, and the passage design review.
const QString kText = QStringLiteral(
    "hey can we push the design review to thursday? the API docs arent ready and i think the Inkfold export is "
    "still broken");

// Two answers in lane order, one for each lane of the default picture.
const QStringList kAnswers = {
    QStringLiteral("Could we move the design review to Thursday? The API docs aren't ready, and I think the Inkfold "
                   "export is still broken."),
    QStringLiteral("Can we push the design review to Thursday? The API docs aren't ready yet and the Inkfold export "
                   "still seems broken."),
};

// Builds guidance with two terms and two notes. The first note is anchored to the design review
// passage at the index where it occurs in text. The second note has no passage, so it stands
// unattached. Cards are found later by "term:" plus the term or "note:" plus the note's id string.
GuidancePtr someGuidance(const QString &text)
{
    // QString::indexOf gives -1 when the passage is absent, and that -1 would go into the note as
    // its position.
    const qsizetype review = text.indexOf(QStringLiteral("design review"));
    return WritingGuidance::create(
        {QStringLiteral("Inkfold"), QStringLiteral("API")},
        {MeaningNote(QStringLiteral("The quarterly review with the client, not our internal one"),
                     QStringLiteral("design review"), QStringLiteral("1767225600123000-0"), false, review),
         MeaningNote(QStringLiteral("A status update for my manager"), QString(), QStringLiteral("1767225600456000-1"))});
}

// Applied guidance as after an earlier run, and a finished result.
WritingPicture *withGuidance(ScreenshotContext &context)
{
    // The run comes first and the guidance is put in afterwards, which is how applied guidance
    // looks after an earlier run.
    WritingPicture *p = writingPicture(context);
    p->run(kText, kAnswers);
    p->session().guidance = someGuidance(kText);
    // The guidance field is written directly, so notify tells the screen it changed, and the pump
    // lets the tools rebuild.
    p->session().notify();
    pump();
    return p;
}

// Focuses a card without leaving its passage selected (the tint shows, not the selection).
void focusCard(WritingPicture *p, const QString &id)
{
    // Locating the card brings it into focus; the steps that follow put back a plain caret in the
    // input.
    p->tools()->locate(id);
    const int end = int(p->screen()->input()->text().size());
    // Start and end are both at the text length, leaving only a caret after the last character so
    // no passage stays highlighted.
    p->screen()->input()->setSelection(end, end);
    pump();
}

const ScreenshotRegistration sideFocused("tools-side-focused-card", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = withGuidance(context);
    // A term card is addressed as "term:" followed by the term itself.
    focusCard(p, QStringLiteral("term:Inkfold"));
    return p->app.get();
});

const ScreenshotRegistration stacked("tools-stacked", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = withGuidance(context);
    // At 720 wide the tools stack under the writing area instead of standing in a side column.
    p->app->resize(context.size({720, 1000}));
    // A note card is addressed as "note:" followed by the note's id string.
    focusCard(p, QStringLiteral("note:1767225600123000-0"));
    return p->app.get();
});

const ScreenshotRegistration noteEditing("tools-note-editing", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = withGuidance(context);
    WritingTools *tools = p->tools();
    // Editing has to start before noteEditor() holds this note's text; the new text keeps the
    // original sentence and adds a sentence at the end.
    tools->startEditing(QStringLiteral("note:1767225600123000-0"));
    tools->noteEditor()->setText(QStringLiteral("The quarterly review with the client, not our internal one. "
                                                "Keep it formal."));
    pump();
    return p->app.get();
});

const ScreenshotRegistration pending("tools-pending", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = withGuidance(context);
    // The rig's auto-run delay is set to 0 before the two edits below are made.
    p->rig.config->autoRunMs = 0;
    WritingTools *tools = p->tools();
    // A typed request and a removed term give two changes that are pending at the same time.
    tools->requestField()->setText(QStringLiteral("Keep it short and friendly"));
    // The empty first argument leaves out a note, so only the term API is removed.
    tools->removeItem(std::nullopt, QStringLiteral("API"));
    pump();
    return p->app.get();
});

const ScreenshotRegistration collapsed("tools-collapsed-attention", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context);
    p->app->resize(context.size({720, 1000}));
    p->run(kText, kAnswers);
    Session &session = p->session();
    // Neither Quarterly nor the passage design meeting occurs in kText. The note is given true and
    // a fixed position of 20 instead of a found index.
    session.guidance = WritingGuidance::create(
        {QStringLiteral("Inkfold"), QStringLiteral("Quarterly")},
        {MeaningNote(QStringLiteral("The review with the client"), QStringLiteral("design meeting"),
                     QStringLiteral("1767225600123000-0"), true, 20)});
    session.notify();
    pump();
    // The list is toggled only after the guidance has settled, so it collapses with its cards
    // already built.
    p->tools()->toggleNotes();
    pump();
    return p->app.get();
});

const ScreenshotRegistration composeDraft("tools-compose-draft", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context);
    Session &session = p->session();
    session.setTask(WritingTask::compose);
    pump(10);
    p->run(QStringLiteral("Tell the team the release moves to Monday because QA found a data-loss bug."),
            {QStringLiteral("Heads-up: we're moving the release to Monday. QA found a data-loss bug and we want it "
                            "fixed before we ship. Thanks for your patience while we sort it out, and please flag "
                            "anything that depends on the old date."),
             QStringLiteral("Quick update: the release is now planned for Monday, since QA caught a data-loss bug.")});
    // Refinement starts on the first lane, whose longer answer is the draft the picture shows.
    session.startRefine(session.lanes.front());
    pump(10);
    // A request typed for the draft appears in the tools' request field.
    p->tools()->requestField()->setText(QStringLiteral("Less formal, and mention the new date twice"));
    pump();
    return p->app.get();
});

const ScreenshotRegistration doubleUnderline("tools-double-underline-tint", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context);
    const QString text = QStringLiteral("The Inkfold export keeps the API docs intact, and the API docs link to the "
                                        "release notes.");
    // The text goes straight into the input with no run, so the input itself shows the marks.
    p->screen()->input()->setText(text);
    pump(10);
    // indexOf finds the first "the API docs", after "keeps", so the note is anchored to that
    // occurrence and not to the later one.
    const qsizetype docs = text.indexOf(QStringLiteral("the API docs"));
    p->session().guidance = WritingGuidance::create(
        {QStringLiteral("API"), QStringLiteral("Inkfold")},
        {MeaningNote(QStringLiteral("Our public reference, not the internal wiki"), QStringLiteral("the API docs"),
                     QStringLiteral("1767225600123000-0"), false, docs)});
    p->session().notify();
    pump();
    // Focusing the term card adds the focused term's tint over the doubly marked words.
    focusCard(p, QStringLiteral("term:API"));
    return p->app.get();
});

const ScreenshotRegistration korean("tools-korean-dark", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context, {QStringLiteral("gemma-4-e4b"), QStringLiteral("qwen3.5-4b")},
                                       QStringLiteral("ko"), QStringLiteral("dark"));
    // Korean text with the Latin term Inkfold inside it, so the term can be marked within CJK
    // text.
    const QString text = QStringLiteral("다음 주 화요일 Inkfold 릴리스 회의를 목요일로 옮길 수 있을까요? 보고서가 아직 준비되지 않았어요.");
    p->run(text, {QStringLiteral("다음 주 Inkfold 릴리스 회의를 목요일로 옮겨도 될까요? 보고서가 아직 준비되지 않았습니다."),
                      QStringLiteral("Inkfold 릴리스 회의를 목요일로 미룰 수 있을까요? 보고서 준비가 덜 됐어요.")});
    // The note is anchored at the index of the Korean meeting phrase in this text.
    const qsizetype meeting = text.indexOf(QStringLiteral("릴리스 회의"));
    p->session().guidance = WritingGuidance::create(
        {QStringLiteral("Inkfold"), QStringLiteral("QA")},
        {MeaningNote(QStringLiteral("고객사와 함께하는 분기 검토 회의"), QStringLiteral("릴리스 회의"),
                     QStringLiteral("1767225600123000-0"), false, meeting),
         MeaningNote(QString(), QString(), QStringLiteral("1767225600456000-1"))});
    p->session().notify();
    pump();
    // Focusing the anchored note tints its Korean passage in the dark theme.
    focusCard(p, QStringLiteral("note:1767225600123000-0"));
    return p->app.get();
});

} // namespace

} // namespace inkfold::screenshots
