/*
 * Holds the panel-side state of the guidance tools and moves the same panel widget between the
 * side column and the stacked box as the width changes. Every edit goes through updateGuidance
 * into the session's draft and restarts the single-shot apply timer, and applyFired later commits
 * the draft if nothing is composing. The input, the session, the note editor and the request field
 * all feed listeners that end in refresh. refresh compares a flat snapshot and emits tick only
 * when it differs, and tick drives onTick to redraw the panel, the box height and the toolbar.
 * Event filters on the input and the note editor catch the shortcuts before those widgets act on
 * them.
 */
#include "app/ui/WritingTools.h"

#include "app/session/Session.h"
#include "app/support/Json.h"
#include "app/support/Text.h"
#include "app/core/KeyText.h"
#include "app/ui/AnnotatedInput.h"
#include "app/ui/EditorBinding.h"
#include "app/ui/GuidancePanel.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/PlainText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace inkfold {

namespace {

// Heights of the stacked box before the text scale: the request section and header, the
// "Clear all context" line, the expanded list, and the collapsed variants.
constexpr int kStackedBase = 140;
constexpr int kClearLine = 52;
constexpr int kExpandedList = 340;
constexpr int kCollapsed = 70;
constexpr int kCollapsedWithDraft = 95;
// Added to a collapsed list only when there is a restore point (no draft) or a removal to undo
// (with a draft). See stackedHeight.
constexpr int kExtraButton = 48;

// The side column: a 1-pixel border on its left, the panel 16 pixels inside.
class SideColumn : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Draws only the 1-pixel border line. The panel paints itself, and the side layout's left
    // margin of 1 + kSidePadding keeps it off the line.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 1, height()), Theme::active().colors.outlineVariant);
    }
};

// Cmd (Ctrl here) and Shift down, Control (Meta here) and Option up.
bool commandShift(const QKeyEvent &event)
{
    // The keypad flag is masked out so keypad keys still match. Modifiers other than these four
    // are not tested.
    const Qt::KeyboardModifiers m = event.modifiers() & ~Qt::KeypadModifier;
    return m.testFlag(Qt::ControlModifier) && m.testFlag(Qt::ShiftModifier) && !m.testFlag(Qt::MetaModifier)
           && !m.testFlag(Qt::AltModifier);
}

// An unset id becomes an invalid QVariant rather than a string, so the snapshot sees a change when
// an id is set or cleared.
QVariant optionalText(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

} // namespace

WritingTools::WritingTools(Session &session, AnnotatedInput *input, Builder builder, QWidget *inputFocus,
                           QWidget *parent)
    : QWidget(parent), _session(session), _input(input), _builder(std::move(builder)), _inputFocus(inputFocus)
{
    setObjectName(QStringLiteral("writing-tools"));
    // Single-shot, so each scheduleApply leads to at most one applyFired.
    _applyTimer.setSingleShot(true);
    connect(&_applyTimer, &QTimer::timeout, this, &WritingTools::applyFired);

    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(kSideGap);
    _sideColumn = new SideColumn(this);
    _sideColumn->setObjectName(QStringLiteral("guidance-side"));
    _sideLayout = new QVBoxLayout(_sideColumn);
    _sideLayout->setContentsMargins(1 + kSidePadding, kSidePadding, kSidePadding, kSidePadding);
    _sideLayout->setSpacing(0);
    _row->addWidget(_sideColumn);
    _stackedBox = new QWidget(this);
    _stackedBox->setObjectName(QStringLiteral("guidance-stacked"));
    _stackedBox->hide();
    _stackedLayout = new QVBoxLayout(_stackedBox);
    _stackedLayout->setContentsMargins(0, 0, 0, 0);
    _stackedLayout->setSpacing(0);

    // The toolbar must exist before the builder is called in relayout. The panel must exist before
    // requestField() and noteEditor() are used.
    buildToolbar();
    _panel = new GuidancePanel(*this, this);
    // Taking the revision now means sessionChanged resets panel state only for later replacements
    // of the guidance.
    _seenRevision = _session.guidanceRevision;
    requestField()->setText(currentGuidance()->request());
    // The binding reads the request from the draft-or-guidance and reports each edit with its
    // composing flag to requestEdited.
    _requestBinding = new EditorBinding(
        requestField(), QStringLiteral("editing-request"), [this] { return currentGuidance()->request(); },
        [this](const QString &text, bool composing) { requestEdited(text, composing); });

    connect(_input, &ComposingTextEdit::valueChanged, this, &WritingTools::inputChanged);
    connect(&_session, &Session::changed, this, &WritingTools::sessionChanged);
    connect(noteEditor(), &ComposingTextEdit::valueChanged, this, &WritingTools::editorChanged);
    // What the toolbar and the busy-aware buttons depend on.
    connect(_input, &ComposingTextEdit::valueChanged, this, &WritingTools::refreshToolbar);
    connect(&_session, &Session::changed, this, &WritingTools::refreshToolbar);
    connect(&_session, &Session::changed, this, &WritingTools::refreshBusy);
    for (ComposingTextEdit *editor : {noteEditor(), requestField()}) {
        connect(editor, &ComposingTextEdit::valueChanged, this, &WritingTools::refreshToolbar);
        connect(editor, &ComposingTextEdit::valueChanged, this, &WritingTools::refreshBusy);
    }
    connect(this, &WritingTools::tick, this, &WritingTools::onTick);
    // Key events from the input and the note editor reach eventFilter before the widgets
    // themselves.
    _input->installEventFilter(this);
    noteEditor()->installEventFilter(this);

    // A baseline for refresh, so later ticks happen only on real changes. The onTick call draws
    // the panel once regardless.
    _lastSnapshot = snapshot();
    relayout();
    onTick();
}

