// Test entry point: a QApplication on the offscreen platform, so widget and
// event-loop tests run without a display.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

// Defaults for sanitized test runs: leaks fail the program at its exit. A test that must
// leave something behind says so itself (test::ExpectedLeak). Freed memory is filled, so
// that code the sanitizer does not see into (libstdc++'s tree walk, Qt) goes wrong at once
// when it reads a freed block, as an optimized build would sooner or later.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0:max_free_fill_size=256";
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
    const int result = RUN_ALL_TESTS();
    // Work already under way when a test ended (a reply on its way, the exit of a child being
    // reaped, a deferred delete) finishes as it would in the program, before the leak check
    // looks at what is left. Only what is ready runs; nothing waits here for a timer.
    QElapsedTimer clock;
    clock.start();
    auto *dispatcher = QAbstractEventDispatcher::instance();
    while (clock.elapsed() < 2000) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
    return result;
}
