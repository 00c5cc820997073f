#include "app/support/AtomicFile.h"
#include "app/support/Json.h"
#include "tests/testkit/FileSizeLimit.h"
#include "tests/testkit/KillLoop.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace inkfold;
using test::readAll;
using test::tempFilesOf;
using test::writePlain;

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("doc.json"));
    writeFileAtomically(target, "first");
    EXPECT_EQ(readAll(target), "first");
    writeFileAtomically(target, QString::fromUtf8("{\"t\": \"한국어\"}").toUtf8());
    EXPECT_EQ(readAll(target), QString::fromUtf8("{\"t\": \"한국어\"}").toUtf8());
    EXPECT_EQ(tempFilesOf(target), QStringList());
    writeFileAtomically(target, QByteArray());
    EXPECT_EQ(QFileInfo(target).size(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("doc.json")});
}

// A replacement keeps the replaced file's permission bits, whatever the umask; a new file
// gets the defaults under the umask.
TEST(AtomicFile, TheReplacementKeepsThePermissionBitsOfTheReplacedFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("preferences.json"));
    const auto mode = [&] {
        struct stat st;
        EXPECT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        return st.st_mode & 07777;
    };
    const mode_t umask = ::umask(022);
    writeFileAtomically(target, "new");
    EXPECT_EQ(mode(), 0644u);
    for (const mode_t bits : {mode_t(0444), mode_t(0600), mode_t(0664), mode_t(0640)}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), bits), 0);
        writeFileAtomically(target, "replaced");
        EXPECT_EQ(mode(), bits);
        EXPECT_EQ(readAll(target), "replaced");
    }
    ::umask(umask);
    EXPECT_EQ(tempFilesOf(target), QStringList());
}

TEST(AtomicFile, FailuresKeepTheOldTargetNameTheReasonAndLeaveNoTemporaryFile)
{
    struct Case
    {
        const char *name;
        QString fileName;
        std::function<void(const QString &target)> arrange;
        bool diskFull; // the write runs under a file size limit of 0
        int code;
        const char *text;
        bool namesTemporaryFile;
    };
    const QString doc = QStringLiteral("doc.json");
    // Fits in a name (at most 255 bytes); its temporary file's name does not.
    const QString longName = QString(240, QLatin1Char('d')) + QStringLiteral(".json");
    const std::vector<Case> cases = {
        {"temporary file's name too long", longName, [](const QString &) {}, false, ENAMETOOLONG, "Cannot create ",
         true},
        {"disk full", doc, [](const QString &) {}, true, EFBIG, "File too large (errno 27)", true},
        {"target is a non-empty folder", doc,
         [](const QString &t) {
             QFile::remove(t);
             ASSERT_TRUE(QDir().mkpath(t + QStringLiteral("/inside")));
         },
         false, EISDIR, "Cannot replace ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(c.fileName);
        writePlain(target, "old");
        c.arrange(target);
        const QByteArray before = readAll(target);
        std::optional<FileWriteError> failure;
        {
            std::optional<test::FileSizeLimit> full;
            if (c.diskFull)
                full.emplace(0);
            try {
                writeFileAtomically(target, QByteArray(100000, 'n'));
            } catch (const FileWriteError &e) {
                failure = e;
            }
        }
        EXPECT_TRUE(failure.has_value()) << "the write succeeded";
        if (failure) {
            const FileWriteError &e = *failure;
            EXPECT_EQ(e.code(), c.code);
            const QString what = QString::fromUtf8(e.what());
            EXPECT_TRUE(what.contains(QLatin1String(c.text))) << e.what();
            EXPECT_TRUE(what.contains(dir.path())) << e.what();
            // "<target>.tmp-<pid>-<random>": this writer's own file.
            if (c.namesTemporaryFile)
                EXPECT_TRUE(what.contains(atomicTempPrefix(target) + QString::number(::getpid()) + QLatin1Char('-')))
                    << e.what();
        }
        EXPECT_EQ(readAll(target), before);
        EXPECT_EQ(tempFilesOf(target), QStringList());
    }
}

TEST(AtomicFile, AFailedWriteDoesNotBlockTheNextOne)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("doc.json"));
    bool failed = false;
    {
        test::FileSizeLimit full(0);
        try {
            writeFileAtomically(target, "lost");
        } catch (const FileWriteError &) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(QFileInfo::exists(target));
    writeFileAtomically(target, "kept");
    EXPECT_EQ(readAll(target), "kept");
    EXPECT_EQ(tempFilesOf(target), QStringList());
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

// Two writers of one file (two copies of the program on one folder, here two threads):
// each fills and renames a temporary file of its own, so no write fails and the file
// always holds one whole document.
TEST(AtomicFile, TwoWritersOfOneTargetNeverTakeEachOthersFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("preferences.json"));
    const QByteArray docs[2] = {QByteArray(1 << 16, 'a'), QByteArray(1 << 15, 'b')};
    constexpr int kWrites = 200;
    std::atomic<int> failures = 0;
    std::atomic<int> torn = 0;
    std::atomic<bool> go = false;
    QString firstFailure;
    std::mutex failureMutex;
    auto writer = [&](int which) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kWrites; ++i) {
            try {
                writeFileAtomically(target, docs[which]);
            } catch (const FileWriteError &e) {
                if (failures++ == 0) {
                    std::lock_guard lock(failureMutex);
                    firstFailure = QString::fromUtf8(e.what());
                }
            }
            const QByteArray seen = readAll(target);
            if (seen != docs[0] && seen != docs[1])
                ++torn;
        }
    };
    std::thread first(writer, 0), second(writer, 1);
    go = true;
    first.join();
    second.join();
    EXPECT_EQ(failures, 0) << firstFailure.toStdString();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(tempFilesOf(target), QStringList());
}

// A writer killed mid-write leaves its temporary file behind; a later write removes it once
// its process is gone and the file is a minute old, and leaves alone what may still be in use.
TEST(AtomicFile, ALaterWriteRemovesWhatKilledWritersLeftAndNothingElse)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("doc.json"));
    const QString prefix = atomicTempPrefix(target);
    // No process can have this id (above every pid_max).
    const QString gone = QString::number(std::numeric_limits<int>::max() - 1);
    const QString self = QString::number(::getpid());
    const struct
    {
        const char *name;
        QString path;
        bool folder;
        int ageSeconds;
        bool removed;
    } cases[] = {
        {"killed writer, a minute old", prefix + gone + QStringLiteral("-1f2e"), false, 61, true},
        {"killed writer, just now", prefix + gone + QStringLiteral("-3d4c"), false, 0, false},
        {"a running process's", prefix + QStringLiteral("1-5b6a"), false, 600, false},
        {"this process's", prefix + self + QStringLiteral("-7988"), false, 600, false},
        {"no process id", prefix + QStringLiteral("x-1"), false, 600, false},
        {"another file's", dir.filePath(QStringLiteral("other.json.tmp-")) + gone + QStringLiteral("-1"), false, 600,
         false},
        {"a folder", prefix + gone + QStringLiteral("-aa"), true, 600, false},
        {"the one name of earlier versions, a minute old", target + QStringLiteral(".tmp"), false, 61, true},
    };
    for (const auto &c : cases) {
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(c.path));
        else
            writePlain(c.path, "left");
        const timespec when[2] = {{std::time(nullptr) - c.ageSeconds, 0}, {std::time(nullptr) - c.ageSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(c.path).constData(), when, 0), 0) << c.name;
    }
    writeFileAtomically(target, "new");
    EXPECT_EQ(readAll(target), "new");
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.name;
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
        [&] { writePlain(target, texts[0]); },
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
