#pragma once
// A scriptable host end of the system-model channels. It answers "availability",
// "respond", "cancel" and "prewarm" as the host's bridge does, streams each request's
// events to whoever listens, and records what it was asked.

#include "channel/EventChannel.h"
#include "channel/MethodChannel.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace inkfold {

class FakeSystemModelHost
{
public:
    // Runs after "respond" was answered, to emit that request's events.
    using Script = std::function<void(FakeSystemModelHost &host, const QString &requestId)>;

    explicit FakeSystemModelHost(BinaryMessenger &hostEnd);
    ~FakeSystemModelHost();

    // --- Script ---
    EncodableValue availabilityAnswer = EncodableMap{
        {"state", "available"}, {"os_build", "Version 26.0 (Build 25A354)"}, {"sdk", "FoundationModels"}};
    Script script;
    // False: "respond" is never answered (and no event follows).
    bool answerRespond = true;
    // Like the real host: a cancelled running request ends with "error" "cancelled".
    bool endCancelledRequests = true;

    // Ready-made scripts.
    static Script cumulative(QStringList texts, std::optional<QString> finishReason = QStringLiteral("stop"));
    static Script events(std::vector<EncodableMap> eventsWithoutId);
    static Script silent();

    // --- Emitting (dropped while nobody listens, as on the real host) ---
    void emitEvent(const QString &requestId, EncodableMap event);
    void text(const QString &id, const QString &text);
    void done(const QString &id, std::optional<QString> finishReason = QStringLiteral("stop"));
    void refused(const QString &id, std::optional<QString> reason);
    void error(const QString &id, std::optional<QString> error);

    // --- Records ---
    std::vector<EncodableValue> respondArguments;
    QStringList requestIds; // of answered "respond" calls
    QStringList cancelled;  // ids sent with "cancel"
    std::set<QString> running;
    int listens = 0;
    int cancels = 0;
    bool listening() const { return _sink.active(); }

private:
    MethodChannel _method;
    EventChannel _events;
    EventSink _sink;
};

} // namespace inkfold
