#include "app/support/RegularFile.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/WatchedFifo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

using namespace inkfold;
using Outcome = RegularFileRead::Outcome;

namespace {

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
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        qint64 limit;
        Outcome outcome;
        QByteArray bytes;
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
             ASSERT_TRUE(file.resize(qint64(1) << 31)); // 2 GiB that take no room
         },
         262144, Outcome::tooLarge, QByteArray(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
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
    for (const qint64 limit : {qint64(-1), qint64(262144)}) {
        const RegularFileRead read = readRegularFile(fifo.path(), limit);
        EXPECT_STREQ(name(read.outcome), name(Outcome::notRegular));
        EXPECT_TRUE(read.bytes.isEmpty());
    }
    EXPECT_FALSE(fifo.blockedAReader());
}
