/*
 * Builds and drives the writing screen. The constructor makes every widget once, binds the input
 * and note editors to the session, and fills the workspace's slots: controls, input frame, tools
 * row, results and footer. Select objects watch the session's changed signal, calling refresh()
 * when the revision changes and refreshRunButton() when canRun() changes, while sync() copies
 * session text into the editors on each change. The writing-tools panel places its toolbar and
 * stacked panel through buildWorkspace and is itself placed by installToolsPanel. Keys left by
 * focused widgets reach keyPressEvent, which asks mapKey and dispatches to session operations.
 */
#include "app/ui/WritingScreen.h"

#include "app/l10n/UiLanguages.h"
#include "app/services/platform/DesktopIntegration.h"
#include "app/session/Session.h"
#include "app/support/Launch.h"
#include "app/ui/AnnotatedInput.h"
#include "app/ui/BrandMark.h"
#include "app/ui/EditorBinding.h"
#include "app/ui/EvaluationRecord.h"
#include "app/ui/KeyMap.h"
#include "app/ui/Metrics.h"
#include "app/ui/Results.h"
#include "app/ui/Select.h"
#include "app/ui/UpdateBanner.h"
#include "app/ui/WritingControls.h"
#include "app/ui/WritingTools.h"
#include "app/ui/WritingWorkspace.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingLineEdit.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/OverlayDialog.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace inkfold {

namespace {

// Horizontal margin in pixels shared by the controls, input frame, tools row and footer, so their
// left and right edges line up.
constexpr int kSide = 16;

// Wraps the child in a plain box whose zero-spacing column adds only the margins; the box goes
// into the workspace slot. For example, the controls get 16 px on each side, 8 above and 10 below.
QWidget *padded(QWidget *child, QMargins margins)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(margins);
    column->setSpacing(0);
    column->addWidget(child);
    return box;
}

// The focus widget is a text field, or sits inside one (a field's viewport), read-only
// fields and selectable texts included.
bool isEditingText(const QWidget *widget)
{
    // Walks up from the focus widget, so a field's viewport or other inner child counts as the
    // field; a null focus widget returns false at once.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w)
            || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
            return true;
        // A label counts only when its text is selectable by keyboard; a label selectable only by
        // mouse, or not at all, does not.
        if (const auto *label = qobject_cast<const QLabel *>(w);
            label && label->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard))
            return true;
        // Stops at the first window, so a text field in an enclosing window never counts.
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace

