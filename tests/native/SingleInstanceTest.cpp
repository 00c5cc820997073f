// One running program per application folder: the first start holds the folder, a later
// one asks it to show its window, and the socket takes nothing else. A later start blocks
// while it asks, so here it runs on a thread of its own while the test runs the holder's
// event loop.
#include "native/SingleInstance.h"
#include "tests/testkit/EventLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace inkfold;
using namespace inkfold::host;
using namespace std::chrono_literals;
using test::spinUntil;

namespace {

using Start = SingleInstance::Start;

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(runtime()));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), 0700), 0);
    }

    QString folder(const QString &name = QStringLiteral("app")) const { return dir.filePath(name); }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }
    SingleInstanceOptions options(const QString &name = QStringLiteral("app"),
                                  std::chrono::milliseconds answerLimit = 10s) const
    {
        return SingleInstanceOptions{.folder = folder(name), .runtimeFolder = runtime(), .answerLimit = answerLimit,
                                     .requestLimit = 300ms};
    }

    // Runs fn on a thread of its own (a QThread: a later start that becomes the holder
    // listens there) while the holder's loop runs here, until fn has ended or the limit passed.
    static bool onOwnThread(std::function<void()> fn, std::chrono::milliseconds limit = 30s)
    {
        std::unique_ptr<QThread> thread(QThread::create(std::move(fn)));
        thread->start();
        const bool ended = spinUntil([&] { return thread->isFinished(); }, limit);
        // A test that failed still joins the thread before it goes.
        thread->wait();
        return ended;
    }

    // A later start; the holder's loop runs here until it has ended.
    Start startElsewhere(const SingleInstanceOptions &later)
    {
        std::optional<Start> start;
        EXPECT_TRUE(onOwnThread([&] { start = SingleInstance(later).start(); }));
        return start.value_or(Start::Unguarded);
    }

    // Sends bytes as a peer would and reads what comes back until the holder closes.
    QByteArray exchange(const QString &socketPath, const QByteArray &bytes)
    {
        QByteArray answer;
        EXPECT_TRUE(onOwnThread([&] {
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            if (!socket.waitForConnected(5000)) {
                answer = "<no connection>";
                return;
            }
            socket.write(bytes);
            socket.waitForBytesWritten(5000);
            while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000))
                answer += socket.readAll();
            answer += socket.readAll();
        }));
        return answer;
    }

    QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, TheFirstStartHoldsTheFolderAndListensWhereOnlyItsUserReaches)
{
    SingleInstance first(options());
    ASSERT_EQ(first.start(), Start::Holder);
    EXPECT_TRUE(first.listening());
    EXPECT_EQ(first.lockFile(), QDir(folder()).filePath("inkfold.lock"));
    EXPECT_TRUE(first.socketPath().startsWith(runtime() + QLatin1Char('/')));

    struct stat lock = {}, socket = {};
    ASSERT_EQ(::stat(QFile::encodeName(first.lockFile()).constData(), &lock), 0);
    ASSERT_EQ(::lstat(QFile::encodeName(first.socketPath()).constData(), &socket), 0);
    EXPECT_EQ(lock.st_mode & 0777, 0600u);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 077, 0u);
    EXPECT_EQ(socket.st_uid, ::geteuid());
}

TEST_F(SingleInstanceTest, ALaterStartOnTheFolderIsShownTheHoldersWindowAndOtherFoldersRunOnTheirOwn)
{
    SingleInstance first(options());
    ASSERT_EQ(first.start(), Start::Holder);
    int shown = 0;
    first.setShowHandler([&] { ++shown; });

    EXPECT_EQ(startElsewhere(options()), Start::ShownRunning);
    EXPECT_EQ(shown, 1);
    // The same folder by another path finds the same holder.
    EXPECT_EQ(startElsewhere(options(QStringLiteral("app/../app/."))), Start::ShownRunning);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(first.listening());

    SingleInstance other(options(QStringLiteral("other")));
    EXPECT_EQ(other.start(), Start::Holder);
    EXPECT_NE(other.socketPath(), first.socketPath());
    EXPECT_EQ(shown, 2);
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerEndsTheLaterStartAtItsLimit)
{
    SingleInstance first(options());
    ASSERT_EQ(first.start(), Start::Holder);
    // No handler: requests are turned away, as while the holder quits.
    EXPECT_EQ(startElsewhere(options(QStringLiteral("app"), 400ms)), Start::RunningSilent);
}

