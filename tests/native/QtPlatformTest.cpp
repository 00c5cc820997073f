/*
 * Exercises the Qt host services against the process's real clipboard, file system, event loop and
 * clock. These are the pasteboard's change counting and item merging, the workspace's UUIDs and
 * backup-exclusion tags, the main queue's thread, order, delay and drop rules, host time's sleep,
 * and a desktop that reports nothing available. Results of posts and clipboard writes appear only
 * on a later turn of the main thread, so tests call processEvents or spinUntil before checking.
 * The clipboard is shared by the whole process, so counts are read relative to a value taken at
 * the start of the test.
 */
#include "native/Ax.h"
#include "native/GlobalHotkey.h"
#include "native/platform/qt/QtHostTime.h"
#include "native/platform/qt/QtMainQueue.h"
#include "native/platform/qt/QtPasteboard.h"
#include "native/platform/qt/QtWorkspace.h"
#include "native/platform/qt/UnsupportedDesktop.h"
#include "tests/testkit/EventLoop.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace inkfold;
using namespace inkfold::host;
using namespace std::chrono_literals;
using test::spinUntil;

namespace {

TEST(QtPasteboardTest, ChangeCountCountsOurWritesOnceAndOtherWritersToo)
{
    QtPasteboard board;
    // The baseline is taken here rather than assumed to be zero, because earlier tests in the same
    // process may already have written the clipboard.
    const qint64 start = board.changeCount();

    board.setText(QStringLiteral("ours"));
    // Processing events lets Qt deliver the change notification for our own write. The count must
    // still be exactly start + 1, so the write and its notification are not both counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(board.changeCount(), start + 1);
    EXPECT_EQ(board.text(), QStringLiteral("ours"));

    // Another writer of the same clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("theirs"));
    // A write by another party can only reach the board through the event loop, so the test spins
    // until the count reaches start + 2 instead of checking at once.
    EXPECT_TRUE(spinUntil([&] { return board.changeCount() == start + 2; }));
    EXPECT_EQ(board.string(), QStringLiteral("theirs"));

    // Clearing is one more change, and it leaves neither plain text nor items, so string() gives
    // nullopt rather than an empty string.
    board.clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(board.changeCount(), start + 3);
    EXPECT_EQ(board.string(), std::nullopt);
    EXPECT_TRUE(board.items().empty());
}

TEST(QtPasteboardTest, ItemsRoundTripAsOneItemInTypeOrder)
{
    QtPasteboard board;
    // The second item holds binary data with a zero byte, a second text/plain entry, and an entry
    // whose data is nullopt.
    const std::vector<PasteboardItem> written{
        {{QStringLiteral("text/html"), QByteArray("<i>x</i>")}, {QStringLiteral("text/plain"), QByteArray("x")}},
        {{QStringLiteral("application/x-test"), QByteArray("\0\1", 2)}, {QStringLiteral("text/plain"), QByteArray("second")},
         {QStringLiteral("text/uri-list"), std::nullopt}},
    };
    // Clearing first keeps content left by earlier tests out of what items() reads back.
    board.clear();
    board.writeItems(written);

    const std::vector<PasteboardItem> read = board.items();
    // Both written items come back merged into a single item.
    ASSERT_EQ(read.size(), 1u);
    QStringList types;
    for (const PasteboardEntry &e : read[0])
        types << e.type;
    // The first plain text wins; an entry without data is not written.
    EXPECT_TRUE(types.contains(QStringLiteral("text/html")));
    EXPECT_TRUE(types.contains(QStringLiteral("application/x-test")));
    // The entry with nullopt data is left out rather than written as an empty payload.
    EXPECT_FALSE(types.contains(QStringLiteral("text/uri-list")));
    // Both items carry text/plain, and the one from the first item, "x", is the one kept.
    EXPECT_EQ(board.string(), QStringLiteral("x"));
    for (const PasteboardEntry &e : read[0]) {
        // The binary payload is compared with its explicit length of 2; a QByteArray built from
        // the literal alone would stop at the zero byte.
        if (e.type == QLatin1String("application/x-test"))
            EXPECT_EQ(e.data, QByteArray("\0\1", 2));
    }
}

TEST(QtPasteboardTest, SetStringAddsPlainTextToWhatIsThere)
{
    QtPasteboard board;
    board.clear();
    board.writeItems({{{QStringLiteral("text/html"), QByteArray("<b>b</b>")}}});
    // setString adds plain text to what the clipboard already holds rather than replacing it, so
    // the HTML written just before must survive.
    board.setString(QStringLiteral("plain"));
    EXPECT_EQ(board.string(), QStringLiteral("plain"));
    // The Qt clipboard is read directly so the check does not depend on the board's own reading.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QStringLiteral("text/html")), QByteArray("<b>b</b>"));
}

TEST(QtWorkspaceTest, UuidsAreUpperCaseWithoutBraces)
{
    QtWorkspace workspace;
    // The pattern is 32 upper-case hex digits in groups of 8-4-4-4-12 joined by four hyphens,
    // which makes 36 characters with no braces and no lower case.
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = workspace.newUuid();
    const QString b = workspace.newUuid();
    EXPECT_EQ(a.size(), 36);
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    // Two calls must give different values.
    EXPECT_NE(a, b);
}

TEST(QtWorkspaceTest, BackupExclusionTagsTheFolderOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtWorkspace workspace;

    // nullopt means success; a failure is returned as a message string.
    EXPECT_EQ(workspace.excludeFromBackups(dir.path()), std::nullopt);
    QFile tag(QDir(dir.path()).filePath(QStringLiteral("CACHEDIR.TAG")));
    ASSERT_TRUE(tag.open(QIODevice::ReadOnly));
    // The tag must begin with the CACHEDIR.TAG signature line that the Cache Directory Tagging
    // standard requires.
    EXPECT_TRUE(tag.readAll().startsWith("Signature: 8a477f597d28d172789f06886806bc55"));
    // Again: nothing to do, no failure.
    EXPECT_EQ(workspace.excludeFromBackups(dir.path()), std::nullopt);

    // A folder that does not exist yields a non-empty message and is not created as a side effect.
    const auto missing = workspace.excludeFromBackups(dir.filePath(QStringLiteral("absent")));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("absent"))));
}