WritingTools::~WritingTools()
{
    // Stopped first so applyFired cannot run during teardown. _input and _panel are QPointers and
    // may already be gone, hence the checks.
    _applyTimer.stop();
    disconnect(&_session, nullptr, this, nullptr);
    if (_input) {
        disconnect(_input, nullptr, this, nullptr);
        _input->removeEventFilter(this);
    }
    if (_panel) {
        disconnect(noteEditor(), nullptr, this, nullptr);
        disconnect(requestField(), nullptr, this, nullptr);
        noteEditor()->removeEventFilter(this);
        // Only when the panel survives, since the binding works on the panel's request field.
        _requestBinding->dispose();
    }
}

AnnotatedInput *WritingTools::input() const { return _input.data(); }

QString WritingTools::inputText() const { return _input ? _input->text() : QString(); }

GuidancePanel *WritingTools::panel() const { return _panel.data(); }

// Both accessors dereference _panel unchecked. Callers that can outlive the panel test _panel
// first.
ComposingTextEdit *WritingTools::noteEditor() const { return _panel->noteEditor(); }

ComposingTextEdit *WritingTools::requestField() const { return _panel->requestField(); }

// ---- State ----

GuidancePtr WritingTools::currentGuidance() const
{
    return _session.draftGuidance ? _session.draftGuidance : _session.guidance;
}

bool WritingTools::composing() const
{
    // The note editor counts only while a note is open in it.
    return (_editingId && noteEditor()->isComposing()) || requestField()->isComposing();
}

std::optional<TrimmedSelection> WritingTools::trimmedSelection() const
{
    if (!_input || _input->isComposing())
        return std::nullopt;
    const QString text = _input->text();
    const int start = _input->selectionStart();
    const int end = _input->selectionEnd();
    // Rejects no selection, a collapsed caret, and a range past the end of the text.
    if (start < 0 || end < 0 || start == end || end > text.size())
        return std::nullopt;
    // Cut from the raw text: the widget's own selected text writes line breaks as U+2029.
    const QString selected = text.mid(start, end - start);
    const QString trimmed = trim(selected);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Example: text "a  word  b" with selection 1..9 gives "  word  ". If trim yields "word" and
    // leadingWhitespace counts 2, the result is 3..7, "word".
    const int from = start + int(leadingWhitespace(selected));
    return TrimmedSelection{from, from + int(trimmed.size()), trimmed};
}

bool WritingTools::canAddNote() const
{
    // All three sources of composing must be idle: the panel's editors, the session, and the
    // input.
    return !composing() && !_session.composing && !(_input && _input->isComposing());
}

