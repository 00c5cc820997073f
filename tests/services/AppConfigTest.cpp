/*
 * Checks how AppConfig reads a JSON map and writes it back, and how Storage loads the
 * configuration file. ParseCases starts each case from minimal(), applies one edit and expects one
 * of three results: success, a FormatError with an exact message, or a TypeError with any
 * non-empty message. The table also fixes which error is reported when several apply. The other
 * tests pin the written key order and defaults, and the path through Storage::loadConfig. That
 * path writes defaults on a first start and leaves an existing valid or invalid file as it is. It
 * migrates the former product's file from HOME and refuses a special file without blocking.
 */
#include "app/services/AppConfig.h"
#include "app/services/Storage.h"
#include "app/support/Async.h"
#include "app/support/FormatError.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"
#include "tests/testkit/QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace inkfold;
using test::EnvGuard;
using test::readAll;
using test::writePlain;

namespace {

// A lane of the llama_server engine kind, with a fixed model path and the given port; tests pass
// distinct ports when several lanes must be valid together.
Json lane(const char *tag, int port)
{
    Json l = Json::object();
    l["model_tag"] = tag;
    l["engine"] = Json::object({{"kind", "llama_server"}, {"model_path", "/m.gguf"}, {"port", port}});
    return l;
}

// The smallest valid file.
Json minimal()
{
    // One lane and the keys the parser requires. The cases that drop llama_server, null data_repo
    // or give machine_id a number all expect a TypeError.
    Json m = Json::object();
    m["lanes"] = Json::array({lane("a", 8091)});
    m["llama_server"] = "bundled";
    m["data_repo"] = "/r";
    m["machine_id"] = "mac";
    return m;
}

// format stands for a FormatError whose message is compared exactly, and type for a TypeError
// whose message only has to be non-empty.
enum class Outcome { ok, format, type };

struct ParseCase
{
    const char *name;
    std::function<void(Json &)> edit;
    Outcome outcome;
    QString message = {};                                   // exact, for format errors
    // Runs only on success, to inspect the parsed values.
    std::function<void(const AppConfig &)> check = nullptr; // for successes
};

// These messages are compared exactly, so the en dashes in the ranges must match character for
// character.
const QString lanesError = QStringLiteral("Use 1–26 models with distinct tags and ports");
const QString portError = QStringLiteral("Model port must be 1024–65535");
const QString invalid = QStringLiteral("Invalid configuration");

} // namespace