TEST(QtWorkspaceTest, BackupExclusionWritesTheTagAtomicallyAndGivesTheSystemsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtWorkspace workspace;

    // A temporary file that an interrupted write left a while ago is removed, not mistaken for the tag.
    QFile stale(dir.filePath(QStringLiteral("CACHEDIR.TAG.tmp")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("Signa");
    ASSERT_TRUE(stale.flush());
    // The leftover's modification time is set two minutes into the past, which gives the case the
    // comment above describes: a file left a while ago.
    ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    stale.close();
    // The call succeeds despite the truncated leftover, and the final tag holds the full signature
    // line including its newline.
    EXPECT_EQ(workspace.excludeFromBackups(dir.path()), std::nullopt);
    QFile tag(dir.filePath(QStringLiteral("CACHEDIR.TAG")));
    ASSERT_TRUE(tag.open(QIODevice::ReadOnly));
    EXPECT_TRUE(tag.readAll().startsWith("Signature: 8a477f597d28d172789f06886806bc55\n"));
    EXPECT_FALSE(QFileInfo::exists(stale.fileName()));

    // A folder that is a file: the system's reason, with the path.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Passing a regular file as the folder fails with the system's error text, and that text names
    // the path.
    const auto notAFolder = workspace.excludeFromBackups(plain.fileName());
    ASSERT_TRUE(notAFolder);
    EXPECT_TRUE(notAFolder->contains(QStringLiteral("Not a directory"))) << notAFolder->toStdString();
    EXPECT_TRUE(notAFolder->contains(plain.fileName())) << notAFolder->toStdString();

    // The empty path names no folder (and never the current one).
    const auto empty = workspace.excludeFromBackups(QString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, QStringLiteral("No such file or directory"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("CACHEDIR.TAG")));
}

TEST(QtMainQueueTest, PostsFromManyThreadsRunOnTheMainThreadInEachThreadsOrder)
{
    QtMainQueue queue;
    constexpr int kThreads = 4;
    constexpr int kPosts = 200;
    // Each thread's tasks push only into that thread's own vector.
    std::vector<std::vector<int>> seen(kThreads);
    // This counter is atomic because which thread runs each task is exactly what is being tested.
    std::atomic<int> offMain{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                // Each task records its post index. Tasks from different threads may interleave,
                // but each thread's tasks must run in the order that thread posted them.
                queue.post([&, t, i] {
                    if (QThread::currentThread() != qApp->thread())
                        ++offMain;
                    seen[t].push_back(i);
                });
            }
        });
    }
    // Every thread has finished posting before the main loop is spun, so all 800 tasks are already
    // queued when spinUntil starts processing events.
    for (auto &thread : threads)
        thread.join();
    // The loop spins until every thread's vector has received all 200 of its tasks.
    EXPECT_TRUE(spinUntil([&] {
        for (const auto &s : seen)
            if (s.size() < kPosts)
                return false;
        return true;
    }));
    EXPECT_EQ(offMain.load(), 0);
    for (const auto &s : seen) {
        std::vector<int> expected(kPosts);
        // The expected sequence is 0, 1, …, 199, which is each thread's posting order.
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(s, expected);
    }
}

