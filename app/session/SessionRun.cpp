// Session: the run of one request over every configured lane.

#include "app/session/Session.h"

#include "app/core/RewritePromptBuilder.h"
#include "app/core/WritingPipeline.h"
#include "app/session/CleanOutput.h"
#include "app/support/AppVersion.h"
#include "app/support/IsoTime.h"
#include "app/support/Sha256.h"
#include "app/support/Text.h"

#include <QPointer>

namespace inkfold {

namespace {

// The prompt version recorded in a request when the lanes' prompts differ, so that no single
// lane's version stands for all of them.
const QString kPerLane = QStringLiteral("compose-per-lane");

Json jsonText(const QString &text)
{
    return toStd(text);
}

Json jsonTextOrNull(const std::optional<QString> &text)
{
    return text ? Json(toStd(*text)) : Json(nullptr);
}

// The caller must pass at least one prompt, since the first is read unchecked. Only the system and
// user texts are compared, and a single prompt always counts as the same.
bool samePrompts(const std::vector<BuiltPrompt> &prompts)
{
    const BuiltPrompt &first = prompts.front();
    return std::all_of(prompts.begin(), prompts.end(), [&](const BuiltPrompt &p) {
        return p.system == first.system && p.user == first.user;
    });
}

} // namespace

// A lane's work is outdated once a newer run has raised the generation, this run's cancellation
// has fired, or the pending request was cleared. Results that arrive after that are dropped.
bool Session::stale(quint64 generation, const CancellationPtr &runCancellation) const
{
    return runGeneration != generation || runCancellation->cancelled() || !pendingRequest;
}

// Compose prompts get the lane's model tag only for llama-server lanes. Rewrite prompts ignore the
// lane and the draft, so every rewrite lane gets the same prompt.
BuiltPrompt Session::promptFor(const LaneConfig &lane, const QString &trimmedInput, const GuidancePtr &pruned) const
{
    if (task == WritingTask::compose) {
        const std::optional<QString> modelTag
            = lane.llamaServer() ? std::optional<QString>(lane.modelTag()) : std::nullopt;
        return buildComposePrompt(trimmedInput, outputLanguage, tone, target, draft, pruned, modelTag);
    }
    return buildRewritePrompt(trimmedInput, outputLanguage, tone, target, pruned);
}

QCoro::Task<void> Session::run(QString trigger)
{
    // 1. An open composition or guidance edit holds every run back, also the end of the last.
    if (composing || editingGuidance)
        co_return;
    // 2.
    if (trigger != QLatin1String("guidance"))
        clearRestorePoint();
    autoRunTimer.stop();
    toneTimer.stop();
    // 3.
    const QString trimmedInput = trim(input);
    // A copy, so the prompts and the lanes built below come from one fixed list.
    const std::vector<LaneConfig> configured = config->lanes;
    if (!hasRunnableInput() || configured.empty()) {
        // This ends any previous run before the lanes are cleared, so nothing from the old request
        // stays on screen.
        endRun(QStringLiteral("empty"));
        lanes.clear();
        notify();
        co_return;
    }
    // 4.
    endRun(QStringLiteral("rerun"));
    // 5.
    const QString inputSha = sha256Hex(trimmedInput);
    // An evaluation note belongs to one input and survives a rerun only while the trimmed input's
    // hash is unchanged.
    if (!evaluationNote.isEmpty() && evaluationNoteInputSha != inputSha)
        clearEvaluationNote();
    // 6.
    if (!documentId)
        documentId = newId();
    // A rerun of the same input keeps its revision. Only changed text gets a new revision id and a
    // higher revision number.
    if (revisionInputSha != inputSha) {
        ++revisionNumber;
        revisionId = newId();
        revisionInputSha = inputSha;
    }
    // 7.
    if (!trimmedInput.isEmpty())
        pushHistory(trimmedInput);
    requestInput = trimmedInput;
    runSettingsKey = settingsKey();
    // 8. and 9.
    const quint64 generation = ++runGeneration;
    const CancellationPtr runCancellation = std::make_shared<Cancellation>();
    cancellation = runCancellation;
    // 10.
    const GuidancePtr pruned = guidance->forInput(input);
    // 11.
    std::vector<BuiltPrompt> prompts;
    prompts.reserve(configured.size());
    for (const LaneConfig &lane : configured)
        prompts.push_back(promptFor(lane, trimmedInput, pruned));
    // 12. and 13.
    const QString requestId = newId();
    std::vector<LanePtr> made;
    made.reserve(configured.size());
    // Lane ids come from the configured order: the first lane is "a", the second "b". The shuffle
    // below changes only where each lane is shown.
    for (std::size_t i = 0; i < configured.size(); ++i)
        made.push_back(std::make_shared<LaneState>(QString(QChar(char16_t(u'a' + i))), configured[i], prompts[i],
                                                   requestId));
    // 14. Fisher–Yates with indices from the secure source.
    for (std::size_t i = made.size(); i > 1; --i) {
        // With three lanes, i=3 swaps slot 2 with j, then i=2 swaps slot 1. The loop stops before
        // i=1 because a single slot has nothing to swap with.
        const std::size_t j = random(quint32(i));
        std::swap(made[i - 1], made[j]);
    }
    // This must be set before `requestRecord`, which reads the shuffled lanes for "left_lane" and
    // "layout".
    lanes = made;
    selectedLaneId.reset();
    // 15.
    pendingRequest = requestRecord(requestId, trigger, trimmedInput, inputSha, pruned, prompts);
    // This is set only after the record is built, so the record carries the previous request as
    // its parent.
    parentRequestId = requestId;
    // 16. A save failure reported since the last run stays in view: a target, language or
    // tone change saves and then runs, and its failure must not vanish with the run's start.
    const bool keepSaveFailure = _unseenSaveFailure && status == *_unseenSaveFailure;
    _unseenSaveFailure.reset();
    if (!keepSaveFailure) {
        if (task == WritingTask::compose)
            status.clear();
        else
            status = prompts.front().isVerifiedFor(trimmedInput) ? QString() : strings()->unverifiedCombination();
        // A truncated capture overrides both the cleared status and the unverified notice.
        if (capture.truncated)
            status = strings()->partialCaptureNotice();
    }
    // 17.
    notify();
    // 18.
    std::vector<QCoro::Task<void>> running;
    running.reserve(made.size());
    for (const LanePtr &lane : made)
        running.push_back(runLane(lane, generation, runCancellation, trimmedInput));
    // Every lane's task is created before any is awaited, so the lanes generate together. Awaiting
    // them in order only makes `run` end once the last lane has finished.
    for (QCoro::Task<void> &laneTask : running)
        co_await laneTask;
}

QCoro::Task<void> Session::runLane(LanePtr lane, quint64 generation, CancellationPtr runCancellation,
                                   QString trimmedInput)
{
    // If the session is destroyed while generation runs, the delta callback sees a null pointer
    // and does nothing.
    QPointer<Session> self(this);
    const OnDelta appendDelta = [self, lane, generation, runCancellation](const QString &piece) {
        // Deltas that arrive after the lane's final text was set are ignored, so they cannot
        // append to the cleaned output.
        if (!self || self->stale(generation, runCancellation) || lane->done)
            return;
        lane->text += piece;
        emit lane->changed();
    };
    const EngineCall call = engineFor(lane->config);
    Generation result = co_await _life.guard(
        WritingPipeline::generate(lane->prompt, trimmedInput, call, runCancellation, appendDelta));
    // An outdated result is discarded, and the lane is left not done.
    if (stale(generation, runCancellation))
        co_return;
    const bool failed = result.error || result.refused;
    // An error or refusal leaves the lane's text empty. Its details stay in the stored generation.
    lane->text = failed ? QString() : cleanOutput(result.text);
    lane->generation = std::move(result);
    lane->done = true;
    emit lane->changed();
    notify();
}

Json Session::requestRecord(const QString &id, const QString &trigger, const QString &trimmedInput,
                            const QString &inputSha, const GuidancePtr &pruned,
                            const std::vector<BuiltPrompt> &prompts) const
{
    const BuiltPrompt &first = prompts.front();
    // When the prompts differ, the record marks the prompt versions as per-lane, adds
    // "prompt_scope", and leaves out the shared system and user hashes.
    const bool equal = samePrompts(prompts);

    Json record = Json::object();
    record["schema"] = 1;
    record["kind"] = "request";
    record["id"] = jsonText(id);
    record["ts"] = jsonText(formatIsoLocal(now()));
    record["machine_id"] = jsonText(config->machineId);
    record["app_version"] = kAppVersion;
    record["source_app"] = jsonText(capture.appId);
    record["source_app_name"] = jsonText(capture.appName);
    record["window_title"] = jsonText(capture.title);
    record["output_lang"] = jsonText(outputLanguage.code);
    record["writing_task"] = task == WritingTask::compose ? "compose" : "rewrite";
    if (task == WritingTask::compose) {
        Json composition = Json::object();
        composition["intent"] = jsonText(originalIntent());
        composition["input_is_request"] = inputIsRequest();
        if (draft)
            composition["revision_of"] = draft->toJson();
        record["composition"] = std::move(composition);
    }
    record["target"] = jsonText(wireName(target));
    record["target_auto"] = false;
    record["tone_level"] = tone;
    // The number of tone keys the output language has, so "tone_level" can be read against it.
    record["tone_scale"] = toneKeysFor(outputLanguage.code).size();
    record["tone_key"] = jsonText(first.toneKey);
    record["direction"] = jsonText(first.language);
    record["format"] = jsonText(format);
    record["request"] = jsonText(first.request);
    record["prompt_version"] = jsonText(equal ? first.versionFor(trimmedInput) : kPerLane);
    record["base_prompt_version"] = jsonText(equal ? first.promptVersion : kPerLane);
    if (!equal)
        record["prompt_scope"] = "per_lane";
    record["prompt_verified"] = first.isVerifiedFor(trimmedInput);
    record["base_prompt_verified"] = first.verified;
    record["input"] = jsonText(trimmedInput);

    Json provenance = Json::object();
    provenance["schema"] = 1;
    provenance["document_id"] = jsonTextOrNull(documentId);
    provenance["source_revision_id"] = jsonTextOrNull(revisionId);
    provenance["source_revision"] = revisionNumber;
    provenance["parent_request_id"] = jsonTextOrNull(parentRequestId);
    provenance["input_sha256"] = jsonText(inputSha);
    // The hash covers the guidance as pruned for this input, not the full guidance.
    provenance["author_input_sha256"] = jsonText(sha256Hex(pruned->toJsonText()));
    if (equal) {
        provenance["base_system_sha256"] = jsonText(sha256Hex(first.system));
        provenance["base_user_sha256"] = jsonText(sha256Hex(first.user));
    }
    provenance["guidance_snapshot"] = guidance->provenance(input, guidanceInputSha);
    record["provenance"] = std::move(provenance);

    if (!pruned->isEmpty())
        record["author_input"] = pruned->toJson();
    // Only a hotkey run reports where the capture came from. Every other trigger counts as typed
    // input.
    record["input_source"] = jsonText(trigger == QLatin1String("hotkey") ? capture.source : QStringLiteral("edit"));
    record["capture_truncated"] = capture.truncated;
    // The leftmost lane after the shuffle; the run has just set a non-empty `lanes`.
    record["left_lane"] = jsonText(lanes.front()->id);
    Json layout = Json::array();
    for (const LanePtr &lane : lanes)
        layout.push_back(jsonText(lane->id));
    record["layout"] = std::move(layout);
    record["trigger"] = jsonText(trigger);
    return record;
}

} // namespace inkfold