TEST(AppConfig, ParseCases)
{
    const std::vector<ParseCase> cases = {
        {"minimal file takes the defaults", [](Json &) {}, Outcome::ok, {}, [](const AppConfig &c) {
             // With no optional keys in the file, blind and auto start are on, while record and
             // feedback are off.
             EXPECT_TRUE(c.blind);
             EXPECT_TRUE(c.autoStartServers);
             EXPECT_FALSE(c.record);
             EXPECT_FALSE(c.sendFeedback);
             EXPECT_EQ(c.autoRunMs, 500);
             EXPECT_EQ(c.ctx, 4096);
             EXPECT_EQ(c.maxTokens, 512);
             EXPECT_EQ(c.gpuLayers, 99);
             EXPECT_TRUE(c.excludedApps.isEmpty());
             EXPECT_EQ(c.targetApps, Json::object());
             // A parsed file without default_format gets two entries, unlike the five that
             // AppConfig::defaults writes.
             EXPECT_EQ(dumpCompact(c.defaultFormat), R"({"slack":"md","plain":"text"})");
             EXPECT_EQ(c.hotkey, Json::object());
         }},
        {"null counts as absent", [](Json &m) {
             // Each optional key set to null must give the same result as leaving it out.
             for (const char *k : {"record", "blind", "auto_run_ms", "ctx", "max_tokens", "gpu_layers", "excluded_apps",
                                   "target_apps", "default_format", "hotkey"})
                 m[k] = nullptr;
         }, Outcome::ok, {}, [](const AppConfig &c) {
             EXPECT_TRUE(c.blind);
             EXPECT_EQ(c.ctx, 4096);
             EXPECT_EQ(c.defaultFormat.size(), 2u);
         }},
        {"27 lanes", [](Json &m) {
             // 27 lanes with distinct tags and ports still fail, while 26 pass, so 26 is the
             // inclusive upper bound.
             m["lanes"] = Json::array();
             for (int i = 0; i < 27; ++i)
                 m["lanes"].push_back(lane(("t" + std::to_string(i)).c_str(), 9000 + i));
         }, Outcome::format, lanesError},
        {"26 lanes", [](Json &m) {
             m["lanes"] = Json::array();
             for (int i = 0; i < 26; ++i)
                 m["lanes"].push_back(lane(("t" + std::to_string(i)).c_str(), 9000 + i));
         }, Outcome::ok},
        {"no lanes", [](Json &m) { m["lanes"] = Json::array(); }, Outcome::format, lanesError},
        {"two lanes with one tag", [](Json &m) { m["lanes"].push_back(lane("a", 8092)); }, Outcome::format, lanesError},
        {"two local lanes on one port", [](Json &m) { m["lanes"].push_back(lane("b", 8091)); }, Outcome::format, lanesError},
        {"a local and an OpenAI-compatible lane on one port", [](Json &m) {
             // This lane sits on the same port as the local one and still parses, so ports only
             // need to differ among local lanes.
             Json l = Json::object({{"model_tag", "b"}, {"port", 8091},
                                    {"engine", Json::object({{"kind", "openai_compatible"}, {"base_url", "http://h:8091/"}})}});
             m["lanes"].push_back(l);
         }, Outcome::ok, {}, [](const AppConfig &c) {
             auto *spec = dynamic_cast<const OpenAICompatibleSpec *>(c.lanes[1].engine().get());
             ASSERT_NE(spec, nullptr);
             EXPECT_EQ(spec->baseUrl, QStringLiteral("http://h:8091"));
         }},
        {"system lanes carry no port", [](Json &m) {
             // A system-kind engine needs no port and so never meets the port check.
             m["lanes"].push_back(Json::object({{"model_tag", "s"}, {"engine", Json::object({{"kind", "system"}})}}));
         }, Outcome::ok},
        {"older lane without engine or port", [](Json &m) { m["lanes"] = Json::array({Json::object({{"model_tag", "a"}})}); },
         Outcome::format, portError},
        {"older lane with port 1023", [](Json &m) { m["lanes"] = Json::array({Json::object({{"model_tag", "a"}, {"port", 1023}})}); },
         Outcome::format, portError},
        {"older lane with port 65536", [](Json &m) { m["lanes"] = Json::array({Json::object({{"model_tag", "a"}, {"port", 65536}})}); },
         Outcome::format, portError},
        {"older lane with port as text", [](Json &m) { m["lanes"] = Json::array({Json::object({{"model_tag", "a"}, {"port", "8091"}})}); },
         Outcome::format, portError},
        {"older lane with port 1024 and no path", [](Json &m) {
             // The older form keeps the port at the top level with no engine; 1024 is the lowest
             // accepted port, and the missing path reads as an empty string.
             m["lanes"] = Json::array({Json::object({{"model_tag", "a"}, {"port", 1024}})});
         }, Outcome::ok, {}, [](const AppConfig &c) {
             ASSERT_NE(c.lanes[0].llamaServer(), nullptr);
             EXPECT_EQ(c.lanes[0].llamaServer()->modelPath, QString());
             EXPECT_EQ(c.lanes[0].llamaServer()->port, 1024);
         }},
        {"engine object wins over the top-level keys", [](Json &m) {
             // Top-level port 1 and model_path /old are ignored because an engine object is
             // present.
             m["lanes"][0]["port"] = 1;
             m["lanes"][0]["model_path"] = "/old";
         }, Outcome::ok, {}, [](const AppConfig &c) {
             EXPECT_EQ(c.lanes[0].llamaServer()->port, 8091);
             EXPECT_EQ(c.lanes[0].llamaServer()->modelPath, QStringLiteral("/m.gguf"));
         }},
        {"unknown engine kind", [](Json &m) { m["lanes"][0]["engine"] = Json::object({{"kind", "gpt"}}); },
         Outcome::format, QStringLiteral("Unknown engine kind: gpt")},
        {"an early lane's engine error comes before the count", [](Json &m) {
             // These 27 extra lanes repeat tag a and port 8091, yet the expected error is the port
             // error of lane 0. Each lane's engine is therefore checked before the lane count and
             // the distinctness.
             for (int i = 0; i < 27; ++i)
                 m["lanes"].push_back(lane("a", 8091));
             // Port 80 is below 1024, inside lane 0's engine object.
             m["lanes"][0]["engine"]["port"] = 80;
         }, Outcome::format, portError},
        {"model tag missing", [](Json &m) { m["lanes"][0].erase("model_tag"); }, Outcome::type},
        {"lane that is not an object", [](Json &m) { m["lanes"].push_back(3); }, Outcome::type},
        {"lanes not an array", [](Json &m) { m["lanes"] = lane("a", 8091); }, Outcome::type},
        {"unknown prompt version on the second lane", [](Json &m) {
             // The first lane's version is known, so the error comes from the second lane, and its
             // message quotes the version and names the lane tag.
             m["lanes"][0]["prompt_version"] = "eval500-v7.2-strip-rule5";
             m["lanes"].push_back(lane("b", 8092));
             m["lanes"][1]["prompt_version"] = "v9";
         }, Outcome::format, QStringLiteral("Unknown prompt version \"v9\" for lane b")},
        {"prompt version error before type errors", [](Json &m) {
             // The missing llama_server would be a TypeError, but the prompt version error on the
             // lane is reported first.
             m["lanes"][0]["prompt_version"] = "x";
             m.erase("llama_server");
         }, Outcome::format, QStringLiteral("Unknown prompt version \"x\" for lane a")},
        {"known prompt version", [](Json &m) { m["lanes"][0]["prompt_version"] = "eval500-v7.2-strip-rule5"; }, Outcome::ok, {},
         [](const AppConfig &c) { EXPECT_EQ(c.lanes[0].promptVersion(), QStringLiteral("eval500-v7.2-strip-rule5")); }},
        {"prompt version not a string", [](Json &m) { m["lanes"][0]["prompt_version"] = 7; }, Outcome::type},
        {"llama_server missing", [](Json &m) { m.erase("llama_server"); }, Outcome::type},
        {"data_repo null", [](Json &m) { m["data_repo"] = nullptr; }, Outcome::type},
        {"machine_id a number", [](Json &m) { m["machine_id"] = 5; }, Outcome::type},
        {"ctx 255", [](Json &m) { m["ctx"] = 255; }, Outcome::format, invalid},
        {"ctx 256", [](Json &m) { m["ctx"] = 256; }, Outcome::ok, {}, [](const AppConfig &c) { EXPECT_EQ(c.ctx, 256); }},
        {"ctx 500.0", [](Json &m) { m["ctx"] = 500.0; }, Outcome::type},
        {"auto_run_ms as text", [](Json &m) { m["auto_run_ms"] = "500"; }, Outcome::type},
        {"auto_run_ms 0", [](Json &m) { m["auto_run_ms"] = 0; }, Outcome::ok, {}, [](const AppConfig &c) { EXPECT_EQ(c.autoRunMs, 0); }},
        {"auto_run_ms -1", [](Json &m) { m["auto_run_ms"] = -1; }, Outcome::format, invalid},
        {"max_tokens 0", [](Json &m) { m["max_tokens"] = 0; }, Outcome::format, invalid},
        {"ctx beyond the integer range", [](Json &m) { m["ctx"] = 4294967296LL; }, Outcome::format, invalid},
        {"gpu_layers has no bound", [](Json &m) { m["gpu_layers"] = -5; }, Outcome::ok, {}, [](const AppConfig &c) { EXPECT_EQ(c.gpuLayers, -5); }},
        {"machine_id two dots", [](Json &m) { m["machine_id"] = ".."; }, Outcome::format, invalid},
        {"machine_id one dot", [](Json &m) { m["machine_id"] = "."; }, Outcome::format, invalid},
        {"machine_id with a slash", [](Json &m) { m["machine_id"] = "a/b"; }, Outcome::format, invalid},
        {"machine_id with a backslash", [](Json &m) { m["machine_id"] = "a\\b"; }, Outcome::format, invalid},
        {"machine_id empty", [](Json &m) { m["machine_id"] = ""; }, Outcome::format, invalid},
        {"type errors come before value checks", [](Json &m) {
             // ctx 10 alone would fail the value check, but the number in excluded_apps makes it a
             // TypeError first.
             m["ctx"] = 10;
             m["excluded_apps"] = Json::array({"a", 1});
         }, Outcome::type},
        {"blind and auto start are false only for the literal false", [](Json &m) {
             // A string and the number 0 are not the literal false, so both flags stay on.
             m["blind"] = "no";
             m["auto_start_servers"] = 0;
         }, Outcome::ok, {}, [](const AppConfig &c) {
             EXPECT_TRUE(c.blind);
             EXPECT_TRUE(c.autoStartServers);
         }},
        {"blind false", [](Json &m) {
             m["blind"] = false;
             m["auto_start_servers"] = false;
         }, Outcome::ok, {}, [](const AppConfig &c) {
             EXPECT_FALSE(c.blind);
             EXPECT_FALSE(c.autoStartServers);
         }},
        {"record and send_feedback are true only for the literal true", [](Json &m) {
             // The string "true" and the number 1 leave both flags off.
             m["record"] = "true";
             m["send_feedback"] = 1;
         }, Outcome::ok, {}, [](const AppConfig &c) {
             EXPECT_FALSE(c.record);
             EXPECT_FALSE(c.sendFeedback);
         }},
        {"record true", [](Json &m) { m["record"] = true; }, Outcome::ok, {}, [](const AppConfig &c) { EXPECT_TRUE(c.record); }},
        {"target_apps with a number", [](Json &m) { m["target_apps"] = Json::object({{"x", 1}}); }, Outcome::type},
        {"default_format an array", [](Json &m) { m["default_format"] = Json::array(); }, Outcome::type},
        {"hotkey an array", [](Json &m) { m["hotkey"] = Json::array(); }, Outcome::type},
        // A hotkey map is flat: it goes to the host as it is, and a nested value is no key or flag.
        {"hotkey with an object inside", [](Json &m) { m["hotkey"] = Json::object({{"keyCode", Json::object()}}); },
         Outcome::format, invalid},
        {"hotkey with an array inside", [](Json &m) { m["hotkey"] = Json::object({{"shift", Json::array({true})}}); },
         Outcome::format, invalid},
        {"hotkey nested 200 levels deep", [](Json &m) {
             // Wrapping the empty object 199 times gives 200 nested levels; the file is still
             // rejected as invalid, because any nested value is refused.
             Json nested = Json::object();
             for (int i = 0; i < 199; ++i)
                 nested = Json::object({{"k", nested}});
             m["hotkey"] = nested;
         }, Outcome::format, invalid},
        {"hotkey values of other scalar types are kept for lenient readers", [](Json &m) {
             // Strings, null, integers and floats all stay as hotkey entries, four in all.
             m["hotkey"] = Json::object({{"keyCode", "13"}, {"option", nullptr}, {"shift", 1}, {"command", 2.5}});
         }, Outcome::ok, {}, [](const AppConfig &c) { EXPECT_EQ(c.hotkey.size(), 4u); }},
        {"excluded_apps an object", [](Json &m) { m["excluded_apps"] = Json::object(); }, Outcome::type},
        {"unknown keys are ignored", [](Json &m) { m["future"] = 1; }, Outcome::ok, {},
         [](const AppConfig &c) { EXPECT_FALSE(c.toJson().contains("future")); }},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own fresh copy of minimal(), so no edit carries over into the next
        // case.
        Json map = minimal();
        c.edit(map);
        try {
            const AppConfig config = AppConfig::fromJson(map);
            // Getting here means the map parsed, which only an ok case expects.
            EXPECT_EQ(c.outcome, Outcome::ok) << "parsed";
            if (c.check)
                c.check(config);
        } catch (const FormatError &e) {
            EXPECT_EQ(c.outcome, Outcome::format) << e.what();
            EXPECT_EQ(e.message(), c.message);
        } catch (const TypeError &e) {
            EXPECT_EQ(c.outcome, Outcome::type) << e.what();
            // Type messages are not compared, only required to be non-empty.
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(AppConfig, TypeErrorsNameTheKey)
{
    Json map = minimal();
    // 500.0 is a floating-point value, which fails where an integer is required, and the message
    // names the key in quotes.
    map["ctx"] = 500.0;
    try {
        AppConfig::fromJson(map);
        ADD_FAILURE() << "parsed";
    } catch (const TypeError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"ctx\""))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("integer"))) << e.what();
    }
}

