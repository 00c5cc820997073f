/*
 * Tests how a session reads, merges and writes its preferences file, how its setters end the
 * pending request, start a run and save, and how hotkeys are registered with the desktop host. The
 * Preferences fixture keeps preferences.json in the case folder. Its load() builds the session
 * with make(false) and then awaits session->load with a legacy map and a platform locale tag.
 * settle() drains pending storage writes before the file is read back. The Hotkeys fixture builds
 * sessions over the fake desktop or over a FailingDesktop wrapped around it, to check result
 * values, call order and error reporting of applyHotkey.
 */
#include "tests/session/FailingDesktop.h"
#include "tests/fakes/SessionFixture.h"

#include "app/support/Failure.h"
#include "app/l10n/Localizations.h"
#include "app/l10n/NativeMenuLabels.h"
#include "app/support/IsoTime.h"
#include "tests/testkit/FileSizeLimit.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// The expected session state after a load. The defaults are what a load with no usable choices
// gives, and each case overrides only the fields that differ.
struct Loaded
{
    QString uiLanguage = "en";
    QStringList chips = {"en", "ko"};
    QString language = "en";
    int tone = 1;
    Target target = Target::plain;
    QString format = "md";
    bool alwaysOnTop = false;
    QString theme = "system";
};

} // namespace

class Preferences : public SessionTest
{
protected:
    QString prefsFile() const { return QDir(folder).filePath(QStringLiteral("preferences.json")); }
    void writePrefs(const Json &content) { writePlain(prefsFile(), dumpCompact(content)); }
    Json readPrefs() const { return parseJson(readAll(prefsFile())); }
    // make(false) builds the session without loading it, so the load here can pass its own legacy
    // map and platform tag. It then waits at most 2s.
    void load(const Json &legacy = Json::object(), const QString &platform = QStringLiteral("en-US"))
    {
        make(false);
        runUntilDone(session->load(legacy, platform), 2s);
    }
    // Waits for the storage writes that setters and saves start, so readPrefs() sees the result.
    void settle() { runUntilDone(session->storage.pendingWrites(), 2s); }

    // A finished request on both lanes, as the setters find it.
    QString finishedRequest()
    {
        // Both lanes answer. The returned id lets a test tell whether a setter ended or replaced
        // the request.
        engines.answers = {{"alpha", "A"}, {"beta", "B"}};
        session->input = QStringLiteral("Hello there");
        startRun();
        awaitRun();
        return toQ((*session->pendingRequest)["id"].get<std::string>());
    }
};

