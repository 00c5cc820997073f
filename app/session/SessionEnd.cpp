// Session: the end of a request with its rating event, ratings, paste and copy.

#include "app/session/Session.h"

#include "app/session/ShownFailure.h"
#include "app/support/Failure.h"
#include "app/core/TargetFormat.h"
#include "app/support/Clipboard.h"
#include "app/services/platform/DesktopIntegration.h"
#include "app/support/Launch.h"


namespace inkfold {

namespace {

// The event queue takes texts of 1 to 64 UTF-16 units in a rating entry.
constexpr qsizetype kRatingTextLimit = 64;

// Ends a request and turns its lane ratings into an event for the feedback queue, and handles
// votes on lanes, using the chosen result by paste or clipboard, error texts, stop and close.
// endRun is the path the other actions take to stop work: it stops timers, cancels the running
// request, increments runGeneration, marks unfinished lanes as cancelled and submits the pending
// request record for rating. submitRating builds the payload from lanes rated up or down and
// launches a task that logs why the queue refused it. useResult compares runGeneration across its
// await so that a paste ends only the request it started with.
QString textAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQ(it->get<std::string>()) : QString();
}

// Why the queue would refuse these entries, as far as the session can tell.
QString refusalReason(const Json &payload)
{
    for (const Json &entry : payload["ratings"]) {
        for (const char *key : {"model_tag", "prompt_version"}) {
            const QString value = textAt(entry, key);
            // Example: a model_tag of 70 characters gives a reason naming that value with "70
            // characters (1 to 64 allowed)"; an absent or non-string key reads as empty and fails
            // too.
            if (value.isEmpty() || value.size() > kRatingTextLimit)
                return QStringLiteral("%1 \"%2\" has %3 characters (1 to %4 allowed)")
                    .arg(QString::fromLatin1(key), value)
                    .arg(value.size())
                    .arg(kRatingTextLimit);
        }
    }
    // When every entry fits the limits, the cause lies in the queue itself, so a general reason is
    // given.
    return QStringLiteral("the event queue did not store it (not loaded, full, or the file write failed)");
}

QCoro::Task<void> reportRefusal(QCoro::Task<bool> submitted, QString id, QString reason,
                                std::function<void(const QString &)> log)
{
    // The reason was computed before the await, from the payload as sent; only a false result logs
    // it, and an exception from the submission propagates out of this coroutine.
    if (!co_await submitted)
        log(QStringLiteral("rating ") + id + QStringLiteral(" not queued: ") + reason);
}

} // namespace

void Session::endRun(const QString &reason, bool announce)
{
    Q_UNUSED(reason); // every reason ends a request alike; callers name theirs for the reader
    // 1.
    autoRunTimer.stop();
    toneTimer.stop();
    // The cancellation is taken out before cancelling, so a later endRun finds none and cancels
    // nothing twice.
    if (const CancellationPtr running = std::exchange(cancellation, nullptr))
        running->cancel();
    // 2.
    ++runGeneration;
    // Taking the record out means it is rated once, even though many actions call endRun in a row.
    const std::optional<Json> record = std::exchange(pendingRequest, std::nullopt);
    // 3.
    bool cutOff = false;
    for (const LanePtr &lane : lanes) {
        // Lanes already done keep their result or error; only those still running get the
        // "cancelled" code, which errorText shows as stopped.
        if (lane->done)
            continue;
        cutOff = true;
        lane->done = true;
        lane->generation.error = QStringLiteral("cancelled");
        emit lane->changed();
    }
    // 4.
    if (cutOff && announce)
        notify();
    // 5. and 6.
    if (record)
        submitRating(*record);
}

std::optional<Json> Session::ratingPayload(const Json &record) const
{
    const QString input = textAt(record, "input");
    Json ratings = Json::array();
    for (const LanePtr &lane : lanes) {
        // Only lanes voted up or down are included; "none" and any other value are skipped, and
        // with no such lane there is no payload.
        if (lane->rating != QLatin1String("up") && lane->rating != QLatin1String("down"))
            continue;
        Json entry = Json::object();
        entry["rating"] = toStd(lane->rating);
        entry["model_tag"] = toStd(lane->config.modelTag());
        // The prompt version is looked up for the record's input, which reads as empty when the
        // record has none.
        entry["prompt_version"] = toStd(lane->promptVersionFor(input));
        ratings.push_back(std::move(entry));
    }
    if (ratings.empty())
        return std::nullopt;
    Json payload = Json::object();
    payload["ratings"] = std::move(ratings);
    return payload;
}

