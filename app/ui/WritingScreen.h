#pragma once
// The only screen of the writing window: the update banner, a header with the brand mark,
// the product name and the pin, settings and quit buttons, and below them the writing
// workspace (controls, input editor, tools and run bar, results, footer with the result
// actions, the evaluation record and the status line). It owns the window's keyboard map.
//
// Everything shown is read from the session into widgets made once. The body is read anew
// exactly when the session's revision advances; plain change notifications reach only the
// editor bindings, the run button, the task menu, the result actions and the cards, and a
// streamed piece reaches only its card. Nothing is recreated on a notification, so focus,
// caret, selection, scroll and an open input-method composition survive; lists are kept by
// identity (chips by language code, cards by lane).
//
// Keys: a focused field sees a key first (fields never type for keys with Cmd or Control
// held); what it leaves comes to keyPressEvent, which applies mapKey and lets what the map
// ignores go on to the window's parents.
//
// The writing-tools panel plugs in between the header and the bottom: it takes the
// workspace view into its own layout (installToolsPanel) and hands the screen its toolbar
// and, when it stacks its notes under the editor, that panel (buildWorkspace).

#include "app/services/UpdateService.h"
#include "app/services/platform/Capture.h"
#include "app/support/Completion.h"
#include "app/ui/AnnotatedInput.h"
#include "app/ui/SettingsFactory.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace inkfold {

class Button;
class ComposingTextEdit;
class EditorBinding;
class EvaluationRecord;
class FieldFrame;
class FlowLayout;
class IconButton;
class PlainLabel;
class ResultActions;
class ResultsArea;
class Select;
class Servers;
class Session;
class UpdateBanner;
class WorkspaceView;
class WritingControls;
class WritingTools;

class WritingScreen : public QWidget
{
    Q_OBJECT
public:
    using UpdateCheck = Completion<std::optional<ReleaseUpdate>>;

    // `servers` may be null (no local servers: every model status reads "checking").
    // `settings` makes the settings dialog; without it the gear and Cmd+, open nothing.
    WritingScreen(Session &session, Servers *servers, std::function<void()> onQuit, UpdateCheck updateCheck,
                  SettingsFactory settings = {}, QWidget *parent = nullptr);
    ~WritingScreen() override;

    Session &session() const { return _session; }

    // ---- Where the writing-tools panel plugs in ----
    // The main input editor ("input"), bound to the session's input; it draws the current
    // guidance (the draft while there is one).
    AnnotatedInput *input() const { return _input; }
    // The writing-tools panel, made with the screen and placed by installToolsPanel.
    WritingTools *tools() const { return _writingTools; }
    // The scroll view of the workspace ("writing-scroll").
    WorkspaceView *workspaceView() const { return _view; }
    // Puts `panel` (owned by the screen from now on) between the header and the bottom in
    // place of the bare workspace view, or of the panel put there before (which is hidden,
    // not destroyed); the panel must put workspaceView() into its own layout.
    void installToolsPanel(QWidget *panel);
    // Places the panel's toolbar before the run bar and, when given, its stacked panel
    // under the run bar (either may be null). Widgets placed before and no longer given
    // are handed back to their owner's parent unchanged (hidden), not destroyed.
    void buildWorkspace(QWidget *toolbar, QWidget *stackedPanel);

    // ---- Operations ----
    // Always on Top: flips the session's flag, saves it, pins the window and notifies.
    void togglePin();
    // Opens the settings dialog in the window's overlay and waits until it closes.
    QCoro::Task<> settings();
    // The session's listener: model to editors.
    void sync();
    // Asks the host to grow the window by how much the content is taller than the view
    // (rounded up); nothing when it fits or the screen is not shown.
    void reportContentHeight();
    // Ends a composition in a result field, then pastes back or copies the selected result.
    void useResult(bool paste);

    // ---- For tests ----
    bool heightReported() const { return _heightReported; }
    int bodyRefreshes() const { return _bodyRefreshes; }
    ComposingTextEdit *note() const { return _note; }
    WritingControls *controls() const { return _controls; }
    ResultsArea *results() const { return _results; }
    ResultActions *resultActions() const { return _actions; }
    EvaluationRecord *record() const { return _record; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildTools();
    QWidget *buildFooter();
    AnnotatedInput *createInput();
    void refresh();
    void refreshRunButton();
    void scheduleHeightReport();
    bool focusInEditableText() const;

    Session &_session;
    Servers *_servers;
    std::function<void()> _onQuit;
    SettingsFactory _settings;

    AnnotatedInput *_input = nullptr;
    ComposingTextEdit *_note = nullptr;
    EditorBinding *_inputBinding = nullptr;
    EditorBinding *_noteBinding = nullptr;
    // The capture the input was last focused for.
    Capture _lastCapture;
    bool _heightReported = false;
    int _bodyRefreshes = 0;

    UpdateBanner *_banner = nullptr;
    PlainLabel *_name = nullptr;
    IconButton *_pin = nullptr;
    IconButton *_gear = nullptr;
    IconButton *_power = nullptr;
    QVBoxLayout *_editorArea = nullptr;
    WorkspaceView *_view = nullptr;
    WritingControls *_controls = nullptr;
    FieldFrame *_inputFrame = nullptr;
    QWidget *_tools = nullptr;
    FlowLayout *_toolRow = nullptr;
    QPointer<QWidget> _toolbar;
    QPointer<QWidget> _stackedPanel;
    QPointer<QWidget> _toolsPanel;
    WritingTools *_writingTools = nullptr;
    Button *_run = nullptr;
    Button *_stop = nullptr;
    IconButton *_previous = nullptr;
    IconButton *_next = nullptr;
    ResultsArea *_results = nullptr;
    ResultActions *_actions = nullptr;
    EvaluationRecord *_record = nullptr;
    PlainLabel *_status = nullptr;
    Select *_body = nullptr;
    Select *_runSelect = nullptr;
};

} // namespace inkfold