QVariantList WritingTools::snapshot() const
{
    const GuidancePtr guidance = currentGuidance();
    QVariantList s;
    // The list is compared as a whole in refresh. Any state the panel shows must be appended here,
    // or changing it will not redraw the panel.
    s << QVariant::fromValue(_session.revision) << (_session.task == WritingTask::compose)
      << (_session.draft ? QVariant(dumpCompact(_session.draft->toJson())) : QVariant())
      << bool(_session.draftGuidance) << _session.editingGuidance << _session.canRestore() << _session.canRedo()
      << requestField()->text().isEmpty() << optionalText(_focusedId) << optionalText(_editingId)
      << optionalText(_anchoringId) << (_anchoringId && !trimmedSelection()) << bool(_removedGuidance)
      << _notesExpanded << guidance->isEmpty();
    const QString text = _input ? _input->text() : QString();
    // Each term's match count in the input is included, so the term cards redraw when typing
    // changes how often a term occurs.
    for (const QString &term : guidance->terms())
        s << term << int(WritingGuidance::termMatches(term, text).size());
    const auto &notes = guidance->notes();
    for (qsizetype i = 0; i < qsizetype(notes.size()); ++i) {
        const MeaningNote &note = notes[std::size_t(i)];
        const QString key = noteKey(note, i);
        s << key << note.span() << note.detached();
        // The meaning being typed stays out: keystrokes there do not refresh the panel.
        if (key != _editingId)
            s << note.meaning();
    }
    return s;
}

// ---- Operations ----

void WritingTools::protect()
{
    const std::optional<TrimmedSelection> selection = trimmedSelection();
    if (!selection)
        return;
    const GuidancePtr guidance = currentGuidance();
    // A term already present is not added twice, but its card is still focused and revealed.
    if (!guidance->terms().contains(selection->text)) {
        QStringList terms = guidance->terms();
        terms.append(selection->text);
        updateGuidance(guidance->copyWith(terms));
    }
    const QString id = termAnnotationId(selection->text);
    // setPanelState re-takes the snapshot and ticks, so the panel shows the focus before it is
    // revealed.
    setPanelState([&] {
        _focusedId = id;
        _notesExpanded = true;
    });
    pushHighlight();
    revealNote(id);
}

void WritingTools::addNote()
{
    if (!canAddNote())
        return;
    const std::optional<TrimmedSelection> selection = trimmedSelection();
    const QString id = newNoteId();
    // With no selection the note's passage is empty and its start is -1, making it a note on the
    // whole text.
    MeaningNote note(QString(), selection ? selection->text : QString(), id, false, selection ? selection->start : -1);
    const GuidancePtr guidance = currentGuidance();
    std::vector<MeaningNote> notes = guidance->notes();
    notes.push_back(std::move(note));
    updateGuidance(guidance->copyWith(std::nullopt, std::move(notes)));
    // The new note opens at once under the "note:" key formed from its id.
    startEditing(QStringLiteral("note:") + id);
}

void WritingTools::startEditing(const QString &key)
{
    if (composing())
        return;
    const GuidancePtr guidance = currentGuidance();
    const qsizetype index = noteIndexOf(*guidance, key);
    if (index < 0)
        return;
    // Loading the editor is not an edit of the note.
    _editingId.reset();
    noteEditor()->setText(guidance->notes()[std::size_t(index)].meaning());
    // Clearing the flag lets editorChanged detect the next start of composition from a known
    // state.
    _noteComposing = false;
    setPanelState([&] {
        _editingId = key;
        _focusedId = key;
        _notesExpanded = true;
    });
    // This also runs when the same note is reopened. The session is notified so that its
    // listeners, including sessionChanged here, see the edit begin.
    _session.beginGuidanceEdit();
    _session.notify();
    pushHighlight();
    revealNote(key);
    noteEditor()->setFocus(Qt::OtherFocusReason);
}

void WritingTools::finishEditing()
{
    if (composing())
        return;
    // Read before the state change, because the tick that follows removes the editor from the
    // panel.
    const bool hadFocus = noteEditor()->hasFocus();
    setPanelState([&] { _editingId.reset(); });
    // The editor goes; the keys go back to the text the note is about.
    if (hadFocus && _input)
        _input->setFocus(Qt::OtherFocusReason);
}

