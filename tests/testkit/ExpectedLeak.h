#pragma once
// Marks what a test leaves behind on purpose (a task it gives up on at a time limit, a call
// to a host that never answers) so that the leak check at exit does not count it. What is
// allocated while an ExpectedLeak lives is exempt: keep its scope to the statements that
// leave something behind. Without the sanitizer it does nothing.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define INKFOLD_TEST_LEAK_CHECK 1
#endif
#endif

namespace inkfold::test {

class ExpectedLeak
{
public:
#ifdef INKFOLD_TEST_LEAK_CHECK
    ExpectedLeak() { __lsan_disable(); }
    ~ExpectedLeak() { __lsan_enable(); }
#else
    ExpectedLeak() {} // nothing to exempt without the leak check
    ~ExpectedLeak() {}
#endif
    ExpectedLeak(const ExpectedLeak &) = delete;
    ExpectedLeak &operator=(const ExpectedLeak &) = delete;
};

} // namespace inkfold::test
