// Start-up and quit over real folders with a recording window: the order of the host's
// calls, the start-up UI language, the failure page, the setup phase, the release check,
// the shortcut notice, the host's messages and the quit sequence.
#include "tests/startup/StartupFixture.h"

#include "app/l10n/Localizations.h"
#include "app/l10n/NativeMenuLabels.h"
#include "app/l10n/UiLanguages.h"
#include "app/services/ServerCommandLine.h"
#include "app/services/platform/EncodableJson.h"
#include "app/session/Session.h"
#include "app/support/AppVersion.h"
#include "app/support/Async.h"
#include "app/support/BuildSettings.h"
#include "app/support/IsoTime.h"
#include "app/support/Launch.h"
#include "tests/fakes/StandInServer.h"

#include "tests/testkit/WatchedFifo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace inkfold::test {

namespace {

// The text the log's first entry must equal after a normal start; the order test compares
// logEntries().first() with it, so the two spaces between its parts must match the log's layout.
const QString kStartEntry = QStringLiteral("start  inkfold 1.0.10.0");

// Gives the configuration 27 lanes, one more than the 1–26 the lane rule allows, so only the count
// can fail it: each lane gets its own tag and port, e.g. i = 26 gives tag "m26" on port 20026, and
// i = 0 gives "m0" on 20000.
Json twentySevenLanes(Json config)
{
    Json lanes = Json::array();
    for (int i = 0; i < 27; ++i) {
        lanes.push_back(Json{{"model_tag", "m" + std::to_string(i)},
                             {"engine", {{"kind", "llama_server"}, {"model_path", ""}, {"port", 20000 + i}}}});
    }
    // Assigning the whole array replaces the configured lanes instead of adding to them; the
    // config arrives by value, so the caller's copy keeps its lanes.
    config["lanes"] = lanes;
    return config;
}

// Turns the ordered label list into the map form of a localize call's arguments, so a test can
// compare it with what the host recorded.
EncodableMap labelMap(const LabelList &labels)
{
    EncodableMap map;
    for (const auto &[key, text] : labels)
        map.insert(key, text);
    return map;
}

// What start-up sends before the model is adopted: the menu labels of the language and the
// window's title.
EncodableMap startupLabels(const QString &uiLanguage)
{
    // The same display name serves both the menu labels and the tooltip entry, so start-up labels
    // can be compared with one call per language.
    const QString name = appDisplayName(uiLanguage);
    LabelList labels = nativeMenuLabels(*localizationsFor(uiLanguage), name);
    // The tooltip is added on top of the menu labels; it holds the display name for the chosen
    // language.
    labels.emplace_back(QStringLiteral("tooltip"), name);
    return labelMap(labels);
}

// ---- The failure page ----

struct FailureCase
{
    // Used both as the gtest instance name and by PrintTo, so it must stay a valid test name
    // (letters and digits only).
    const char *name;
    // The locale the fixture reports as the platform's, such as "de_DE"; the page falls back to
    // its language when nothing usable names one.
    const char *platform;
    // Runs on the fixture before start-up to set up the failure: folders, files, environment or
    // the host's answers.
    std::function<void(StartupTest &)> arrange;
    // The language of the page.
    const char *language;
    // The failure's text as shown; null: any text.
    const char *error;
    // The page names config.json; otherwise it says that the settings are unavailable.
    bool settingsKnown;
};

// Prints only the row's name, so a failing row is reported by name instead of as raw bytes of a
// struct that holds a std::function.
void PrintTo(const FailureCase &row, std::ostream *out) { *out << row.name; }

void refuseBackup(StartupTest &t)
{
    // The recording host refuses the excludeModelBackups call with this message; the page is
    // expected to show it in the form of kBackupError.
    t.host.backupFailure = QStringLiteral("Volume <backups> is read-only");
}

// The test compares row.error with these constants by pointer, so rows must use the constants
// themselves; an equal literal would not be treated as the same error.
const char *const kBackupError = "PlatformException(backup, Volume <backups> is read-only, null)";
// Only this pointer's identity matters: the test swaps it for modelLanesInvalid() in the page's
// language before comparing.
const char *const kLaneCountError = "Use 1–26 models with distinct tags and ports";

// A hotkey map nested deeper than the desktop channel carries (128 levels), though within
// what a JSON file may hold.
Json deepHotkey(Json config)
{
    // Each pass wraps the previous object under "k", so the innermost value is an empty object:
    // after i = 0 the map is {"k":{}}, after i = 1 {"k":{"k":{}}}, and after 199 passes it is 199
    // levels deep.
    Json nested = Json::object();
    for (int i = 0; i < 199; ++i)
        nested = Json{{"k", nested}};
    // Replaces whatever hotkey the base configuration had, so the depth alone decides the outcome.
    config["hotkey"] = nested;
    return config;
}

// The rows show how the page's language is chosen: a stored uiLanguage outranks the platform, a
// legacy language from the host's initialize answer counts only while the preferences hold no
// choice, and a value of another type is passed over for the platform's language.
const FailureCase kFailureCases[] = {
    {"FolderUnderAPlainFile", "de_DE",
     [](StartupTest &t) {
         // A plain file where a folder must be, so nothing can be created below it.
         writePlain(t.dir.path() + QStringLiteral("/blocker"), "a file, not a folder");
         // The app's home points below the plain file; since no settings folder exists, the page
         // cannot name config.json and says the settings are unavailable instead (settingsKnown is
         // false).
         qputenv("INKFOLD_HOME", (t.dir.path() + QStringLiteral("/blocker/app")).toUtf8());
     },
     "de", nullptr, false},
    {"TwentySevenLanes", "en_US", [](StartupTest &t) { t.writeConfig(twentySevenLanes(t.config())); }, "en",
     kLaneCountError, true},
    {"TwentySevenLanesOnAGermanSystem", "de_DE", [](StartupTest &t) { t.writeConfig(twentySevenLanes(t.config())); },
     "de", kLaneCountError, true},
    {"TwentySevenLanesWithKoreanChosen", "de_DE",
     [](StartupTest &t) {
         // A stored Korean choice outranks the German platform, so the lane error reads in Korean.
         t.writePreferences(Json{{"uiLanguage", "ko"}});
         t.writeConfig(twentySevenLanes(t.config()));
     },
     "ko", kLaneCountError, true},
    {"UnreadableConfiguration", "en_US", [](StartupTest &t) { writePlain(t.configFile(), "{\"lanes\": ["); }, "en",
     nullptr, true},
    {"ConfigurationFollowedByANulByte", "en_US",
     [](StartupTest &t) { writePlain(t.configFile(), dumpIndented(t.config()) + QByteArray("\0junk", 5)); }, "en",
     nullptr, true},
    {"HotkeyNestedDeeperThanTheChannelCarries", "en_US",
     [](StartupTest &t) { t.writeConfig(deepHotkey(t.config())); }, "en", "Invalid configuration", true},
    {"BackupRefused", "en_US",
     [](StartupTest &t) {
         // A valid configuration, so the start gets past reading it and fails only at the backup
         // step.
         t.writeConfig(t.config());
         refuseBackup(t);
     },
     "en", kBackupError, true},
    {"LegacyLanguageWhileThePreferencesAreEmpty", "en_US",
     [](StartupTest &t) {
         t.writeConfig(t.config());
         refuseBackup(t);
         // The preferences are empty, so the legacy "fr" from the initialize answer decides the
         // page's language.
         t.host.initializeAnswer = EncodableMap{{"hotkey_registered", true},
                                                {"legacy_preferences", EncodableMap{{"uiLanguage", "fr"}}}};
     },
     "fr", kBackupError, true},
    {"LegacyLanguageIgnoredOnceAChoiceIsSaved", "en_US",
     [](StartupTest &t) {
         t.writeConfig(t.config());
         // Only an output-language choice is stored, yet it already counts as a saved choice: the
         // legacy "fr" is passed over and the page follows the English platform.
         t.writePreferences(Json{{"last.lang", "ko"}});
         refuseBackup(t);
         t.host.initializeAnswer = EncodableMap{{"legacy_preferences", EncodableMap{{"uiLanguage", "fr"}}}};
     },
     "en", kBackupError, true},
    {"LegacyLanguageOfAnotherType", "de_DE",
     [](StartupTest &t) {
         t.writeConfig(t.config());
         refuseBackup(t);
         // A number where the legacy language belongs is passed over, leaving the German
         // platform's language.
         t.host.initializeAnswer = EncodableMap{{"legacy_preferences", EncodableMap{{"uiLanguage", 5}}}};
     },
     "de", kBackupError, true},
    {"StoredLanguageOfAnotherType", "de_DE",
     [](StartupTest &t) {
         t.writeConfig(t.config());
         // A stored uiLanguage that is a number is passed over in the same way.
         t.writePreferences(Json{{"uiLanguage", 5}});
         refuseBackup(t);
     },
     "de", kBackupError, true},
};

// The start-up fixture driven by one FailureCase row per instance.
class StartupFailure : public StartupTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(StartupFailure, ShowsWhyInTheStartupLanguageAndStops)
{
    const FailureCase &row = GetParam();
    // Set before arrange and before runStartup, since start-up reads it when it picks the page's
    // language.
    platformLocale = QString::fromUtf8(row.platform);
    row.arrange(*this);
    // Read after arrange, so the final comparison shows that the failure left the configuration
    // byte for byte as arranged.
    const QByteArray configBefore = readAll(configFile());

