/*
 * Tests ErrorLog's entry format, its lazy creation of the log folder and file, rotation to a ".1"
 * generation above 524288 bytes, silent loss when the path cannot be written, a single
 * standard-error notice when app.log is a FIFO, folder or link, and whole-line writes from several
 * threads. InstalledErrorLog covers the installed hooks into Qt's message handler and the
 * launcher's failure handler. It installs a capturing Qt handler before log.install(), so the log
 * keeps it as the previous handler and passing messages on can be checked.
 */
#include "app/services/ErrorLog.h"
#include "app/support/Async.h"
#include "app/support/Launch.h"
#include "tests/testkit/KillLoop.h"
#include "tests/testkit/StandardErrorCapture.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace inkfold;
using test::EnvGuard;
using test::readAll;
using test::writePlain;

namespace {

// Truncates and fills the file with exactly size bytes of 'x', so a rotation threshold can be hit
// to the byte; a failed ASSERT here only returns from this helper, not from the test.
void writeSize(const QString &path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(QByteArray(size, 'x')), size);
}

// Builds a time point from local calendar fields, and tm_isdst = -1 lets mktime decide daylight
// saving, so an entry printed in local time shows the same fields back. Microseconds are added
// afterwards because time_t holds whole seconds.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int h, int m, int s, int micros)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::microseconds(micros);
}

// One entry line is a date, "T", a time with 3 or 6 fraction digits, two spaces, a lowercase or
// hyphenated kind, two spaces and the message.
const QRegularExpression entryLine(
    QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?  [a-z-]+  .*$)"));

// Records every message it receives, as a previously installed Qt handler.
QStringList *previousMessages = nullptr;
// previousMessages is set only while an InstalledErrorLog test runs, so messages outside one are
// dropped.
void capturingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (previousMessages)
        previousMessages->append(message);
}

} // namespace

TEST(ErrorLog, EntryFormat)
{
    struct Case
    {
        int micros;
        QString stack;
        QByteArray expected;
    };
    // The fraction has 3 digits when the microseconds are a whole number of milliseconds (123000
    // gives .123, 0 gives .000) and 6 otherwise (5 gives .000005); a stack goes on the lines
    // after, with a closing newline.
    const std::vector<Case> cases = {
        {123000, QString(), "2026-03-04T05:06:07.123  start  inkfold 1.0.10.0\n"},
        {123456, QString(), "2026-03-04T05:06:07.123456  start  inkfold 1.0.10.0\n"},
        {5, QString(), "2026-03-04T05:06:07.000005  start  inkfold 1.0.10.0\n"},
        {0, QStringLiteral("#0 main\n#1 start"), "2026-03-04T05:06:07.000  start  inkfold 1.0.10.0\n#0 main\n#1 start\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ErrorLog::entry(QStringLiteral("start"), QStringLiteral("inkfold 1.0.10.0"), c.stack,
                                  localTime(2026, 3, 4, 5, 6, 7, c.micros)),
                  c.expected);
    }
}

TEST(ErrorLog, TheFirstEntryCreatesTheFolderAndTheFile)
{
    QTemporaryDir tmp;
    // "logs/deeper" does not exist yet, and constructing the log creates neither it nor the file.
    const ErrorLog log(tmp.filePath(QStringLiteral("logs/deeper")));
    EXPECT_FALSE(QFileInfo::exists(log.file()));
    log.record(QStringLiteral("quit"), QStringLiteral("requested"));
    log.record(QStringLiteral("native"), QStringLiteral("한국어 desktop integration"));
    const QStringList lines = QString::fromUtf8(readAll(log.file())).split(QLatin1Char('\n'));
    // Two entries, each ending in a newline, split into three parts, the last one empty.
    ASSERT_EQ(lines.size(), 3) << qPrintable(lines.join('|'));
    EXPECT_TRUE(entryLine.match(lines[0]).hasMatch()) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  quit  requested")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  native  한국어 desktop integration")));
    EXPECT_EQ(lines[2], QString());
}

