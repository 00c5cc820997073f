/*
 * Checks that failureText turns ContextTooLong, EngineRefused and BoundaryFailure into their short
 * text forms.
 */
#include "app/core/Failure.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(CoreFailure, TextForms)
{
    struct Case {
        std::exception_ptr error;
        const char *text;
    } cases[] = {
        {std::make_exception_ptr(ContextTooLong::instance()), "too_long"},
        {std::make_exception_ptr(EngineRefused("unsafe")), "refused: unsafe"},
        {std::make_exception_ptr(BoundaryFailure("incomplete segment (length)")), "incomplete segment (length)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureText(c.error), QString::fromUtf8(c.text));
}