TEST_F(SingleInstanceTest, AHolderThatEndsWhileALaterStartWaitsHandsTheFolderOver)
{
    auto first = std::make_unique<SingleInstance>(options());
    ASSERT_EQ(first->start(), Start::Holder);
    std::optional<std::pair<Start, bool>> started;
    std::unique_ptr<QThread> later(QThread::create([&, later = options()] {
        SingleInstance instance(later);
        const Start start = instance.start();
        started = std::pair{start, instance.listening()};
    }));
    later->start();
    // The later start is turned away until the holder goes.
    EXPECT_FALSE(spinUntil([&] { return later->isFinished(); }, 300ms));
    first.reset();
    EXPECT_TRUE(spinUntil([&] { return later->isFinished(); }, 30s));
    later->wait();
    EXPECT_EQ(started, (std::pair{Start::Holder, true}));
}

TEST_F(SingleInstanceTest, ASocketFileLeftByAKilledHolderIsReplaced)
{
    QString socketPath;
    {
        SingleInstance probe(options());
        ASSERT_EQ(probe.start(), Start::Holder);
        socketPath = probe.socketPath();
    }
    // What a holder killed with SIGKILL leaves: a socket file nobody listens on.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFileInfo::exists(socketPath));

    SingleInstance next(options());
    ASSERT_EQ(next.start(), Start::Holder);
    EXPECT_TRUE(next.listening());
    int shown = 0;
    next.setShowHandler([&] { ++shown; });
    EXPECT_EQ(startElsewhere(options()), Start::ShownRunning);
    EXPECT_EQ(shown, 1);
}

TEST_F(SingleInstanceTest, TheSocketTakesOnlyTheShowAndCaptureRequests)
{
    SingleInstance first(options());
    ASSERT_EQ(first.start(), Start::Holder);
    int shown = 0;
    int captures = 0;
    first.setShowHandler([&] { ++shown; });
    first.setCaptureHandler([&] { ++captures; });

    struct Case
    {
        const char *name;
        QByteArray sent;
        QByteArray answer;
        int shows;
        int captures;
    };
    const Case cases[] = {
        {"the request", "show\n", "shown\n", 1, 0},
        {"the capture request", "capture\n", "capturing\n", 0, 1},
        {"the request once, whatever follows", "show\nshow\nquit\n", "shown\n", 1, 0},
        {"one capture per connection", "capture\ncapture\n", "capturing\n", 0, 1},
        {"another word", "quit\n", "", 0, 0},
        {"another case", "SHOW\n", "", 0, 0},
        {"another case of capture", "Capture\n", "", 0, 0},
        {"more on the line", "show all\n", "", 0, 0},
        {"more on the capture line", "capture now\n", "", 0, 0},
        {"a carriage return", "show\r\n", "", 0, 0},
        {"no line ending within the longest request's length", "capturecapture", "", 0, 0},
        {"a line ending that never comes: closed at the request limit", "sho", "", 0, 0},
        {"nothing at all: closed at the request limit", "", "", 0, 0},
        {"a NUL inside", QByteArray("sh\0w\n", 5), "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shown = 0;
        captures = 0;
        EXPECT_EQ(exchange(first.socketPath(), c.sent), c.answer);
        EXPECT_EQ(shown, c.shows);
        EXPECT_EQ(captures, c.captures);
    }
    // Still listening, and still answering.
    EXPECT_EQ(exchange(first.socketPath(), "show\n"), "shown\n");
}

TEST_F(SingleInstanceTest, ALaterStartWithCaptureHasTheHolderCaptureWithoutShowingItsWindow)
{
    SingleInstance first(options());
    ASSERT_EQ(first.start(), Start::Holder);
    int shown = 0;
    int captures = 0;
    first.setShowHandler([&] { ++shown; });
    first.setCaptureHandler([&] { ++captures; });

    SingleInstanceOptions capture = options();
    capture.capture = true;
    EXPECT_EQ(startElsewhere(capture), Start::ShownRunning);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(shown, 0);

    // A holder that takes no captures (quitting) turns the request away: the later start
    // ends at its limit instead of being told it was done.
    first.setCaptureHandler({});
    capture.answerLimit = 300ms;
    EXPECT_EQ(startElsewhere(capture), Start::RunningSilent);
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(shown, 0);
}

TEST_F(SingleInstanceTest, NoSocketInARuntimeFolderOthersCanReach)
{
    ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), 0755), 0);
    SingleInstance first(options());
    ASSERT_EQ(first.start(), Start::Holder);
    EXPECT_FALSE(first.listening());
    EXPECT_FALSE(QFileInfo::exists(first.socketPath()));
    // Still the only one on the folder: a later start learns at once that it cannot ask
    // (the answer limit is far longer than the test's wait).
    std::optional<Start> start;
    QString holderSocket = QStringLiteral("<unset>");
    EXPECT_TRUE(onOwnThread([&, later = options(QStringLiteral("app"), 600s)] {
        SingleInstance instance(later);
        start = instance.start();
        holderSocket = instance.holderSocketPath();
    }));
    EXPECT_EQ(start, Start::Unreachable);
    EXPECT_EQ(holderSocket, QString());
}

