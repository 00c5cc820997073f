#pragma once
// The writer's guidance tools around the writing screen's editor: protected terms, notes on
// a passage or on the whole text, and the editing request. The component hands the screen a
// toolbar ("Mark as term", "Add context") and lays out the notes panel itself: in a side
// column when it is at least 860 wide, else in a box of fixed height that the screen stacks
// under the run bar. Moving between the two reparents the same widgets, so text, selection,
// scroll places and focus survive.
//
// Every change goes into the session's guidance draft; the draft is committed once, by the
// apply timer (the configuration's auto-run delay after the last edit; never at 0), which
// ends the running request and runs with trigger "guidance". Nothing is committed while an
// input method composes anywhere, nor while the note being edited has a blank meaning.
//
// The panel is read anew only when its snapshot changes (or the state here is set): typing
// in the note editor or the request field changes neither the session's revision nor the
// snapshot, which leaves out the edited note's meaning and holds only whether the request
// is empty.
//
// Keys (GuidanceTools.h): Cmd+Shift+D anywhere inside clears the guidance (when there is
// some); Cmd+Shift+T and Cmd+Shift+C while the input has focus mark a term and add a note;
// Cmd+Return in the note editor closes it and never reaches the screen's paste. Cmd is Ctrl
// off macOS.

#include "app/core/WritingGuidance.h"
#include "app/ui/GuidanceTools.h"

#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QKeyEvent;
class QVBoxLayout;

namespace inkfold {

class AnnotatedInput;
class Button;
class ComposingTextEdit;
class EditorBinding;
class FlowLayout;
class GuidancePanel;
class Session;

class WritingTools : public QWidget, public GuidanceTools
{
    Q_OBJECT
public:
    // Places the toolbar and, when given, the stacked panel in the screen's workspace, and
    // returns the editor subtree (the workspace's view) for this component to lay out.
    using Builder = std::function<QWidget *(QWidget *toolbar, QWidget *stackedPanel)>;

    static constexpr int kSideLayoutWidth = 860;
    static constexpr int kSideGap = 18;
    static constexpr double kSideShare = 0.29;
    static constexpr int kSideMinWidth = 280;
    static constexpr int kSideMaxWidth = 380;
    static constexpr int kSidePadding = 16;

    // `input` and `inputFocus` (the widget that takes the input's focus, normally the input
    // itself) belong to the screen and live as long as this component.
    WritingTools(Session &session, AnnotatedInput *input, Builder builder, QWidget *inputFocus,
                 QWidget *parent = nullptr);
    ~WritingTools() override;

    Session &session() const override { return _session; }
    AnnotatedInput *input() const;
    QString inputText() const override;

    // ---- State ----
    // The session's guidance draft when there is one, else its guidance.
    GuidancePtr currentGuidance() const override;
    const std::optional<QString> &focusedId() const override { return _focusedId; }
    const std::optional<QString> &editingId() const override { return _editingId; }
    const std::optional<QString> &anchoringId() const override { return _anchoringId; }
    const GuidancePtr &removedGuidance() const override { return _removedGuidance; }
    const std::optional<QString> &removedInputText() const { return _removedInputText; }
    bool notesExpanded() const override { return _notesExpanded; }
    int seenRevision() const { return _seenRevision; }
    int noteCounter() const { return _noteCounter; }
    // A note is edited and its editor composes, or the request field composes.
    bool composing() const override;
    std::optional<TrimmedSelection> trimmedSelection() const override;
    // Nothing composes, in the panel's editors or in the input.
    bool canAddNote() const;
    QVariantList snapshot() const;

