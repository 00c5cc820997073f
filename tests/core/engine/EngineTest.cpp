#include "app/core/engine/Engine.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Answers at once with the messages echoed, so the call wrapper can be checked without a loop.
class EchoEngine : public Engine
{
public:
    QCoro::Task<Availability> availability() const override { co_return Available{}; }
    QCoro::Task<Generation> stream(Messages messages, CancellationPtr cancellation, OnDelta onDelta) const override
    {
        Generation g;
        if (cancellation->cancelled()) {
            g.error = QStringLiteral("cancelled");
            co_return g;
        }
        onDelta(messages.user);
        g.text = messages.system + messages.user;
        co_return g;
    }
};

} // namespace

TEST(Engine, CallOfKeepsTheEngineAliveAndPassesEverythingThrough)
{
    std::weak_ptr<const Engine> weak;
    EngineCall call;
    {
        auto engine = std::make_shared<const EchoEngine>();
        weak = engine;
        call = Engine::callOf(engine);
    }
    ASSERT_FALSE(weak.expired());

    QStringList pieces;
    auto task = call(Messages{QStringLiteral("S"), QStringLiteral("U")}, std::make_shared<Cancellation>(),
                     [&](const QString &p) { pieces << p; });
    // The echo engine never suspends, so the task is already done.
    ASSERT_TRUE(task.isReady());
    bool done = false;
    task.then([&](const Generation &g) {
        EXPECT_EQ(g.text, QStringLiteral("SU"));
        EXPECT_FALSE(g.error.has_value());
        done = true;
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(pieces, QStringList{QStringLiteral("U")});

    call = nullptr;
    EXPECT_TRUE(weak.expired());
}