// Order matters here. The editors exist before their bindings, the workspace slots are filled
// before guidance and WritingTools are set up, and refresh() comes last to fill every text from
// the session.
WritingScreen::WritingScreen(Session &session, Servers *servers, std::function<void()> onQuit,
                             UpdateCheck updateCheck, SettingsFactory settings, QWidget *parent)
    : QWidget(parent), _session(session), _servers(servers), _onQuit(std::move(onQuit)), _settings(std::move(settings))
{
    setObjectName(QStringLiteral("writing-screen"));
    // The screen itself is no control: the input holds the focus when nothing else does, so
    // the keys the controls leave still reach the key map.

    // The editors first: the bindings read the session as it is now.
    _input = createInput();
    // Starting from the current capture means the first sync() sees no new capture and does not
    // move the focus for it.
    _lastCapture = _session.capture;
    _note = new ComposingTextEdit;
    _input->setText(_session.input);
    _note->setText(_session.evaluationNote);
    // Each binding gets a reader and a writer for one session field; the input passes the
    // composing flag on, while the note's writer drops it.
    _inputBinding = new EditorBinding(
        _input, QStringLiteral("input"), [this] { return _session.input; },
        [this](const QString &text, bool composing) { _session.setInput(text, composing); });
    _noteBinding = new EditorBinding(
        _note, QStringLiteral("evaluation-note"), [this] { return _session.evaluationNote; },
        [this](const QString &text, bool) { _session.setEvaluationNote(text); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Links in the banner open through the session's desktop integration. A shown release makes
    // the banner taller, so the window's height is measured again, but only while the screen is
    // visible.
    _banner = new UpdateBanner(std::move(updateCheck), _session.uiLanguage,
                               [this](QString url) { return _session.desktop.openUrl(std::move(url)); }, this);
    _banner->setObjectName(QStringLiteral("update-banner"));
    connect(_banner, &UpdateBanner::releaseShown, this, [this] {
        if (isVisible())
            scheduleHeightReport();
    });
    column->addWidget(_banner);
    column->addWidget(buildHeader());

    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("writing-editor-area"));
    _editorArea = new QVBoxLayout(area);
    _editorArea->setContentsMargins(0, 0, 0, 0);
    _editorArea->setSpacing(0);
    _view = new WorkspaceView(area);
    _view->setObjectName(QStringLiteral("writing-scroll"));
    _view->setTextScale(metrics::textScale());
    _editorArea->addWidget(_view);
    // Stretch 1 gives all spare height to the editor area; the banner and header keep their own
    // heights.
    column->addWidget(area, 1);

    WritingWorkspace *workspace = _view->workspace();
    _controls = new WritingControls(_session);
    workspace->setWidget(WritingWorkspace::Controls, padded(_controls, QMargins(kSide, 8, kSide, 10)));
    _inputFrame = new FieldFrame(_input);
    _inputFrame->setObjectName(QStringLiteral("input-frame"));
    _inputFrame->setContentPadding(12);
    workspace->setWidget(WritingWorkspace::Input, padded(_inputFrame, QMargins(kSide, 0, kSide, 0)));
    // The frame's strip for its floating label comes on top of the two lines and padding.
    workspace->setInputChrome(_inputFrame->labelRoom());
    workspace->setWidget(WritingWorkspace::Tools, buildTools());
    _results = new ResultsArea(_session, _servers);
    workspace->setWidget(WritingWorkspace::Results, _results);
    workspace->setWidget(WritingWorkspace::Footer, buildFooter());

    // The screen listens first: the input shows the session's guidance before the panel
    // reads it.
    _input->setGuidance(_session.draftGuidance ? _session.draftGuidance : _session.guidance);
    connect(&_session, &Session::changed, this, &WritingScreen::sync);
    // WritingTools is given a callback that places its toolbar and stacked panel through
    // buildWorkspace and returns the workspace view for its own layout.
    _writingTools = new WritingTools(
        _session, _input,
        [this](QWidget *toolbar, QWidget *stackedPanel) -> QWidget * {
            buildWorkspace(toolbar, stackedPanel);
            return _view;
        },
        _input);
    // The tools object itself becomes the panel that takes the view's place in the editor area.
    installToolsPanel(_writingTools);
    // The value list holds only the revision, so the whole body is re-read when the revision
    // advances, not on every notification.
    _body = new Select(
        &_session, &Session::changed, [this] { return QVariantList{QVariant::fromValue(_session.revision)}; },
        [this] { refresh(); }, this);
    // Only the run button follows canRun(), so enabling or disabling it does not re-read the whole
    // body.
    _runSelect = new Select(
        &_session, &Session::changed, [this] { return QVariantList{_session.canRun()}; },
        [this] { refreshRunButton(); }, this);
    // Fills every label, state and text once from the session as it is at construction.
    refresh();
}

// Disconnecting first keeps sync() from reaching the bindings while they are being disposed.
WritingScreen::~WritingScreen()
{
    disconnect(&_session, nullptr, this, nullptr);
    _inputBinding->dispose();
    _noteBinding->dispose();
}

AnnotatedInput *WritingScreen::createInput()
{
    auto *input = new AnnotatedInput;
    input->setObjectName(QStringLiteral("input"));
    input->setTextStyle(14, 1.45);
    input->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return input;
}

// The brand and the buttons share grid cell (0,0). The brand is centred across the full header
// width and the buttons are laid right over it, so the brand stays centred whatever the buttons'
// width.
QWidget *WritingScreen::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("writing-header"));
    header->setMinimumHeight(24);
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(12, 6, 10, 6);

    auto *centre = new QWidget(header);
    auto *brand = new QHBoxLayout(centre);
    brand->setContentsMargins(0, 0, 0, 0);
    brand->setSpacing(8);
    brand->addWidget(new BrandMark(24, centre));
    _name = new PlainLabel(QString(), centre);
    _name->setObjectName(QStringLiteral("app-name"));
    _name->setTextStyle(12, 600);
    _name->setTone(TextTone::Muted);
    brand->addWidget(_name);
    grid->addWidget(centre, 0, 0, Qt::AlignCenter);

    auto *buttons = new QWidget(header);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _pin = new IconButton(Icon::PushPinOutlined, 24, 18, buttons);
    _pin->setObjectName(QStringLiteral("pin-window"));
    // On or off, as a screen reader says it: the icon alone shows it to the eye.
    _pin->setCheckable(true);
    _gear = new IconButton(Icon::SettingsOutlined, 24, 18, buttons);
    _gear->setObjectName(QStringLiteral("open-settings"));
    _power = new IconButton(Icon::Power, 24, 18, buttons);
    _power->setObjectName(QStringLiteral("quit-app"));
    // Reached by Tab; a click leaves the focus where it was.
    for (IconButton *button : {_pin, _gear, _power}) {
        button->setFocusPolicy(Qt::TabFocus);
        row->addWidget(button);
    }
    connect(_pin, &IconButton::clicked, this, &WritingScreen::togglePin);
    connect(_gear, &IconButton::clicked, this, [this] { launch(QStringLiteral("writing screen: settings"), settings()); });
    // _onQuit may be empty; the click then does nothing.
    connect(_power, &IconButton::clicked, this, [this] {
        if (_onQuit)
            _onQuit();
    });
    grid->addWidget(buttons, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    return header;
}