    // ---- Operations ----
    // Adds the trimmed selection as a protected term and focuses its card.
    void protect();
    // Adds a note on the trimmed selection, or on the whole text, and opens it.
    void addNote();
    // Opens the note with this key in the note editor.
    void startEditing(const QString &key) override;
    // Closes the note editor; commits nothing (a pending draft waits for the apply timer).
    void finishEditing() override;
    // Removes the note with this key, or the first equal term, keeping an undo. Nothing
    // when it is gone.
    void removeItem(std::optional<QString> key, std::optional<QString> term = std::nullopt) override;
    void undoRemoval() override;
    // Lets the writer re-link the note with this key to a new passage of the input.
    void startAnchoring(const QString &key) override;
    // Links the note being re-linked to the trimmed selection.
    void anchorNote() override;
    void cancelAnchoring() override;
    // Focuses a card and selects its annotation in the input (`next`: the one after the
    // selected one, wrapping).
    void locate(const QString &id, bool next = false) override;
    // Applies empty guidance at once.
    void clearGuidance() override;
    void toggleNotes() override;
    // Sends a new draft to the session and restarts the apply timer.
    void updateGuidance(GuidancePtr guidance, bool clearUndo = true);

    // ---- Keys: true when the event is handled ----
    bool guidanceShortcut(const QKeyEvent &event);
    bool selectionShortcut(const QKeyEvent &event);
    bool finishEditingShortcut(const QKeyEvent &event);

    // ---- Layout ----
    bool sideLayout() const { return _side; }
    // The stacked box's height: (B + 140 + X) · s.
    int stackedHeight() const;
    QWidget *toolbar() const { return _toolbar; }
    GuidancePanel *panel() const;
    QWidget *sideColumn() const { return _sideColumn; }
    QWidget *stackedBox() const { return _stackedBox; }
    ComposingTextEdit *noteEditor() const;
    ComposingTextEdit *requestField() const;
    bool applyPending() const { return _applyTimer.isActive(); }
    int applyRemainingMs() const { return _applyTimer.remainingTime(); }
    // Where the focus goes when the focused note editor closes: the nearest focusable
    // ancestor, as the screen's own focus.
    void focusFallback() override;

signals:
    // The panel's refresh signal: its body, the stacked box's height and the cards are read
    // anew on it.
    void tick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct InputValue
    {
        QString text;
        int anchor = 0;
        int position = 0;
        bool composing = false;
        bool operator==(const InputValue &) const = default;
    };

    void buildToolbar();
    void relayout();
    void inputChanged();
    void sessionChanged();
    void editorChanged();
    void requestEdited(const QString &text, bool composing);
    void scheduleApply();
    void applyFired();
    void applyDraft();
    void refresh();
    void setPanelState(const std::function<void()> &change);
    void pushHighlight();
    void revealNote(const QString &id);
    void onTick();
    void refreshToolbar();
    void refreshBusy();
    void applyToolbarTexts();
    void bringIntoView(int offset);
    QString newNoteId();

    Session &_session;
    QPointer<AnnotatedInput> _input;
    Builder _builder;
    QPointer<QWidget> _inputFocus;

    bool _requestComposing = false;
    bool _noteComposing = false;
    std::optional<QString> _focusedId;
    std::optional<QString> _editingId;
    std::optional<QString> _anchoringId;
    GuidancePtr _removedGuidance;
    std::optional<QString> _removedInputText;
    bool _notesExpanded = true;
    int _seenRevision = 0;
    int _noteCounter = 0;
    std::optional<InputValue> _lastInput;
    QTimer _applyTimer;
    QVariantList _lastSnapshot;

    QWidget *_toolbar = nullptr;
    FlowLayout *_toolbarLayout = nullptr;
    Button *_protect = nullptr;
    Button *_addContext = nullptr;
    std::optional<bool> _toolbarHasSelection;
    std::optional<std::pair<bool, bool>> _contextState;
    std::optional<std::pair<bool, bool>> _busyState;

    QPointer<GuidancePanel> _panel;
    EditorBinding *_requestBinding = nullptr;
    QHBoxLayout *_row = nullptr;
    QWidget *_sideColumn = nullptr;
    QVBoxLayout *_sideLayout = nullptr;
    QWidget *_stackedBox = nullptr;
    QVBoxLayout *_stackedLayout = nullptr;
    QPointer<QWidget> _editor;
    bool _side = false;
    bool _laidOut = false;
};

} // namespace inkfold
