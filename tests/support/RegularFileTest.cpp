/*
 * Tests readRegularFile, which reads a path only when it leads to a regular file within a size
 * limit and otherwise reports an Outcome, and openRegularFileForWriting, which opens only a
 * regular file or a new path and refuses links, folders and FIFOs with an errno. Each table case
 * rebuilds the one shared path before the call is made. reportSkippedFileOnce is checked to write
 * each skipped path to standard error just once.
 */
#include "app/support/RegularFile.h"
#include "tests/testkit/StandardErrorCapture.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace inkfold;
using Outcome = RegularFileRead::Outcome;

namespace {

// Turns an Outcome into its name so a mismatch prints readable words; the question mark covers a
// value outside the enumeration.
const char *name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::content: return "content";
    case Outcome::missing: return "missing";
    case Outcome::notRegular: return "notRegular";
    case Outcome::tooLarge: return "tooLarge";
    case Outcome::failed: return "failed";
    }
    return "?";
}

} // namespace

TEST(RegularFile, ReadsRegularFilesOnlyAndNeverBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QByteArray text = "{\"a\": 1}";
    // A link to a character device is notRegular, a folder is failed with EISDIR, and a dangling
    // link counts as missing, just like nothing at all.
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        // -1 in the cases that are not about size; the limit cases show a file of exactly limit
        // bytes is read and one byte more is tooLarge.
        qint64 limit;
        Outcome outcome;
        QByteArray bytes;
        // 0 in every case but the folder, whose read fails with EISDIR.
        int error;
    } cases[] = {
        {"regular file", [&] { test::writePlain(path, text); }, -1, Outcome::content, text, 0},
        {"empty file", [&] { test::writePlain(path, QByteArray()); }, -1, Outcome::content, QByteArray(), 0},
        {"link to a regular file",
         [&] {
             test::writePlain(dir.filePath(QStringLiteral("real.json")), text);
             ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real.json")), path));
         },
         -1, Outcome::content, text, 0},
        {"nothing there", [] {}, -1, Outcome::missing, QByteArray(), 0},
        {"dangling link", [&] { ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), path)); }, -1,
         Outcome::missing, QByteArray(), 0},
        {"link to a character device", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }, -1,
         Outcome::notRegular, QByteArray(), 0},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, -1, Outcome::failed, QByteArray(), EISDIR},
        {"exactly at the limit", [&] { test::writePlain(path, text); }, text.size(), Outcome::content, text, 0},
        {"one byte over the limit", [&] { test::writePlain(path, text); }, text.size() - 1, Outcome::tooLarge,
         QByteArray(), 0},
        {"a large sparse file over the limit",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // resize makes the file 2 GiB long without writing any data; the case expects
             // tooLarge with no bytes kept.
             ASSERT_TRUE(file.resize(qint64(1) << 31)); // 2 GiB that take no room
         },
         262144, Outcome::tooLarge, QByteArray(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so whatever the previous case left there, file, link or
        // folder, is removed first.
        QFile::remove(path);
        QDir(path).removeRecursively();
        c.arrange();
        const RegularFileRead read = readRegularFile(path, c.limit);
        EXPECT_STREQ(name(read.outcome), name(c.outcome));
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.error, c.error);
    }
}

// A FIFO has no end and blocks a reader until a writer comes: it is reported, not read.
TEST(RegularFile, AFifoIsNotRegularAndDoesNotBlock)
{
    QTemporaryDir dir;
    test::WatchedFifo fifo(dir.filePath(QStringLiteral("config.json")));
    // With and without a limit the FIFO is refused, no bytes are returned, and no reader is left
    // blocked on it.
    for (const qint64 limit : {qint64(-1), qint64(262144)}) {
        const RegularFileRead read = readRegularFile(fifo.path(), limit);
        EXPECT_STREQ(name(read.outcome), name(Outcome::notRegular));
        EXPECT_TRUE(read.bytes.isEmpty());
    }
    EXPECT_FALSE(fifo.blockedAReader());
}