TEST(AppConfig, WritesKeysInFileOrderWithLocalLanesRepeatedAtTheTop)
{
    // Defaults for the app folder, with a set machine id and a second remote lane that carries a
    // prompt version.
    AppConfig config = AppConfig::defaults(QStringLiteral("/app"));
    config.machineId = QStringLiteral("mac-inkfold");
    config.lanes.emplace_back(QStringLiteral("gpt"),
                              LaneOptions{.engine = std::make_shared<const OpenAICompatibleSpec>(
                                              QStringLiteral("https://api.example"), QStringLiteral("m"), std::nullopt),
                                          .promptVersion = QStringLiteral("eval500-v7.2-strip-rule5")});
    // The local lane repeats model_path and port at the lane's top level beside its engine; the
    // remote lane does not, and schema leads the file.
    const QByteArray expected = R"({
  "schema": 1,
  "lanes": [
    {
      "model_tag": "gemma4-e4b-QAT-q4_0",
      "engine": {
        "kind": "llama_server",
        "model_path": "/app/runtime/models/gemma-4-E4B_q4_0-it.gguf",
        "port": 58940
      },
      "model_path": "/app/runtime/models/gemma-4-E4B_q4_0-it.gguf",
      "port": 58940
    },
    {
      "model_tag": "gpt",
      "engine": {
        "kind": "openai_compatible",
        "base_url": "https://api.example",
        "model": "m"
      },
      "prompt_version": "eval500-v7.2-strip-rule5"
    }
  ],
  "llama_server": "bundled",
  "data_repo": "/app/records",
  "machine_id": "mac-inkfold",
  "record": false,
  "send_feedback": false,
  "blind": true,
  "auto_run_ms": 500,
  "auto_start_servers": true,
  "ctx": 4096,
  "max_tokens": 512,
  "gpu_layers": 99,
  "excluded_apps": [
    "com.1password.1password",
    "com.agilebits.onepassword7",
    "com.apple.keychainaccess",
    "com.apple.Passwords",
    "1Password",
    "Seahorse",
    "kwalletmanager5"
  ],
  "target_apps": {},
  "default_format": {
    "slack": "md",
    "pr_comment": "md",
    "dm": "text",
    "email": "text",
    "plain": "text"
  },
  "hotkey": {
    "keyCode": 13,
    "virtualKey": 87,
    "control": false,
    "option": true,
    "command": false,
    "shift": true
  }
})";
    EXPECT_EQ(dumpIndented(config.toJson()), expected);
    // And it reads back to the same text.
    EXPECT_EQ(dumpIndented(AppConfig::fromJson(config.toJson()).toJson()), expected);
}

