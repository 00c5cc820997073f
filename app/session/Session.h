#pragma once
// The observable state of the writing window and the owner of every request. Every change
// the writing screen must redraw for ends with notify() (revision + 1, then changed());
// single-value observers hear a plain changed() without a revision step, and streamed text
// reaches only its LaneState. A request is current while runGeneration still equals the
// generation it started with, its cancellation has not fired and pendingRequest is set;
// every write into a lane checks that after its wait.

#include "app/support/Cancellation.h"
#include "app/core/ComposePromptBuilder.h"
#include "app/core/KeyText.h"
#include "app/core/WritingGuidance.h"
#include "app/core/WritingModel.h"
#include "app/l10n/generated/AppLocalizations.h"
#include "app/services/AppConfig.h"
#include "app/services/FeedbackClient.h"
#include "app/services/Storage.h"
#include "app/services/platform/Capture.h"
#include "app/session/EngineFor.h"
#include "app/session/LaneState.h"
#include "app/support/Json.h"
#include "app/support/Lifeline.h"
#include "app/support/TaskChain.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace inkfold {

class Clipboard;
class DesktopIntegration;

struct SessionOptions
{
    // A uniform number below `bound` (at least 1) from a secure source; empty: the system's
    // secure generator. Ids and the lane shuffle draw from it.
    std::function<quint32(quint32 bound)> random;
    // Microseconds since the Unix epoch; empty: the system clock.
    std::function<qint64()> clock;
    FeedbackClientOptions feedback;
    // From the last tone change to its run.
    std::chrono::milliseconds toneDelay{350};
    // Where an entry for the error log goes (kind, message); empty: qCritical, which the
    // installed error log records.
    std::function<void(const QString &kind, const QString &message)> log;
};

class Session : public QObject
{
    Q_OBJECT
public:
    using Random = std::function<quint32(quint32 bound)>;

    Session(std::shared_ptr<AppConfig> config, Storage storage, DesktopIntegration &desktop, Clipboard &clipboard,
            EngineFor engineFor, SessionOptions options = {}, QObject *parent = nullptr);
    ~Session() override;

    // ---- State, in declaration order ----
    FeedbackClient feedback;
    // Live and shared with Servers and the screens.
    std::shared_ptr<AppConfig> config;
    Storage storage;
    DesktopIntegration &desktop;
    // Where "Copy" puts its text.
    Clipboard &clipboard;
    EngineFor engineFor;
    Random random;
    // The whole of preferences.json; keys the session does not know stay as they are.
    Json preferences = Json::object();
    QString input;
    QString evaluationNote;
    QString status;
    // "md" or "text".
    QString format = QStringLiteral("md");
    QString uiLanguage = QStringLiteral("en");
    GuidancePtr guidance = WritingGuidance::empty();
    WritingTask task = WritingTask::rewrite;
    std::optional<CompositionDraft> draft;
    // Null: no guidance edit is open.
    GuidancePtr draftGuidance;
    int guidanceRevision = 0;
    QString runSettingsKey;
    bool editingGuidance = false;
    // The restore point: lanes, guidance (null: none) and draft.
    std::optional<std::vector<LanePtr>> savedLanes;
    GuidancePtr savedGuidance;
    std::optional<CompositionDraft> savedDraft;
    std::optional<QString> guidanceInputSha;
    std::optional<QString> savedGuidanceInputSha;
    std::optional<QString> savedInput;
    std::optional<QString> savedSettingsKey;
    bool restored = false;
    // "system", "light" or "dark".
    QString themeMode = QStringLiteral("system");
    OutputLanguage outputLanguage = outputLanguageFor(QStringLiteral("en"));
    // The output-language chips, "en" first.
    QStringList outputLanguages{QStringLiteral("en"), QStringLiteral("ko")};
    Target target = Target::plain;
    int tone = 1;
    // "Don't log": the request ends without a rating event.
    bool privateMode = false;
    bool alwaysOnTop = false;
    // The input editor has an open input-method composition.
    bool composing = false;
    Capture capture = editCapture();
    // The current request's lanes in display order.
    std::vector<LanePtr> lanes;
    // None: the first lane.
    std::optional<QString> selectedLaneId;
    QStringList history;
    int historyIndex = -1;
    QTimer autoRunTimer;
    QTimer toneTimer;
    CancellationPtr cancellation;
    // The request record while the request is open.
    std::optional<Json> pendingRequest;
    std::optional<QString> documentId;
    std::optional<QString> revisionId;
    std::optional<QString> parentRequestId;
    std::optional<QString> revisionInputSha;
    std::optional<QString> evaluationNoteInputSha;
    int revisionNumber = 0;
    // The trimmed input of the last run.
    QString requestInput;
    quint64 runGeneration = 0;
    TaskChain hotkeyChain;
    quint64 revision = 0;

    // ---- Notification ----
    // revision + 1, then changed().
    void notify();
    // status = "Could not save: " and the failure's text; notify. The next run leaves that
    // status in view (the change that failed to save is often what starts it).
    void report(std::exception_ptr error);
    void report(const QString &errorText);
    // The catalogue of uiLanguage, new on every call.
    std::unique_ptr<AppLocalizations> strings() const;