// The run bar is a FlowLayout that wraps its buttons in the order run, stop, previous, next.
// buildWorkspace later inserts the panel's toolbar at index 0 of this row and appends its stacked
// panel under the row in the _tools column.
QWidget *WritingScreen::buildTools()
{
    _tools = new QWidget;
    _tools->setObjectName(QStringLiteral("writing-tools-row"));
    auto *column = new QVBoxLayout(_tools);
    column->setContentsMargins(kSide, 8, kSide, 8);
    column->setSpacing(8);
    auto *row = new QWidget(_tools);
    row->setObjectName(QStringLiteral("run-bar"));
    _toolRow = new FlowLayout(row, 8, 6);
    _run = new Button(Button::Variant::Filled, QString(), row);
    _run->setObjectName(QStringLiteral("run-writing"));
    connect(_run, &Button::clicked, this,
            [this] { launch(QStringLiteral("writing screen: run"), _session.run(QStringLiteral("edit"))); });
    _stop = new Button(Button::Variant::Text, QString(), row);
    _stop->setObjectName(QStringLiteral("stop-writing"));
    connect(_stop, &Button::clicked, this, [this] { _session.stop(); });
    _previous = new IconButton(Icon::Undo, 32, 20, row);
    _previous->setObjectName(QStringLiteral("previous-input"));
    // Previous and next step the session's history by -1 and +1; refresh() enables each from
    // historyIndex.
    connect(_previous, &IconButton::clicked, this, [this] { _session.navigateHistory(-1); });
    _next = new IconButton(Icon::Redo, 32, 20, row);
    _next->setObjectName(QStringLiteral("next-input"));
    connect(_next, &IconButton::clicked, this, [this] { _session.navigateHistory(+1); });
    for (QWidget *w : std::initializer_list<QWidget *>{_run, _stop, _previous, _next})
        _toolRow->addWidget(w);
    // In a long language the shortcuts go under the button texts before a button leaves the row.
    _toolRow->setFolding([row] { return oneLineWidth(row); }, [row](bool fold) { setShortcutsBelow(row, fold); });
    column->addWidget(row);
    return _tools;
}

