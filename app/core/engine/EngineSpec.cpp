/*
 * Turns one lane's engine JSON into one of three immutable specs, writes specs back as JSON and
 * compares them. fromJson dispatches on a string "kind" and reads each kind's fields; each toJson
 * writes the keys fromJson reads, and equals compares the fields of the same kind only.
 */
#include "app/core/engine/EngineSpec.h"

#include "app/support/FormatError.h"

#include <cstdint>

namespace inkfold {

namespace {

const QString kPortError = QStringLiteral("Model port must be 1024–65535");

// A string field: absent or null gives nothing, another type is a type error.
std::optional<QString> optionalString(const Json &map, const char *key)
{
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw TypeError::forKey(key, "a string", it->type_name());
    return toQ(it->get<std::string>());
}

// JSON integers are held either unsigned or signed, so both are range-checked: -1 can only be
// signed and 70000 is unsigned, and both fail with the port message, while 8091 passes.
int readPort(const Json &map)
{
    auto it = map.find("port");
    // Only a JSON integer counts: "8091" and 8091.0 are refused like an out-of-range port.
    if (it == map.end() || !it->is_number_integer())
        throw FormatError(kPortError);
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value < 1024 || value > 65535)
            throw FormatError(kPortError);
        return int(value);
    }
    const auto value = it->get<std::int64_t>();
    if (value < 1024 || value > 65535)
        throw FormatError(kPortError);
    return int(value);
}

// Renders the kind for the error message: missing or null reads "null", a string reads as itself,
// anything else as compact JSON, so {"kind": 3} reports "Unknown engine kind: 3".
QString kindText(const Json &map)
{
    auto it = map.find("kind");
    if (it == map.end() || it->is_null())
        return QStringLiteral("null");
    if (it->is_string())
        return toQ(it->get<std::string>());
    return QString::fromUtf8(dumpCompact(*it));
}

} // namespace

EngineSpecPtr EngineSpec::fromJson(const Json &map)
{
    if (!map.is_object())
        throw TypeError(QStringLiteral("engine must be an object, not %1").arg(QString::fromUtf8(map.type_name())));
    auto kind = map.find("kind");
    if (kind != map.end() && kind->is_string()) {
        const std::string &name = kind->get_ref<const std::string &>();
        if (name == "llama_server") {
            // A missing model path becomes empty; the port has no default and must be valid.
            QString path = optionalString(map, "model_path").value_or(QString());
            const int port = readPort(map);
            return std::make_shared<const LlamaServerSpec>(std::move(path), port);
        }
        if (name == "system")
            return SystemModelSpec::instance();
        if (name == "openai_compatible") {
            QString baseUrl = optionalString(map, "base_url").value_or(QString());
            if (baseUrl.endsWith(QLatin1Char('/')))
                baseUrl.chop(1);
            QString model = optionalString(map, "model").value_or(QString());
            // Kept optional, so a missing key name and an empty one stay distinct through toJson
            // and equals.
            auto keyEnv = optionalString(map, "api_key_env");
            return std::make_shared<const OpenAICompatibleSpec>(std::move(baseUrl), std::move(model),
                                                                std::move(keyEnv));
        }
    }
    throw FormatError(QStringLiteral("Unknown engine kind: ") + kindText(map));
}

Json LlamaServerSpec::toJson() const
{
    Json j = Json::object();
    j["kind"] = "llama_server";
    j["model_path"] = toStd(modelPath);
    j["port"] = port;
    return j;
}

bool LlamaServerSpec::equals(const EngineSpec &other) const
{
    auto *o = dynamic_cast<const LlamaServerSpec *>(&other);
    return o && o->modelPath == modelPath && o->port == port;
}

QString LlamaServerSpec::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

std::shared_ptr<const SystemModelSpec> SystemModelSpec::instance()
{
    // Created once on first call; every "system" spec is this same object.
    static const auto shared = std::make_shared<const SystemModelSpec>();
    return shared;
}

Json SystemModelSpec::toJson() const
{
    Json j = Json::object();
    j["kind"] = "system";
    return j;
}

bool SystemModelSpec::equals(const EngineSpec &other) const
{
    // Any System spec equals any other, as the kind has no fields.
    return other.kind() == Kind::System;
}

Json OpenAICompatibleSpec::toJson() const
{
    Json j = Json::object();
    j["kind"] = "openai_compatible";
    j["base_url"] = toStd(baseUrl);
    // An empty model is left out, which fromJson reads back as empty; model_path and base_url are
    // written even when empty.
    if (!model.isEmpty())
        j["model"] = toStd(model);
    if (apiKeyEnv)
        j["api_key_env"] = toStd(*apiKeyEnv);
    return j;
}

bool OpenAICompatibleSpec::equals(const EngineSpec &other) const
{
    auto *o = dynamic_cast<const OpenAICompatibleSpec *>(&other);
    return o && o->baseUrl == baseUrl && o->model == model && o->apiKeyEnv == apiKeyEnv;
}

} // namespace inkfold
