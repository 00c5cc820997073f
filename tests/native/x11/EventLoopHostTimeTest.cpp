// Sleeps of the X11 host: the event loop runs, user input waits.
#include "native/platform/qt/EventLoopHostTime.h"
#include "tests/native/x11/X11Session.h"

#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// A 400 ms sleep on the main thread must run a timer firing at 20 ms and a queued call, and report
// sleeping() from inside it. The key typed from that timer must still be unread at 250 ms and
// arrive only once the sleep returns.
TEST(EventLoopHostTimeTest, ASleepRunsTimersAndQueuedCallsButHoldsUserInputBack)
{
    // A window of this process with the keyboard focus.
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    // The key has to reach this field, so its window must be active and focused before the typist
    // starts.
    ASSERT_TRUE(waitUntil([&] { return field.hasFocus() && field.isActiveWindow(); }));
    Typist typist;

    EventLoopHostTime time;
    bool timerRan = false;
    bool queuedRan = false;
    bool sleepingInside = false;
    QString textDuringSleep = QStringLiteral("<not read>");
    QTimer::singleShot(20ms, [&] {
        timerRan = true;
        sleepingInside = time.sleeping();
        typist.chord({XKB_KEY_k});
    });
    QMetaObject::invokeMethod(&field, [&] { queuedRan = true; }, Qt::QueuedConnection);
    // Read at 250 ms, well inside the 400 ms sleep, so an empty text shows that the key was held
    // back.
    QTimer::singleShot(250ms, [&] { textDuringSleep = field.text(); });

    const auto start = time.now();
    time.sleep(400ms);
    EXPECT_GE(time.now() - start, 400ms);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(sleepingInside);
    EXPECT_FALSE(time.sleeping());
    // The key typed during the sleep arrives after it.
    EXPECT_EQ(textDuringSleep, QString());
    EXPECT_TRUE(waitUntil([&] { return field.text() == QLatin1String("k"); }));
}

// On a worker thread the sleep is a plain block that still lasts its full time, and sleeping()
// reports false afterwards.
TEST(EventLoopHostTimeTest, ASleepOffTheMainThreadBlocks)
{
    EventLoopHostTime time;
    std::chrono::milliseconds slept{};
    std::thread worker([&] {
        const auto start = time.now();
        time.sleep(50ms);
        slept = time.now() - start;
    });
    worker.join();
    EXPECT_GE(slept, 50ms);
    EXPECT_FALSE(time.sleeping());
}

} // namespace