TEST(AppConfig, AFileWithoutDefaultFormatWritesTheTwoEntryDefaultBack)
{
    // Writing back a parsed minimal file keeps the two-entry default_format and still puts schema
    // first.
    const Json out = AppConfig::fromJson(minimal()).toJson();
    EXPECT_EQ(dumpCompact(out["default_format"]), R"({"slack":"md","plain":"text"})");
    EXPECT_EQ(out.begin().key(), "schema");
}

TEST(AppConfig, LaneDefaultsToALocalServer)
{
    // A lane built from a tag alone is a local server on port 8091 with an empty model path, and
    // it writes no prompt_version key.
    const LaneConfig lane(QStringLiteral("t"));
    ASSERT_NE(lane.llamaServer(), nullptr);
    EXPECT_EQ(lane.llamaServer()->modelPath, QString());
    EXPECT_EQ(lane.llamaServer()->port, 8091);
    EXPECT_FALSE(lane.promptVersion().has_value());
    EXPECT_FALSE(lane.toJson().contains("prompt_version"));
}

TEST(AppConfig, DefaultMachineIdKeepsOnlySafeCharacters)
{
    const QString id = AppConfig::defaultMachineId();
    EXPECT_TRUE(id.endsWith(machineSuffix));
    // Each character must be an ASCII letter or digit, a hyphen or an underscore.
    for (QChar c : id)
        EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128 || c == QLatin1Char('-') || c == QLatin1Char('_'))
            << qPrintable(id);
}

