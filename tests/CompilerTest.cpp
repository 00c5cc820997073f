// g++ 12 destroys temporaries inside co_await expressions twice; the build must use clang.
#include <QCoroTask>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {
QCoro::Task<std::string> echo(std::string s) { co_return s; }
} // namespace

// Fails outright on any compiler other than clang, and requires clang 14 or later.
TEST(Compiler, IsClang)
{
#if defined(__clang__)
    EXPECT_GE(__clang_major__, 14);
#else
    FAIL() << "built with a compiler other than clang";
#endif
}

TEST(Compiler, TemporaryInsideCoAwaitIsDestroyedOnce)
{
    auto counter = std::make_shared<int>(0);
    auto outer = [counter]() -> QCoro::Task<std::string> {
        struct Probe {
            std::shared_ptr<int> c;
            ~Probe()
            {
                if (c)
                    ++*c;
            }
        };
        // The lambda temporary holds the only Probe with a non-null pointer, so destroying it once
        // leaves the count at 1 and destroying it twice leaves 2.
        std::string r = co_await [p = Probe{counter}]() { return echo(std::string("x")); }();
        co_return r;
    };
    auto task = outer();
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(*counter, 1);
}