void WritingTools::removeItem(std::optional<QString> key, std::optional<QString> term)
{
    const GuidancePtr kept = currentGuidance();
    // Found at this moment: an index taken when the card was made may name another note by
    // now, or none.
    const qsizetype noteIndex = key ? noteIndexOf(*kept, *key) : -1;
    const qsizetype termIndex = term ? kept->terms().indexOf(*term) : -1;
    // Returns when a named key or term no longer exists, or when neither is given. When both are
    // given, both are removed in one draft.
    if ((key && noteIndex < 0) || (term && termIndex < 0) || (!key && !term))
        return;
    if (noteIndex >= 0 && _editingId == key)
        _editingId.reset();
    _anchoringId.reset();
    QStringList terms = kept->terms();
    if (termIndex >= 0)
        terms.removeAt(termIndex);
    std::vector<MeaningNote> notes = kept->notes();
    if (noteIndex >= 0)
        notes.erase(notes.begin() + noteIndex);
    // Passing false keeps updateGuidance from clearing the undo. The undo is then set to the
    // guidance as it was before the removal.
    updateGuidance(kept->copyWith(terms, std::move(notes)), false);
    setPanelState([&] {
        _removedGuidance = kept;
        // The input text is kept so that inputChanged can drop the undo once the text differs from
        // it.
        _removedInputText = _input->text();
    });
}

void WritingTools::undoRemoval()
{
    // Exchanging first empties the undo, so a second call does nothing.
    GuidancePtr removed = std::exchange(_removedGuidance, nullptr);
    if (!removed)
        return;
    updateGuidance(std::move(removed));
}

void WritingTools::startAnchoring(const QString &key)
{
    if (noteIndexOf(*currentGuidance(), key) < 0)
        return;
    setPanelState([&] {
        _anchoringId = key;
        _notesExpanded = true;
    });
    // Focus goes to the input so the writer can select. While _anchoringId is set, inputChanged
    // leaves the focused card alone.
    if (_inputFocus)
        _inputFocus->setFocus(Qt::OtherFocusReason);
}

void WritingTools::anchorNote()
{
    const std::optional<TrimmedSelection> selection = trimmedSelection();
    if (!selection || !_anchoringId)
        return;
    const GuidancePtr guidance = currentGuidance();
    const QString key = *_anchoringId;
    const qsizetype index = noteIndexOf(*guidance, key);
    if (index < 0)
        return;
    std::vector<MeaningNote> notes = guidance->notes();
    // The note takes the selection's text and start. The second argument is left unset, so its
    // meaning stays as it was.
    notes[std::size_t(index)] = notes[std::size_t(index)].copyWith(false, std::nullopt, selection->text, selection->start);
    // Cleared before updateGuidance, so the draft and the panel no longer show the note as
    // waiting. locate then selects its new passage.
    _anchoringId.reset();
    updateGuidance(guidance->copyWith(std::nullopt, std::move(notes)));
    locate(key);
}

void WritingTools::cancelAnchoring()
{
    setPanelState([&] { _anchoringId.reset(); });
}

void WritingTools::locate(const QString &id, bool next)
{
    std::vector<InputAnnotation> hits;
    // Collects every annotation with this id. The card is focused even when none is found, such as
    // a note that no longer matches the text.
    for (InputAnnotation &a : inputAnnotations(_input->text(), *currentGuidance()))
        if (a.id == id)
            hits.push_back(std::move(a));
    setPanelState([&] {
        _focusedId = id;
        _notesExpanded = true;
    });
    pushHighlight();
    if (hits.empty())
        return;
    std::size_t target = 0;
    if (next) {
        const int start = _input->selectionStart();
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (hits[i].start == start) {
                // Example: hits start at 10, 40 and 75, and the selection starts at 75. That gives
                // i = 2 and a target of 3 % 3 = 0, the hit at 10. A selection that matches no hit
                // starts again at index 0.
                target = (i + 1) % hits.size();
                break;
            }
        }
    }
    const InputAnnotation chosen = hits[target];
    if (_inputFocus)
        _inputFocus->setFocus(Qt::OtherFocusReason);
    _input->setSelection(int(chosen.start), int(chosen.end));
    const int offset = int(chosen.start);
    // Deferred to a later turn of the event loop, after the new selection is laid out. The call is
    // bound to this, so it is dropped if the component is destroyed first.
    QTimer::singleShot(0, this, [this, offset] { bringIntoView(offset); });
}