    // ---- Derived ----
    // Some lane is not done.
    bool isRunning() const;
    // The lane with selectedLaneId, else the first; null without lanes.
    LanePtr selectedLane() const;
    // "rewrite:ko:2:slack": task, output language, tone level, target.
    QString settingsKey() const;
    bool hasRunnableInput() const;
    // hasRunnableInput and neither composing nor editing guidance.
    bool canRun() const;
    // In the compose task: the input itself is the intention.
    bool inputIsRequest() const;
    QString originalIntent() const;

    // ---- Preferences and the user's choices ----
    // Reads preferences.json (merged over the host's legacy map while the file holds
    // nothing of its own), writes it, loads the event queue, then applies the choices and
    // pins the window. A stored value of the wrong type counts as absent; the next save
    // writes the value in use. Fails only when the file cannot be read or written.
    QCoro::Task<void> load(Json legacyPreferences, QString platformLanguageTag);
    // Puts the current choices into preferences and queues the write; does not wait.
    void savePreferences();
    void setTarget(Target target);
    void setLanguage(const QString &code);
    // Ends the request at once and runs once, toneDelay after the last change.
    void setTone(int level);
    void addLanguage(const QString &code);
    void removeLanguage(const QString &code);
    void setThemeMode(const QString &mode);
    void setUiLanguage(const QString &tag);
    // Sends the native menu labels of uiLanguage; does not wait.
    void localizeNative();
    // Registers a new global hotkey after every earlier registration has ended. False when
    // the host refused it (the fallback, when given, is then registered again); a failed
    // call registers the fallback and fails with the first error.
    QCoro::Task<bool> applyHotkey(Json map, std::optional<Json> fallback = std::nullopt);

    // The "uiLanguage" of a preferences map when it is a text.
    static std::optional<QString> storedUiLanguage(const Json &preferences);

    // ---- Input, capture, history ----
    void resetDocument();
    void resetGuidance();
    void clearEvaluationNote();
    void clearRestorePoint();
    // A capture from the host: a fresh rewrite document with its text, the window shown,
    // then a run. A capture from an excluded application only says so.
    QCoro::Task<void> onCapture(Capture captured);
    // The editor's text or composition state changed.
    void setInput(const QString &text, bool isComposing = false);
    // The auto-run delay ran out.
    void autoRun();
    // Adds a run's trimmed input; the same text at the current position adds nothing.
    void pushHistory(const QString &text);
    // -1: previous input, +1: next input.
    void navigateHistory(int delta);
    void setTask(WritingTask newTask);

    // ---- Guidance edits and the restore point ----
    void beginGuidanceEdit();
    void updateDraftGuidance(GuidancePtr edited);
    // Applies the open edit without notes whose meaning is blank.
    void commitGuidanceDraft();
    // Replaces the guidance and runs; a finished, still matching result becomes the
    // restore point first.
    void applyGuidance(GuidancePtr applied);
    bool hasRestorePoint() const;
    bool canRestore() const;
    bool canRedo() const;
    void restoreResult();
    void redoResult();

    // ---- Composition refinement ----
    bool canRefineComposition(const LanePtr &lane) const;
    // The lane's message becomes the draft that the next run revises.
    void startRefine(const LanePtr &lane);
    // Drops the draft and composes again from the original intention.
    void startCompositionAgain();
    void setEvaluationNote(const QString &text);

    // ---- Requests ----
    // Starts a request on every configured lane; ends when each lane has returned. Callers
    // launch it. Does nothing at all while composing or editing guidance.
    QCoro::Task<void> run(QString trigger = QStringLiteral("edit"));
    // Ends the open request: timers and cancellation stopped, unfinished lanes cut off as
    // "cancelled" with their text kept, and a rating event queued when lanes were rated.
    // Safe to call with nothing open.
    void endRun(const QString &reason, bool announce = true);
    // Toggles a finished lane's rating; refused while all lanes agree.
    void vote(const LanePtr &lane, const QString &rating);
    // More than one lane, all finished cleanly with identical texts.
    bool allLanesAgree() const;
    // Pastes the selected lane's text back (paste in the rewrite task) or copies it.
    QCoro::Task<void> useResult(bool paste);
    bool canPaste() const;
    // The platform's name of the command key: "⌘" on macOS, "Ctrl" elsewhere.
    static QString commandKey() { return commandKeyText(); }
    // A result card's text for a generation error.
    QString errorText(const QString &code) const;
    void stop();
    QCoro::Task<void> close();

    // The payload of the rating event of a request with this record: the rated lanes in
    // display order. None when no lane is rated.
    std::optional<Json> ratingPayload(const Json &record) const;

    static Capture editCapture();

signals:
    void changed();

private:
    QCoro::Task<void> runLane(LanePtr lane, quint64 generation, CancellationPtr cancellation, QString input);
    bool stale(quint64 generation, const CancellationPtr &cancellation) const;
    BuiltPrompt promptFor(const LaneConfig &lane, const QString &input, const GuidancePtr &pruned) const;
    Json requestRecord(const QString &id, const QString &trigger, const QString &input, const QString &inputSha,
                       const GuidancePtr &pruned, const std::vector<BuiltPrompt> &prompts) const;
    void submitRating(const Json &record);
    void swapRestorePoint();
    void dropLanes();
    QCoro::Task<void> reportFailedWrite(QCoro::Task<void> write);
    QString newId() const;
    qint64 now() const;

    SessionOptions _options;
    // The status of a save failure that no run has kept in view yet.
    std::optional<QString> _unseenSaveFailure;
    // Last, so that it is the first to go: a coroutine resumed while the members are
    // destroyed already sees the session gone.
    Lifeline _life;
};

} // namespace inkfold