// The note editor made in the constructor is handed to EvaluationRecord here, so _note must exist
// before buildFooter runs, as the constructor's order ensures.
QWidget *WritingScreen::buildFooter()
{
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("writing-footer-area"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(kSide, 10, kSide, 12);
    column->setSpacing(10);
    // The result actions call back into useResult, so a composition in a result field is committed
    // before the session uses the result.
    _actions = new ResultActions(_session, [this](bool paste) { useResult(paste); }, footer);
    column->addWidget(_actions);
    _record = new EvaluationRecord(_session, _note, footer);
    column->addWidget(_record);
    _status = new PlainLabel(QString(), footer);
    _status->setObjectName(QStringLiteral("writing-status"));
    _status->setTextStyle(12);
    _status->setTone(TextTone::Muted);
    _status->setWordWrap(true);
    column->addWidget(_status);
    return footer;
}

// A null panel leaves the layout as it is. The view is taken out of the editor area because the
// panel must hold it in its own layout. A different earlier panel is hidden and left alive.
void WritingScreen::installToolsPanel(QWidget *panel)
{
    if (!panel)
        return;
    QWidget *area = _editorArea->parentWidget();
    if (_editorArea->indexOf(_view) >= 0)
        _editorArea->removeWidget(_view);
    if (_toolsPanel && _toolsPanel != panel) {
        _editorArea->removeWidget(_toolsPanel);
        _toolsPanel->hide();
    }
    _toolsPanel = panel;
    // Reparenting to the editor area gives ownership of the panel to the screen's widget tree.
    panel->setParent(area);
    _editorArea->addWidget(panel);
    panel->show();
}

// Each slot changes only when the pointer differs, so a repeated call with the same widgets only
// invalidates the workspace. The QPointer fields are null if an earlier widget was deleted, and
// such a widget is then not touched.
void WritingScreen::buildWorkspace(QWidget *toolbar, QWidget *stackedPanel)
{
    // Relies on _tools' layout being the QVBoxLayout made in buildTools.
    auto *column = static_cast<QVBoxLayout *>(_tools->layout());
    if (_toolbar != toolbar) {
        if (_toolbar) {
            _toolRow->removeWidget(_toolbar);
            _toolbar->hide();
        }
        _toolbar = toolbar;
        if (toolbar) {
            _toolRow->insertWidget(0, toolbar);
            toolbar->show();
        }
    }
    if (_stackedPanel != stackedPanel) {
        if (_stackedPanel) {
            column->removeWidget(_stackedPanel);
            _stackedPanel->hide();
        }
        _stackedPanel = stackedPanel;
        if (stackedPanel) {
            column->addWidget(stackedPanel);
            stackedPanel->show();
        }
    }
    // The workspace recomputes its heights for the added or removed rows.
    _view->workspace()->invalidate();
}

void WritingScreen::refresh()
{
    // Counts body refreshes for tests; strings are fetched anew on each call, so a change of UI
    // language relabels everything.
    ++_bodyRefreshes;
    const auto strings = _session.strings();
    _view->setTextScale(metrics::textScale());
    _banner->setUiLanguage(_session.uiLanguage);

    _name->setText(appDisplayName(_session.uiLanguage));
    _pin->setIcon(_session.alwaysOnTop ? Icon::PushPinFilled : Icon::PushPinOutlined);
    _pin->setChecked(_session.alwaysOnTop);
    setPlainToolTip(_pin, strings->alwaysOnTop(), keyText(hintKeys(KeyAction::TogglePin)));
    setPlainToolTip(_gear, strings->settings(), keyText(hintKeys(KeyAction::Settings)));
    setPlainToolTip(_power, strings->quit(), keyText(hintKeys(KeyAction::Quit)));

    _controls->refresh();

    const bool compose = _session.task == WritingTask::compose;
    _inputFrame->setLabel(compose ? strings->writingRequestOrMessage() : QString());
    _inputFrame->setHint(compose ? strings->describeWhatToWrite() : strings->enterTextHint());

    refreshRunButton();
    _stop->setText(strings->stop());
    _stop->setVisible(_session.isRunning());
    setPlainToolTip(_previous, strings->previousInput());
    setPlainToolTip(_next, strings->nextInput());
    const int index = _session.historyIndex;
    // With a history of 3 entries: at index 0, previous is off and next is on; at index 2, next is
    // off, since 2 < 2 fails; at index -1, both are off.
    _previous->setEnabled(index >= 1);
    _next->setEnabled(index >= 0 && index < _session.history.size() - 1);

    _results->refresh();
    _actions->refresh();
    _record->refresh();
    _status->setText(_session.status);
    // Hiding an empty status keeps the footer from holding a blank line.
    _status->setVisible(!_session.status.isEmpty());
}

// In compose mode the label is revise while a draft exists and compose otherwise. The key text
// follows after two spaces, and setShortcutName receives the label and keys separately.
void WritingScreen::refreshRunButton()
{
    const auto strings = _session.strings();
    QString label = strings->run();
    if (_session.task == WritingTask::compose)
        label = _session.draft ? strings->reviseMessage() : strings->composeMessage();
    const QString keys = keyText(hintKeys(KeyAction::Run));
    _run->setText(label + QStringLiteral("  ") + keys);
    setShortcutName(_run, label, keys);
    _run->setEnabled(_session.canRun());
}

// The input is focused for a new capture only when its source is not "edit" and no overlay layer
// is open, so an open dialog keeps the focus. Then both editors are synced, and the draft's
// guidance is preferred over the session's whenever a draft guidance is set.
void WritingScreen::sync()
{
    if (_session.capture != _lastCapture) {
        _lastCapture = _session.capture;
        // A capture by the global hotkey: the captured text is what the user came for.
        const OverlayHost *host = OverlayHost::of(this);
        if (_session.capture.source != QLatin1String("edit") && (!host || host->layerCount() == 0))
            _input->setFocus(Qt::OtherFocusReason);
    }
    _inputBinding->sync();
    _noteBinding->sync();
    _input->setGuidance(_session.draftGuidance ? _session.draftGuidance : _session.guidance);
}

// The flag is flipped and saved before the desktop pin is requested; notify() then lets listeners
// see the new flag.
void WritingScreen::togglePin()
{
    _session.alwaysOnTop = !_session.alwaysOnTop;
    _session.savePreferences();
    launch(QStringLiteral("writing screen: pin"), _session.desktop.pin(_session.alwaysOnTop));
    _session.notify();
}

// Each early return opens nothing: when no factory was given, when the screen sits in no overlay
// host, or when the factory returns null.
QCoro::Task<> WritingScreen::settings()
{
    if (!_settings)
        co_return;
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        co_return;
    OverlayDialog *dialog = _settings(_session, _servers);
    if (!dialog)
        co_return;
    // Nothing of the screen is touched after the wait: it may be gone by then.
    co_await host->showDialog(dialog);
}

void WritingScreen::useResult(bool paste)
{
    // A pre-edit stays out of the field's document until it is committed; what is pasted
    // must be what the field shows.
    _results->commitCompositions();
    launch(QStringLiteral("writing screen: use result"), _session.useResult(paste));
}

void WritingScreen::scheduleHeightReport()
{
    // After the layouts that the change asked for.
    QTimer::singleShot(0, this, &WritingScreen::reportContentHeight);
}

// Activating the top layout first applies pending layout changes before widths and heights are
// read. The workspace's heights for the current width are summed and compared with the viewport.
void WritingScreen::reportContentHeight()
{
    if (!isVisible())
        return;
    if (QLayout *top = layout())
        top->activate();
    // The workspace's own heights are real numbers; Qt's geometry is whole pixels.
    WritingWorkspace *workspace = _view->workspace();
    const int width = _view->widget()->width();
    double total = 0;
    for (double h : workspace->heightsFor(width))
        total += h;
    const double extent = total - _view->viewport()->height();
    if (extent <= 0)
        return;
    // A tiny excess from floating-point sums must not round a whole number up.
    const double points = std::ceil(extent - 1e-9);
    launch(QStringLiteral("writing screen: grow window"), _session.desktop.growHeight(points));
}

// Only the first show focuses the input and measures the height; later shows only pass the event
// on.
void WritingScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_heightReported)
        return;
    _heightReported = true;
    // Unless the window's focus is in here already (a control chosen before it showed).
    if (!isAncestorOf(window()->focusWidget()))
        _input->setFocus(Qt::OtherFocusReason);
    scheduleHeightReport();
}

