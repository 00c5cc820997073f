#include "tests/fakes/SessionFixture.h"

#include "app/services/Storage.h"

#include <QDir>
#include <QFile>

using namespace std::chrono_literals;

namespace inkfold::test {

void ScriptedCall::finish(const QString &text)
{
    Generation g;
    g.text = text;
    g.finishReason = QStringLiteral("stop");
    result.complete(std::move(g));
}

void ScriptedCall::refuse(const QString &reason)
{
    Generation g;
    g.refused = true;
    g.refusalReason = reason;
    g.finishReason = QStringLiteral("refused");
    result.complete(std::move(g));
}

namespace {

QCoro::Task<Generation> answer(CallPtr call)
{
    co_return co_await call->result;
}

} // namespace

EngineFor ScriptedEngines::engineFor()
{
    return [this](const LaneConfig &lane) -> EngineCall {
        const QString tag = lane.modelTag();
        return [this, tag](Messages messages, CancellationPtr cancellation, OnDelta onDelta) {
            auto call = std::make_shared<ScriptedCall>();
            call->messages = std::move(messages);
            call->onDelta = std::move(onDelta);
            call->cancellation = cancellation;
            if (!deaf.count(tag))
                cancellation->onCancel([weak = std::weak_ptr<ScriptedCall>(call)] {
                    if (const CallPtr c = weak.lock())
                        c->fail(QStringLiteral("cancelled"));
                });
            calls[tag].push_back(call);
            if (const auto it = answers.find(tag); it != answers.end())
                call->finish(it->second);
            else if (const auto r = responders.find(tag); r != responders.end())
                call->finish(r->second(call->messages));
            return answer(call);
        };
    };
}

CallPtr ScriptedEngines::last(const QString &tag) const
{
    const auto it = calls.find(tag);
    if (it == calls.end() || it->second.empty()) {
        ADD_FAILURE() << "no engine call for " << tag.toStdString();
        return std::make_shared<ScriptedCall>();
    }
    return it->second.back();
}

int ScriptedEngines::count(const QString &tag) const
{
    const auto it = calls.find(tag);
    return it == calls.end() ? 0 : int(it->second.size());
}

LaneConfig localLane(const QString &tag, int port)
{
    LaneConfig::Options options;
    options.modelPath = QStringLiteral("/models/") + tag + QStringLiteral(".gguf");
    options.port = port;
    return LaneConfig(tag, options);
}

LaneConfig remoteLane(const QString &tag)
{
    LaneConfig::Options options;
    options.engine = std::make_shared<OpenAICompatibleSpec>(QStringLiteral("http://127.0.0.1:9/v1"), tag, std::nullopt);
    return LaneConfig(tag, options);
}

SessionTest::SessionTest()
{
    config = std::make_shared<AppConfig>(AppConfig::defaults(dir.path()));
    config->machineId = QStringLiteral("test-host-inkfold");
    config->lanes = {localLane(QStringLiteral("alpha"), 58940), localLane(QStringLiteral("beta"), 58941)};
    config->autoRunMs = 0;
    options.random = [this](quint32 bound) -> quint32 {
        if (bound == 32)
            return quint32(idSource() % 32);
        if (shuffle.empty())
            return 0;
        const quint32 value = shuffle.front();
        shuffle.pop_front();
        return value % bound;
    };
    options.clock = [this] { return clock; };
    options.log = [this](const QString &kind, const QString &message) { logged.push_back(kind + ": " + message); };
    options.feedback.ingestUrl.clear();
}

SessionTest::~SessionTest()
{
    // Messages still on their way (menu labels sent without waiting) are answered first, so
    // that the tasks waiting for them end.
    spinUntil([this] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; });
    // The session goes first; a run still awaited then sees it gone.
    session.reset();
    running.reset();
}

Session &SessionTest::make(bool loadQueue)
{
    session = std::make_unique<Session>(config, Storage::at(folder), desktop, pasteboard, engines.engineFor(),
                                        options);
    if (loadQueue)
        runUntilDone(session->feedback.load(), 2s);
    return *session;
}

void SessionTest::startRun(const QString &trigger)
{
    running.emplace(session->run(trigger));
}

void SessionTest::awaitRun()
{
    ASSERT_TRUE(running);
    runUntilDone(std::move(*running), 2s);
    running.reset();
}

LanePtr SessionTest::lane(const QString &id) const
{
    for (const LanePtr &l : session->lanes)
        if (l->id == id)
            return l;
    ADD_FAILURE() << "no lane " << id.toStdString();
    return nullptr;
}

std::vector<Json> SessionTest::queuedEvents() const
{
    std::vector<Json> events;
    for (const QString &id : session->feedback.queuedIds())
        events.push_back(parseJson(*session->feedback.queuedText(id)));
    return events;
}

} // namespace inkfold::test
