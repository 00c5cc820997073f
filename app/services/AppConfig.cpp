/*
 * Parses config.json values into AppConfig and LaneConfig, writes them back, and builds the
 * built-in defaults. AppConfig::fromJson reads the lanes first, each through LaneConfig::fromJson
 * and engineFromJson, then checks their count, uniqueness and pinned prompt versions, then reads
 * the remaining keys with the helpers in the anonymous namespace, and ends with range checks. The
 * first failing step decides which error is thrown. Absent and null keys are treated alike; a
 * wrong type throws TypeError, and a bad value throws a FormatError subclass.
 */
#include "app/services/AppConfig.h"

#include "app/core/WritingModel.h"
#include "app/support/FormatError.h"

#include <QDir>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace inkfold {

LanesError::LanesError() : FormatError(QStringLiteral("Use 1–26 models with distinct tags and ports")) {}

InvalidConfiguration::InvalidConfiguration() : FormatError(QStringLiteral("Invalid configuration")) {}

const QString machineSuffix = QStringLiteral("-inkfold");
const QString formerConfigPath = QStringLiteral("~/Library/Application Support/Penmark/config.json");

namespace {

// The value at key, or null when absent: null and absence mean the same here.
const Json &valueAt(const Json &map, const char *key)
{
    // A function-local static, so the returned reference stays valid after the call.
    static const Json null;
    auto it = map.find(key);
    return it == map.end() ? null : *it;
}

QString requiredString(const Json &map, const char *key)
{
    const Json &v = valueAt(map, key);
    // An absent or null key fails here too, since it is not a string.
    if (!v.is_string())
        throw TypeError::forKey(key, "a string", v.type_name());
    return toQ(v.get<std::string>());
}

// Integers only: "500" and 500.0 are type errors. Values beyond the int range are refused.
int integerOr(const Json &map, const char *key, int fallback)
{
    const Json &v = valueAt(map, key);
    if (v.is_null())
        return fallback;
    if (!v.is_number_integer())
        throw TypeError::forKey(key, "an integer", v.type_name());
    // An unsigned value is compared as uint64: read as int64, 18446744073709551615 would become -1
    // and pass the range check below.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max()))
            throw InvalidConfiguration();
        return int(v.get<std::uint64_t>());
    }
    const auto value = v.get<std::int64_t>();
    // A value such as -3000000000 is an integer but out of range, so it throws
    // InvalidConfiguration rather than TypeError.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw InvalidConfiguration();
    return int(value);
}

QStringList stringListOr(const Json &map, const char *key)
{
    const Json &v = valueAt(map, key);
    // Null or absent gives an empty list, as an empty array does.
    if (v.is_null())
        return {};
    QStringList out;
    if (v.is_array()) {
        for (const Json &item : v) {
            // One non-string element fails the whole key, and the error names that element's type,
            // not the array's.
            if (!item.is_string())
                throw TypeError::forKey(key, "an array of strings", item.type_name());
            out.append(toQ(item.get<std::string>()));
        }
        return out;
    }
    throw TypeError::forKey(key, "an array of strings", v.type_name());
}

Json stringMapOr(const Json &map, const char *key, const Json &fallback)
{
    const Json &v = valueAt(map, key);
    // Only null or absent picks the fallback; an empty object in the file is kept as it is.
    if (v.is_null())
        return fallback;
    if (!v.is_object())
        throw TypeError::forKey(key, "an object of strings", v.type_name());
    // Only the values need checking, since JSON object keys are always strings.
    for (const auto &item : v.items()) {
        if (!item.value().is_string())
            throw TypeError::forKey(key, "an object of strings", item.value().type_name());
    }
    // The file's object is returned whole; no keys of the fallback are merged in.
    return v;
}

Json stringMap(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    Json out = Json::object();
    for (const auto &[key, value] : entries)
        out[key] = value;
    return out;
}

// A hotkey map holds a key code and flags: a nested value is neither, and one nested deep
// enough could not even be sent to the host.
bool flatHotkey(const Json &hotkey)
{
    // Iterating an object visits its values; any object or array among them fails, and an empty
    // map passes.
    return std::none_of(hotkey.begin(), hotkey.end(), [](const Json &value) { return value.is_structured(); });
}

bool validMachineId(const QString &id)
{
    // Rejects "", "a/b", "a\b", "." and ".."; any other string, "-inkfold" included, passes.
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\'))
           && id != QLatin1String(".") && id != QLatin1String("..");
}

} // namespace

const QStringList &knownPromptVersions()
{
    // A single entry, so a lane may pin only promptVersion::rewriteBase.
    static const QStringList versions{promptVersion::rewriteBase};
    return versions;
}

LaneConfig::LaneConfig(QString modelTag, Options options)
    : _modelTag(std::move(modelTag)),
      _engine(options.engine ? std::move(options.engine)
                             : std::make_shared<const LlamaServerSpec>(std::move(options.modelPath), options.port)),
      _promptVersion(std::move(options.promptVersion))
{
}

