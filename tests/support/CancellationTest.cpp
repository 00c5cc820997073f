/*
 * Checks Cancellation's listener rules. cancel runs each registered listener once, in the order
 * they were added, then clears them, and a second cancel does nothing. A listener added after
 * cancel runs at once and gets handle 0, a listener may re-enter during cancel, and removeListener
 * drops a listener by its handle and ignores unknown ones.
 */
#include "app/support/Cancellation.h"
#include "app/support/Failure.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(Cancellation, CancelRunsEachListenerOnceInOrder)
{
    Cancellation c;
    std::vector<int> calls;
    c.onCancel([&] { calls.push_back(1); });
    c.onCancel([&] { calls.push_back(2); });
    c.cancel();
    c.cancel();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(c.listenerCount(), 0u);
    EXPECT_THROW(c.throwIfCancelled(), Cancelled);
}

TEST(Cancellation, ListenerAddedAfterCancelRunsAtOnceAndIsNotKept)
{
    Cancellation c;
    c.cancel();
    int calls = 0;
    EXPECT_EQ(c.onCancel([&] { ++calls; }), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c.listenerCount(), 0u);
}

TEST(Cancellation, ListenerThatReentersDoesNotDisturbTheCopiedList)
{
    Cancellation c;
    std::vector<std::string> calls;
    c.onCancel([&] {
        calls.push_back("first");
        // Added after the flag is set, so it runs at once inside this listener, before "second";
        // the nested cancel does nothing.
        c.onCancel([&] { calls.push_back("added during cancel"); });
        c.cancel();
    });
    c.onCancel([&] { calls.push_back("second"); });
    c.cancel();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added during cancel", "second"}));
    EXPECT_EQ(c.listenerCount(), 0u);
}

TEST(Cancellation, RemoveListener)
{
    Cancellation c;
    int calls = 0;
    auto h = c.onCancel([&] { ++calls; });
    c.removeListener(h);
    c.removeListener(12345);
    c.cancel();
    EXPECT_EQ(calls, 0);
    EXPECT_NO_THROW(Cancellation().throwIfCancelled());
}
