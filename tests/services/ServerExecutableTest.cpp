// What "bundled" names on Linux: the program beside Inkfold, else the first llama-server on
// PATH, searched once and kept for the run.
#include "app/services/ServerCommandLine.h"
#include "tests/fakes/StandInServer.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace inkfold {
namespace {

// Folders under one temporary root, each holding what its name says under the name
// llama-server; the working folder holds a program too, at its top and in "rel", so that
// an entry read against it would find one.
class ServerSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        test::installServerProgram(at("linked"));
        ASSERT_TRUE(QDir().mkpath(at("copied")));
        ASSERT_TRUE(QFile::copy(test::fakeServerProgram(), at("copied") + "/llama-server"));
        test::writePlain(at("plain") + "/llama-server", "#!/bin/sh\n");
        QFile::setPermissions(at("plain") + "/llama-server", QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(QDir().mkpath(at("folder") + "/llama-server"));
        ASSERT_TRUE(QDir().mkpath(at("empty")));
        ASSERT_TRUE(QDir().mkpath(at("broken")));
        ASSERT_TRUE(QFile::link(at("gone") + "/llama-server", at("broken") + "/llama-server"));
        test::installServerProgram(at("cwd"));
        test::installServerProgram(at("cwd") + "/rel");
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(at("cwd")));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString at(const QString &name) const { return root.path() + "/" + name; }
    QString program(const QString &name) const { return at(name) + "/llama-server"; }

    QTemporaryDir root;
    QString previous;
};

TEST_F(ServerSearch, BesideTheProgramElseTheFirstExecutableOnPath)
{
    struct Case
    {
        const char *name;
        QString beside;       // the place beside the program
        QString path;         // the PATH value
        QString expected;     // empty: none
    };
    const QString none;
    const Case cases[] = {
        {"beside the program first", program("copied"), at("linked"), program("copied")},
        {"nothing beside: PATH", program("empty"), at("copied"), program("copied")},
        {"the first entry that holds one", program("empty"), at("empty") + ":" + at("copied") + ":" + at("linked"),
         program("copied")},
        {"a link keeps its own path", program("empty"), at("linked"), program("linked")},
        {"empty entries never mean the working folder", program("empty"), "::" + at("empty") + ":", none},
        {"empty entries are passed over", program("empty"), ":" + at("copied"), program("copied")},
        {"relative entries are passed over", program("empty"), "rel:.:" + at("copied"), program("copied")},
        {"a file without execute permission is passed over", program("empty"), at("plain") + ":" + at("copied"),
         program("copied")},
        {"a folder of that name is passed over", program("empty"), at("folder") + ":" + at("copied"),
         program("copied")},
        {"a link to nothing is passed over", program("empty"), at("broken") + ":" + at("copied"), program("copied")},
        {"a plain file beside the program: PATH", program("plain"), at("linked"), program("linked")},
        {"a folder beside the program: PATH", program("folder"), at("linked"), program("linked")},
        {"a trailing slash is tidied", program("empty"), at("copied") + "/", program("copied")},
        {"no PATH at all", program("empty"), "", none},
        {"nothing anywhere", program("plain"), at("plain") + ":" + at("folder") + ":" + at("empty"), none},
    };
    for (const Case &c : cases) {
        const std::optional<QString> found = findBundledServer(c.beside, c.path);
        EXPECT_EQ(found.value_or(QString()).toStdString(), c.expected.toStdString()) << c.name;
    }
}

TEST_F(ServerSearch, TheRunKeepsWhatTheLastSearchFound)
{
    const QString beside = bundledServerPath();
    ASSERT_FALSE(QFileInfo::exists(beside)) << "this build has a program at " << beside.toStdString();

    test::EnvGuard path("PATH", at("empty") + ":" + at("copied") + ":" + at("linked"));
    EXPECT_EQ(searchServerExecutable("bundled"), program("copied"));
    EXPECT_EQ(resolveServerExecutable("bundled"), program("copied"));

    // PATH and the files change: the run keeps its program until the next search.
    test::EnvGuard later("PATH", at("linked"));
    EXPECT_EQ(resolveServerExecutable("bundled"), program("copied"));
    EXPECT_EQ(searchServerExecutable("bundled"), program("linked"));
    EXPECT_EQ(resolveServerExecutable("bundled"), program("linked"));

    // Found nowhere: the place beside the program, where the messages say it was looked for.
    test::EnvGuard nowhere("PATH", at("empty"));
    EXPECT_EQ(searchServerExecutable("bundled"), beside);
    EXPECT_EQ(resolveServerExecutable("bundled"), beside);

    // A configured path is what it says, wherever PATH points.
    test::EnvGuard home("HOME", QStringLiteral("/home/writer"));
    EXPECT_EQ(searchServerExecutable("~/bin/llama-server"), "/home/writer/bin/llama-server");
    EXPECT_EQ(searchServerExecutable(program("copied")), program("copied"));
    EXPECT_EQ(resolveServerExecutable("bundled"), beside);
}

} // namespace
} // namespace inkfold