const LlamaServerSpec *LaneConfig::llamaServer() const
{
    // dynamic_cast yields null for an engine of any other type.
    return dynamic_cast<const LlamaServerSpec *>(_engine.get());
}

EngineSpecPtr LaneConfig::engineFromJson(const Json &lane)
{
    const Json &engine = valueAt(lane, "engine");
    // An "engine" that is present but not an object also takes the older path below.
    if (engine.is_object())
        return EngineSpec::fromJson(engine);
    // Older files keep a local server's path and port at the top of the lane.
    Json older = Json::object();
    older["kind"] = "llama_server";
    // Only the keys that are present are copied, so EngineSpec::fromJson sees what is missing and
    // reports it.
    for (const char *key : {"model_path", "port"}) {
        if (auto it = lane.find(key); it != lane.end())
            older[key] = *it;
    }
    return EngineSpec::fromJson(older);
}

LaneConfig LaneConfig::fromJson(const Json &lane)
{
    if (!lane.is_object())
        throw TypeError(QStringLiteral("each lane must be an object, not %1").arg(QString::fromUtf8(lane.type_name())));
    // model_tag is read before the engine, so a lane missing both reports model_tag.
    QString tag = requiredString(lane, "model_tag");
    EngineSpecPtr engine = engineFromJson(lane);
    std::optional<QString> version;
    // Null and absence both leave the version unset, meaning the current one.
    const Json &v = valueAt(lane, "prompt_version");
    if (!v.is_null()) {
        if (!v.is_string())
            throw TypeError::forKey("prompt_version", "a string", v.type_name());
        version = toQ(v.get<std::string>());
    }
    return LaneConfig(std::move(tag), {.engine = std::move(engine), .promptVersion = std::move(version)});
}

Json LaneConfig::toJson() const
{
    Json out = Json::object();
    out["model_tag"] = toStd(_modelTag);
    out["engine"] = _engine->toJson();
    if (const LlamaServerSpec *local = llamaServer()) {
        // Repeated at the top for readers that know only the older form.
        out["model_path"] = toStd(local->modelPath);
        out["port"] = local->port;
    }
    if (_promptVersion)
        out["prompt_version"] = toStd(*_promptVersion);
    return out;
}

AppConfig AppConfig::fromJson(const Json &map)
{
    if (!map.is_object())
        throw TypeError(QStringLiteral("the configuration must be an object, not %1").arg(QString::fromUtf8(map.type_name())));

    // 1. Lanes, in order: an early lane's engine error comes first.
    const Json &lanesJson = valueAt(map, "lanes");
    if (!lanesJson.is_array())
        throw TypeError::forKey("lanes", "an array", lanesJson.type_name());
    AppConfig config;
    // Each lane is parsed fully before any count check, so a 27-lane file with a malformed last
    // lane reports that lane, not LanesError.
    for (const Json &lane : lanesJson)
        config.lanes.push_back(LaneConfig::fromJson(lane));

    // 2. Count, distinct tags, distinct ports among local server lanes.
    QSet<QString> tags;
    QSet<int> ports;
    bool distinct = true;
    // Tags are compared across all lanes, ports only among local server lanes: tags "a" and "b"
    // both on port 58940 fail, while the ports of other engines are not looked at.
    for (const LaneConfig &lane : config.lanes) {
        if (tags.contains(lane.modelTag()))
            distinct = false;
        tags.insert(lane.modelTag());
        if (const LlamaServerSpec *local = lane.llamaServer()) {
            if (ports.contains(local->port))
                distinct = false;
            ports.insert(local->port);
        }
    }
    // An empty "lanes" array also fails here.
    if (config.lanes.empty() || config.lanes.size() > 26 || !distinct)
        throw LanesError();

    // 3. Pinned prompt versions must be known.
    for (const LaneConfig &lane : config.lanes) {
        // Any pinned value other than the one known version fails; %1 is the version and %2 the
        // lane's tag.
        if (lane.promptVersion() && !knownPromptVersions().contains(*lane.promptVersion()))
            throw FormatError(QStringLiteral("Unknown prompt version \"%1\" for lane %2")
                                  .arg(*lane.promptVersion(), lane.modelTag()));
    }

    // 4. The other keys, with their types and defaults.
    config.llamaServer = requiredString(map, "llama_server");
    config.dataRepo = requiredString(map, "data_repo");
    config.machineId = requiredString(map, "machine_id");
    // Only a JSON true counts: "true" or 1 leave record false, and neither throws.
    config.record = valueAt(map, "record") == Json(true);
    config.sendFeedback = valueAt(map, "send_feedback") == Json(true);
    // The reverse rule: anything but a JSON false, the string "false" included, leaves blind on;
    // auto_start_servers works the same way.
    config.blind = valueAt(map, "blind") != Json(false);
    config.autoRunMs = integerOr(map, "auto_run_ms", 500);
    config.autoStartServers = valueAt(map, "auto_start_servers") != Json(false);
    config.ctx = integerOr(map, "ctx", 4096);
    config.maxTokens = integerOr(map, "max_tokens", 512);
    config.gpuLayers = integerOr(map, "gpu_layers", 99);
    config.excludedApps = stringListOr(map, "excluded_apps");
    config.targetApps = stringMapOr(map, "target_apps", Json::object());
    // A file without default_format gets only these two entries, not the five set by defaults().
    config.defaultFormat = stringMapOr(map, "default_format", stringMap({{"slack", "md"}, {"plain", "text"}}));
    const Json &hotkey = valueAt(map, "hotkey");
    if (!hotkey.is_null() && !hotkey.is_object())
        throw TypeError::forKey("hotkey", "an object", hotkey.type_name());
    // A null or absent hotkey becomes an empty map, which passes flatHotkey.
    config.hotkey = hotkey.is_null() ? Json::object() : hotkey;

    // 5. Value checks.
    if (config.autoRunMs < 0 || config.ctx < 256 || config.maxTokens < 1 || !validMachineId(config.machineId)
        || !flatHotkey(config.hotkey))
        throw InvalidConfiguration();
    return config;
}