    runStartup();

    // Asserted rather than expected, because last() on an empty list would be undefined.
    ASSERT_FALSE(window.pages.isEmpty());
    // A page is recorded as its kind joined to the language code, e.g. "failure:ko".
    EXPECT_EQ(window.pages.last(), QStringLiteral("failure:") + row.language);
    EXPECT_FALSE(window.pages.contains(QStringLiteral("writing")));
    const auto texts = localizationsFor(QString::fromUtf8(row.language));
    // When the settings folder cannot exist, the localized "unavailable" text takes the place of
    // the path in the message.
    const QString path = row.settingsKnown ? configFile() : texts->unavailable();
    if (row.error) {
        // The lane rule reads in the UI language; other failures show their own text, ended as
        // a sentence where it ends in a letter.
        QString error = row.error == kLaneCountError ? texts->modelLanesInvalid() : QString::fromUtf8(row.error);
        // kBackupError ends in ")", so nothing is added; "Invalid configuration" ends in a letter
        // and becomes "Invalid configuration.".
        if (row.error != kBackupError)
            error += QLatin1Char('.');
        EXPECT_EQ(window.failureText, texts->startupFailed(error, path));
    } else {
        // The failure's own text sits between the fixed parts.
        const QString mark = QStringLiteral("\u0001");
        const QStringList parts = texts->startupFailed(mark, path).split(mark);
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(window.failureText.startsWith(parts[0])) << window.failureText.toStdString();
        EXPECT_TRUE(window.failureText.endsWith(parts[1])) << window.failureText.toStdString();
        // Strictly longer than both parts together, so some failure text stands between them.
        EXPECT_GT(window.failureText.size(), parts[0].size() + parts[1].size());
    }
    // Nothing ran afterwards, and the configuration is as it was.
    EXPECT_TRUE(callsOf(QStringLiteral("pin")).empty());
    // No session was made, so no writing window could show.
    EXPECT_EQ(startup->session(), nullptr);
    EXPECT_EQ(readAll(configFile()), configBefore);