TEST(ErrorLog, RotatesOnlyAboveTheLimit)
{
    struct Case
    {
        qint64 size;
        bool rotates;
    };
    // A file of 524288 bytes stays and grows by the entry; one byte more makes the record move it
    // to ".1", replacing the 10-byte older generation, before writing a fresh file.
    for (const Case c : {Case{524288, false}, Case{524289, true}}) {
        SCOPED_TRACE(c.size);
        QTemporaryDir tmp;
        const ErrorLog log(tmp.path());
        writeSize(log.file() + QStringLiteral(".1"), 10); // an older generation to replace
        writeSize(log.file(), c.size);
        log.record(QStringLiteral("quit"), QStringLiteral("requested"));
        if (c.rotates) {
            EXPECT_EQ(QFileInfo(log.file() + QStringLiteral(".1")).size(), c.size);
            EXPECT_TRUE(entryLine.match(QString::fromUtf8(readAll(log.file())).trimmed()).hasMatch());
        } else {
            EXPECT_EQ(QFileInfo(log.file() + QStringLiteral(".1")).size(), 10);
            EXPECT_GT(QFileInfo(log.file()).size(), c.size);
            EXPECT_TRUE(readAll(log.file()).endsWith("  quit  requested\n"));
        }
    }
}

TEST(ErrorLog, AnUnwritableLogLosesTheEntrySilently)
{
    QTemporaryDir tmp;
    QFile blocker(tmp.filePath(QStringLiteral("logs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file named "logs" blocks the folder, so neither it nor app.log can be made; record
    // and rotate must still return normally.
    const ErrorLog log(tmp.filePath(QStringLiteral("logs"))); // the folder is a file
    log.record(QStringLiteral("quit"), QStringLiteral("requested"));
    log.rotate();
    EXPECT_FALSE(QFileInfo::exists(log.file()));
}

// Something else at app.log's path: the entry is lost, the record returns at once, the
// path is named once on the standard error however many entries follow, and nothing
// behind a link is written.
TEST(ErrorLog, ALogPathThatIsNoRegularFileIsSkippedAndNamedOnce)
{
    // Each case leaves something other than a regular file at app.log; the FIFO case has no
    // arrange function and is made below instead.
    const struct
    {
        const char *name;
        std::function<void(const QString &path, const QString &elsewhere)> arrange;
        const char *problem;
    } cases[] = {
        {"FIFO", nullptr, "not a regular file"},
        {"folder", [](const QString &path, const QString &) { ASSERT_TRUE(QDir().mkpath(path)); }, "a folder"},
        {"dangling link", [](const QString &path, const QString &elsewhere) {
             ASSERT_TRUE(QFile::link(elsewhere, path));
         }, "a symbolic link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const ErrorLog log(tmp.filePath(QStringLiteral("logs")));
        const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere.log"));
        ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("logs"))));
        // A FIFO nobody reads: an open that waited for a reader would wait for good.
        std::optional<test::WatchedFifo> fifo;
        if (c.arrange)
            c.arrange(log.file(), elsewhere);
        else
            fifo.emplace(log.file(), std::chrono::seconds(5), test::WatchedFifo::Watch::writers);
        test::StandardErrorCapture captured;
        for (int i = 0; i < 3; ++i)
            log.record(QStringLiteral("start"), QStringLiteral("inkfold"));
        // wasWritten staying false shows the record wrote nothing into the FIFO, and it returned
        // rather than blocking on a reader.
        if (fifo) {
            EXPECT_FALSE(fifo->wasWritten());
            fifo.reset();
        }
        // Three records, yet one line on the standard error.
        EXPECT_EQ(captured.text(), QByteArray("inkfold: not logging to ") + QFile::encodeName(log.file()) + ": "
                                       + c.problem + "\n");
        EXPECT_FALSE(QFileInfo::exists(elsewhere));
        EXPECT_FALSE(QFileInfo(log.file()).isFile());

        // Once a regular file can be there, entries land again.
        ASSERT_TRUE(QFile::remove(log.file()) || QDir(log.file()).removeRecursively());
        log.record(QStringLiteral("quit"), QStringLiteral("requested"));
        EXPECT_TRUE(readAll(log.file()).contains("  quit  requested\n"));
    }
}

TEST(ErrorLog, EntriesFromSeveralThreadsNeverInterleave)
{
    QTemporaryDir tmp;
    const ErrorLog log(tmp.path());
    // Long messages make each write large, so an entry split by another thread's write would fail
    // the format match or the suffix check.
    const int threads = 4, perThread = 10;
    const QString longMessage(2000, QLatin1Char('m'));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                log.record(QStringLiteral("worker"), QStringLiteral("%1-%2 ").arg(t).arg(i) + longMessage);
        });
    }
    for (auto &w : workers)
        w.join();
    const QStringList lines = QString::fromUtf8(readAll(log.file())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), threads * perThread);
    QSet<QString> seen;
    for (const QString &line : lines) {
        EXPECT_TRUE(entryLine.match(line).hasMatch()) << qPrintable(line.left(60));
        EXPECT_TRUE(line.endsWith(longMessage));
        // After the second double space comes the message, whose first word "t-i" differs per
        // entry; 40 distinct words mean no entry was lost or written twice.
        seen.insert(line.section(QStringLiteral("  "), 2).section(QLatin1Char(' '), 0, 0));
    }
    EXPECT_EQ(seen.size(), threads * perThread);
}

class InstalledErrorLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousMessages = &received;
        // Installed before log.install(), so the log takes this handler as the previous one and
        // forwards to it.
        originalHandler = qInstallMessageHandler(capturingHandler);
        log.install();
    }
    void TearDown() override
    {
        // Hooks are removed before the previous Qt handler is restored, and previousMessages is
        // cleared last, since it points into this fixture.
        ErrorLog::uninstall();
        setLaunchFailureHandler(nullptr);
        qInstallMessageHandler(originalHandler);
        previousMessages = nullptr;
    }
    QStringList lines() const
    {
        return QString::fromUtf8(readAll(log.file())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir tmp;
    ErrorLog log{tmp.filePath(QStringLiteral("logs"))};
    QStringList received;
    QtMessageHandler originalHandler = nullptr;
};

TEST_F(InstalledErrorLog, RecordsCriticalMessagesOnceAndPassesEveryMessageOn)
{
    qWarning("just a warning");
    qCritical("paint failed: %d", 7);
    const QStringList written = lines();
    // The warning reaches the previous handler but only the critical message is written, with kind
    // "qt".
    ASSERT_EQ(written.filter(QStringLiteral("  qt  ")).size(), 1) << qPrintable(written.join('|'));
    EXPECT_TRUE(written.filter(QStringLiteral("  qt  "))[0].contains(QStringLiteral("  qt  paint failed: 7")));
    EXPECT_EQ(received, (QStringList{QStringLiteral("just a warning"), QStringLiteral("paint failed: 7")}));

    // After uninstall, critical messages still reach the previous handler but no longer the file.
    ErrorLog::uninstall();
    qCritical("after uninstall");
    EXPECT_EQ(lines(), written);
    EXPECT_EQ(received.last(), QStringLiteral("after uninstall"));
}

TEST_F(InstalledErrorLog, RecordsFailuresOfLaunchedTasksAsUncaught)
{
    QString handedOn;
    // The launcher's handler before install is kept and still called.
    ErrorLog::uninstall();
    setLaunchFailureHandler([&](const QString &context, const QString &text) { handedOn = context + "|" + text; });
    log.install();
    // The task throws before its first suspension; launch hands the failure with its context to
    // the failure handler.
    launch(QStringLiteral("release check"), []() -> QCoro::Task<void> {
        throw std::runtime_error("feed unreachable");
        co_return;
    }());
    EXPECT_EQ(lines().filter(QStringLiteral("  uncaught  release check: feed unreachable")).size(), 1)
        << qPrintable(lines().join('|'));
    EXPECT_EQ(handedOn, QStringLiteral("release check|feed unreachable"));
    // Once: not again through Qt's message handler.
    EXPECT_EQ(lines().filter(QStringLiteral("feed unreachable")).size(), 1) << qPrintable(lines().join('|'));
}

TEST_F(InstalledErrorLog, AFatalMessageIsOnDiskBeforeTheProcessDies)
{
    // Only the calling thread survives fork, so the child could deadlock on a lock held by another
    // thread.
    ASSERT_EQ(test::threadCount(), 1) << "fork needs a single-threaded test process; run this test alone";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // qFatal ends the child by a signal; _exit is reached only if it returned.
        qFatal("cannot continue");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFSIGNALED shows the child died by a signal, so the entry found in the file was written
    // before the process died.
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(lines().filter(QStringLiteral("  qt  cannot continue")).size(), 1) << qPrintable(lines().join('|'));
}