Json AppConfig::toJson() const
{
    Json out = Json::object();
    // fromJson never reads "schema", so this value is only written.
    out["schema"] = 1;
    Json lanesJson = Json::array();
    // Every field is written explicitly, so a file saved here no longer relies on fromJson's
    // defaults.
    for (const LaneConfig &lane : lanes)
        lanesJson.push_back(lane.toJson());
    out["lanes"] = std::move(lanesJson);
    out["llama_server"] = toStd(llamaServer);
    out["data_repo"] = toStd(dataRepo);
    out["machine_id"] = toStd(machineId);
    out["record"] = record;
    out["send_feedback"] = sendFeedback;
    out["blind"] = blind;
    out["auto_run_ms"] = autoRunMs;
    out["auto_start_servers"] = autoStartServers;
    out["ctx"] = ctx;
    out["max_tokens"] = maxTokens;
    out["gpu_layers"] = gpuLayers;
    Json apps = Json::array();
    for (const QString &app : excludedApps)
        apps.push_back(toStd(app));
    out["excluded_apps"] = std::move(apps);
    out["target_apps"] = targetApps;
    out["default_format"] = defaultFormat;
    out["hotkey"] = hotkey;
    return out;
}

QString AppConfig::defaultMachineId()
{
    // Each UTF-16 unit is tested alone: "my Mac.local" becomes "my-Mac-local-inkfold", an é
    // becomes "-" and a character outside the BMP becomes "--"; an empty host name gives
    // "-inkfold", which validMachineId accepts.
    QString name = QSysInfo::machineHostName();
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                          || u == '-';
        if (!keep)
            c = QLatin1Char('-');
    }
    return name + machineSuffix;
}

AppConfig AppConfig::defaults(const QString &appDir)
{
    const QDir dir(appDir);
    AppConfig config;
    config.lanes.emplace_back(
        QStringLiteral("gemma4-e4b-QAT-q4_0"),
        LaneConfig::Options{.modelPath = dir.filePath(QStringLiteral("runtime/models/gemma-4-E4B_q4_0-it.gguf")),
                            .port = 58940});
    config.llamaServer = QStringLiteral("bundled");
    config.dataRepo = dir.filePath(QStringLiteral("records"));
    config.machineId = defaultMachineId();
    config.record = false;
    config.sendFeedback = false;
    config.blind = true;
    config.autoRunMs = 500;
    config.autoStartServers = true;
    config.ctx = 4096;
    config.maxTokens = 512;
    config.gpuLayers = 99;
    // The macOS identifiers, then the same kinds of application on Linux by their window's
    // WM_CLASS class as it is written (the capture's app id): 1Password, GNOME's Passwords
    // and Keys (seahorse) and KDE's wallet manager.
    config.excludedApps = {QStringLiteral("com.1password.1password"), QStringLiteral("com.agilebits.onepassword7"),
                           QStringLiteral("com.apple.keychainaccess"), QStringLiteral("com.apple.Passwords"),
                           QStringLiteral("1Password"),               QStringLiteral("Seahorse"),
                           QStringLiteral("kwalletmanager5")};
    config.targetApps = Json::object();
    // The five formats of a new configuration; fromJson falls back to only two of them when the
    // key is absent.
    config.defaultFormat = stringMap(
        {{"slack", "md"}, {"pr_comment", "md"}, {"dm", "text"}, {"email", "text"}, {"plain", "text"}});
    config.hotkey = Json::object();
    // The key code and flags are stored as given; fromJson only requires this map to be flat.
    config.hotkey["keyCode"] = 13;
    config.hotkey["virtualKey"] = 87;
    config.hotkey["control"] = false;
    config.hotkey["option"] = true;
    config.hotkey["command"] = false;
    config.hotkey["shift"] = true;
    return config;
}

} // namespace inkfold