    // Once the host knows the library, its quit is still answered at once.
    if (host.initialized) {
        hostSends(QStringLiteral("quit"));
        // The five seconds are a limit for the wait, not an expected delay.
        EXPECT_TRUE(waitFor([&] { return host.terminated; }, 5s));
    }
}

// Names each instance after its row, e.g.
// Rows/StartupFailure.ShowsWhyInTheStartupLanguageAndStops/BackupRefused.
INSTANTIATE_TEST_SUITE_P(Rows, StartupFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Stored values of another type do not keep the program from starting ----

struct StoredValueCase
{
    const char *name;
    // Written as the whole preferences file, so the value of the wrong type is the only entry it
    // holds.
    Json preferences;
};

void PrintTo(const StoredValueCase &row, std::ostream *out) { *out << row.name; }

class StoredValueOfAnotherType : public StartupTest, public ::testing::WithParamInterface<StoredValueCase>
{
};

// A mistyped value is passed over instead of failing the start: the writing window shows, and both
// the UI and the output language fall back to English.
TEST_P(StoredValueOfAnotherType, StartsNormally)
{
    writeConfig(config());
    placeRequiredModel();
    writePreferences(GetParam().preferences);

    runStartup();

    EXPECT_EQ(window.pages, (QStringList{QStringLiteral("loading:en"), QStringLiteral("writing")}));
    ASSERT_NE(startup->session(), nullptr);
    EXPECT_EQ(startup->session()->uiLanguage, QStringLiteral("en"));
    EXPECT_EQ(startup->session()->outputLanguage.code, QStringLiteral("en"));
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredValueOfAnotherType,
                         ::testing::Values(StoredValueCase{"OutputLanguageNumber", Json{{"last.lang", 5}}},
                                           StoredValueCase{"UiLanguageNumber", Json{{"uiLanguage", 5}}},
                                           StoredValueCase{"UiLanguageList", Json{{"uiLanguage", {"ko"}}}}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The order of a normal start ----

TEST_F(StartupTest, TalksToTheHostInItsOrderAndShowsTheWritingWindow)
{
    // A German platform with no stored choice, so start-up speaks German.
    platformLocale = QStringLiteral("de_DE");
    Json cfg = config();
    // Passed on unchanged in the initialize arguments, as the check on the first call shows.
    cfg["excluded_apps"] = {"com.example.vault"};
    writeConfig(cfg);
    placeRequiredModel();

    runStartup();

    // Some of the host's calls may come after runStartup returns; the wait lets all five arrive
    // before their order is compared.
    ASSERT_TRUE(waitFor([&] { return host.calls.size() >= 5; }));
    // The order is initialize, the start-up labels, the model folder's backup exclusion, pin, and
    // then the session's full labels.
    EXPECT_EQ(host.methodsReceived(),
              (std::vector<QString>{QStringLiteral("initialize"), QStringLiteral("localize"),
                                    QStringLiteral("excludeModelBackups"), QStringLiteral("pin"),
                                    QStringLiteral("localize")}));
    const EncodableMap init = host.calls[0].arguments.toMap();
    EXPECT_EQ(init.value(QStringLiteral("excluded_apps")), EncodableValue(EncodableList{"com.example.vault"}));
    EXPECT_EQ(toJson(init.value(QStringLiteral("hotkey"))), cfg["hotkey"]);
    // The start-up labels in the platform's language, then the session's full set.
    EXPECT_EQ(host.calls[1].arguments.toMap(), startupLabels(QStringLiteral("de")));
    // 54 entries for German at start-up; the session's set at the fifth call holds 57.
    EXPECT_EQ(host.calls[1].arguments.toMap().size(), 54u);
    // The backup exclusion is given the model folder's path as its only argument.
    EXPECT_EQ(host.calls[2].arguments, EncodableValue(modelDir()));
    EXPECT_EQ(host.calls[4].arguments.toMap().size(), 57u);
    // The session's labels carry the tooltip "Inkfold".
    EXPECT_EQ(host.calls[4].arguments.toMap().value(QStringLiteral("tooltip")), EncodableValue("Inkfold"));

    EXPECT_EQ(window.pages, (QStringList{QStringLiteral("loading:de"), QStringLiteral("writing")}));
    ASSERT_NE(startup->session(), nullptr);
    // The window gets the very objects start-up holds, compared by pointer, not copies.
    EXPECT_EQ(window.session, startup->session());
    EXPECT_EQ(window.servers, startup->servers());
    EXPECT_EQ(startup->session()->uiLanguage, QStringLiteral("de"));
    // An empty status means no notice, since the recording host registers the hotkey by default.
    EXPECT_EQ(startup->session()->status, QString());
    EXPECT_FALSE(startup->quitting());
    // The required lane replaced the configured ones, in memory only.
    ASSERT_EQ(startup->config()->lanes.size(), 1u);
    EXPECT_EQ(startup->config()->lanes[0].modelTag(), requiredModelTags().first());
    // The configuration file still equals the indented dump that writeConfig wrote, so the lane
    // swap was never saved.
    EXPECT_EQ(readAll(configFile()), dumpIndented(cfg));

    ASSERT_FALSE(logEntries().isEmpty());
    EXPECT_EQ(logEntries().first(), kStartEntry);
    const Json prefs = parseJson(readAll(preferencesFile()));
    // A first start is stored as local ISO time from the session's clock, which the options let
    // the test control.
    EXPECT_EQ(prefs["feedback.first_launch"], toStd(formatIsoLocal(options.session.clock())));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("inkfold"));
    // No organization name is set, only the application name.
    EXPECT_EQ(QCoreApplication::organizationName(), QString());
}

// Only a first start is new to store: a file that already has one is not written at all
// (one that could not be written must not stop the start), not even laid out anew.
TEST_F(StartupTest, LeavesThePreferencesAsTheyAreWhenTheFirstStartIsKnown)
{
    writeConfig(config());
    placeRequiredModel();
    // Compact on purpose: a write would lay it out anew.
    const QByteArray stored = R"({"feedback.first_launch":"2020-01-02T03:04:05.000","custom":[1,2]})";
    writePlain(preferencesFile(), stored);
    // Zeroed so a failed stat leaves no stray values; the ASSERT on its return catches that case
    // anyway.
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(preferencesFile()).constData(), &before), 0);

    runStartup();

    EXPECT_EQ(window.pages.last(), QStringLiteral("writing"));
    // Equal bytes show the content was not rewritten in place.
    EXPECT_EQ(readAll(preferencesFile()), stored);
    struct stat after = {};
    ASSERT_EQ(::stat(QFile::encodeName(preferencesFile()).constData(), &after), 0);
    // Equal inode numbers show the file was not swapped for a new one either, as a write through a
    // temporary file and rename would do.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
}

TEST_F(StartupTest, RecordsAFirstStartWhenAbsentAndKeepsTheOtherEntries)
{
    writeConfig(config());
    placeRequiredModel();
    // A file holding only another entry, so the first start is missing and must be added.
    writePlain(preferencesFile(), R"({"custom":[1,2]})");

    runStartup();

    EXPECT_EQ(window.pages.last(), QStringLiteral("writing"));
    // Compared as parsed JSON, so the layout of the write does not matter, only that both entries
    // are there.
    EXPECT_EQ(parseJson(readAll(preferencesFile())),
              (Json{{"custom", {1, 2}}, {"feedback.first_launch", toStd(formatIsoLocal(options.session.clock()))}}));
}

// A FIFO named preferences.json is a damaged file: moved aside, and the start goes on
// with empty preferences. Named config.json it fails the start with the usual page. Neither
// holds the start-up waiting for a writer.
TEST_F(StartupTest, SpecialFilesNeverHoldTheStartUp)
{
    writeConfig(config());
    placeRequiredModel();
    {
        // The FIFO stands at the preferences path for the whole start; blockedAReader reports
        // whether an open of it had to wait for a writer.
        WatchedFifo fifo(preferencesFile());
        runStartup();
        EXPECT_FALSE(fifo.blockedAReader());
    }
    EXPECT_EQ(window.pages.last(), QStringLiteral("writing"));
    // After the FIFO is moved aside, start-up writes a regular preferences file in its place.
    EXPECT_TRUE(QFileInfo(preferencesFile()).isFile());
    // The moved FIFO is a special file, which entryList lists only under QDir::System; exactly one
    // such entry must exist.
    const QStringList aside = QDir(appDir()).entryList({QStringLiteral("preferences.json.damaged-*")}, QDir::System);
    EXPECT_EQ(aside.size(), 1) << aside.join(',').toStdString();
}

TEST_F(StartupTest, AConfigurationThatIsNoRegularFileFailsTheStart)
{
    placeRequiredModel();
    // The folder is made by hand because nothing writes a configuration here, and the FIFO needs
    // its parent folder to exist.
    ASSERT_TRUE(QDir().mkpath(appDir()));
    {
        WatchedFifo fifo(configFile());
        runStartup();
        EXPECT_FALSE(fifo.blockedAReader());
    }
    const auto texts = localizationsFor(QStringLiteral("en"));
    EXPECT_EQ(window.pages.last(), QStringLiteral("failure:en"));
    // The reader's own text gains the closing period because it ends in a letter, and the path
    // fills both of the message's slots.
    EXPECT_EQ(window.failureText,
              texts->startupFailed(QStringLiteral("Cannot read %1: not a regular file.").arg(configFile()), configFile()));
    // The FIFO stays where it was: a failed start moves nothing aside.
    EXPECT_FALSE(QFileInfo(configFile()).isFile());
}

TEST_F(StartupTest, AMissingHomebrewServerBecomesBundledForThisRunOnly)
{
    const QString homebrew = QStringLiteral("/opt/homebrew/bin/llama-server");
    // If that path exists on this machine, the configured program is not missing and the case
    // cannot be set up.
    if (QFileInfo::exists(homebrew))
        GTEST_SKIP() << "this machine has " << homebrew.toStdString();
    Json cfg = config();
    cfg["llama_server"] = toStd(homebrew);
    writeConfig(cfg);
    placeRequiredModel();
    // No llama-server on PATH either.
    EnvGuard path("PATH", dir.path());
    // The start is not awaited; the completion shows later when the waiting start-up ends.
    const Completion<> ended = make().start();

    // The bundled program is not there either: the setup asks for it.
    ASSERT_TRUE(waitFor([&] { return window.pages.contains(QStringLiteral("setup:en")); }));
    // The configured path is switched to "bundled" in memory, while the file keeps the path as
    // written.
    EXPECT_EQ(startup->config()->llamaServer, QStringLiteral("bundled"));
    EXPECT_EQ(readAll(configFile()), dumpIndented(cfg));

    // A program that ends during the setup: the waiting start-up ends with its object.
    EXPECT_FALSE(ended.isCompleted());
    // The release check waits for the writing screen: nothing of it runs yet.
    EXPECT_FALSE(startup->updateCheck().isCompleted());
    // The feed saw no request, since the check waits for the writing screen.
    EXPECT_EQ(feed.requestCount(), 0);
    // Destroying the start-up object ends its waiting run, which completes the completion.
    startup.reset();
    EXPECT_TRUE(waitFor([&] { return ended.isCompleted(); }));
}

TEST_F(StartupTest, BundledFindsTheLlamaServerOnPathWithoutSetup)
{
    // The default configuration of a Linux user who installed llama-server on PATH.
    const QString installed = installServerProgram(dir.path() + "/bin");
    EnvGuard path("PATH", dir.path() + "/bin:" + qEnvironmentVariable("PATH"));
    Json cfg = config();
    cfg["llama_server"] = "bundled";
    writeConfig(cfg);
    placeRequiredModel();
    runStartup();
    EXPECT_FALSE(window.pages.contains(QStringLiteral("setup:en")));
    EXPECT_EQ(window.pages.last(), QStringLiteral("writing"));
    EXPECT_EQ(startup->config()->llamaServer, QStringLiteral("bundled"));
    // "bundled" resolves to the program found on PATH, so no setup page is needed.
    EXPECT_EQ(resolveServerExecutable(QStringLiteral("bundled")), installed);
}

// ---- The setup phase ----

TEST_F(StartupTest, SetupPhaseAnswersOnlyQuitAndGoesOnOnce)
{
    platformLocale = QStringLiteral("de_DE");
    writeConfig(config());
    // Made without being run, so the run task can be held and finished by hand once the setup is
    // done.
    make();
    // Held in an optional so it can be moved into runUntilDone after the setup's messages are
    // checked.
    std::optional<QCoro::Task<void>> running(startup->run());

    // No model file: the setup shows in the start-up language.
    ASSERT_TRUE(waitFor([&] { return window.pages.size() == 2; }));
    EXPECT_EQ(window.pages, (QStringList{QStringLiteral("loading:de"), QStringLiteral("setup:de")}));
    ASSERT_TRUE(window.runtime);
    // The setup works in the configured model folder.
    EXPECT_EQ(window.runtime->store().dir(), modelDir());

    // Capture, error and close arrive during the setup and must be dropped; the log check below
    // shows the error was not logged.
    host.captureToken = QStringLiteral("t");
    hostSends(QStringLiteral("capture"), EncodableMap{{"text", "dropped"}, {"source", "selection"}, {"token", "t"}});
    hostSends(QStringLiteral("error"), EncodableMap{{"message", "ignored"}});
    hostSends(QStringLiteral("close"));
    // Counted just before the quit, so exactly one new call must follow it.
    const std::size_t callsBefore = host.calls.size();
    hostSends(QStringLiteral("quit"));
    ASSERT_TRUE(waitFor([&] { return host.terminated; }, 5s));
    EXPECT_EQ(host.calls.size(), callsBefore + 1);
    // That one call is the host's quit, answered at once even though no session exists yet.
    EXPECT_EQ(host.calls.back().method, QStringLiteral("quit"));
    EXPECT_FALSE(logEntries().contains(QStringLiteral("native  ignored")));

    window.onReady();
    // A second ready signal must not start the session twice; the single pin call and the single
    // "writing" page show it went on only once.
    window.onReady();
    runUntilDone(std::move(*running), 30s);
    startup->setupDone();
    EXPECT_EQ(window.pages,
              (QStringList{QStringLiteral("loading:de"), QStringLiteral("setup:de"), QStringLiteral("writing")}));
    ASSERT_NE(startup->session(), nullptr);
    // Empty input shows the capture sent during the setup never reached the session.
    EXPECT_EQ(startup->session()->input, QString());
    EXPECT_EQ(startup->session()->uiLanguage, QStringLiteral("de"));
    EXPECT_EQ(callsOf(QStringLiteral("pin")).size(), 1u);
}

// ---- The release check ----

struct UpdateCase
{
    const char *name;
    Json preferences;
    // How many requests the feed must see: 0 when the check is off, 1 otherwise.
    int requests;
    // Whether the check ends with a release on offer; the feed always answers with version
    // 9.0.0.0.
    bool offersRelease;
};

void PrintTo(const UpdateCase &row, std::ostream *out) { *out << row.name; }

class ReleaseCheckAtStart : public StartupTest, public ::testing::WithParamInterface<UpdateCase>
{
};

TEST_P(ReleaseCheckAtStart, AsksTheFeedUnlessTurnedOff)
{
    const UpdateCase &row = GetParam();
    const std::string host = build::kReleaseHost;
    // The release the feed serves; its URLs are built on build::kReleaseHost, and the digest is 64
    // characters long, filled with 'a'.
    const Json release = {{"version", "9.0.0.0"},
                          {"published", "2026-01-01T00:00:00Z"},
                          {"notes_url", "https://" + host + "/notes"},
                          {"macos",
                           {{"url", "https://" + host + "/Inkfold-9.0.0.0.zip"},
                            {"sha256", std::string(64, 'a')}}}};
    // Every request gets the same answer: the release above as compact JSON.
    feed.setHandler([release](const RecordedRequest &) {
        ScriptedResponse response;
        response.pieces = {dumpCompact(release)};
        return response;
    });
    writeConfig(config());
    placeRequiredModel();
    writePreferences(row.preferences);

    runStartup();

    ASSERT_TRUE(window.updateCheck);
    ASSERT_TRUE(waitFor([&] { return window.updateCheck->isCompleted(); }, 10s));
    // The check is awaited inside a small coroutine so runUntilDone can drive it to its result.
    const std::optional<ReleaseUpdate> offered = runUntilDone(
        [](StartupWindow::UpdateCheck check) -> QCoro::Task<std::optional<ReleaseUpdate>> { co_return co_await check; }(
            *window.updateCheck));
    EXPECT_EQ(offered.has_value(), row.offersRelease);
    if (offered)
        EXPECT_EQ(offered->version, QStringLiteral("9.0.0.0"));
    // A check that is turned off never reaches the feed.
    EXPECT_EQ(feed.requestCount(), row.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReleaseCheckAtStart,
    ::testing::Values(UpdateCase{"TurnedOff", Json{{"updates.enabled", false}}, 0, false},
                      UpdateCase{"NotSet", Json::object(), 1, true},
                      UpdateCase{"TurnedOn", Json{{"updates.enabled", true}}, 1, true},
                      UpdateCase{"OnlyTheLiteralFalseTurnsItOff", Json{{"updates.enabled", "false"}}, 1, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The shortcut notice ----

struct HotkeyCase
{
    const char *name;
    // With a value, the host answers initialize with it instead of its own reply.
    std::optional<EncodableValue> answer; // none: the host registers as told
    // Whether the recording host's own registration succeeds; it matters only when no answer is
    // given.
    bool registrationSucceeds;
    Json preferences;
    // The notice's language; null: no notice.
    const char *notice;
};

void PrintTo(const HotkeyCase &row, std::ostream *out) { *out << row.name; }

class ShortcutNotice : public StartupTest, public ::testing::WithParamInterface<HotkeyCase>
{
};

// A notice needs an explicit refusal: an answer without the flag, a null answer, or a flag given
// as the string "false" shows nothing.
TEST_P(ShortcutNotice, ShowsOnlyForAnExplicitRefusal)
{
    const HotkeyCase &row = GetParam();
    // Set before start-up, since initialize is among the first calls.
    host.initializeAnswer = row.answer;
    host.hotkeyRegistrationSucceeds = row.registrationSucceeds;
    writeConfig(config());
    placeRequiredModel();
    writePreferences(row.preferences);

    runStartup();

    ASSERT_NE(startup->session(), nullptr);
    // The notice is in the session's language, Korean when stored and English otherwise; with no
    // notice the status stays empty.
    const QString expected = row.notice ? localizationsFor(QString::fromUtf8(row.notice))->globalShortcutUnavailable()
                                        : QString();
    EXPECT_EQ(startup->session()->status, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShortcutNotice,
    ::testing::Values(
        HotkeyCase{"RefusedInTheSessionLanguage", std::nullopt, false, Json{{"uiLanguage", "ko"}}, "ko"},
        HotkeyCase{"RefusedInEnglish", std::nullopt, false, Json::object(), "en"},
        HotkeyCase{"Registered", std::nullopt, true, Json::object(), nullptr},
        HotkeyCase{"AnswerWithoutTheFlag", EncodableValue(EncodableMap{}), true, Json::object(), nullptr},
        HotkeyCase{"AnswerNull", EncodableValue(), true, Json::object(), nullptr},
        HotkeyCase{"FlagOfAnotherType", EncodableValue(EncodableMap{{"hotkey_registered", "false"}}), true,
                   Json::object(), nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The host's messages once the writing window shows ----

TEST_F(StartupTest, HostErrorsAreLoggedAndShown)
{
    writeConfig(config());
    placeRequiredModel();
    writePreferences(Json{{"uiLanguage", "de"}});
    runStartup();
    Session &session = *startup->session();

    struct Row
    {
        EncodableMap arguments;
        QString logged;
        QString status;
    };
    // A string message is logged and shown as sent, markup included; a missing message or one of
    // another type is logged as "desktop integration" and shown as the German desktop-integration
    // text.
    const Row rows[] = {
        {EncodableMap{{"message", "<b>Accessibility</b> is off"}}, QStringLiteral("native  <b>Accessibility</b> is off"),
         QStringLiteral("<b>Accessibility</b> is off")},
        {EncodableMap{}, QStringLiteral("native  desktop integration"),
         localizationsFor(QStringLiteral("de"))->desktopIntegrationFailed()},
        {EncodableMap{{"message", 5}}, QStringLiteral("native  desktop integration"),
         localizationsFor(QStringLiteral("de"))->desktopIntegrationFailed()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.logged.toStdString());
        // Cleared each time so every row's status is seen on its own.
        session.status.clear();
        const quint64 revision = session.revision;
        const qsizetype entries = logEntries().size();
        hostSends(QStringLiteral("error"), row.arguments);
        EXPECT_EQ(session.status, row.status);
        // The revision must rise, so anything watching the session sees the new status.
        EXPECT_GT(session.revision, revision);
        // Asserted: each error adds exactly one log entry.
        ASSERT_EQ(logEntries().size(), entries + 1);
        EXPECT_EQ(logEntries().last(), row.logged);
    }
}

TEST_F(StartupTest, ACaptureWithNoApplicationInFrontSaysSoInTheStatusLine)
{
    writeConfig(config());
    placeRequiredModel();
    writePreferences(Json{{"uiLanguage", "de"}});
    runStartup();
    Session &session = *startup->session();
    // Cleared so the status seen afterwards can only come from the message below.
    session.status.clear();
    const quint64 revision = session.revision;

    hostSends(QStringLiteral("nothing_to_capture"));
    EXPECT_EQ(session.status, localizationsFor(QStringLiteral("de"))->noApplicationToCapture());
    EXPECT_GT(session.revision, revision);
    // The message only sets the status; the input stays empty.
    EXPECT_TRUE(session.input.isEmpty()) << "nothing was captured";
}

TEST_F(StartupTest, CaptureReachesTheSessionOnceTheWritingWindowShows)
{
    writeConfig(config());
    placeRequiredModel();
    runStartup();

    hostSends(QStringLiteral("capture"),
              EncodableMap{{"text", "teh draft"}, {"source", "selection"}, {"app_id", "com.example.editor"}});
    ASSERT_TRUE(waitFor([&] { return startup->session()->input == QStringLiteral("teh draft"); }));
    EXPECT_EQ(startup->session()->capture.appId, QStringLiteral("com.example.editor"));
    // The stopped lane answers with its reason; then the window closes the request.
    ASSERT_TRUE(waitFor([&] { return !startup->session()->isRunning(); }));
    hostSends(QStringLiteral("close"));
    // Close drops the pending request the capture had opened.
    EXPECT_FALSE(startup->session()->pendingRequest.has_value());
}

// ---- Quit ----

enum class QuitTrigger { HostTwice, AppTwice, HostThenApp };

// Prints the enumerator's number, which is its position in QuitTrigger: 0, 1 or 2.
void PrintTo(QuitTrigger trigger, std::ostream *out) { *out << int(trigger); }

class QuitOnce : public StartupTest, public ::testing::WithParamInterface<QuitTrigger>
{
};

// Whatever two quits arrive, from the host, from the app or one of each, only one quit sequence
// runs.
TEST_P(QuitOnce, TwoQuickQuitsRunOneSequence)
{
    writeConfig(config());
    placeRequiredModel();
    runStartup();
    ASSERT_TRUE(window.onQuit);

    // Sent with sendToLibrary directly, unlike the hostSends used elsewhere.
    auto fromHost = [&] { host.sendToLibrary(QStringLiteral("quit")); };
    switch (GetParam()) {
    case QuitTrigger::HostTwice:
        fromHost();
        fromHost();
        break;
    case QuitTrigger::AppTwice:
        window.onQuit();
        window.onQuit();
        break;
    case QuitTrigger::HostThenApp:
        fromHost();
        window.onQuit();
        break;
    }

    ASSERT_TRUE(waitFor([&] { return host.terminated; }));
    // Lets any messages still in flight settle before counting; the wait's result is not asserted.
    waitFor([&] { return link.pendingToLibrary() == 0 && link.pendingToHost() == 0; }, 2s);
    EXPECT_TRUE(startup->quitting());
    // One quit to the host, no cancel, and one logged request show the second quit started nothing
    // new.
    EXPECT_EQ(callsOf(QStringLiteral("quit")).size(), 1u);
    EXPECT_TRUE(callsOf(QStringLiteral("cancelQuit")).empty());
    EXPECT_EQ(logEntries().count(QStringLiteral("quit  requested")), 1);
    // Every server the start-up knows must be stopped by the end.
    for (const auto &[tag, status] : startup->servers()->statuses())
        EXPECT_EQ(status.state, ServerState::stopped) << tag.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Triggers, QuitOnce,
                         ::testing::Values(QuitTrigger::HostTwice, QuitTrigger::AppTwice, QuitTrigger::HostThenApp),
                         [](const auto &info) {
                             // The HostThenApp case breaks out to the return after the switch, so
                             // each path returns a name.
                             switch (info.param) {
                             case QuitTrigger::HostTwice:
                                 return std::string("HostTwice");
                             case QuitTrigger::AppTwice:
                                 return std::string("AppTwice");
                             case QuitTrigger::HostThenApp:
                                 break;
                             }
                             return std::string("HostThenApp");
                         });

TEST_F(StartupTest, AFailedSaveCancelsTheQuitAndALaterQuitTerminates)
{
    writeConfig(config());
    placeRequiredModel();
    runStartup();
    Session &session = *startup->session();

    // The next preferences write cannot replace the file (a folder stands in its place).
    const QString blocker = preferencesFile();
    // The file is removed and a folder with a child takes its path, so a later write cannot
    // replace it.
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/inside")));
    // A change that must be saved: its write fails and sets a "Could not save: " status.
    session.setThemeMode(QStringLiteral("dark"));
    ASSERT_TRUE(waitFor([&] { return session.status.startsWith(QStringLiteral("Could not save: ")); }));
    // Cleared so the status checked later comes from the quit's own attempt to write.
    session.status.clear();

    hostSends(QStringLiteral("quit"));
    // Show is the last call of a refused quit, so waiting for it waits for the whole refusal.
    ASSERT_TRUE(waitFor([&] { return !callsOf(QStringLiteral("show")).empty(); }));
    const std::vector<QString> methods = host.methodsReceived();
    ASSERT_GE(methods.size(), 2u);
    // The host is told to cancel its quit, then the window is shown again.
    EXPECT_EQ(methods[methods.size() - 2], QStringLiteral("cancelQuit"));
    EXPECT_EQ(methods.back(), QStringLiteral("show"));
    EXPECT_TRUE(callsOf(QStringLiteral("quit")).empty());
    EXPECT_FALSE(host.terminated);
    EXPECT_FALSE(startup->quitting());
    EXPECT_TRUE(session.status.startsWith(QStringLiteral("Could not save: "))) << session.status.toStdString();
    // Longer than the prefix, so a reason follows it.
    EXPECT_GT(session.status.size(), QStringLiteral("Could not save: ").size());
    const QStringList entries = logEntries();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[entries.size() - 2], QStringLiteral("quit  requested"));
    // The refused quit logs the request and then its failure, both as the last two entries.
    EXPECT_TRUE(entries.last().startsWith(QStringLiteral("quit-failed  "))) << entries.last().toStdString();

    // Unblocked, the next quit writes what was pending and lets the host go.
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    hostSends(QStringLiteral("quit"));
    ASSERT_TRUE(waitFor([&] { return host.terminated; }));
    // Each quit logs its own request, so two entries are counted.
    EXPECT_EQ(logEntries().count(QStringLiteral("quit  requested")), 2);
    EXPECT_EQ(parseJson(readAll(preferencesFile()))["theme_mode"], "dark");
}

// A quit the session asks for (logout, shutdown: the host's quit with "requester":
// "session") is not refused when a write fails: the write is tried once more, what was not
// saved is logged, and the host is let go. The user's quit before it was refused.
TEST_F(StartupTest, AQuitOfTheSessionEndsEvenWhenTheSaveFailsAndLogsWhatWasNotSaved)
{
    writeConfig(config());
    placeRequiredModel();
    runStartup();
    Session &session = *startup->session();
    const QString blocker = preferencesFile();
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/inside")));
    session.setThemeMode(QStringLiteral("dark"));
    ASSERT_TRUE(waitFor([&] { return session.status.startsWith(QStringLiteral("Could not save: ")); }));

    // The user's: refused, as ever.
    startup->quit();
    ASSERT_TRUE(waitFor([&] { return !callsOf(QStringLiteral("show")).empty(); }));
    EXPECT_EQ(callsOf(QStringLiteral("cancelQuit")).size(), 1u);
    EXPECT_FALSE(host.terminated);

    // The requester "session" marks a quit that must end even if the write fails again.
    hostSends(QStringLiteral("quit"), EncodableMap{{"requester", "session"}});
    ASSERT_TRUE(waitFor([&] { return host.terminated; }));
    // Still one cancel: the session's quit was not refused.
    EXPECT_EQ(callsOf(QStringLiteral("cancelQuit")).size(), 1u);
    const QStringList entries = logEntries();
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries[entries.size() - 3], QStringLiteral("quit  requested"));
    EXPECT_TRUE(entries[entries.size() - 2].startsWith(QStringLiteral("quit-failed  "))) << entries.join(QStringLiteral("\n")).toStdString();
    // The last entry names the file that could not be written.
    EXPECT_EQ(entries.last(), QStringLiteral("quit  ending for the session; not saved: ") + preferencesFile());
    // The blocking folder is still in place, so the second write failed too.
    EXPECT_TRUE(QFileInfo(blocker).isDir());
}

// The session's quit writes what is pending like any quit; a failure that has passed is
// not reported.
TEST_F(StartupTest, AQuitOfTheSessionRetriesAFailedWriteOnce)
{
    writeConfig(config());
    placeRequiredModel();
    runStartup();
    Session &session = *startup->session();
    const QString blocker = preferencesFile();
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/inside")));
    session.setThemeMode(QStringLiteral("dark"));
    ASSERT_TRUE(waitFor([&] { return session.status.startsWith(QStringLiteral("Could not save: ")); }));
    // Unblocked before the quit, so the write it tries succeeds.
    ASSERT_TRUE(QDir(blocker).removeRecursively());

    hostSends(QStringLiteral("quit"), EncodableMap{{"requester", "session"}});
    ASSERT_TRUE(waitFor([&] { return host.terminated; }));
    EXPECT_EQ(parseJson(readAll(preferencesFile()))["theme_mode"], "dark");
    // No failure or not-saved entry follows the request: the earlier failure is not reported.
    EXPECT_EQ(logEntries().last(), QStringLiteral("quit  requested"));
    // No cancel was sent, because the quit's write succeeded.
    EXPECT_TRUE(callsOf(QStringLiteral("cancelQuit")).empty());
}

} // namespace

} // namespace inkfold::test