void WritingTools::bringIntoView(int offset)
{
    if (!_input)
        return;
    QTextCursor cursor = _input->textCursor();
    // Clamped because the text may have shrunk before the deferred call runs.
    cursor.setPosition(std::clamp(offset, 0, int(_input->text().size())));
    const QRect r = _input->cursorRect(cursor);
    QScrollBar *bar = _input->verticalScrollBar();
    const int height = _input->viewport()->height();
    // Scrolls by the least amount. Example: a viewport 300 high and a cursor bottom of 340 moves
    // the bar down by 40.
    if (r.top() < 0)
        bar->setValue(bar->value() + r.top());
    else if (r.bottom() > height)
        bar->setValue(bar->value() + r.bottom() - height);
}

void WritingTools::clearGuidance()
{
    // Does nothing while anything composes or when there is nothing to clear.
    if (_session.composing || composing() || currentGuidance()->isEmpty())
        return;
    _applyTimer.stop();
    _anchoringId.reset();
    _editingId.reset();
    _focusedId.reset();
    _removedGuidance.reset();
    _input->setHighlighted(std::nullopt);
    // Sets the session's guidance directly rather than a draft, so the apply timer is not
    // involved. State here is reset without a tick.
    _session.applyGuidance(WritingGuidance::empty());
}

void WritingTools::toggleNotes()
{
    setPanelState([&] { _notesExpanded = !_notesExpanded; });
}

void WritingTools::updateGuidance(GuidancePtr guidance, bool clearUndo)
{
    // By default any edit drops the removal undo. Only removeItem passes false.
    if (clearUndo)
        _removedGuidance.reset();
    _session.updateDraftGuidance(std::move(guidance));
    scheduleApply();
}

// ---- The apply timer ----

void WritingTools::scheduleApply()
{
    _applyTimer.stop();
    const int delay = _session.config->autoRunMs;
    // A delay of 0 or less never starts the timer, so the draft then waits for another commit.
    // Example: at 800 ms, the draft commits 800 ms after the last edit.
    if (delay > 0 && _session.draftGuidance)
        _applyTimer.start(delay);
}

void WritingTools::applyFired()
{
    // Checked again at fire time, because composing may have begun during the delay.
    if (!_session.draftGuidance || _session.composing || composing())
        return;
    if (_editingId) {
        // A note left without a meaning is not committed while it is open; the next edit
        // starts the delay again.
        const GuidancePtr guidance = currentGuidance();
        const qsizetype index = noteIndexOf(*guidance, *_editingId);
        if (index >= 0 && isBlank(guidance->notes()[std::size_t(index)].meaning()))
            return;
    }
    applyDraft();
}

void WritingTools::applyDraft()
{
    // The timer stops even when the commit is refused, so a refused commit waits for the next
    // edit.
    _applyTimer.stop();
    if (_session.composing || composing())
        return;
    if (!_session.draftGuidance)
        return;
    // Both refer to the draft that is being committed.
    _anchoringId.reset();
    _removedGuidance.reset();
    _session.commitGuidanceDraft();
}

// ---- Listeners ----

