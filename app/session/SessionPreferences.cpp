// Session: preferences.json, the setters of the user's choices, menu labels and the hotkey.

#include "app/session/Session.h"

#include "app/l10n/NativeMenuLabels.h"
#include "app/l10n/UiLanguages.h"
#include "app/services/platform/DesktopIntegration.h"
#include "app/support/IsoTime.h"
#include "app/support/Launch.h"


namespace inkfold {

namespace {

// Loads preferences.json into the session's preferences map, reads the user's choices from it with
// typed lookups that treat wrong types as absent, and writes the whole map back after each setter.
// load merges older host preferences only into a file holding nothing but the first-launch time,
// stores that time on a first start, loads the feedback queue, then derives languages, tone,
// target, format, pin and theme before pinning the window and localizing native labels. The
// setters for target, language and tone end the current request, clear the restore point, save,
// and start or schedule a new run. Hotkey changes go through a queue so their registrations run
// one at a time in call order.
const char *const kFirstLaunch = "feedback.first_launch";
// Tone levels are stored per output language under this prefix, e.g. "last.tone.ko".
const QString kToneKeyPrefix = QStringLiteral("last.tone.");

// Typed reads: a value of another type reads as absent, so that one hand edit of the file
// cannot keep the program from starting.
std::optional<QString> textAt(const Json &map, const std::string &key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return toQ(it->get<std::string>());
}

std::optional<int> levelAt(const Json &map, const std::string &key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer())
        return std::nullopt;
    // Read as 64 bits so a large stored number is range-checked rather than overflowing: 3 reads
    // as 3, -1 or 5000 read as 0, a string reads as absent.
    const qint64 level = it->get<qint64>();
    // Out of range for an int is out of every scale as well.
    if (level < 0 || level > 1000)
        return 0;
    return int(level);
}

bool onlyFirstLaunch(const Json &map)
{
    // An empty map also passes, so a missing or new file takes the legacy preferences.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.key() != kFirstLaunch)
            return false;
    return true;
}

bool isOutputLanguage(const QString &code)
{
    const auto &all = outputLanguages();
    return std::any_of(all.begin(), all.end(), [&](const OutputLanguage &l) { return l.code == code; });
}

QStringList chipsFrom(const Json &preferences)
{
    // English always comes first. Without a stored array the chips are English and Korean; with
    // one, non-strings, unknown codes and duplicates are skipped, e.g. ["ko","ko",5] gives en, ko
    // and an empty array gives en alone.
    QStringList chips{QStringLiteral("en")};
    const auto it = preferences.find("output.languages");
    if (it == preferences.end() || !it->is_array()) {
        chips << QStringLiteral("ko");
        return chips;
    }
    for (const Json &item : *it) {
        if (!item.is_string())
            continue;
        const QString code = toQ(item.get<std::string>());
        if (isOutputLanguage(code) && !chips.contains(code))
            chips << code;
    }
    return chips;
}

QCoro::Task<bool> registerHotkey(DesktopIntegration &desktop, std::shared_ptr<AppConfig> config, Json map,
                                 std::optional<Json> fallback)
{
    const QStringList excluded = config->excludedApps;
    EncodableMap answer;
    std::exception_ptr failure;
    try {
        // The fallback, when given, is the map put back if this one fails.
        answer = co_await desktop.initialize(excluded, map);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception is handled outside the catch, because co_await is not allowed inside a
    // handler.
    if (failure) {
        if (fallback) {
            // The first error is what the caller must hear; the fallback's own is not.
            try {
                co_await desktop.initialize(excluded, *fallback);
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
    // A host that answers without registering the hotkey gives false rather than an error, after
    // the fallback map is put back.
    if (!DesktopIntegration::hotkeyRegistered(answer)) {
        if (fallback)
            co_await desktop.initialize(excluded, *fallback);
        co_return false;
    }
    co_return true;
}

} // namespace

std::optional<QString> Session::storedUiLanguage(const Json &stored)
{
    // A non-string value reads as absent, and load then uses the platform tag.
    return textAt(stored, "uiLanguage");
}

QCoro::Task<void> Session::reportFailedWrite(QCoro::Task<void> write)
{
    std::exception_ptr failure;
    try {
        // A failed write goes to report() instead of ending the launched task.
        co_await _life.guard(std::move(write));
    } catch (const ObjectGone &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        report(failure);
}

QCoro::Task<void> Session::load(Json legacyPreferences, QString platformLanguageTag)
{
    // 1.
    const Json stored = co_await _life.guard(storage.readPrefs());
    // 2. The host's older preferences count only while the file holds nothing of its own.
    Json loaded = stored;
    if (onlyFirstLaunch(stored) && legacyPreferences.is_object()) {
        loaded = legacyPreferences;
        // Stored keys win over legacy ones; here that can only be the first-launch time.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            loaded[it.key()] = it.value();
    }
    // 3. Only a first start is new to store. The file gets its own entries and that time,
    // never the legacy ones; a file that needs nothing new is not written at all, so one
    // that cannot be written does not stop the start.
    if (!loaded.contains(kFirstLaunch)) {
        // The same local ISO time goes into the map in memory and into the file.
        loaded[kFirstLaunch] = toStd(formatIsoLocal(now()));
        Json file = stored;
        file[kFirstLaunch] = loaded[kFirstLaunch];
        preferences = std::move(loaded);
        co_await _life.guard(storage.writePrefs(file));
    } else {
        preferences = std::move(loaded);
    }
    // 4.
    co_await _life.guard(feedback.load());
    // 5. to 11.
    uiLanguage = normalizeUiLanguage(storedUiLanguage(preferences).value_or(platformLanguageTag));
    outputLanguages = chipsFrom(preferences);
    // A last language missing from the chips falls back to English, e.g. a file with last.lang
    // "ko" and no "ko" in output.languages.
    outputLanguage = outputLanguageFor(textAt(preferences, "last.lang").value_or(QStringLiteral("en")));
    if (!outputLanguages.contains(outputLanguage.code))
        outputLanguage = outputLanguageFor(QStringLiteral("en"));
    // Each language has its own tone key, so switching languages brings back that language's last
    // level.
    tone = toneIndexFor(outputLanguage.code, levelAt(preferences, toStd(kToneKeyPrefix + outputLanguage.code)));
    target = targetFromWire(textAt(preferences, "last.target"));
    format = textAt(preferences, "last.format").value_or(QStringLiteral("md"));
    const auto pin = preferences.find("alwaysOnTop");
    // Only a stored true pins the window; absent or non-boolean reads as false.
    alwaysOnTop = pin != preferences.end() && pin->is_boolean() && pin->get<bool>();
    themeMode = textAt(preferences, "theme_mode").value_or(QStringLiteral("system"));
    // 12.
    co_await _life.guard(desktop.pin(alwaysOnTop));
    localizeNative();
    notify();
}

void Session::savePreferences()
{
    // Fields are written into the same map, so unknown keys and tone levels of other languages
    // survive.
    preferences["uiLanguage"] = toStd(uiLanguage);
    preferences["last.lang"] = toStd(outputLanguage.code);
    Json chips = Json::array();
    for (const QString &code : std::as_const(outputLanguages))
        chips.push_back(toStd(code));
    preferences["output.languages"] = std::move(chips);
    // Only the current language's tone key is updated.
    preferences[toStd(kToneKeyPrefix + outputLanguage.code)] = tone;
    preferences["last.target"] = toStd(wireName(target));
    preferences["last.format"] = toStd(format);
    preferences["alwaysOnTop"] = alwaysOnTop;
    preferences["theme_mode"] = toStd(themeMode);
    // writePrefs copies the map and queues the write before it returns.
    launch(QStringLiteral("session: save preferences"), reportFailedWrite(storage.writePrefs(preferences)));
}

void Session::setTarget(Target newTarget)
{
    if (newTarget == target)
        return;
    endRun(QStringLiteral("rerequest"));
    clearRestorePoint();
    target = newTarget;
    // The format resets to the configured default for the new target, or "text" when the config
    // has none for it.
    format = textAt(config->defaultFormat, toStd(wireName(target))).value_or(QStringLiteral("text"));
    savePreferences();
    notify();
    launch(QStringLiteral("session: target run"), run(QStringLiteral("target")));
}

void Session::setLanguage(const QString &code)
{
    if (code == outputLanguage.code)
        return;
    endRun(QStringLiteral("rerequest"));
    clearRestorePoint();
    outputLanguage = outputLanguageFor(code);
    // Restores the level last saved for the new language; savePreferences then writes it back
    // under that language's key.
    tone = toneIndexFor(outputLanguage.code, levelAt(preferences, toStd(kToneKeyPrefix + code)));
    savePreferences();
    notify();
    launch(QStringLiteral("session: language run"), run(QStringLiteral("language")));
}

void Session::setTone(int level)
{
    // Valid levels run from 1 to the number of tone keys for the current language, e.g. 1 to 5
    // with five keys; anything else, and the current level, is ignored.
    if (level < 1 || level > toneKeysFor(outputLanguage.code).size() || level == tone)
        return;
    endRun(QStringLiteral("rerequest"));
    clearRestorePoint();
    tone = level;
    savePreferences();
    // Unlike the other setters, the run waits for the tone timer, so quick successive changes lead
    // to one run after the last.
    toneTimer.start(_options.toneDelay);
    notify();
}

void Session::addLanguage(const QString &code)
{
    if (!outputLanguages.contains(code))
        outputLanguages.append(code);
    // setLanguage saves and notifies only when the language changes; the calls below also cover
    // adding a chip for the language already selected.
    setLanguage(code);
    savePreferences();
    notify();
}

void Session::removeLanguage(const QString &code)
{
    // English cannot be removed, so the chips and the fallback language always include it.
    if (code == QLatin1String("en"))
        return;
    outputLanguages.removeAll(code);
    // Removing the selected language switches to English and starts a run for it.
    if (outputLanguage.code == code)
        setLanguage(QStringLiteral("en"));
    savePreferences();
    notify();
}

void Session::setThemeMode(const QString &mode)
{
    if (mode == themeMode)
        return;
    themeMode = mode;
    savePreferences();
    notify();
}

void Session::setUiLanguage(const QString &tag)
{
    if (tag == uiLanguage)
        return;
    // The early return compares the raw tag, but the stored value is normalized, so a tag that
    // normalizes to the current language still saves and relocalizes.
    uiLanguage = normalizeUiLanguage(tag);
    savePreferences();
    localizeNative();
    notify();
}

void Session::localizeNative()
{
    const auto texts = strings();
    const QString name = appDisplayName(uiLanguage);
    // The host gets the platform menu labels plus four of its own: open, capture, quit and the
    // tooltip, which shows the app's name.
    LabelList labels = nativeMenuLabels(*texts, name);
    labels.emplace_back(QString::fromLatin1(kOpenLabelKey), texts->openApp());
    labels.emplace_back(QString::fromLatin1(kCaptureLabelKey), texts->captureSelection());
    labels.emplace_back(QString::fromLatin1(kQuitLabelKey), texts->quit());
    labels.emplace_back(QString::fromLatin1(kTooltipLabelKey), name);
    launch(QStringLiteral("session: menu labels"), desktop.localize(std::move(labels)));
}

QCoro::Task<bool> Session::applyHotkey(Json map, std::optional<Json> fallback)
{
    // Queued now, in call order; the chain goes on after a failure.
    QCoro::Task<bool> registration = hotkeyChain.enqueue(
        [&desktop = desktop, config = config, map = std::move(map), fallback = std::move(fallback)]() {
            return registerHotkey(desktop, config, map, fallback);
        });
    co_return co_await registration;
}

} // namespace inkfold
