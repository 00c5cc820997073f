// The generated catalogue classes must say exactly what the message table says.
#include "CatalogueFixture.h"

#include "app/support/Json.h"
#include "tests/testkit/TestData.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::testing;

namespace {

Json readTable()
{
    QFile file(test::sourcePath(QStringLiteral("app/l10n/messages.json")));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the message table");
    return parseJson(file.readAll());
}

} // namespace

TEST(MessageTable, GeneratedClassesMatchTheTable)
{
    const Json table = readTable();
    std::vector<std::pair<QString, std::unique_ptr<AppLocalizations>>> columns;
    for (const auto &language : table.at("languages"))
        columns.emplace_back(toQ(language.get<std::string>()), localizationsFor(toQ(language.get<std::string>())));
    ASSERT_EQ(columns.size(), 9u);

    const auto &messages = table.at("messages");
    ASSERT_EQ(messages.size(), messageKeys().size()) << "keys added or removed without regenerating";
    for (size_t i = 0; i < messages.size(); ++i) {
        const Json &row = messages[i];
        const MessageKey &key = messageKeys()[i];
        ASSERT_EQ(row.at("key").get<std::string>(), key.key) << "key order or names differ at row " << i;
        QStringList params, types;
        for (const auto &[name, type] : row.at("params").items()) {
            params << toQ(name);
            types << toQ(type.get<std::string>());
        }
        EXPECT_EQ(params, key.params) << key.key;
        EXPECT_EQ(types, key.types) << key.key;
        for (const auto &[code, l10n] : columns) {
            EXPECT_EQ(patternOf(key, *l10n), toQ(row.at(toStd(code)).get<std::string>()))
                << key.key << " [" << code.toStdString() << "]: table edited without regenerating";
        }
    }
}

TEST(MessageTable, GeneratorReproducesTheCommittedFiles)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess generator;
    generator.setWorkingDirectory(test::sourcePath(QStringLiteral(".")));
    generator.start(python, {QStringLiteral("scripts/gen-l10n.py"), QStringLiteral("--check")});
    ASSERT_TRUE(generator.waitForFinished(20000));
    EXPECT_EQ(generator.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
}