void WritingTools::inputChanged()
{
    if (!_input || !_panel)
        return;
    const QTextCursor cursor = _input->textCursor();
    InputValue now{_input->text(), cursor.anchor(), cursor.position(), _input->isComposing()};
    // The signal can repeat for an unchanged value. Comparing text, anchor, position and composing
    // drops those repeats.
    if (_lastInput && *_lastInput == now)
        return;
    _lastInput = now;
    // An undo of a removal holds only while the input text is exactly as it was at the removal.
    if (now.text != _removedInputText)
        _removedGuidance.reset();

    // The caret follows the cards, unless a note waits for its new passage.
    const int start = _input->selectionStart();
    const int end = _input->selectionEnd();
    if (!_anchoringId && start >= 0 && end >= 0 && _inputFocus && _inputFocus->hasFocus()) {
        QStringList under;
        for (const InputAnnotation &a : inputAnnotations(now.text, *currentGuidance())) {
            // A caret hits the half-open range start ≤ caret < end, and a selection hits any
            // overlap. Example: for an annotation at 5..9, a caret at 9 misses and a selection
            // 8..12 hits.
            const bool hit = start == end ? (a.start <= start && start < a.end) : (start < a.end && a.start < end);
            if (hit)
                under << a.id;
        }
        std::optional<QString> focused;
        // The current card is kept while it stays under the caret, so overlapping annotations do
        // not flip the focus back and forth.
        if (_focusedId && under.contains(*_focusedId))
            focused = _focusedId;
        else if (!under.isEmpty())
            focused = under.first();
        if (focused != _focusedId) {
            // Written directly rather than through setPanelState. The refresh below picks the
            // change up, because these fields are in the snapshot.
            _focusedId = focused;
            if (focused) {
                _notesExpanded = true;
                revealNote(*focused);
            }
            pushHighlight();
        }
    }
    refresh();
}

void WritingTools::sessionChanged()
{
    if (!_panel)
        return;
    // Synced first, so the request field shows a replaced request before the state is compared.
    _requestBinding->sync();
    const bool editorComposing = _editingId && noteEditor()->isComposing();
    // A replacement that arrives while the note editor composes is put off. editorChanged catches
    // up once composing ends.
    if (_session.guidanceRevision != _seenRevision && !editorComposing) {
        // The session replaced the guidance: what the panel held about the old one goes.
        _applyTimer.stop();
        _seenRevision = _session.guidanceRevision;
        _anchoringId.reset();
        _editingId.reset();
        _focusedId.reset();
        _removedGuidance.reset();
        if (_input)
            _input->setHighlighted(std::nullopt);
    }
    refresh();
}

void WritingTools::editorChanged()
{
    if (!_editingId)
        return;
    ComposingTextEdit *editor = noteEditor();
    if (_session.guidanceRevision != _seenRevision && !editor->isComposing()) {
        sessionChanged();
        return;
    }
    const GuidancePtr guidance = currentGuidance();
    const qsizetype index = noteIndexOf(*guidance, *_editingId);
    if (index < 0)
        return;
    // Only changes between composing and not composing matter here, so the previous flag is kept.
    const bool wasComposing = _noteComposing;
    _noteComposing = editor->isComposing();
    const MeaningNote &note = guidance->notes()[std::size_t(index)];
    const QString text = editor->text();
    if (text == note.meaning()) {
        // With no change of text, only composing transitions act. Starting to compose opens a
        // draft, and ending it restarts the delay held during composition.
        if (_noteComposing && !wasComposing)
            updateGuidance(guidance); // opens the edit, which holds runs while the input method composes
        else if (!_noteComposing && wasComposing && _session.draftGuidance)
            scheduleApply();
        refresh();
        return;
    }
    std::vector<MeaningNote> notes = guidance->notes();
    // The new meaning goes into the draft. The snapshot leaves this meaning out, so typing here
    // does not redraw the panel.
    notes[std::size_t(index)] = note.copyWith(std::nullopt, text);
    updateGuidance(guidance->copyWith(std::nullopt, std::move(notes)));
}

void WritingTools::requestEdited(const QString &text, bool composing)
{
    // Follows the same pattern as editorChanged, with its own composing flag for the request
    // field.
    const bool wasComposing = std::exchange(_requestComposing, composing);
    const GuidancePtr guidance = currentGuidance();
    if (text != guidance->request())
        updateGuidance(guidance->copyWith(std::nullopt, std::nullopt, text));
    else if (composing && !wasComposing)
        updateGuidance(guidance);
    else if (!composing && wasComposing && _session.draftGuidance)
        scheduleApply();
    refresh();
}

// ---- Refresh ----

void WritingTools::refresh()
{
    QVariantList now = snapshot();
    // An unchanged snapshot emits nothing, which keeps redraws to real changes.
    if (now == _lastSnapshot)
        return;
    _lastSnapshot = std::move(now);
    emit tick();
}

