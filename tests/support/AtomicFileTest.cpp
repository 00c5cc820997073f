#include "app/support/AtomicFile.h"
#include "app/support/Json.h"
#include "tests/testkit/KillLoop.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using namespace inkfold;
using test::EnvGuard;
using test::readAll;
using test::writePlain;

namespace {

} // namespace

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("doc.json"));
    writeFileAtomically(target, "first");
    EXPECT_EQ(readAll(target), "first");
    // A stale temporary file from a crashed run is replaced, not appended to.
    writePlain(atomicTempPath(target), QByteArray(4096, 'x'));
    writeFileAtomically(target, QString::fromUtf8("{\"t\": \"한국어\"}").toUtf8());
    EXPECT_EQ(readAll(target), QString::fromUtf8("{\"t\": \"한국어\"}").toUtf8());
    EXPECT_FALSE(QFileInfo::exists(atomicTempPath(target)));
    writeFileAtomically(target, QByteArray());
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST(AtomicFile, FailuresKeepTheOldTargetAndNameTheReason)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &target)> arrange;
        int code;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"temporary path is a folder",
         [](const QString &t) { ASSERT_TRUE(QDir().mkpath(atomicTempPath(t))); }, EISDIR,
         "Cannot create "},
        // /dev/full answers every write with ENOSPC, as a full disk does.
        {"disk full",
         [](const QString &t) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), atomicTempPath(t))); },
         ENOSPC, "No space left on device (errno 28)"},
        {"target is a non-empty folder",
         [](const QString &t) {
             QFile::remove(t);
             ASSERT_TRUE(QDir().mkpath(t + QStringLiteral("/inside")));
         },
         EISDIR, "Cannot replace "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("doc.json"));
        writeFileAtomically(target, "old");
        c.arrange(target);
        const QByteArray before = readAll(target);
        try {
            writeFileAtomically(target, QByteArray(100000, 'n'));
            ADD_FAILURE() << "the write succeeded";
        } catch (const FileWriteError &e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.text))) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(dir.path())) << e.what();
        }
        EXPECT_EQ(readAll(target), before);
    }
}

TEST(AtomicFile, AFailedWriteDoesNotBlockTheNextOne)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("doc.json"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), atomicTempPath(target)));
    EXPECT_THROW(writeFileAtomically(target, "lost"), FileWriteError);
    // The failed write removed its temporary file (here the link), so the next one succeeds.
    EXPECT_FALSE(QFileInfo(atomicTempPath(target)).isSymLink());
    writeFileAtomically(target, "kept");
    EXPECT_EQ(readAll(target), "kept");
}

TEST(AtomicFile, MissingFolderIsAnError)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("no/such/doc.json"));
    try {
        writeFileAtomically(target, "x");
        ADD_FAILURE() << "the write succeeded";
    } catch (const FileWriteError &e) {
        EXPECT_EQ(e.code(), ENOENT);
    }
}

// Document n: {"n": n, "fill": 256 KiB of one letter chosen by n}. A torn write shows
// as a parse error or as a fill of the wrong length or letter.
QByteArray killTestDocument(int n)
{
    return QByteArray("{\n  \"n\": ") + QByteArray::number(n) + ",\n  \"fill\": \"" +
           QByteArray(1 << 18, char('a' + n % 26)) + "\"\n}";
}

// A writer killed with SIGKILL at a random point leaves the target whole: the document
// before the kill or a later one, never a torn mix.
TEST(AtomicFile, KilledWriterLeavesTheTargetIntact)
{
    std::vector<QByteArray> texts;
    for (int n = 1; n <= 4; ++n) {
        texts.push_back(killTestDocument(n));
        ASSERT_EQ(parseJson(texts.back()).at("n"), n);
    }
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("doc.json"));
    const test::KillLoopResult result = test::killWriterRepeatedly(
        12, target,
        [&] {
            QFile::remove(atomicTempPath(target));
            writePlain(target, texts[0]);
        },
        [&](int i) { writeFileAtomically(target, texts[std::size_t(i) % texts.size()]); },
        [&] {
            // Byte-equal to one of the documents (each of which parses), not a torn mix.
            const QByteArray found = readAll(target);
            EXPECT_NE(std::find(texts.begin(), texts.end(), found), texts.end()) << found.left(40).constData();
        });
    // The kills must land inside writes for this test to mean anything.
    // How many kills land inside a write depends on the machine's speed; at least one must.
    EXPECT_GE(result.killedMidWrite, 1) << result.rounds << " rounds";
}