void Session::submitRating(const Json &record)
{
    // Checked at submission, so private mode turned on before the request ends also keeps its
    // ratings back.
    if (privateMode || config->excludedApps.contains(capture.appId))
        return;
    const std::optional<Json> payload = ratingPayload(record);
    if (!payload)
        return;
    const QString id = textAt(record, "id");
    // submit() queues its file write before it first suspends, so a quit that waits for
    // the queue's pending writes sees this event.
    QCoro::Task<bool> submitted = feedback.submit(QStringLiteral("rating"), *payload, id, capture.appId);
    // Logs through the configured logger under the rating category, or to qCritical when none is
    // set.
    auto write = [log = _options.log](const QString &message) {
        if (log)
            log(QStringLiteral("rating"), message);
        else
            qCritical().noquote() << message;
    };
    launch(QStringLiteral("session: rating event"),
           reportRefusal(std::move(submitted), id, refusalReason(*payload), std::move(write)));
}

void Session::vote(const LanePtr &lane, const QString &rating)
{
    if (!lane || !lane->finishedCleanly() || allLanesAgree())
        return;
    lane->rating = lane->rating == rating ? QStringLiteral("none") : rating;
    // An up vote also selects the lane; a down vote or a cleared vote leaves the selection as it
    // was.
    if (lane->rating == QLatin1String("up"))
        selectedLaneId = lane->id;
    notify();
}

bool Session::allLanesAgree() const
{
    // Zero or one lane never counts as agreeing, so a single lane can still be voted on.
    if (lanes.size() < 2)
        return false;
    const QString &first = lanes.front()->text;
    // Every lane must have finished cleanly with exactly the first lane's text; one failed lane
    // makes the result false.
    return std::all_of(lanes.begin(), lanes.end(),
                       [&](const LanePtr &lane) { return lane->finishedCleanly() && lane->text == first; });
}

bool Session::canPaste() const
{
    return task == WritingTask::rewrite && capture.canPaste();
}

QCoro::Task<void> Session::useResult(bool paste)
{
    const LanePtr lane = selectedLane();
    if (!lane || !lane->finishedCleanly())
        co_return;
    // Formatting happens before the branch, so pasting and copying give the same text.
    const QString text = formatForTarget(lane->text, format, target);
    std::optional<QString> failure;
    try {
        if (paste && task == WritingTask::rewrite) {
            // The host may take a second to answer; a request started meanwhile (an auto-run,
            // a tone run) is not the one this paste ends.
            const quint64 generation = runGeneration;
            const QString answer = co_await _life.guard(desktop.paste(text, capture));
            // Any answer other than "pasted" gives the unverified status instead of an error.
            status = answer == QLatin1String("pasted") ? strings()->replaced() : strings()->originalFieldUnverified();
            if (runGeneration == generation)
                endRun(QStringLiteral("paste"));
        } else {
            clipboard.setText(text);
            status = strings()->copied();
        }
    } catch (const ObjectGone &) {
        // ObjectGone is rethrown ahead of the catch-all, so only other errors are turned into
        // status text.
        throw;
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (failure)
        status = *failure;
    notify();
}

QString Session::errorText(const QString &code) const
{
    if (code == QLatin1String("cancelled"))
        return strings()->stopped();
    if (code == QLatin1String("too_long"))
        return strings()->textTooLong();
    // The timeout is matched by its whole message; any other code only has its type prefix
    // removed.
    if (code == QLatin1String("TimeoutException: response timed out"))
        return strings()->localAiTimedOut();
    return withoutTypePrefix(code);
}

void Session::stop()
{
    endRun(QStringLiteral("cancel"));
    // Notifies even when endRun found no lane to cut off.
    notify();
}

QCoro::Task<void> Session::close()
{
    // Ends the request, which also submits its rating, before the window is hidden.
    endRun(QStringLiteral("close"));
    co_await desktop.hide();
}

} // namespace inkfold