void WritingTools::setPanelState(const std::function<void()> &change)
{
    change();
    // Ticks every time, even without a change. Taking the snapshot here stops the next refresh
    // from ticking again for the same state.
    _lastSnapshot = snapshot();
    emit tick();
}

void WritingTools::pushHighlight()
{
    // An unset focus clears the input's highlight.
    if (_input)
        _input->setHighlighted(_focusedId);
}

void WritingTools::revealNote(const QString &id)
{
    if (_panel)
        _panel->revealCard(id);
}

void WritingTools::onTick()
{
    if (!_panel)
        return;
    // The panel is redrawn first. The box height and the toolbar texts follow, both read from the
    // same state.
    _panel->refresh();
    _stackedBox->setFixedHeight(stackedHeight());
    applyToolbarTexts();
    refreshToolbar();
}

int WritingTools::stackedHeight() const
{
    const int clearLine = currentGuidance()->isEmpty() ? 0 : kClearLine;
    int list = kExpandedList;
    if (!_notesExpanded) {
        if (!_session.draftGuidance)
            list = kCollapsed + (_session.hasRestorePoint() ? kExtraButton : 0);
        else
            list = kCollapsedWithDraft + (_removedGuidance ? kExtraButton : 0);
    }
    // Example: non-empty guidance with the list expanded at scale 1.25 gives (52 + 140 + 340) ×
    // 1.25 = 665.
    return int(std::lround((clearLine + kStackedBase + list) * metrics::textScale()));
}

// ---- Toolbar ----

void WritingTools::buildToolbar()
{
    _toolbar = new QWidget(this);
    _toolbar->setObjectName(QStringLiteral("writing-toolbar"));
    _toolbarLayout = new FlowLayout(_toolbar, 8, 4, Qt::AlignCenter);
    _protect = new Button(Button::Variant::Text, QString(), _toolbar);
    _protect->setObjectName(QStringLiteral("protect-selection"));
    _protect->setLeadingIcon(Icon::Lock);
    _addContext = new Button(Button::Variant::Text, QString(), _toolbar);
    _addContext->setObjectName(QStringLiteral("add-context"));
    _addContext->setLeadingIcon(Icon::SpeechBubble);
    for (Button *button : {_protect, _addContext}) {
        // A click leaves the focus (and the selection it acts on) in the input.
        button->setFocusPolicy(Qt::TabFocus);
        _toolbarLayout->addWidget(button);
    }
    // The clicks call the same operations as the shortcuts, including their own checks for a
    // selection or for composing.
    connect(_protect, &QAbstractButton::clicked, this, &WritingTools::protect);
    connect(_addContext, &QAbstractButton::clicked, this, &WritingTools::addNote);
}

void WritingTools::applyToolbarTexts()
{
    const auto strings = _session.strings();
    _protect->setText(escapeMnemonics(strings->markAsTerm()));
    setPlainToolTip(_protect, strings->keepTermSpelling());
    _addContext->setText(escapeMnemonics(strings->addContext()));
    // Key names follow the language as the texts do (German "Strg+Umschalt+T").
    _protect->setShortcutText(keyText(kProtectKeys));
    _addContext->setShortcutText(keyText(kAddNoteKeys));
    // Cleared so that refreshToolbar, called next in onTick, sets the tooltip again in the current
    // language.
    _contextState.reset(); // the tooltip is read anew below
}

void WritingTools::refreshToolbar()
{
    // Widgets change only when the cached state differs. The empty optionals make the first call
    // apply everything.
    const bool selection = trimmedSelection().has_value();
    if (_toolbarHasSelection != selection) {
        _toolbarHasSelection = selection;
        _protect->setEnabled(selection);
    }
    const std::pair<bool, bool> context{selection, canAddNote()};
    if (_contextState != context) {
        _contextState = context;
        _addContext->setEnabled(context.second);
        const auto strings = _session.strings();
        setPlainToolTip(_addContext, selection ? strings->selectedPassageOnly() : strings->wholeText());
    }
}

void WritingTools::refreshBusy()
{
    if (!_panel)
        return;
    // The pair covers session composing and local composing. The panel's busy state redraws only
    // when either changes.
    const std::pair<bool, bool> busy{_session.composing, composing()};
    if (_busyState == busy)
        return;
    _busyState = busy;
    _panel->refreshBusy();
    refreshToolbar();
}