TEST_F(Preferences, LoadReadsEveryChoiceAndTreatsWrongTypesAsAbsent)
{
    // A file holding only a first start counts as holding no choices, so the legacy map still
    // applies over it.
    const Json first = {{"feedback.first_launch", "2025-01-01T00:00:00.000"}};
    // Copies first and sets each extra key on the copy, giving a file with a first start plus the
    // case's entries.
    auto with = [&](Json extra) {
        Json j = first;
        for (auto it = extra.begin(); it != extra.end(); ++it)
            j[it.key()] = it.value();
        return j;
    };
    // The platform tag decides the UI language when nothing is stored ("de-DE" gives "de",
    // "zh-Hant-TW" gives "zh-Hant"). Chips always start with en and drop unknown and repeated
    // codes: fr, en, xx, fr gives en, fr. A selected language that is not a chip falls back to en.
    // Korean accepts tone 4 and English only 1 to 3, so English 4, "2" and 2.0 all read as tone 1.
    // An unknown format such as "weird" is kept, while an unknown target is dropped. Pinning needs
    // the boolean true.
    const struct
    {
        const char *name;
        std::optional<Json> file;
        Json legacy;
        QString platform;
        Loaded expected;
    } cases[] = {
        {"no file", std::nullopt, Json::object(), "de-DE", {.uiLanguage = "de"}},
        {"platform tag with script", std::nullopt, Json::object(), "zh-Hant-TW", {.uiLanguage = "zh-Hant"}},
        {"legacy map over an empty file", first, {{"uiLanguage", "ko"}, {"last.lang", "ko"}}, "en-US",
         {.uiLanguage = "ko", .language = "ko", .tone = 2}},
        {"legacy map ignored once the file holds choices", with({{"theme_mode", "dark"}}),
         {{"uiLanguage", "ko"}, {"last.lang", "ko"}}, "en-US", {.theme = "dark"}},
        // The file's first start is kept over the legacy map's (checked with the file below).
        {"file wins over legacy", first,
         {{"feedback.first_launch", "2020-01-01T00:00:00.000"}, {"output.languages", {"fr", "ko"}}, {"last.lang", "fr"}},
         "en-US", {.chips = {"en", "fr", "ko"}, .language = "fr"}},
        {"chips: en first, unknown and repeated codes dropped", with({{"output.languages", {"fr", "en", "xx", "fr"}}}),
         Json::object(), "en", {.chips = {"en", "fr"}}},
        {"selected language must be a chip", with({{"last.lang", "ja"}, {"output.languages", {"ko"}}}),
         Json::object(), "en", {}},
        {"korean keeps level 4", with({{"last.lang", "ko"}, {"last.tone.ko", 4}}), Json::object(), "en",
         {.language = "ko", .tone = 4}},
        {"english has three levels", with({{"last.tone.en", 4}}), Json::object(), "en", {.tone = 1}},
        {"saved english level", with({{"last.tone.en", 3}}), Json::object(), "en", {.tone = 3}},
        {"target, format, pin and theme",
         with({{"last.target", "email"}, {"last.format", "weird"}, {"alwaysOnTop", true}, {"theme_mode", "light"}}),
         Json::object(), "en",
         {.target = Target::email, .format = "weird", .alwaysOnTop = true, .theme = "light"}},
        {"unknown target", with({{"last.target", "fax"}}), Json::object(), "en", {}},
        {"pin only when literally true", with({{"alwaysOnTop", "true"}}), Json::object(), "en", {}},
        // One hand edit of a wrong type must not lock the user out: each reads as absent.
        {"wrong types",
         with({{"uiLanguage", 5}, {"last.lang", 3}, {"output.languages", "fr"}, {"last.tone.en", "2"},
               {"last.target", 4}, {"last.format", false}, {"alwaysOnTop", 1}, {"theme_mode", Json::array()}}),
         Json::object(), "nl-BE", {.uiLanguage = "nl"}},
        {"list items that are not texts", with({{"output.languages", {1, "fr", nullptr, {{"a", "b"}}}}}),
         Json::object(), "en", {.chips = {"en", "fr"}}},
        {"fractional tone", with({{"last.tone.en", 2.0}}), Json::object(), "en", {.tone = 1}},
        {"legacy of wrong types", first, {{"uiLanguage", true}, {"last.lang", Json::array()}}, "ko-KR",
         {.uiLanguage = "ko"}},
    };
    int index = 0;
    for (const auto &c : cases) {
        // A fresh folder per case, so each load sees only its own file.
        folder = dir.filePath(QStringLiteral("case-%1").arg(index++));
        if (c.file)
            writePrefs(*c.file);
        // Clears old host calls, so only the calls of this load are counted.
        host.calls.clear();
        load(c.legacy, c.platform);
        const Loaded &e = c.expected;
        EXPECT_EQ(session->uiLanguage, e.uiLanguage) << c.name;
        EXPECT_EQ(session->outputLanguages, e.chips) << c.name;
        EXPECT_EQ(session->outputLanguage.code, e.language) << c.name;
        EXPECT_EQ(session->tone, e.tone) << c.name;
        EXPECT_EQ(session->target, e.target) << c.name;
        EXPECT_EQ(session->format, e.format) << c.name;
        EXPECT_EQ(session->alwaysOnTop, e.alwaysOnTop) << c.name;
        EXPECT_EQ(session->themeMode, e.theme) << c.name;
        EXPECT_EQ(host.pinned, e.alwaysOnTop) << c.name;
        // Load sends pin and then localize to the host asynchronously, so the test waits for both.
        ASSERT_TRUE(spinUntil([&] { return host.calls.size() == 2; })) << c.name;
        EXPECT_EQ(host.methodsReceived(), (std::vector<QString>{"pin", "localize"})) << c.name;
        // A load counts as exactly one change.
        EXPECT_EQ(session->revision, 1u) << c.name;
        EXPECT_TRUE(session->feedback.loaded()) << c.name;

        // The file now holds what was read, wrong types included, plus the first start.
        const Json written = readPrefs();
        // Every original entry stays in the file unchanged, including values that were read as
        // absent.
        if (c.file)
            for (auto it = c.file->begin(); it != c.file->end(); ++it)
                EXPECT_EQ(written[it.key()], it.value()) << c.name << ": " << it.key();
        EXPECT_TRUE(written.contains("feedback.first_launch")) << c.name;
    }
}

