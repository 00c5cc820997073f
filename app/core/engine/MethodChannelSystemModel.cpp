/*
 * Connects the library to the host's system-model bridge. SystemModelEvents owns one shared state
 * holding the event channel and the subscriber callbacks keyed by id. A Subscription holds only a
 * weak pointer to that state plus its id, so it can still remove itself, or do nothing, after the
 * events object is gone. The first subscriber sends "listen" and the last to leave sends "cancel";
 * channel events fan out to all subscribers through a snapshot walk. MethodChannelSystemModel
 * opens a method channel per call and makes its events object on first use.
 */
#include "app/core/engine/MethodChannelSystemModel.h"

#include "app/support/Failure.h"

#include <QDebug>
#include <QTimer>
#include <vector>

namespace inkfold {

struct SystemModelEvents::Subscription::Shared
{
    explicit Shared(BinaryMessenger &messenger, QString name) : channel(messenger, std::move(name)) {}

    void dispatchEvent(const EncodableValue &event)
    {
        // A non-map event is not passed on as an event; every subscriber gets a StateError through
        // its error callback instead.
        if (!event.isMap()) {
            dispatchError(std::make_exception_ptr(
                StateError(QStringLiteral("system model event is not a map"))));
            return;
        }
        const EncodableMap &map = event.toMap();
        forEachSubscriber([&](const auto &callbacks) {
            if (callbacks.first)
                callbacks.first(map);
        });
    }

    void dispatchError(std::exception_ptr error)
    {
        forEachSubscriber([&](const auto &callbacks) {
            if (callbacks.second)
                callbacks.second(error);
        });
    }

    // Walks a snapshot of the ids: a callback may subscribe or leave while the walk runs, and
    // one that left is skipped. Each pair is copied so a callback can remove itself safely.
    template<typename Visit>
    void forEachSubscriber(Visit visit)
    {
        std::vector<quint64> ids;
        for (const auto &entry : subscribers)
            ids.push_back(entry.first);
        for (quint64 id : ids) {
            auto it = subscribers.find(id);
            if (it == subscribers.end())
                continue;
            // Copying the pair keeps the std::function objects alive even if the callback erases
            // its own map entry during the call.
            const auto callbacks = it->second;
            visit(callbacks);
        }
    }

    void remove(quint64 id)
    {
        // erase returns 0 for an unknown or already removed id, so only a real removal of the last
        // subscriber while listening sends "cancel". A failed cancel is only logged.
        if (subscribers.erase(id) && subscribers.empty() && listening) {
            listening = false;
            channel.cancel({}, [name = channel.name()](const MethodResult &r) {
                if (r.isError())
                    qWarning("system model: cancelling %s failed: %s", qPrintable(name), qPrintable(r.errorCode()));
            });
        }
    }

