#pragma once
// The configured route from a lane to its model, as stored in each lane of config.json.

#include "app/support/Json.h"

#include <QString>
#include <memory>
#include <optional>

namespace inkfold {

class EngineSpec;
using EngineSpecPtr = std::shared_ptr<const EngineSpec>;

class EngineSpec
{
public:
    enum class Kind { LlamaServer, System, OpenAICompatible };

    virtual ~EngineSpec() = default;
    virtual Kind kind() const = 0;
    virtual Json toJson() const = 0;
    virtual bool equals(const EngineSpec &other) const = 0;

    // Reads one spec by its "kind". Throws FormatError for an unknown kind or a bad port,
    // TypeError for a string field holding another JSON type.
    static EngineSpecPtr fromJson(const Json &map);
};

// A local llama-server that the program starts itself.
class LlamaServerSpec final : public EngineSpec
{
public:
    LlamaServerSpec(QString modelPath, int port) : modelPath(std::move(modelPath)), port(port) {}
    Kind kind() const override { return Kind::LlamaServer; }
    Json toJson() const override;
    bool equals(const EngineSpec &other) const override;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    const QString modelPath;
    const int port;
};

// The platform's on-device model behind the native host; one shared instance.
class SystemModelSpec final : public EngineSpec
{
public:
    static std::shared_ptr<const SystemModelSpec> instance();
    Kind kind() const override { return Kind::System; }
    Json toJson() const override;
    bool equals(const EngineSpec &other) const override;
};

// Any server speaking the OpenAI-compatible chat-completions protocol.
class OpenAICompatibleSpec final : public EngineSpec
{
public:
    OpenAICompatibleSpec(QString baseUrl, QString model, std::optional<QString> apiKeyEnv)
        : baseUrl(std::move(baseUrl)), model(std::move(model)), apiKeyEnv(std::move(apiKeyEnv)) {}
    Kind kind() const override { return Kind::OpenAICompatible; }
    Json toJson() const override;
    bool equals(const EngineSpec &other) const override;

    const QString baseUrl;                   // without its trailing "/"
    const QString model;                     // empty: none
    const std::optional<QString> apiKeyEnv;  // name of the environment variable holding the key
};

} // namespace inkfold
