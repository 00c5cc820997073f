/*
 * Checks Cancellation's listener rules. cancel runs the registered listeners once, in registration
 * order, and then drops them, so a second cancel does nothing. A listener added after cancel runs
 * at once and gets handle 0, and throwIfCancelled throws Cancelled only after cancel. The file
 * also checks failureText, which maps each exception kind to a fixed text form.
 */
#include "app/core/Cancellation.h"
#include "app/core/Failure.h"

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

// A listener registered inside cancel runs immediately, before "second", and its nested cancel
// call reruns nothing.
TEST(Cancellation, ListenerThatReentersDoesNotDisturbTheCopiedList)
{
    Cancellation c;
    std::vector<std::string> calls;
    c.onCancel([&] {
        calls.push_back("first");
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
    // Removing an unknown handle is ignored.
    c.removeListener(12345);
    c.cancel();
    EXPECT_EQ(calls, 0);
    EXPECT_NO_THROW(Cancellation().throwIfCancelled());
}

TEST(Failure, TextForms)
{
    struct Case {
        std::exception_ptr error;
        const char *text;
    } cases[] = {
        {std::make_exception_ptr(Cancelled()), "cancelled"},
        {std::make_exception_ptr(ContextTooLong::instance()), "too_long"},
        {std::make_exception_ptr(EngineRefused("unsafe")), "refused: unsafe"},
        {std::make_exception_ptr(BoundaryFailure("incomplete segment (length)")), "incomplete segment (length)"},
        {std::make_exception_ptr(StateError("empty response")), "Bad state: empty response"},
        {std::make_exception_ptr(HttpFailure("HTTP 500: boom")), "HttpException: HTTP 500: boom"},
        {std::make_exception_ptr(TimeoutFailure("response timed out")), "TimeoutException: response timed out"},
        {std::make_exception_ptr(std::runtime_error("plain")), "plain"},
        {std::make_exception_ptr(42), "unknown error"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureText(c.error), QString::fromUtf8(c.text));
    // StateError's what() already carries the "Bad state: " prefix that failureText shows.
    EXPECT_STREQ(StateError("x").what(), "Bad state: x");
}