// The field ended an input-method composition a moment ago: an Escape now is the one the
// input method passed on after committing the composition.
static bool compositionJustEnded(const QWidget *focus)
{
    if (auto *text = qobject_cast<const ComposingTextEdit *>(focus))
        return text->compositionJustEnded();
    if (auto *line = qobject_cast<const ComposingLineEdit *>(focus))
        return line->compositionJustEnded();
    return false;
}

// QApplication's focus widget may be null or outside this screen; isEditingText is given it either
// way.
bool WritingScreen::focusInEditableText() const { return isEditingText(QApplication::focusWidget()); }

void WritingScreen::keyPressEvent(QKeyEvent *event)
{
    // The Qt event is copied into a KeyPress, and the session's state into a KeyContext, so mapKey
    // decides from plain values.
    KeyPress press;
    press.key = event->key();
    press.modifiers = event->modifiers();
    press.autoRepeat = event->isAutoRepeat();
    press.down = event->type() == QEvent::KeyPress;
    KeyContext context;
    context.composing = _session.composing;
    // mapKey sees this Escape as part of the composition rather than as a fresh Escape.
    if (press.key == Qt::Key_Escape && compositionJustEnded(QApplication::focusWidget()))
        context.composing = true;
    context.editingText = focusInEditableText();
    // chipCount and toneCount give mapKey the sizes of the lists behind the numbered-key actions;
    // decision.index is then used with at() on the output languages and the picker targets.
    context.chipCount = int(_session.outputLanguages.size());
    context.toneCount = int(toneKeysFor(_session.outputLanguage.code).size());
    const KeyDecision decision = mapKey(press, context);
    // Unhandled keys are ignored so they propagate to the window's parents.
    if (!decision.handled) {
        event->ignore();
        return;
    }
    event->accept();
    switch (decision.action) {
    case KeyAction::None:
        break;
    case KeyAction::Run:
        launch(QStringLiteral("writing screen: run"), _session.run(QStringLiteral("edit")));
        break;
    case KeyAction::Paste:
        useResult(true);
        break;
    case KeyAction::Copy:
        useResult(false);
        break;
    case KeyAction::Quit:
        if (_onQuit)
            _onQuit();
        break;
    case KeyAction::Close:
        launch(QStringLiteral("writing screen: close"), _session.close());
        break;
    case KeyAction::Settings:
        launch(QStringLiteral("writing screen: settings"), settings());
        break;
    case KeyAction::TogglePin:
        togglePin();
        break;
    case KeyAction::TogglePrivate:
        _session.privateMode = !_session.privateMode;
        _session.notify();
        break;
    case KeyAction::SwitchTask:
        // Only rewrite switches to compose; any other task value switches to rewrite.
        _session.setTask(_session.task == WritingTask::rewrite ? WritingTask::compose : WritingTask::rewrite);
        break;
    case KeyAction::FocusNote:
        _note->setFocus(Qt::ShortcutFocusReason);
        break;
    case KeyAction::ToneDown:
        _session.setTone(_session.tone - 1);
        break;
    case KeyAction::ToneUp:
        _session.setTone(_session.tone + 1);
        break;
    case KeyAction::SetLanguage:
        _session.setLanguage(_session.outputLanguages.at(decision.index));
        break;
    case KeyAction::SetTone:
        _session.setTone(decision.index);
        break;
    case KeyAction::SetTarget:
        _session.setTarget(pickerTargets().at(std::size_t(decision.index)));
        break;
    }
}

} // namespace inkfold