    EventChannel channel;
    // std::map keeps ids in order, and ids only grow, so subscribers are visited in the order they
    // subscribed.
    std::map<quint64, std::pair<OnEvent, OnError>> subscribers;
    // Starts at 1 and only increases, so an id is never reused while this state lives.
    quint64 nextId = 1;
    // Set by the first subscribe and cleared when the last subscriber leaves; it keeps "listen"
    // from being sent twice and "cancel" from being sent without a listen.
    bool listening = false;
};

void SystemModelEvents::Subscription::cancel()
{
    // An expired weak pointer means the events object is gone and nothing is sent. The reset makes
    // a later call, including the one in the destructor, a no-op.
    if (auto shared = _shared.lock())
        shared->remove(_id);
    _shared.reset();
}

SystemModelEvents::SystemModelEvents(BinaryMessenger &messenger, QString channelName)
    : _shared(std::make_shared<Subscription::Shared>(messenger, std::move(channelName)))
{
}

SystemModelEvents::~SystemModelEvents()
{
    // Stops the host stream if subscribers remain at destruction. The listener lambdas hold only
    // weak pointers, so events that arrive afterwards find nothing to lock and are dropped.
    if (_shared->listening)
        _shared->channel.cancel();
}

std::unique_ptr<SystemModelEvents::Subscription> SystemModelEvents::subscribe(OnEvent onEvent, OnError onError)
{
    const quint64 id = _shared->nextId++;
    _shared->subscribers.emplace(id, std::make_pair(std::move(onEvent), std::move(onError)));
    // Only a subscriber arriving when nobody is listening sends "listen"; later ones just join the
    // map.
    if (!_shared->listening) {
        _shared->listening = true;
        // Weak captures keep the channel's listener from holding the shared state alive, so the
        // state goes away with its SystemModelEvents.
        std::weak_ptr<Subscription::Shared> weak = _shared;
        _shared->channel.listen(
            EventListener{
                [weak](const EncodableValue &event) {
                    if (auto shared = weak.lock())
                        shared->dispatchEvent(event);
                },
                [weak](const ChannelError &error) {
                    if (auto shared = weak.lock())
                        shared->dispatchError(std::make_exception_ptr(error));
                },
                {},
            },
            {},
            [name = _shared->channel.name()](const MethodResult &r) {
                // Nobody is told: a request then ends by its own time limit or failure.
                if (!r.isSuccess())
                    qWarning("system model: listening on %s failed", qPrintable(name));
            });
    }
    // Built with new because the constructor is private and reachable only from this friend class.
    return std::unique_ptr<Subscription>(new Subscription(_shared, id));
}

std::size_t SystemModelEvents::subscriberCount() const
{
    return _shared->subscribers.size();
}

namespace {

// A messenger with nobody on the other side: every message gets the empty
// (not implemented) answer on a later turn.
class NoBridgeMessenger final : public BinaryMessenger
{
public:
    void send(const QString &, const QByteArray &, BinaryReplyCallback onReply) override
    {
        // The reply is an empty byte array delivered on a later event-loop turn, never
        // synchronously inside send.
        if (onReply)
            QTimer::singleShot(0, [onReply] { onReply(QByteArray()); });
    }
    void setMessageHandler(const QString &, BinaryMessageHandler) override {}
};

std::shared_ptr<MethodChannelSystemModel> &sharedInstance()
{
    static std::shared_ptr<MethodChannelSystemModel> instance;
    return instance;
}

} // namespace

MethodChannelSystemModel::MethodChannelSystemModel(BinaryMessenger &messenger)
    : _messenger(messenger)
{
}

std::shared_ptr<MethodChannelSystemModel> MethodChannelSystemModel::shared()
{
    auto &instance = sharedInstance();
    // Made on first call. The NoBridgeMessenger is a function-local static, so it outlives every
    // instance that refers to it.
    if (!instance) {
        static NoBridgeMessenger nobody;
        instance = std::make_shared<MethodChannelSystemModel>(nobody);
    }
    return instance;
}

void MethodChannelSystemModel::setShared(std::shared_ptr<MethodChannelSystemModel> instance)
{
    // Only later calls to shared() see the new instance; holders of the previous one keep using
    // it.
    sharedInstance() = std::move(instance);
}

QCoro::Task<EncodableMap> MethodChannelSystemModel::availability()
{
    const MethodChannel channel(_messenger, methodChannelName());
    EncodableValue answer;
    try {
        // A MissingImplementation, meaning no handler on the host side, becomes a fixed
        // unavailable map with a detail instead of an error.
        answer = co_await channel.call(QStringLiteral("availability"));
    } catch (const MissingImplementation &) {
        co_return EncodableMap{{"state", "unavailable"},
                               {"reason", "not_supported"},
                               {"detail", "no system model bridge on this platform"}};
    }
    if (answer.isNull())
        co_return EncodableMap{{"state", "unavailable"}, {"reason", "not_supported"}};
    // A null answer gives the unavailable map without a detail, while any other non-map answer is
    // an error for the caller.
    if (!answer.isMap())
        throw StateError(QStringLiteral("system model availability is not a map"));
    co_return answer.toMap();
}

QCoro::Task<> MethodChannelSystemModel::respond(EncodableMap arguments)
{
    const MethodChannel channel(_messenger, methodChannelName());
    // Failures, including a missing bridge, reach the caller unchanged.
    co_await channel.call(QStringLiteral("respond"), arguments);
}

QCoro::Task<> MethodChannelSystemModel::cancel(QString requestId)
{
    const MethodChannel channel(_messenger, methodChannelName());
    try {
        // Only a missing bridge is swallowed; other failures still propagate.
        co_await channel.call(QStringLiteral("cancel"), EncodableMap{{"request_id", requestId}});
    } catch (const MissingImplementation &) {
    }
}

SystemModelEvents &MethodChannelSystemModel::events()
{
    // Kept after first use, so all requests share one subscriber list and one listen on the event
    // channel.
    if (!_events)
        _events = std::make_unique<SystemModelEvents>(_messenger, eventChannelName());
    return *_events;
}

} // namespace inkfold
