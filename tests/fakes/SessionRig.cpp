#include "tests/fakes/SessionRig.h"

#include "app/services/Storage.h"
#include "app/support/Async.h"
#include "tests/testkit/EventLoop.h"

using namespace std::chrono_literals;

namespace inkfold::test {

SessionRig::SessionRig()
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

SessionRig::~SessionRig()
{
    // Messages still on their way (menu labels sent without waiting) are answered first, so
    // that the tasks waiting for them end.
    spinUntil([this] { return link.pendingToHost() == 0 && link.pendingToLibrary() == 0; });
    // The session goes first; a run still awaited then sees it gone.
    session.reset();
    running.reset();
}

Session &SessionRig::make(bool loadQueue)
{
    session = std::make_unique<Session>(config, Storage::at(folder), desktop, pasteboard, engines.engineFor(),
                                        options);
    if (loadQueue)
        runUntilDone(session->feedback.load(), 2s);
    return *session;
}

} // namespace inkfold::test
