#pragma once
// The library's client of the host's system-model bridge: a method channel for
// requests and one broadcast event stream that every running request filters by its id.

#include "channel/EventChannel.h"
#include "channel/MethodChannel.h"

#include <QCoroTask>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace inkfold {

// The event channel shared by all requests. The first subscriber makes it send
// "listen"; the last one to leave makes it send "cancel". Events reach subscribers as
// maps; an event that is not a map, or an error on the channel, reaches them as an error.
class SystemModelEvents
{
public:
    using OnEvent = std::function<void(const EncodableMap &event)>;
    using OnError = std::function<void(std::exception_ptr error)>;

    class Subscription
    {
    public:
        ~Subscription() { cancel(); }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        // Stops delivery at once; idempotent.
        void cancel();

    private:
        friend class SystemModelEvents;
        struct Shared;
        Subscription(std::weak_ptr<Shared> shared, quint64 id) : _shared(std::move(shared)), _id(id) {}
        std::weak_ptr<Shared> _shared;
        quint64 _id = 0;
    };

    SystemModelEvents(BinaryMessenger &messenger, QString channelName);
    ~SystemModelEvents();

    std::unique_ptr<Subscription> subscribe(OnEvent onEvent, OnError onError);
    std::size_t subscriberCount() const;

private:
    std::shared_ptr<Subscription::Shared> _shared;
};

class SystemModelChannel
{
public:
    virtual ~SystemModelChannel() = default;

    // The availability map; see MethodChannelSystemModel for its defaults.
    virtual QCoro::Task<EncodableMap> availability() = 0;
    // Sends "respond" and waits for the answer; failures propagate.
    virtual QCoro::Task<> respond(EncodableMap arguments) = 0;
    // Sends "cancel" for a request; a host without the bridge is no failure.
    virtual QCoro::Task<> cancel(QString requestId) = 0;
    virtual SystemModelEvents &events() = 0;
};

class MethodChannelSystemModel final : public SystemModelChannel
{
public:
    static QString methodChannelName() { return QStringLiteral("inkFold.inkFold/system_model"); }
    static QString eventChannelName() { return QStringLiteral("inkFold.inkFold/system_model/events"); }

    explicit MethodChannelSystemModel(BinaryMessenger &messenger);

    // The process's instance. Until the host program installs its messenger with
    // setShared, it talks to nobody: every call meets a missing bridge.
    static std::shared_ptr<MethodChannelSystemModel> shared();
    static void setShared(std::shared_ptr<MethodChannelSystemModel> instance);

    // A null answer gives {"state": "unavailable", "reason": "not_supported"}; a
    // missing bridge adds "detail" "no system model bridge on this platform".
    QCoro::Task<EncodableMap> availability() override;
    QCoro::Task<> respond(EncodableMap arguments) override;
    QCoro::Task<> cancel(QString requestId) override;
    // Made on first use, then reused.
    SystemModelEvents &events() override;

private:
    BinaryMessenger &_messenger;
    std::unique_ptr<SystemModelEvents> _events;
};

} // namespace inkfold
