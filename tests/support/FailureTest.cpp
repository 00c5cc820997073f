/*
 * Checks how failures turn into text: failureText gives each failure kind its own prefix, and the
 * project's failure types shown are all caught through the one Failure base with text() and what()
 * agreeing, for non-ASCII text and raw bytes alike.
 */
#include "app/support/AtomicFile.h"
#include "app/support/FormatError.h"
#include "app/support/Failure.h"
#include "app/support/Json.h"

#include <gtest/gtest.h>

using namespace inkfold;

TEST(Failure, TextForms)
{
    // Pairs a stored exception with the exact text failureText must give; a plain std::exception
    // shows only its message, and a thrown int falls back to a fixed text.
    struct Case {
        std::exception_ptr error;
        const char *text;
    } cases[] = {
        {std::make_exception_ptr(Cancelled()), "cancelled"},
        {std::make_exception_ptr(StateError("empty response")), "Bad state: empty response"},
        {std::make_exception_ptr(HttpFailure("HTTP 500: boom")), "HttpException: HTTP 500: boom"},
        {std::make_exception_ptr(TimeoutFailure("response timed out")), "TimeoutException: response timed out"},
        {std::make_exception_ptr(std::runtime_error("plain")), "plain"},
        {std::make_exception_ptr(42), "unknown error"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureText(c.error), QString::fromUtf8(c.text));
    // The prefix belongs to what() itself, not only to the text failureText builds.
    EXPECT_STREQ(StateError("x").what(), "Bad state: x");
}

// Every failure of the project is caught as one root, with what() the same text.
TEST(Failure, OneRootWithWhatEqualToTheText)
{
    // Throws by the argument's static type; the catch-all returns a marker so a type outside the
    // Failure root fails both comparisons instead of escaping the test.
    const auto caught = [](auto failure) -> std::pair<QString, QString> {
        try {
            throw failure;
        } catch (const Failure &f) {
            return {f.text(), QString::fromUtf8(f.what())};
        } catch (...) {
            return {QStringLiteral("<not a Failure>"), QString()};
        }
    };
    // Non-ASCII letters, a dash and curly quotes show that nothing is lost between the QString a
    // failure holds and the UTF-8 bytes of what().
    const QString composed = QStringLiteral("Überfall – “quoted”");
    for (const auto &[text, what] : {caught(FormatError(composed)), caught(TypeError(composed)),
                                     caught(FileWriteError(composed, 28)), caught(JsonError(composed))}) {
        EXPECT_EQ(text, composed);
        EXPECT_EQ(what, composed);
    }
    // Made from bytes, what() keeps them exactly.
    EXPECT_STREQ(JsonError(std::string("bad \xff byte")).what(), "bad \xff byte");
}
