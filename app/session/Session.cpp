/*
 * Constructs the session, stops its work on destruction, and answers the notification and
 * derived-state queries that the screens read. The constructor makes both timers single-shot:
 * autoRunTimer calls autoRun, and toneTimer launches a "tone" run toneDelay after it starts. Ids
 * and timestamps come from the options' random and clock when these are given, otherwise from the
 * system.
 */
#include "app/session/Session.h"

#include "app/support/Failure.h"
#include "app/l10n/Localizations.h"
#include "app/services/Ulid.h"
#include "app/support/IsoTime.h"
#include "app/support/Launch.h"
#include "app/support/Text.h"
#include "app/session/ShownFailure.h"

#include <QRandomGenerator>

namespace inkfold {

namespace {

Session::Random systemRandom()
{
    // bounded(bound) returns a value in [0, bound), so the bound must be at least 1.
    return [](quint32 bound) { return QRandomGenerator::system()->bounded(bound); };
}

} // namespace

Session::Session(std::shared_ptr<AppConfig> config, Storage storage, DesktopIntegration &desktop, Clipboard &clipboard,
                 EngineFor engineFor, SessionOptions options, QObject *parent)
    : QObject(parent),
      feedback(storage, config, options.feedback),
      config(std::move(config)),
      storage(std::move(storage)),
      desktop(desktop),
      clipboard(clipboard),
      engineFor(std::move(engineFor)),
      random(options.random ? options.random : systemRandom()),
      _options(std::move(options))
{
    autoRunTimer.setSingleShot(true);
    toneTimer.setSingleShot(true);
    toneTimer.setInterval(_options.toneDelay);
    connect(&autoRunTimer, &QTimer::timeout, this, &Session::autoRun);
    // launch starts the run coroutine without waiting for it to finish.
    connect(&toneTimer, &QTimer::timeout, this, [this] { launch(QStringLiteral("session: tone run"), run(QStringLiteral("tone"))); });
}

Session::~Session()
{
    autoRunTimer.stop();
    toneTimer.stop();
    // Engines still streaming for this session stop; their lanes see the session gone.
    if (const CancellationPtr running = std::exchange(cancellation, nullptr))
        running->cancel();
}

Capture Session::editCapture()
{
    Capture c;
    c.source = QStringLiteral("edit");
    return c;
}

// ---- Notification ----

void Session::notify()
{
    ++revision;
    emit changed();
}

void Session::report(std::exception_ptr error)
{
    report(failureText(error));
}

void Session::report(const QString &errorText)
{
    status = strings()->couldNotSave() + QStringLiteral(": ") + withoutTypePrefix(errorText);
    // The status and the unseen-failure marker get the same text, so a later run can find the
    // failure and keep it in view.
    _unseenSaveFailure = status;
    notify();
}

std::unique_ptr<AppLocalizations> Session::strings() const
{
    return localizationsFor(uiLanguage);
}

// ---- Derived ----

bool Session::isRunning() const
{
    return std::any_of(lanes.begin(), lanes.end(), [](const LanePtr &lane) { return !lane->done; });
}

LanePtr Session::selectedLane() const
{
    if (lanes.empty())
        return nullptr;
    // An id that matches no current lane falls back to the first lane.
    if (selectedLaneId) {
        for (const LanePtr &lane : lanes)
            if (lane->id == *selectedLaneId)
                return lane;
    }
    return lanes.front();
}

QString Session::settingsKey() const
{
    const QString taskName = task == WritingTask::compose ? QStringLiteral("compose") : QStringLiteral("rewrite");
    // The four settings are joined with colons, so two keys are equal only when task, output
    // language, tone and target all match.
    return taskName + QLatin1Char(':') + outputLanguage.code + QLatin1Char(':') + QString::number(tone)
           + QLatin1Char(':') + wireName(target);
}

bool Session::hasRunnableInput() const
{
    // Compose can run from the guidance request alone; the input counts only while no draft is
    // open.
    if (task == WritingTask::compose)
        return !isBlank(guidance->request()) || (!draft && !isBlank(input));
    return !isBlank(input);
}

bool Session::canRun() const
{
    return hasRunnableInput() && !composing && !editingGuidance;
}

bool Session::inputIsRequest() const
{
    // An open draft decides; otherwise the input is the request only when the guidance carries no
    // request of its own.
    if (draft)
        return draft->inputIsRequest();
    return isBlank(guidance->request());
}

QString Session::originalIntent() const
{
    if (draft)
        return draft->originalIntent();
    // Example: with a blank guidance request and no draft, the input "  ask for a day off " gives
    // "ask for a day off".
    return inputIsRequest() ? trim(input) : trim(guidance->request());
}

// ---- Helpers ----

qint64 Session::now() const
{
    return _options.clock ? _options.clock() : nowMicros();
}

QString Session::newId() const
{
    // now() is in microseconds, and dividing by 1000 gives the milliseconds that newUlidAt takes;
    // each random draw lies in 0 to 31.
    return newUlidAt(now() / 1000, [this] { return random(32); });
}

} // namespace inkfold