// A later start whose runtime folder is another one (XDG_RUNTIME_DIR set for one start and
// not the other) cannot reach the holder's socket: it says so at once instead of waiting
// for an answer that cannot come.
TEST_F(SingleInstanceTest, ALaterStartWithAnotherRuntimeFolderLearnsAtOnceThatItCannotAsk)
{
    SingleInstance first(options());
    ASSERT_EQ(first.start(), Start::Holder);
    first.setShowHandler([] {});
    const QString otherRuntime = dir.filePath(QStringLiteral("other-runtime"));
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    ASSERT_EQ(::chmod(QFile::encodeName(otherRuntime).constData(), 0700), 0);

    SingleInstanceOptions later = options(QStringLiteral("app"), 600s);
    later.runtimeFolder = otherRuntime;
    std::optional<Start> start;
    QString holderSocket;
    EXPECT_TRUE(onOwnThread([&] {
        SingleInstance instance(later);
        start = instance.start();
        holderSocket = instance.holderSocketPath();
    }));
    EXPECT_EQ(start, Start::Unreachable);
    EXPECT_EQ(holderSocket, first.socketPath());
    // The holder is untouched and still answers a start that shares its runtime folder.
    EXPECT_EQ(startElsewhere(options()), Start::ShownRunning);
}

// Where the folder cannot hold the lock file (read-only; here a folder stands at its
// name, which stops root too), every start on the folder meets at a lock in the runtime
// folder named after the folder, and still only one runs.
TEST_F(SingleInstanceTest, AFolderThatCannotHoldTheLockIsLockedInTheRuntimeFolder)
{
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/inkfold.lock")));
    SingleInstance first(options());
    ASSERT_EQ(first.start(), Start::Holder);
    EXPECT_TRUE(first.lockFile().startsWith(runtime() + QLatin1Char('/'))) << first.lockFile().toStdString();
    EXPECT_TRUE(first.lockFile().endsWith(QStringLiteral(".lock")));
    EXPECT_TRUE(first.listening());
    int shown = 0;
    first.setShowHandler([&] { ++shown; });
    EXPECT_EQ(startElsewhere(options()), Start::ShownRunning);
    EXPECT_EQ(startElsewhere(options(QStringLiteral("app/../app/."))), Start::ShownRunning);
    EXPECT_EQ(shown, 2);

    // Without a private runtime folder there is nowhere to lock: unguarded.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), 0755), 0);
    SingleInstance nowhere(options());
    EXPECT_EQ(nowhere.start(), Start::Unguarded);
}

TEST_F(SingleInstanceTest, AFolderThatCannotBeMadeRunsUnguarded)
{
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SingleInstance instance(options(QStringLiteral("file/app")));
    EXPECT_EQ(instance.start(), Start::Unguarded);
    EXPECT_FALSE(instance.listening());
    SingleInstance none(SingleInstanceOptions{.folder = QString(), .runtimeFolder = runtime()});
    EXPECT_EQ(none.start(), Start::Unguarded);
}

} // namespace
