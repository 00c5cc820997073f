// Session: input editing, capture, history, guidance edits with the restore point, and
// the refinement of a composed message.

#include "app/session/Session.h"

#include "app/services/platform/DesktopIntegration.h"
#include "app/support/Launch.h"
#include "app/support/Sha256.h"
#include "app/support/Text.h"


namespace inkfold {

namespace {

// Carries the session's editing state through user actions: a capture or a typed change replaces
// the input and decides whether the old lanes, document ids, evaluation note, guidance and restore
// point still apply. Each entry point ends any running request through endRun before it changes
// state, then calls notify or emits changed. History holds up to kHistoryLimit texts with an
// index, and stepping through it resets the session to a fresh rewrite. Guidance is edited as a
// draft and applied as a whole; applying saves the finished lanes, guidance, draft and input hash
// as a restore point, which swapRestorePoint trades with the live values. Refining a finished
// compose lane stores it as a CompositionDraft and empties the editing request, which
// startCompositionAgain or a text change hands back.
constexpr int kHistoryLimit = 50;

// True when at least one lane finished cleanly; an empty vector gives false, so no restore point
// is saved or kept for it.
bool anyFinishedCleanly(const std::vector<LanePtr> &lanes)
{
    return std::any_of(lanes.begin(), lanes.end(), [](const LanePtr &lane) { return lane->finishedCleanly(); });
}

} // namespace

// ---- Resets ----

void Session::clearEvaluationNote()
{
    evaluationNote.clear();
    evaluationNoteInputSha.reset();
}

void Session::resetDocument()
{
    // Forgets which document, revision and parent request the next run continues from, so the
    // following run starts again at revision zero, and drops the evaluation note with its input
    // hash.
    revisionInputSha.reset();
    parentRequestId.reset();
    revisionId.reset();
    documentId.reset();
    revisionNumber = 0;
    clearEvaluationNote();
}

void Session::clearRestorePoint()
{
    // Clears every saved field and the restored flag together, so the next saved point is offered
    // as a restore first, not as a redo.
    savedLanes.reset();
    savedGuidance.reset();
    savedDraft.reset();
    savedGuidanceInputSha.reset();
    savedInput.reset();
    savedSettingsKey.reset();
    restored = false;
}

void Session::resetGuidance()
{
    // guidanceRevision is incremented on each replacement of the guidance in this file; the
    // restore point goes too, since it holds guidance made for the earlier text.
    guidance = WritingGuidance::empty();
    draft.reset();
    guidanceInputSha.reset();
    draftGuidance.reset();
    ++guidanceRevision;
    editingGuidance = false;
    clearRestorePoint();
}

void Session::dropLanes()
{
    // Clearing requestInput makes the shownMatches test in setInput fail, so auto-run may start
    // again even for the same text.
    requestInput.clear();
    lanes.clear();
    selectedLaneId.reset();
}

// ---- Capture and typing ----

QCoro::Task<void> Session::onCapture(Capture captured)
{
    // Unlike the end of a request, which compares ids exactly, a capture compares them trimmed.
    const QString appId = trim(captured.appId);
    const bool excluded = std::any_of(config->excludedApps.begin(), config->excludedApps.end(),
                                      [&](const QString &app) { return trim(app) == appId; });
    // An excluded app only gets a status message; the current input, lanes and run are left as
    // they were.
    if (excluded) {
        status = strings()->excludedApp();
        notify();
        co_return;
    }
    // The old run ends first: endRun submits any pending rating against the lanes still held,
    // before dropLanes clears them below.
    endRun(QStringLiteral("recapture"));
    resetDocument();
    resetGuidance();
    task = WritingTask::rewrite;
    composing = false;
    capture = std::move(captured);
    input = capture.text;
    evaluationNote.clear();
    // A new capture always leaves private mode, so ratings for it can be submitted again.
    privateMode = false;
    // The lanes hold results for the text selected before: until the run replaces them,
    // Replace would paste one of those over the new selection.
    dropLanes();
    notify();

    // The window is shown before the hotkey run is launched.
    co_await _life.guard(desktop.show());
    launch(QStringLiteral("session: hotkey run"), run(QStringLiteral("hotkey")));
}

void Session::setInput(const QString &text, bool isComposing)
{
    // 1.
    const bool textChanged = text != input;
    // Repeated identical events return here with no effect.
    if (!textChanged && isComposing == composing)
        return;
    // 2. Typing into an idle window redraws only the editor's observers.
    const bool idle = !isRunning() && !pendingRequest && evaluationNote.isEmpty() && !savedLanes && !draft;
    // Blanking a rewrite input resets the document and guidance below, so it needs the full notify
    // even when the window was idle.
    const bool fullNotify = !idle || (textChanged && isBlank(text) && task == WritingTask::rewrite);
    // 3.
    if (textChanged) {
        const bool wasRunning = isRunning();
        // Passing false keeps endRun from notifying; the single notify or changed at the end
        // covers this change.
        endRun(QStringLiteral("rerun"), false);
        // Only lanes cut off mid-run are dropped; finished lanes stay, so a shown result remains
        // until the next run replaces it.
        if (wasRunning)
            dropLanes();
        clearEvaluationNote();
        // Example: deleting all the text of a rewrite forgets document ids and guidance, while
        // blanking a compose request keeps them.
        if (isBlank(text) && task == WritingTask::rewrite) {
            resetDocument();
            resetGuidance();
        }
        clearRestorePoint();
        if (draft) {
            // The refinement is abandoned: the editing request gets the intention back.
            const QString request = draft->inputIsRequest() ? QString() : draft->originalIntent();
            guidance = guidance->copyWith(std::nullopt, std::nullopt, request);
            if (draftGuidance)
                draftGuidance = draftGuidance->copyWith(std::nullopt, std::nullopt, request);
            draft.reset();
            ++guidanceRevision;
        }
        // Rebase receives the old text, still held in input, and the new text; this is why input
        // is assigned only after this block.
        guidance = guidance->rebase(input, text);
        if (draftGuidance)
            draftGuidance = draftGuidance->rebase(input, text);
    }
    // 4. and 5.
    input = text;
    composing = isComposing;
    // Every change restarts the auto-run countdown and drops a pending tone run.
    autoRunTimer.stop();
    toneTimer.stop();
    // 6. Only the composition state changed while lanes ran.
    if (isRunning()) {
        endRun(QStringLiteral("rerun"), false);
        dropLanes();
    }
    // 7. No auto-run when the shown result already matches.
    // Read in place: a copy of a long text on every key would cost more than the key.
    const bool shownMatches = trimmedView(input) == requestInput && settingsKey() == runSettingsKey;
    // Example: with autoRunMs at 800, typing back the trimmed text of the finished run under the
    // same settings starts no timer, while any other edit schedules a run 800 ms after the last
    // key.
    if (!composing && !editingGuidance && config->autoRunMs > 0 && hasRunnableInput() && !shownMatches)
        autoRunTimer.start(config->autoRunMs);
    // 8.
    if (fullNotify)
        notify();
    else
        emit changed();
}

void Session::autoRun()
{
    // Skipped while an input method is composing; the setInput that ends the composition schedules
    // it again.
    if (composing)
        return;
    launch(QStringLiteral("session: auto run"), run(QStringLiteral("auto")));
}

// ---- History and task ----

void Session::pushHistory(const QString &text)
{
    // Recording the text already at the current index does nothing, so repeated saves of one text
    // do not stack.
    if (historyIndex >= 0 && historyIndex < history.size() && history.at(historyIndex) == text)
        return;
    // Entries ahead of the index are dropped: after stepping back, a new text replaces the forward
    // branch. With an index of -1, mid(0, 0) gives an empty list.
    history = history.mid(0, historyIndex + 1);
    history.append(text);
    // Only the newest kHistoryLimit entries are kept, and the index then points at the last one.
    while (history.size() > kHistoryLimit)
        history.removeFirst();
    historyIndex = int(history.size()) - 1;
}

void Session::navigateHistory(int delta)
{
    const int next = historyIndex + delta;
    // Steps outside the list, e.g. -1 at index 0, do nothing.
    if (next < 0 || next >= history.size())
        return;
    endRun(QStringLiteral("history"));
    resetDocument();
    // The capture becomes editCapture(), so canPaste and a later rating's app id no longer use the
    // earlier capture.
    capture = editCapture();
    lanes.clear();
    selectedLaneId.reset();
    historyIndex = next;
    resetGuidance();
    task = WritingTask::rewrite;
    requestInput.clear();
    // requestInput was cleared just before, so setInput sees no matching result and may schedule
    // an auto-run for the recalled text.
    setInput(history.at(next), false);
    notify();
}

void Session::setTask(WritingTask newTask)
{
    // Does nothing while an input method is composing or a guidance edit is open.
    if (newTask == task || composing || editingGuidance)
        return;
    endRun(QStringLiteral("task"));
    resetDocument();
    resetGuidance();
    task = newTask;
    dropLanes();
    status.clear();
    notify();
}

// ---- Guidance edits ----

void Session::beginGuidanceEdit()
{
    // An existing draft is kept, so reopening an edit continues it instead of starting over from
    // the applied guidance.
    if (!draftGuidance)
        draftGuidance = guidance;
    editingGuidance = true;
    // No auto or tone run starts while the edit is open; setInput also skips auto-run while
    // editingGuidance is set.
    autoRunTimer.stop();
    toneTimer.stop();
}

void Session::updateDraftGuidance(GuidancePtr edited)
{
    if (!edited)
        edited = WritingGuidance::empty();
    // The comparison base is the previous draft, or the applied guidance when no draft exists yet.
    const GuidancePtr previous = draftGuidance ? draftGuidance : guidance;
    const bool wasEditing = editingGuidance;
    const bool wasRunning = isRunning();
    beginGuidanceEdit();
    draftGuidance = edited;
    if (wasRunning) {
        // The running request used the old guidance; clearing requestInput makes later input
        // checks, as in applyGuidance and canRefineComposition, treat its lanes as stale.
        endRun(QStringLiteral("rerun"), false);
        requestInput.clear();
    }
    // Meanings and the editing request change no annotation: the screen need not rebuild.
    if (wasEditing && !wasRunning && edited->sameContent(*previous))
        emit changed();
    else
        notify();
}

void Session::commitGuidanceDraft()
{
    if (composing || !draftGuidance)
        return;
    std::vector<MeaningNote> notes;
    // Notes with a blank meaning, e.g. one added but never filled in, are dropped before the draft
    // is applied.
    for (const MeaningNote &note : draftGuidance->notes())
        if (!isBlank(note.meaning()))
            notes.push_back(note);
    applyGuidance(draftGuidance->copyWith(std::nullopt, std::move(notes)));
}

void Session::applyGuidance(GuidancePtr applied)
{
    if (!applied)
        applied = WritingGuidance::empty();
    // 1.
    draftGuidance.reset();
    editingGuidance = false;
    // Any older point goes before a new one may be saved; when the current lanes do not qualify,
    // none remains.
    clearRestorePoint();
    // 2. A finished result that still matches the input and settings can be brought back.
    if (!isRunning() && anyFinishedCleanly(lanes) && trim(input) == requestInput && settingsKey() == runSettingsKey) {
        savedLanes = lanes;
        savedGuidance = guidance;
        savedDraft = draft;
        savedGuidanceInputSha = guidanceInputSha;
        savedInput = input;
        savedSettingsKey = settingsKey();
    }
    // 3. to 5.
    endRun(QStringLiteral("guidance"));
    guidance = applied;
    if (guidance->isEmpty())
        draft.reset();
    // Ties the new guidance to the hash of the trimmed input it was applied to.
    guidanceInputSha = sha256Hex(trim(input));
    notify();
    // 6. A guidance run keeps the restore point.
    launch(QStringLiteral("session: guidance run"), run(QStringLiteral("guidance")));
}

// ---- Restore point ----

bool Session::hasRestorePoint() const
{
    // A point is offered only for the exact input and settings it was saved under, while nothing
    // runs and no guidance edit or composition is open.
    return savedLanes && savedInput == input && savedSettingsKey == settingsKey() && !isRunning() && !draftGuidance
           && !composing;
}

bool Session::canRestore() const
{
    // restored flips on each swap, so one saved state serves as undo before the first swap and as
    // redo after it.
    return hasRestorePoint() && !restored;
}

bool Session::canRedo() const
{
    return hasRestorePoint() && restored;
}

void Session::restoreResult()
{
    if (canRestore())
        swapRestorePoint();
}

void Session::redoResult()
{
    if (canRedo())
        swapRestorePoint();
}

void Session::swapRestorePoint()
{
    endRun(restored ? QStringLiteral("redo") : QStringLiteral("restore"));
    // Each live value is exchanged with its saved one, so a second call returns to the starting
    // state as long as the outgoing lanes had a finished result.
    std::vector<LanePtr> outgoing = std::exchange(lanes, *savedLanes);
    // A missing saved guidance becomes empty guidance, so the live guidance is never null.
    GuidancePtr outgoingGuidance = std::exchange(guidance, savedGuidance ? savedGuidance : WritingGuidance::empty());
    std::optional<CompositionDraft> outgoingDraft = std::exchange(draft, savedDraft);
    std::optional<QString> outgoingSha = std::exchange(guidanceInputSha, savedGuidanceInputSha);
    // Lanes without a finished result are nothing to come back to.
    if (anyFinishedCleanly(outgoing))
        savedLanes = std::move(outgoing);
    else
        savedLanes.reset();
    savedGuidance = std::move(outgoingGuidance);
    savedDraft = std::move(outgoingDraft);
    savedGuidanceInputSha = std::move(outgoingSha);
    restored = !restored;
    ++guidanceRevision;
    // The selected id belonged to the outgoing lanes.
    selectedLaneId.reset();
    status.clear();
    notify();
}

// ---- Composition refinement ----

bool Session::canRefineComposition(const LanePtr &lane) const
{
    if (!lane || task != WritingTask::compose || isRunning() || composing || editingGuidance)
        return false;
    // Compared by pointer identity, so a lane from a swapped-out or dropped set is refused.
    if (std::find(lanes.begin(), lanes.end(), lane) == lanes.end())
        return false;
    // A truncated or blank result cannot be refined, and the input and settings must still be
    // those the lanes were made for.
    return lane->finishedCleanly() && !lane->generation.truncated && !isBlank(lane->text)
           && trim(input) == requestInput && settingsKey() == runSettingsKey;
}

void Session::startRefine(const LanePtr &lane)
{
    if (!canRefineComposition(lane))
        return;
    // Read before anything below changes the guidance.
    CompositionDraft made(lane->text, originalIntent(), lane->id, lane->requestId, inputIsRequest());
    endRun(QStringLiteral("refine"));
    clearEvaluationNote();
    clearRestorePoint();
    draft = std::move(made);
    // The editing request is emptied; the draft keeps the original intent, which a text change or
    // startCompositionAgain puts back.
    guidance = guidance->copyWith(std::nullopt, std::nullopt, QString());
    // As in applyGuidance, the guidance is tied to the current trimmed input.
    guidanceInputSha = sha256Hex(trim(input));
    ++guidanceRevision;
    status.clear();
    notify();
}

void Session::startCompositionAgain()
{
    if (task != WritingTask::compose || !draft || composing || editingGuidance)
        return;
    // Read from the draft before it is reset below.
    const QString request = draft->inputIsRequest() ? QString() : draft->originalIntent();
    endRun(QStringLiteral("compose_again"));
    clearEvaluationNote();
    clearRestorePoint();
    draft.reset();
    guidance = guidance->copyWith(std::nullopt, std::nullopt, request);
    ++guidanceRevision;
    notify();
    // Unlike startRefine, this starts a new compose run at once.
    launch(QStringLiteral("session: compose again"), run(QStringLiteral("compose_again")));
}

void Session::setEvaluationNote(const QString &text)
{
    if (text == evaluationNote)
        return;
    evaluationNote = text;
    // An empty note carries no hash; a non-empty one records which trimmed input it was written
    // for.
    evaluationNoteInputSha = text.isEmpty() ? std::nullopt : std::optional<QString>(sha256Hex(trim(input)));
    emit changed();
}

} // namespace inkfold