TEST(QtMainQueueTest, TasksRunLaterNeverInsidePostAndDieWithTheQueue)
{
    int runs = 0;
    {
        QtMainQueue queue;
        // post never runs the task inline, even on the main thread; it runs only on a later turn
        // of the event loop.
        queue.post([&] { ++runs; });
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(spinUntil([&] { return runs == 1; }));

        QtHostTime time;
        // The time is read before postAfter, so the measured delay can only come out longer than
        // the real one.
        const auto posted = time.now();
        std::chrono::milliseconds ranAt{-1};
        queue.postAfter(30ms, [&] { ranAt = time.now(); });
        EXPECT_TRUE(spinUntil([&] { return ranAt.count() >= 0; }));
        // The delayed task must not run before its 30 ms have passed.
        EXPECT_GE(ranAt - posted, 30ms);

        // This task is still waiting when the queue is destroyed at the closing brace. Processing
        // events afterwards must leave runs at 1.
        queue.post([&] { ++runs; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

// What a task holds, and whether it ran.
struct Held
{
    // This is set only if a task actually ran; the tests check that it stays false for tasks that
    // were dropped.
    bool ran = false;
};

TEST(QtMainQueueTest, WaitingTasksAndWhatTheyHoldGoWithTheQueue)
{
    // The tasks own these objects through their captures, and the weak pointers show whether the
    // queue destroyed the tasks.
    auto timed = std::make_shared<Held>();
    auto queued = std::make_shared<Held>();
    const std::weak_ptr<Held> timedWatch = timed, queuedWatch = queued;
    {
        QtMainQueue queue;
        // The one-hour delay ensures the timed task is still waiting when the queue is destroyed.
        queue.postAfter(1h, [held = std::move(timed)] { held->ran = true; });
        queue.post([held = std::move(queued)] { held->ran = true; });
    }
    // Gone with the queue, not at some later turn or when Qt's dispatcher goes.
    EXPECT_TRUE(timedWatch.expired());
    EXPECT_TRUE(queuedWatch.expired());
    // Events are processed after the queue is gone, so anything it left in Qt's event queue would
    // run now.
    QCoreApplication::processEvents();
}

TEST(QtMainQueueTest, CloseDropsWhatWaitsNowAndEveryLaterPostAtOnce)
{
    QtMainQueue queue;
    auto timed = std::make_shared<Held>();
    auto queued = std::make_shared<Held>();
    // Copies rather than moves keep the test's own reference, so use_count shows whether the queue
    // still holds a task.
    queue.postAfter(0ms, [held = timed] { held->ran = true; });
    queue.post([held = queued] { held->ran = true; });
    // A dropped task that posts while it goes, from its destructor.
    struct PostsWhenDropped
    {
        QtMainQueue &queue;
        std::shared_ptr<Held> held;
        // This destructor runs while close() is dropping the task, so the post it makes must
        // already be refused and must never run.
        ~PostsWhenDropped()
        {
            queue.post([held = held] { held->ran = true; });
        }
    };
    auto fromDestructor = std::make_shared<Held>();
    // The task body does nothing; only the destructor of its captured object matters.
    queue.postAfter(0ms, [dropped = std::shared_ptr<PostsWhenDropped>(new PostsWhenDropped{queue, fromDestructor})] {});

    queue.close();
    // A use_count of 1 shows that close released the waiting tasks at once, not on a later turn of
    // the loop.
    EXPECT_EQ(timed.use_count(), 1);
    EXPECT_EQ(queued.use_count(), 1);

    auto late = std::make_shared<Held>();
    const std::weak_ptr<Held> lateWatch = late;
    // A post after close drops its task before post returns.
    queue.post([held = std::move(late)] { held->ran = true; });
    EXPECT_TRUE(lateWatch.expired());
    auto lateTimed = std::make_shared<Held>();
    const std::weak_ptr<Held> lateTimedWatch = lateTimed;
    queue.postAfter(0ms, [held = std::move(lateTimed)] { held->ran = true; });
    EXPECT_TRUE(lateTimedWatch.expired());

    // Sleeping past the 0 ms timers and then processing events gives any surviving task its chance
    // to run; none may.
    QtHostTime().sleep(20ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(timed->ran);
    EXPECT_FALSE(queued->ran);
    EXPECT_FALSE(fromDestructor->ran);
    // The task posted from the destructor was dropped too, releasing its copy of fromDestructor.
    EXPECT_EQ(fromDestructor.use_count(), 1);
}

TEST(QtMainQueueTest, ARunningTaskMayPostAndCloseTheQueue)
{
    QtMainQueue queue;
    QStringList steps;
    queue.postAfter(5ms, [&steps, &queue, text = QStringLiteral("first")] {
        steps << text;
        queue.postAfter(0ms, [&steps, &queue, text = QStringLiteral("second")] {
            steps << text;
            // close runs inside a task the queue is executing. The task's own captures must
            // outlive it, which the second append of "second" shows.
            queue.close();
            // What it holds is still there after the queue dropped everything.
            steps << text;
        });
    });
    // Three steps are expected: "first", then "second" twice, the last one appended after close.
    EXPECT_TRUE(spinUntil([&] { return steps.size() == 3; }));
    EXPECT_EQ(steps, (QStringList{"first", "second", "second"}));
}

TEST(QtHostTimeTest, SleepBlocksForTheDuration)
{
    QtHostTime time;
    const auto before = time.now();
    time.sleep(25ms);
    // The sleep lasts at least the requested 25 ms.
    EXPECT_GE(time.now() - before, 25ms);
}

TEST(UnsupportedDesktopTest, NothingIsCapturedPostedOrRegistered)
{
    UnsupportedDesktop desktop;
    QtHostTime time;
    QtPasteboard board;
    // The same desktop object is passed for three of Ax's constructor arguments.
    Ax ax(time, desktop, desktop, board, desktop);

    // No frontmost application is reported, but the current process is, with its real pid.
    EXPECT_EQ(desktop.frontmost(), nullptr);
    ASSERT_NE(desktop.current(), nullptr);
    EXPECT_EQ(desktop.current()->pid(), Pid(QCoreApplication::applicationPid()));
    // isTrusted stays false even when called with true.
    EXPECT_FALSE(desktop.isTrusted(true));
    EXPECT_EQ(ax.focusedElement(), nullptr);
    EXPECT_EQ(ax.keyCode(u"v"), std::nullopt);

    GlobalHotkey hotkey(desktop, [] {});
    // Registration fails for these key and modifier values, and afterwards no hotkey spec is held.
    EXPECT_FALSE(hotkey.registerHotkey(49, 0xA00));
    EXPECT_FALSE(hotkey.hotkeySpec());
}

} // namespace
