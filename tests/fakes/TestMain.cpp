// Test entry point: a QApplication on the offscreen platform, so widget and
// event-loop tests run without a display.
#include <QApplication>
#include <gtest/gtest.h>

// Defaults for sanitized test runs. Tasks left running at exit (time-limit tests) are
// not leaks worth failing for.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:abort_on_error=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1";
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests find helper programs built beside them through this variable.
    if (qEnvironmentVariableIsEmpty("INKFOLD_TEST_BINARY_DIR"))
        qputenv("INKFOLD_TEST_BINARY_DIR", INKFOLD_TEST_BINARY_DIR);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