class LoadConfig : public ::testing::Test
{
protected:
    // The members are initialised in declaration order, so both folders exist before HOME is
    // pointed at one and before Storage is made.
    QTemporaryDir home;      // HOME, where the former product's file may live
    QTemporaryDir appFolder;
    EnvGuard homeEnv{"HOME", home.path()};
    Storage storage = Storage::at(appFolder.path());

    // expandHome resolves the former path against HOME, which now points into the temporary home.
    QString formerFile() const { return expandHome(formerConfigPath); }
};

TEST_F(LoadConfig, WithoutAnyFileWritesTheDefaultsAndASecondStartReadsThemBack)
{
    // A first start with no file writes exactly the indented defaults for the app folder.
    const AppConfig first = runUntilDone(storage.loadConfig());
    const QByteArray written = readAll(storage.configFile());
    EXPECT_EQ(written, dumpIndented(AppConfig::defaults(appFolder.path()).toJson()));
    EXPECT_EQ(first.lanes[0].llamaServer()->modelPath,
              QDir(appFolder.path()).filePath(QStringLiteral("runtime/models/gemma-4-E4B_q4_0-it.gguf")));
    EXPECT_EQ(first.dataRepo, QDir(appFolder.path()).filePath(QStringLiteral("records")));
    // The records path is written into the configuration but no folder is made.
    EXPECT_FALSE(QFileInfo::exists(first.dataRepo)); // named, never created

    // The modification time is taken before the second load, so an unchanged time shows the file
    // was not rewritten.
    const QDateTime modified = QFileInfo(storage.configFile()).lastModified();
    const AppConfig second = runUntilDone(Storage::at(appFolder.path()).loadConfig());
    EXPECT_EQ(dumpIndented(second.toJson()), written);
    EXPECT_EQ(readAll(storage.configFile()), written);
    EXPECT_EQ(QFileInfo(storage.configFile()).lastModified(), modified);
}

