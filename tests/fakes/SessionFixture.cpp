/*
 * Implements SessionTest's shared steps. A run is held in `running` from startRun until awaitRun.
 * Lanes are found by id, and the queue's stored texts are parsed back into envelopes.
 */
#include "tests/fakes/SessionFixture.h"

using namespace std::chrono_literals;

namespace inkfold::test {

void SessionTest::startRun(const QString &trigger)
{
    running.emplace(session->run(trigger));
}

void SessionTest::awaitRun()
{
    // This fails the test when startRun was not called first. Resetting afterwards lets the next
    // startRun emplace a new run.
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