TEST_F(Preferences, TheFirstStartIsRecordedOnlyWhenAbsent)
{
    load();
    // The first load writes the first start from the fixture's clock. The second load, after the
    // clock moves on, keeps the earlier value.
    EXPECT_EQ(readPrefs(), (Json{{"feedback.first_launch", toStd(formatIsoLocal(clock))}}));
    clock += 5'000'000;
    load();
    EXPECT_EQ(readPrefs()["feedback.first_launch"], toStd(formatIsoLocal(clock - 5'000'000)));
}

// Load stores only what is new, a first start, and only the file's own entries with it: a
// file that needs nothing new is left alone (even one that cannot be written), and the
// host's legacy values never reach the file at load.
TEST_F(Preferences, LoadWritesOnlyAFirstStartAndNeverTheLegacyValues)
{
    const Json first = {{"feedback.first_launch", "2025-01-01T00:00:00.000"}};
    const Json legacy = {{"uiLanguage", "ko"}, {"last.lang", "ko"}};
    // diskFull blocks every write during the load. written is the expected file content, or
    // nullopt when the file must stay byte-for-byte and inode-for-inode the same. With a first
    // start already stored, even legacy values that change the UI language cause no write.
    const struct
    {
        const char *name;
        std::optional<Json> file;
        bool diskFull; // no write can succeed while it loads
        QString uiLanguage;
        std::optional<Json> written; // the file's content afterwards; none: untouched
    } cases[] = {
        {"choices and a first start, disk full", Json{{"feedback.first_launch", "2025-01-01T00:00:00.000"},
                                                      {"theme_mode", "dark"}},
         true, "en", std::nullopt},
        {"only a first start, with legacy values", first, false, "ko", std::nullopt},
        {"no file, with legacy values", std::nullopt, false, "ko",
         Json{{"feedback.first_launch", toStd(formatIsoLocal(clock))}}},
        {"choices without a first start", Json{{"theme_mode", "dark"}}, false, "en",
         Json{{"theme_mode", "dark"}, {"feedback.first_launch", toStd(formatIsoLocal(clock))}}},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        folder = dir.filePath(QStringLiteral("load-%1").arg(index++));
        if (c.file)
            writePlain(prefsFile(), dumpIndented(*c.file));
        // Content and inode are recorded before the load, to show later that the file was neither
        // rewritten nor replaced.
        const QByteArray before = readAll(prefsFile());
        struct stat was = {};
        const bool existed = ::stat(QFile::encodeName(prefsFile()).constData(), &was) == 0;
        std::exception_ptr failure;
        {
            // The limit lasts only for make() and load; it is released at the end of the block,
            // before the checks read the file.
            std::optional<FileSizeLimit> full;
            if (c.diskFull)
                full.emplace(0);
            make(false);
            try {
                runUntilDone(session->load(legacy, QStringLiteral("en-US")), 2s);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // The load must succeed even when no write is possible, as long as nothing new needs
        // storing.
        ASSERT_FALSE(failure) << failureText(failure).toStdString();
        EXPECT_EQ(session->uiLanguage, c.uiLanguage);
        // The first start is in memory in every case, whether or not it had to be written.
        EXPECT_TRUE(session->preferences.contains("feedback.first_launch"));
        if (c.written) {
            EXPECT_EQ(readPrefs(), *c.written);
            continue;
        }
        // The untouched cases only make sense for a file that was there before.
        ASSERT_TRUE(existed);
        struct stat now = {};
        ASSERT_EQ(::stat(QFile::encodeName(prefsFile()).constData(), &now), 0);
        EXPECT_EQ(readAll(prefsFile()), before);
        // A changed inode would mean the file was replaced by a rename, even if the bytes match.
        EXPECT_EQ(now.st_ino, was.st_ino) << "the file was replaced";
    }
}

// With the disk full, "Could not save" after a change that starts a run stays in the
// status line through that run, and the run after it shows its own status again.
TEST_F(Preferences, AFailedSaveStaysInViewThroughTheRunItStarts)
{
    // A short delay for the debounced tone run keeps the tone case quick.
    options.toneDelay = 30ms;
    const struct
    {
        const char *name;
        std::function<void(Session &)> change;
        const char *trigger;
    } cases[] = {
        {"target", [](Session &s) { s.setTarget(Target::email); }, "target"},
        {"language", [](Session &s) { s.setLanguage(QStringLiteral("ko")); }, "language"},
        {"tone", [](Session &s) { s.setTone(2); }, "tone"},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        folder = dir.filePath(QStringLiteral("status-%1").arg(index++));
        load();
        finishedRequest();
        // The file is removed first, so mkpath can create a folder at its path.
        QFile::remove(prefsFile());
        ASSERT_TRUE(QDir().mkpath(prefsFile() + QStringLiteral("/inside"))); // the rename cannot replace it
        const int callsBefore = engines.count("alpha");
        c.change(*session);
        // Waits for the run the setter started, recognised by its trigger.
        ASSERT_TRUE(spinUntil([&] {
            return engines.count("alpha") > callsBefore && session->pendingRequest
                   && (*session->pendingRequest)["trigger"] == c.trigger;
        }));
        // The save failure is shown while the run it started is still going, and again after that
        // run ends.
        EXPECT_TRUE(session->status.startsWith(QStringLiteral("Could not save: "))) << session->status.toStdString();
        ASSERT_TRUE(spinUntil([&] { return !session->isRunning(); }));
        EXPECT_TRUE(session->status.startsWith(QStringLiteral("Could not save: "))) << session->status.toStdString();

        // A later run that has no failed save replaces the status with its own.
        startRun();
        EXPECT_FALSE(session->status.startsWith(QStringLiteral("Could not save"))) << session->status.toStdString();
        awaitRun();
    }
}

TEST_F(Preferences, TheNextSaveWritesTheValuesInUseAndKeepsUnknownKeys)
{
    // Unknown keys are kept, and a per-language tone for a language not in use (last.tone.ko 3)
    // survives. Wrong types are overwritten by the values in use: uiLanguage 5 becomes "en", and
    // fr, 7 becomes en, fr.
    writePrefs({{"feedback.first_launch", "2025-01-01T00:00:00.000"},
                {"custom.key", {{"nested", 1}}},
                {"updates.enabled", false},
                {"uiLanguage", 5},
                {"last.tone.ko", 3},
                {"output.languages", {"fr", 7}}});
    load();
    session->savePreferences();
    settle();
    EXPECT_EQ(readPrefs(), (Json{{"feedback.first_launch", "2025-01-01T00:00:00.000"},
                                 {"custom.key", {{"nested", 1}}},
                                 {"updates.enabled", false},
                                 {"uiLanguage", "en"},
                                 {"last.tone.ko", 3},
                                 {"output.languages", {"en", "fr"}},
                                 {"last.lang", "en"},
                                 {"last.tone.en", 1},
                                 {"last.target", "plain"},
                                 {"last.format", "md"},
                                 {"alwaysOnTop", false},
                                 {"theme_mode", "system"}}));
    // storedUiLanguage returns nullopt for a value that is not a string.
    EXPECT_EQ(Session::storedUiLanguage(Json{{"uiLanguage", 5}}), std::nullopt);
    EXPECT_EQ(Session::storedUiLanguage(Json{{"uiLanguage", "ko"}}), "ko");
}

TEST_F(Preferences, AnUnreadableFileFailsTheLoad)
{
    // A folder at the file's path makes the read fail, so the load throws instead of starting
    // empty.
    QDir().mkpath(prefsFile()); // a folder where the file should be
    make(false);
    EXPECT_THROW(runUntilDone(session->load(Json::object(), QStringLiteral("en")), 2s), std::exception);
}

TEST_F(Preferences, AFailedSaveShowsCouldNotSave)
{
    load();
    QFile::remove(prefsFile());
    QDir().mkpath(prefsFile()); // the atomic rename cannot replace a folder
    // The folder makes the save fail while the new theme is still applied in the session.
    session->setThemeMode(QStringLiteral("dark"));
    ASSERT_TRUE(spinUntil([&] { return session->status.startsWith("Could not save: "); })) << session->status.toStdString();
    EXPECT_EQ(session->themeMode, "dark") << "the choice stays as set";
}

TEST_F(Preferences, SettersEndTheRequestRunAndSave)
{
    options.toneDelay = 30ms;
    // Default formats per target: email maps to md; dm has none and falls back to text.
    config->defaultFormat = Json{{"slack", "md"}, {"email", "md"}};
    const struct
    {
        const char *name;
        std::function<void(Session &)> change;
        bool ends;
        std::optional<QString> trigger;
        // Cases with ends false must keep the same request id. The "language" case also saves the
        // new language's tone, which for Korean is 2. English tones 0 and 4 are outside 1 to 3 and
        // ignored. Removing en is refused, while removing another chip saves without a run. Theme
        // and UI language save without ending the request.
        Json saved; // keys the file must hold afterwards
    } cases[] = {
        {"target with a default format", [](Session &s) { s.setTarget(Target::email); }, true, "target",
         {{"last.target", "email"}, {"last.format", "md"}}},
        {"target without one", [](Session &s) { s.setTarget(Target::dm); }, true, "target",
         {{"last.target", "dm"}, {"last.format", "text"}}},
        {"same target", [](Session &s) { s.setTarget(Target::plain); }, false, std::nullopt, Json::object()},
        {"language", [](Session &s) { s.setLanguage("ko"); }, true, "language",
         {{"last.lang", "ko"}, {"last.tone.ko", 2}}},
        {"same language", [](Session &s) { s.setLanguage("en"); }, false, std::nullopt, Json::object()},
        {"tone", [](Session &s) { s.setTone(2); }, true, "tone", {{"last.tone.en", 2}}},
        {"tone 0", [](Session &s) { s.setTone(0); }, false, std::nullopt, Json::object()},
        {"tone above the scale", [](Session &s) { s.setTone(4); }, false, std::nullopt, Json::object()},
        {"same tone", [](Session &s) { s.setTone(1); }, false, std::nullopt, Json::object()},
        {"add a chip", [](Session &s) { s.addLanguage("fr"); }, true, "language",
         {{"output.languages", {"en", "ko", "fr"}}, {"last.lang", "fr"}}},
        {"remove en", [](Session &s) { s.removeLanguage("en"); }, false, std::nullopt, Json::object()},
        {"remove another chip", [](Session &s) { s.removeLanguage("ko"); }, false, std::nullopt,
         {{"output.languages", {"en"}}}},
        {"theme", [](Session &s) { s.setThemeMode("dark"); }, false, std::nullopt, {{"theme_mode", "dark"}}},
        {"ui language", [](Session &s) { s.setUiLanguage("ko-KR"); }, false, std::nullopt, {{"uiLanguage", "ko"}}},
    };
    int index = 0;
    for (const auto &c : cases) {
        folder = dir.filePath(QStringLiteral("case-%1").arg(index++));
        load();
        const QString request = finishedRequest();
        const int callsBefore = engines.count("alpha");
        c.change(*session);
        // The request counts as ended when none is pending or a new id has replaced it.
        const bool ended = !session->pendingRequest
                           || toQ((*session->pendingRequest)["id"].get<std::string>()) != request;
        EXPECT_EQ(ended, c.ends) << c.name;
        if (c.trigger) {
            ASSERT_TRUE(spinUntil([&] { return engines.count("alpha") > callsBefore && session->pendingRequest; }))
                << c.name;
            EXPECT_EQ((*session->pendingRequest)["trigger"], toStd(*c.trigger)) << c.name;
        }
        settle();
        const Json written = readPrefs();
        for (auto it = c.saved.begin(); it != c.saved.end(); ++it)
            EXPECT_EQ(written[it.key()], it.value()) << c.name << ": " << it.key();
        // A load writes only the first start, so a missing last.lang shows that no save followed
        // it.
        if (c.saved.empty())
            EXPECT_FALSE(written.contains("last.lang")) << c.name << ": nothing was saved";
        if (!c.trigger)
            EXPECT_EQ(engines.count("alpha"), callsBefore) << c.name << ": no run";
    }
}

TEST_F(Preferences, AToneSeriesEndsTheRequestAtOnceAndRunsOnceAfterTheLastChange)
{
    options.toneDelay = 80ms;
    config->lanes = {localLane(QStringLiteral("alpha"), 58940)};
    load();
    session->input = QStringLiteral("Hello");
    session->setLanguage(QStringLiteral("ko"));
    engines.answers = {{"alpha", "A"}};
    // Switching to Korean starts the first run, which allows tone 4 below.
    ASSERT_TRUE(spinUntil([&] { return engines.count("alpha") == 1; }));
    const int before = engines.count("alpha");

    // The first tone change ends the request at once. Later changes only restart toneTimer, so the
    // run starts once with the last value.
    session->setTone(1);
    EXPECT_FALSE(session->pendingRequest) << "the first change ends the request";
    session->setTone(3);
    session->setTone(4);
    EXPECT_TRUE(session->toneTimer.isActive());
    ASSERT_TRUE(spinUntil([&] { return engines.count("alpha") > before; }));
    // Waits past the 80ms delay to show that no second tone run follows.
    runUntilDone(QCoro::sleepFor(200ms), 1s);
    EXPECT_EQ(engines.count("alpha"), before + 1);
    EXPECT_EQ((*session->pendingRequest)["tone_level"], 4);
    EXPECT_EQ((*session->pendingRequest)["trigger"], "tone");
}

TEST_F(Preferences, RemovingTheSelectedChipSwitchesToEnglishAndRuns)
{
    load();
    session->addLanguage(QStringLiteral("fr"));
    engines.answers = {{"alpha", "A"}, {"beta", "B"}};
    session->input = QStringLiteral("Bonjour");
    ASSERT_EQ(session->outputLanguage.code, "fr");
    const int before = engines.count("alpha");
    // The removed chip was selected, so the selection falls back to en and a language run starts.
    session->removeLanguage(QStringLiteral("fr"));
    EXPECT_EQ(session->outputLanguages, (QStringList{"en", "ko"}));
    EXPECT_EQ(session->outputLanguage.code, "en");
    ASSERT_TRUE(spinUntil([&] { return engines.count("alpha") > before && session->pendingRequest; }));
    EXPECT_EQ((*session->pendingRequest)["trigger"], "language");
}

TEST_F(Preferences, MenuLabelsFollowTheUiLanguageInTheirOrder)
{
    load();
    host.calls.clear();
    session->setUiLanguage(QStringLiteral("ko-KR"));
    EXPECT_EQ(session->uiLanguage, "ko");
    ASSERT_TRUE(spinUntil([&] { return !host.calls.empty(); }));
    // The localize call's arguments are the menu labels in nativeMenuLabels order, followed by the
    // open, capture, quit and tooltip entries, which is 4 more.
    const EncodableMap sent = host.calls.back().arguments.toMap();
    const auto korean = localizationsFor(QStringLiteral("ko"));
    // The name passed here is the same string the tooltip entry must carry.
    const NativeLabels menu = nativeMenuLabels(*korean, QStringLiteral("잉크폴드"));
    ASSERT_EQ(sent.entries().size(), menu.size() + 4);
    for (std::size_t i = 0; i < menu.size(); ++i)
        EXPECT_EQ(sent.entries()[i].first, menu[i].first);
    const auto &entries = sent.entries();
    const std::size_t n = entries.size();
    EXPECT_EQ(entries[n - 4], (std::pair<QString, EncodableValue>{"open", korean->openApp()}));
    EXPECT_EQ(entries[n - 3], (std::pair<QString, EncodableValue>{"capture", korean->captureSelection()}));
    EXPECT_EQ(entries[n - 2], (std::pair<QString, EncodableValue>{"quit", korean->quit()}));
    EXPECT_EQ(entries[n - 1], (std::pair<QString, EncodableValue>{"tooltip", QStringLiteral("잉크폴드")}));

    // The tag is compared before it is normalised: "ko" is no change, "ko-KR" again is one.
    host.calls.clear();
    const quint64 revision = session->revision;
    session->setUiLanguage(QStringLiteral("ko"));
    // "ko" equals the stored value, so nothing changes and revision stays the same.
    EXPECT_EQ(session->revision, revision);
    session->setUiLanguage(QStringLiteral("ko-KR"));
    EXPECT_EQ(session->revision, revision + 1);
    ASSERT_TRUE(spinUntil([&] { return !host.calls.empty(); }));
    EXPECT_EQ(host.methodsReceived(), std::vector<QString>{"localize"});
}

class Hotkeys : public SessionTest
{
protected:
    // failing is built around the fixture's desktop, so it forwards to the same fake host that
    // records calls.
    Hotkeys() : failing(desktop) {}

    // Builds the session directly over the given desktop integration instead of through make().
    Session &makeOver(DesktopIntegration &through)
    {
        session = std::make_unique<Session>(config, Storage::at(folder), through, pasteboard, engines.engineFor(),
                                            options);
        return *session;
    }

    // A hotkey with the option and shift modifiers set.
    static Json key(int code) { return Json{{"keyCode", code}, {"option", true}, {"shift", true}}; }

    FailingDesktop failing;
};

TEST_F(Hotkeys, RegistrationAnswers)
{
    const struct
    {
        const char *name;
        bool registrationSucceeds;
        std::optional<EncodableValue> answer;
        bool withFallback;
        bool result;
        // keysSent is the keyCode of each registration call, in order. A refused key with a
        // fallback also registers the fallback, yet the result stays false. An answer without the
        // flag, or with a flag that is not a boolean, counts as registered.
        std::vector<int> keysSent;
    } cases[] = {
        {"registered", true, std::nullopt, true, true, {12}},
        {"refused, fallback registered again", false, std::nullopt, true, false, {12, 49}},
        {"refused without fallback", false, std::nullopt, false, false, {12}},
        {"answer without the flag", true, EncodableMap{}, true, true, {12}},
        {"flag that is not a boolean", true, EncodableMap{{"hotkey_registered", "no"}}, true, true, {12}},
    };
    for (const auto &c : cases) {
        makeOver(desktop);
        host.calls.clear();
        host.hotkey.reset();
        host.hotkeyRegistrationSucceeds = c.registrationSucceeds;
        host.initializeAnswer = c.answer;
        const bool result = runUntilDone(
            session->applyHotkey(key(12), c.withFallback ? std::optional<Json>(key(49)) : std::nullopt), 2s);
        EXPECT_EQ(result, c.result) << c.name;
        std::vector<int> sent;
        // Reads the keyCode back from each registration call the host received.
        for (const MethodCall &call : host.calls)
            sent.push_back(int(call.arguments.toMap().value("hotkey").toMap().value("keyCode").toInt()));
        EXPECT_EQ(sent, c.keysSent) << c.name;
    }
}

TEST_F(Hotkeys, RegistrationsRunInCallOrderAndAFailureBlocksNone)
{
    makeOver(failing);
    failing.failures = {QStringLiteral("first broke"), std::nullopt, std::nullopt};
    failing.failureDelay = 60ms;
    // Both registrations are started before either is awaited. The second waits for the first,
    // including its delayed failure and the fallback.
    auto first = session->applyHotkey(key(12), key(49));
    auto second = session->applyHotkey(key(13));
    try {
        runUntilDone(std::move(first), 2s);
        ADD_FAILURE() << "the first registration should fail";
    } catch (...) {
        EXPECT_EQ(failureText(std::current_exception()), "Bad state: first broke");
    }
    EXPECT_TRUE(runUntilDone(std::move(second), 2s));
    // The first key fails, its fallback 49 registers, and only then does 13 run. The last
    // registration wins.
    EXPECT_EQ(failing.events, (QStringList{"start 12", "fail 12", "start 49", "end 49", "start 13", "end 13"}));
    EXPECT_EQ(host.hotkey->keyCode, 13);
}

TEST_F(Hotkeys, AFailingFallbackIsSwallowedAndTheFirstErrorReported)
{
    makeOver(failing);
    failing.failures = {QStringLiteral("host error"), QStringLiteral("fallback error")};
    try {
        runUntilDone(session->applyHotkey(key(12), key(49)), 2s);
        ADD_FAILURE() << "expected the host's error";
    } catch (...) {
        EXPECT_EQ(failureText(std::current_exception()), "Bad state: host error");
    }
    // When the fallback fails too, its error is swallowed and the host's first error is the one
    // reported.
    EXPECT_EQ(failing.events, (QStringList{"start 12", "fail 12", "start 49", "fail 49"}));
    // The chain goes on.
    EXPECT_TRUE(runUntilDone(session->applyHotkey(key(14)), 2s));
}