TEST_F(LoadConfig, AFileFromAnEarlierVersionKeepsItsExcludedAppsAndIsNotRewritten)
{
    // Written before the Linux window classes joined the defaults.
    Json earlier = AppConfig::defaults(appFolder.path()).toJson();
    // The four-entry list from an earlier file is kept as it is, not widened to the current seven
    // defaults.
    earlier["excluded_apps"] = Json::array(
        {"com.1password.1password", "com.agilebits.onepassword7", "com.apple.keychainaccess", "com.apple.Passwords"});
    const QByteArray bytes = dumpIndented(earlier);
    writePlain(storage.configFile(), bytes);

    const AppConfig config = runUntilDone(storage.loadConfig());
    EXPECT_EQ(config.excludedApps, (QStringList{"com.1password.1password", "com.agilebits.onepassword7",
                                                "com.apple.keychainaccess", "com.apple.Passwords"}));
    // A valid file is read without being written back.
    EXPECT_EQ(readAll(storage.configFile()), bytes);
}

TEST_F(LoadConfig, MigratesTheFormerProductsFile)
{
    Json former = minimal();
    former["machine_id"] = "mac-inkfold";
    former["data_repo"] = "/old/records";
    former["ctx"] = 8192;
    writePlain(formerFile(), dumpIndented(former));
    EXPECT_TRUE(formerFile().startsWith(home.path()));

    const AppConfig config = runUntilDone(storage.loadConfig());
    // -inkfold is appended to the machine id even when it already ends that way, so mac-inkfold
    // becomes mac-inkfold-inkfold.
    EXPECT_EQ(config.machineId, QStringLiteral("mac-inkfold-inkfold")); // appended even when already there
    // The former data_repo is replaced with the records folder under the new app folder, while ctx
    // 8192 carries over.
    EXPECT_EQ(config.dataRepo, QDir(appFolder.path()).filePath(QStringLiteral("records")));
    EXPECT_EQ(config.ctx, 8192);
    // The migrated result is written to the new configuration file, while the former file keeps
    // its bytes.
    EXPECT_EQ(readAll(storage.configFile()), dumpIndented(config.toJson()));
    EXPECT_EQ(readAll(formerFile()), dumpIndented(former)); // left as it was
}