// What a writer meets at a log's or a pid file's path: a regular file (or nothing) is
// written; a link, a folder or a FIFO is refused at once and stays as it was.
TEST(RegularFile, WritesRegularFilesOnlyAndNeverBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    const QString target = dir.filePath(QStringLiteral("elsewhere.log"));
    // A link is refused with ELOOP whether or not its target exists, and a folder with EISDIR; an
    // existing file is appended to, so "old " followed by "new" gives "old new".
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        int error; // 0: written
        QByteArray content;
    } cases[] = {
        {"nothing there", [] {}, 0, "new"},
        {"regular file", [&] { test::writePlain(path, "old "); }, 0, "old new"},
        {"link to a regular file",
         [&] {
             test::writePlain(target, "old ");
             ASSERT_TRUE(QFile::link(target, path));
         },
         ELOOP, QByteArray()},
        {"dangling link", [&] { ASSERT_TRUE(QFile::link(target, path)); }, ELOOP, QByteArray()},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, EISDIR, QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        QFile::remove(target);
        QDir(path).removeRecursively();
        c.arrange();
        const RegularFileOpen opened = openRegularFileForWriting(path, O_WRONLY | O_APPEND | O_CREAT);
        EXPECT_EQ(opened.error, c.error);
        if (c.error == 0) {
            ASSERT_GE(opened.fd, 0);
            EXPECT_EQ(::write(opened.fd, "new", 3), 3);
            ::close(opened.fd);
            EXPECT_EQ(test::readAll(path), c.content);
        } else {
            EXPECT_EQ(opened.fd, -1);
            // A refusal gives no descriptor and a non-empty description alongside the errno.
            EXPECT_FALSE(opened.problem().isEmpty());
            // A link's target is neither created nor written.
            EXPECT_TRUE(!QFileInfo::exists(target) || test::readAll(target) == "old ");
        }
    }
}

TEST(RegularFile, AFifoIsNotWrittenAndDoesNotBlock)
{
    QTemporaryDir dir;
    {
        // Nobody reads it: an open that waited for a reader would wait for good.
        test::WatchedFifo fifo(dir.filePath(QStringLiteral("app.log")), std::chrono::seconds(5),
                               test::WatchedFifo::Watch::writers);
        // With no reader at all the open returns at once with fd -1 and the text "not a regular
        // file", and nothing reaches the FIFO.
        const RegularFileOpen opened = openRegularFileForWriting(fifo.path(), O_WRONLY | O_APPEND | O_CREAT);
        EXPECT_EQ(opened.fd, -1);
        EXPECT_EQ(opened.problem(), QStringLiteral("not a regular file"));
        EXPECT_FALSE(fifo.wasWritten());
    }
    {
        // Someone reads it: opened, looked at, refused before a byte is written.
        const QString path = dir.filePath(QStringLiteral("read.log"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
        // The reader is opened non-blocking so the test itself cannot hang waiting for a writer.
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const RegularFileOpen opened = openRegularFileForWriting(path, O_WRONLY | O_APPEND | O_CREAT);
        EXPECT_EQ(opened.fd, -1);
        // With a reader present the refusal is EINVAL, unlike the no-reader result above.
        EXPECT_EQ(opened.error, EINVAL);
        char byte;
        // 0 or -1 from a non-blocking read means no byte was waiting, so nothing was written
        // before the refusal.
        EXPECT_LE(::read(reader, &byte, 1), 0);
        ::close(reader);
    }
}

TEST(RegularFile, ASkippedFileIsNamedOnceOnTheStandardError)
{
    test::StandardErrorCapture captured;
    // Three identical reports of one path must print a single line; another path then prints its
    // own.
    for (int i = 0; i < 3; ++i) {
        reportSkippedFileOnce(QStringLiteral("not logging to"), QStringLiteral("/nowhere/a.log"),
                              QStringLiteral("not a regular file"));
    }
    reportSkippedFileOnce(QStringLiteral("not logging to"), QStringLiteral("/nowhere/b.log"),
                          QStringLiteral("a folder"));
    // Each line is the program name, the action, the path, a colon and the reason.
    EXPECT_EQ(captured.text(), "inkfold: not logging to /nowhere/a.log: not a regular file\n"
                               "inkfold: not logging to /nowhere/b.log: a folder\n");
}