QString WritingTools::newNoteId()
{
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // The counter keeps ids made in the same microsecond apart. Example: 123456 µs with the
    // counter at 0 gives "123456-0".
    return QString::number(micros) + QLatin1Char('-') + QString::number(_noteCounter++);
}

// ---- Layout ----

void WritingTools::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void WritingTools::relayout()
{
    // The column width is recomputed on every resize, even when the layout mode stays the same.
    const bool side = width() >= kSideLayoutWidth;
    if (side)
        _sideColumn->setFixedWidth(std::clamp(int(std::lround(kSideShare * width())), kSideMinWidth, kSideMaxWidth));
    // The widgets move only on the first call or when the mode flips.
    if (_laidOut && side == _side)
        return;
    // Qt hides a widget that changes parent and moves the focus out of it: both come back.
    QWidget *focus = QApplication::focusWidget();
    const bool keepFocus = focus && _panel->isAncestorOf(focus);
    _side = side;
    _laidOut = true;
    QWidget *editor = nullptr;
    if (side) {
        _sideLayout->addWidget(_panel);
        // The builder runs on each flip. It gets no stacked panel in side mode, so the screen can
        // drop the box from its workspace.
        editor = _builder ? _builder(_toolbar, nullptr) : nullptr;
        _sideColumn->show();
    } else {
        _stackedLayout->addWidget(_panel);
        _stackedBox->setFixedHeight(stackedHeight());
        editor = _builder ? _builder(_toolbar, _stackedBox) : nullptr;
        _sideColumn->hide();
    }
    // The editor subtree is swapped into the row only when the builder returns a different widget,
    // and it takes all the stretch.
    if (editor && editor != _editor) {
        if (_editor)
            _row->removeWidget(_editor);
        _editor = editor;
        _row->insertWidget(0, editor, 1);
        editor->show();
    }
    _panel->show();
    if (keepFocus && focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void WritingTools::focusFallback()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        // Takes the nearest ancestor that accepts focus and is enabled and visible. With none, the
        // focus is cleared entirely.
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && w->isVisible()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
}

// ---- Keys ----

bool WritingTools::guidanceShortcut(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    // With empty guidance the key is left unhandled, so the screen can still use it.
    if (event.key() != kClearGuidanceKeys.key() || !commandShift(event) || currentGuidance()->isEmpty())
        return false;
    clearGuidance();
    return true;
}

bool WritingTools::selectionShortcut(const QKeyEvent &event)
{
    if ((event.key() != kProtectKeys.key() && event.key() != kAddNoteKeys.key()) || !commandShift(event))
        return false;
    if (!_inputFocus || !_inputFocus->hasFocus())
        return false;
    // Releases of the matching keys are not handled. Presses are handled only while the input's
    // focus widget has focus.
    if (event.type() != QEvent::KeyPress)
        return false;
    // Repeats and presses during composing are swallowed without acting, so the input does not
    // type the key either.
    if (event.isAutoRepeat() || _session.composing || composing())
        return true;
    if (event.key() == kProtectKeys.key())
        protect();
    else
        addNote();
    return true;
}

bool WritingTools::finishEditingShortcut(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    // Exactly Ctrl is required, plus the keypad flag. Ctrl+Shift+Return does not close the editor.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    if (!_editingId || !noteEditor()->hasFocus())
        return false;
    // Every matching event stays here, so that the screen never pastes for it.
    if (event.type() == QEvent::KeyPress && !event.isAutoRepeat())
        finishEditing();
    return true;
}

void WritingTools::keyPressEvent(QKeyEvent *event)
{
    // Used when a key reaches this widget itself. Unhandled keys go on to QWidget.
    if (guidanceShortcut(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool WritingTools::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // ShortcutOverride is not handled for the input, so the selection keys arrive as normal
        // presses here. The note editor's filter does handle it.
        if (watched == _input.data() && type != QEvent::ShortcutOverride && selectionShortcut(*key)) {
            key->accept();
            return true;
        }
        if (_panel && watched == noteEditor() && finishEditingShortcut(*key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace inkfold
