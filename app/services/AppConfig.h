#pragma once
// config.json in memory: the lanes (which models run behind which engines) and the
// technical settings. One AppConfig is shared by the whole run.

#include "app/core/engine/EngineSpec.h"
#include "app/support/FormatError.h"
#include "app/support/Json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace inkfold {

// The lanes break the rules: none, more than 26, or a model tag or a local port twice.
// Screens show it in the UI language.
class LanesError : public FormatError
{
public:
    LanesError();
};

// A value out of its range ("ctx" below 256, an empty machine id...).
class InvalidConfiguration : public FormatError
{
public:
    InvalidConfiguration();
};

// The prompt versions a lane may pin.
const QStringList &knownPromptVersions();

// Appended to the machine id of a new or migrated configuration.
extern const QString machineSuffix;

// The former product's configuration file, before home expansion.
extern const QString formerConfigPath;

// The named arguments of a lane.
struct LaneOptions
{
    EngineSpecPtr engine; // when null: a LlamaServerSpec from modelPath and port
    QString modelPath;
    int port = 8091;
    std::optional<QString> promptVersion;
};

// One lane: a model tag and the engine that reaches it. Immutable.
class LaneConfig
{
public:
    using Options = LaneOptions;

    explicit LaneConfig(QString modelTag, Options options = {});

    const QString &modelTag() const { return _modelTag; }
    const EngineSpecPtr &engine() const { return _engine; }
    // The version the lane must use; none means the current one.
    const std::optional<QString> &promptVersion() const { return _promptVersion; }
    // The local server spec, or null for other engines.
    const LlamaServerSpec *llamaServer() const;

    // "model_tag" a string, the engine from engineFromJson, "prompt_version" a string or
    // absent. Throws TypeError or FormatError.
    static LaneConfig fromJson(const Json &lane);
    // The "engine" object when it is one; else the older form from the lane's top-level
    // "model_path" and "port".
    static EngineSpecPtr engineFromJson(const Json &lane);
    // "model_tag", "engine", for a local server lane "model_path" and "port" once more,
    // then "prompt_version" when set.
    Json toJson() const;

private:
    QString _modelTag;
    EngineSpecPtr _engine;
    std::optional<QString> _promptVersion;
};

struct AppConfig
{
    std::vector<LaneConfig> lanes;
    QString llamaServer;           // "bundled" or a path (tilde resolved by expandHome)
    QString dataRepo;
    QString machineId;
    bool record = false;
    bool sendFeedback = false;
    bool blind = true;
    bool autoStartServers = true;
    int autoRunMs = 500;
    int ctx = 4096;
    int maxTokens = 512;
    int gpuLayers = 99;
    QStringList excludedApps;
    Json targetApps = Json::object();     // string -> string
    Json defaultFormat = Json::object();  // target wire name -> "md" or "text"
    Json hotkey = Json::object();         // the global hotkey map; flat, or the file is invalid

    // Reads a decoded config.json. Throws FormatError with the user-facing messages, or
    // TypeError naming a key whose value has the wrong type.
    static AppConfig fromJson(const Json &map);
    // The file's content, "schema" first.
    Json toJson() const;

    // The built-in configuration for an application folder.
    static AppConfig defaults(const QString &appDir);
    // The host name with every character outside [A-Za-z0-9_-] made "-", plus the suffix.
    static QString defaultMachineId();
};

} // namespace inkfold