TEST_F(LoadConfig, AnInvalidFileIsReportedAndLeftUntouched)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString message; // exact for format errors, empty otherwise
    };
    Json small = minimal();
    // ctx 10 is well formed but below the lowest accepted ctx of 256, so only the value check
    // rejects it.
    small["ctx"] = 10;
    // A damaged value nested far too deep must fail like any other malformed file.
    QByteArray deep = dumpIndented(minimal());
    // 100,000 open brackets are inserted right after the opening brace, and the load must fail
    // with some error instead of a configuration.
    deep.insert(1, "\n  \"hotkey\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + ",");
    // Deeper than the desktop channel carries (128) and within what a JSON file may hold (256).
    QByteArray between = dumpIndented(minimal());
    // 199 wrappers around an empty object give 200 levels, and the file is expected to fail with
    // the invalid message.
    between.insert(1, "\n  \"hotkey\": " + QByteArray("{\"k\": ").repeated(199) + "{}" + QByteArray(199, '}') + ",");
    const std::vector<Case> cases = {
        {"invalid configuration", dumpIndented(small), invalid},
        {"not JSON", "{\"lanes\": [", {}},
        {"a hotkey nested 100,000 levels deep", deep, {}},
        {"a hotkey nested 200 levels deep", between, invalid},
        {"an array", "[]", {}},
        {"not UTF-8", "{\"machine_id\": \"\xff\"}", {}},
        {"a valid file, a NUL byte and more", dumpIndented(minimal()) + QByteArray("\0junk", 5), {}},
        {"a valid file, a NUL byte and bytes that are not UTF-8", dumpIndented(minimal()) + QByteArray("\0\xff", 2), {}},
    };
    // A former product's file is there too, and must not be taken instead.
    writePlain(formerFile(), dumpIndented(minimal()));
    // Every case writes its bytes over the same file, and the former file stays present
    // throughout, so a fallback to it would show as a load.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writePlain(storage.configFile(), c.bytes);
        try {
            runUntilDone(storage.loadConfig());
            ADD_FAILURE() << "loaded";
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), c.message);
        } catch (const std::exception &e) {
            // Every error other than a FormatError is accepted only for cases with no expected
            // message.
            EXPECT_TRUE(c.message.isEmpty()) << e.what();
        }
        // The failing file keeps its bytes, and no temporary file is left beside it.
        EXPECT_EQ(readAll(storage.configFile()), c.bytes);
        EXPECT_EQ(test::tempFilesOf(storage.configFile()), QStringList());
    }
}

// A FIFO (or any special file) named config.json is no configuration: the load fails at
// once instead of waiting for a writer for good, and the defaults are not written over it.
TEST_F(LoadConfig, ASpecialFileIsReportedWithoutBlocking)
{
    // The FIFO takes the configuration file's name before the load starts.
    test::WatchedFifo fifo(storage.configFile());
    try {
        runUntilDone(storage.loadConfig());
        ADD_FAILURE() << "loaded";
    } catch (const StorageError &e) {
        // The error names the path and says it is not a regular file.
        EXPECT_EQ(e.text(), QStringLiteral("Cannot read %1: not a regular file").arg(storage.configFile()));
    }
    // The FIFO reports that no reader waited on it, so the load never opened it for reading.
    EXPECT_FALSE(fifo.blockedAReader());
    // The path is still no regular file, so the defaults were not written in its place.
    EXPECT_FALSE(QFileInfo(storage.configFile()).isFile());
}

TEST_F(LoadConfig, AnInvalidFormerFileFailsWithoutWritingAConfiguration)
{
    Json former = minimal();
    // An empty lane list makes the former file invalid.
    former["lanes"] = Json::array();
    writePlain(formerFile(), dumpIndented(former));
    try {
        runUntilDone(storage.loadConfig());
        ADD_FAILURE() << "loaded";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), lanesError);
    }
    // After the failed migration no configuration file exists, so nothing was written.
    EXPECT_FALSE(QFileInfo::exists(storage.configFile()));
}
