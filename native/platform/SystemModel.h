#pragma once
// The on-device system language model: whether the system is new enough to have one,
// whether it can be used, and one session per request whose streamed response yields
// snapshots of the whole text so far, then an end or a failure. Streams answer
// asynchronously: each step is handed to a callback, from any thread, possibly
// inside the call that asked for it.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace inkfold::host {

struct SystemModelAvailability
{
    enum class Reason {
        DeviceNotEligible,
        AppleIntelligenceNotEnabled,
        ModelNotReady,
        Other,
    };
    bool available = false;
    Reason reason = Reason::Other;
    // The platform's text for the reason (its case name).
    QString description;
};

struct GenerationOptions
{
    // Greedy sampling; otherwise the platform's default sampling. No temperature is set.
    bool greedy = true;
    qint64 maximumResponseTokens = 512;
    bool operator==(const GenerationOptions &) const = default;
};

struct SystemModelFailure
{
    enum class Kind {
        Cancelled,  // the task-cancellation error
        Generation, // a generation error of the model
        Other,
    };
    Kind kind = Kind::Other;
    // The platform's textual description.
    QString description;
};

// A step of a streamed response.
struct ResponseSnapshot
{
    QString content; // the whole text so far
};
struct ResponseEnd
{
};
using StreamStep = std::variant<ResponseSnapshot, ResponseEnd, SystemModelFailure>;

// A stored property of the collected response, as an integer or as text.
struct ResponseProperty
{
    QString name;
    std::variant<qint64, QString> value;
};
using ResponseProperties = std::vector<ResponseProperty>;
using CollectResult = std::variant<ResponseProperties, SystemModelFailure>;

class SystemModelStream
{
public:
    virtual ~SystemModelStream() = default;

    // Asks for the next step; deliver is called exactly once with it. Not called again
    // after an end or a failure.
    virtual void next(std::function<void(StreamStep)> deliver) = 0;
    // After the end: the final response, or a failure.
    virtual void collect(std::function<void(CollectResult)> deliver) = 0;
};

class SystemModelSession
{
public:
    virtual ~SystemModelSession() = default;

    virtual std::unique_ptr<SystemModelStream> streamResponse(const QString &prompt, const GenerationOptions &options) = 0;
};

class SystemModel
{
public:
    virtual ~SystemModel() = default;

    // The system is one that can have the model (macOS 26 or later).
    virtual bool hasSystemModel() const = 0;
    // The operating system's version text.
    virtual QString osVersion() const = 0;
    virtual SystemModelAvailability availability() = 0;
    // A new session on the default model, with no tools and these instructions; none
    // when the platform cannot make one.
    virtual std::unique_ptr<SystemModelSession> makeSession(const QString &instructions) = 0;
};

} // namespace inkfold::host
