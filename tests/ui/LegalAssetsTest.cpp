// The committed legal bundle: compiled in unchanged, in step with its sources, holding the
// documents the program asks for, links that lead somewhere, and complete licence entries.
#include "app/ui/ExternalLinkCheck.h"
#include "app/ui/License.h"

#include "tests/testkit/TestData.h"
#include "tests/testkit/TestFiles.h"
#include "tests/testkit/QStringPrinting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Checks the legal bundle compiled into the program against its sources. The resource must equal
// assets/legal/bundle.json byte for byte, and the Python generator's --check mode must pass on it,
// fail on a stale copy and refuse a copy missing a licence file. The other tests load the
// compiled-in bundle through LegalBundle and walk it: each program document exists in en and ko
// under its title, links resolve or pass isOpenableExternalLink, the notices link every licence
// file, and loadLicenses yields the expected entries in order. kStems lists the three document
// stems the program asks for.
const QStringList kStems = {QStringLiteral("PRIVACY"), QStringLiteral("EULA"), QStringLiteral("THIRD-PARTY-NOTICES")};

// Takes the same resource path the program takes; a bad asset makes load throw, which fails the
// calling test.
LegalBundle compiledIn()
{
    ResourceAssetBundle assets;
    return LegalBundle::load(assets);
}

// Every link target as the document view reports it (the raw href), in document order.
QStringList linksOf(const QString &markdown)
{
    QTextDocument document;
    // Parsed with the GitHub dialect; each anchor fragment of each block yields its href.
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    QStringList links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Empty hrefs, as from [nothing](), are skipped, and a target that appears more than
            // once is kept only at its first position.
            if (format.isAnchor() && !format.anchorHref().isEmpty() && !links.contains(format.anchorHref()))
                links << format.anchorHref();
        }
    }
    return links;
}

// Result of one generator run. exitCode stays -1 when python3 is not found, the run times out or
// the process crashes, so a test expecting 0, 1 or 2 fails instead of passing.
struct Generator
{
    int exitCode = -1;
    QString errors;
};

// Runs scripts/gen-legal-bundle.py with the arguments; skips the test without python3.
Generator runGenerator(const QStringList &arguments)
{
    Generator result;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return result;
    QProcess generator;
    // The script path is resolved in the source tree, and the caller's arguments follow it.
    generator.start(python, QStringList{test::sourcePath(QStringLiteral("scripts/gen-legal-bundle.py"))} + arguments);
    // The script gets 60 seconds; a timeout or abnormal exit returns with exitCode -1 and no error
    // text.
    if (!generator.waitForFinished(60000) || generator.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = generator.exitCode();
    // Standard error is kept so a failed expectation can print the script's own messages.
    result.errors = QString::fromUtf8(generator.readAllStandardError());
    return result;
}

// Tests check this and call GTEST_SKIP themselves, because runGenerator only reports -1 when
// python3 is missing.
bool havePython()
{
    return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
}

// A copy of assets/legal in a temporary folder, to break on purpose.
void copyLegalTree(const QString &to)
{
    // The source folder is taken to be the one holding entries.json.
    const QDir from(QFileInfo(test::sourcePath(QStringLiteral("assets/legal/entries.json"))).absolutePath());
    // Walks subfolders too, such as ko and en/licenses, and copies files only.
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Each file keeps its path relative to the source folder under the destination.
        test::writePlain(QDir(to).filePath(from.relativeFilePath(path)), test::readAll(path));
    }
}

} // namespace

TEST(LegalAssets, CompiledInBundleIsTheCommittedFile)
{
    // The resource path is the asset name under the ":/" root.
    QFile resource(QStringLiteral(":/") + QString::fromLatin1(kLegalBundleAsset));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray committed = test::readAll(test::sourcePath(QStringLiteral("assets/legal/bundle.json")));
    // EXPECT_TRUE on the comparison reports only the hint on a mismatch, not the contents of both
    // bundles.
    EXPECT_TRUE(resource.readAll() == committed) << "rebuild after scripts/gen-legal-bundle.py";
}

TEST(LegalAssets, GeneratorCheckPassesOnTheCommittedBundle)
{
    if (!havePython())
        GTEST_SKIP() << "python3 is not installed";
    // Only exit code 0 counts as passing.
    const Generator check = runGenerator({QStringLiteral("--check")});
    EXPECT_EQ(check.exitCode, 0) << check.errors.toStdString();
}

TEST(LegalAssets, GeneratorCheckCatchesAStaleBundleAndRefusesAMissingFile)
{
    if (!havePython())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    copyLegalTree(dir.path());
    const QStringList legal = {QStringLiteral("--legal"), dir.path()};
    // The untouched copy must pass first, so the later exit code 1 can only come from the edit.
    ASSERT_EQ(runGenerator(legal + QStringList{QStringLiteral("--check")}).exitCode, 0);

    // A document edited without regenerating.
    const QString eula = dir.filePath(QStringLiteral("ko/EULA.md"));
    // Appends a line of Korean text to ko/EULA.md, so the copy's bundle.json no longer matches its
    // sources.
    test::writePlain(eula, test::readAll(eula) + "\n추가 문장.\n");
    // A check reports the stale bundle with exit code 1. A plain run then rewrites bundle.json
    // with exit code 0, after which the check passes again.
    EXPECT_EQ(runGenerator(legal + QStringList{QStringLiteral("--check")}).exitCode, 1);
    EXPECT_EQ(runGenerator(legal).exitCode, 0);
    EXPECT_EQ(runGenerator(legal + QStringList{QStringLiteral("--check")}).exitCode, 0);
    QFile bundle(dir.filePath(QStringLiteral("bundle.json")));
    ASSERT_TRUE(bundle.open(QIODevice::ReadOnly));
    // The rewritten bundle holds the appended line at the end of the ko/EULA.md document.
    EXPECT_TRUE(LegalBundle::parse(bundle.readAll()).documents.value(QStringLiteral("ko/EULA.md")).endsWith(u"추가 문장.\n"));

    // A licence file that an entry names, removed: no bundle is written.
    const QByteArray before = test::readAll(dir.filePath(QStringLiteral("bundle.json")));
    // The removal must succeed, or the refusal checked below would not be tested.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("en/licenses/GPL-1.0.txt"))));
    const Generator refused = runGenerator(legal);
    // Exit code 2 marks a refused run, distinct from the 1 of a failed check, and standard error
    // names the missing file.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.errors.contains(u"en/licenses/GPL-1.0.txt")) << refused.errors.toStdString();
    // bundle.json is byte-identical to the snapshot, so a refused run leaves the previous bundle
    // in place.
    EXPECT_EQ(test::readAll(dir.filePath(QStringLiteral("bundle.json"))), before);
}

TEST(LegalAssets, ProgramPathsAreDocumentsInBothLanguages)
{
    const LegalBundle bundle = compiledIn();
    for (const char *uiLanguage : {"en", "ko"}) {
        for (const QString &stem : kStems) {
            // For example, PRIVACY with en gives en/PRIVACY.md, which must start with "# " and the
            // title legalDocumentTitle gives for that stem and language.
            const QString path = legalDocumentPath(stem, QString::fromLatin1(uiLanguage));
            ASSERT_TRUE(bundle.documents.contains(path)) << path.toStdString();
            EXPECT_TRUE(bundle.documents.value(path).startsWith(QStringLiteral("# ") + legalDocumentTitle(stem, QString::fromLatin1(uiLanguage))))
                << path.toStdString() << " starts with its own title";
        }
    }
}

TEST(LegalAssets, EveryLinkLeadsToADocumentAFileOrTheWeb)
{
    const LegalBundle bundle = compiledIn();
    for (auto it = bundle.documents.cbegin(); it != bundle.documents.cend(); ++it) {
        const QString &from = it.key();
        const QStringList links = linksOf(it.value());
        int inside = 0;
        for (const QString &link : links) {
            // A link with no scheme is taken as a bundle path relative to the document that holds
            // it and must resolve. Any link with a scheme must be one isOpenableExternalLink
            // accepts.
            if (QUrl(link).scheme().isEmpty()) {
                EXPECT_TRUE(bundle.resolve(from, link).has_value()) << from.toStdString() << ": " << link.toStdString();
                ++inside;
            } else {
                EXPECT_TRUE(isOpenableExternalLink(link)) << from.toStdString() << ": " << link.toStdString();
            }
        }
        // Only scheme-less links count here, so each document needs at least two links inside the
        // bundle.
        EXPECT_GE(inside, 2) << from.toStdString() << " links to the other documents";
    }
}

TEST(LegalAssets, NoticesLinkEveryLicenceFile)
{
    const LegalBundle bundle = compiledIn();
    for (const char *language : {"en", "ko"}) {
        const QString notices = legalDocumentPath(QStringLiteral("THIRD-PARTY-NOTICES"), QString::fromLatin1(language));
        QSet<QString> reached;
        for (const QString &link : linksOf(bundle.documents.value(notices))) {
            // Links that do not resolve are skipped here; the link test above reports those.
            if (const auto path = bundle.resolve(notices, link))
                reached.insert(*path);
        }
        // Every key of bundle.files must be reached from each language's notices, whatever folder
        // the file is in.
        for (const QString &file : bundle.files.keys())
            EXPECT_TRUE(reached.contains(file)) << notices.toStdString() << " does not link " << file.toStdString();
    }
}

TEST(LegalAssets, EntriesAreTheShippedComponents)
{
    const LegalBundle bundle = compiledIn();
    // loadLicenses must return exactly these entries in this order. Each subtitle reads as
    // version, a middle dot, then licence.
    const auto licenses = loadLicenses(bundle);
    const struct
    {
        const char *name;
        const char *subtitle;
        const char *firstFile;
    } expected[] = {
        {"Gemma 4 E4B", "QAT q4_0 · Apache-2.0", "en/licenses/Apache-2.0.txt"},
        {"nlohmann/json", "3.11.2 · MIT", "en/licenses/nlohmann-json3-dev-copyright.txt"},
        {"OpenSSL", "3.0 · Apache-2.0", "en/licenses/libssl3-copyright.txt"},
        {"QCoro", "0.8.0 · MIT", "en/licenses/libqcoro6core0-copyright.txt"},
        {"Qt", "6.4.2 · LGPL-3.0", "en/licenses/libqt6core6-copyright.txt"},
    };
    // ASSERT so the loop below never indexes past the end of expected.
    ASSERT_EQ(licenses.size(), std::size(expected));
    for (size_t i = 0; i < licenses.size(); ++i) {
        EXPECT_EQ(licenses[i].name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(licenses[i].subtitle, QString::fromUtf8(expected[i].subtitle));
        ASSERT_FALSE(licenses[i].texts.isEmpty());
        // The first text of each entry is compared with the file's content, not with its path.
        EXPECT_EQ(licenses[i].texts[0], bundle.files.value(QString::fromUtf8(expected[i].firstFile))) << expected[i].name;
    }
    // Qt is used under the LGPL, which is read together with the GPL it supplements.
    const QStringList &qt = licenses[4].texts;
    EXPECT_TRUE(qt.contains(bundle.files.value(QStringLiteral("en/licenses/LGPL-3.0.txt"))));
    EXPECT_TRUE(qt.contains(bundle.files.value(QStringLiteral("en/licenses/GPL-3.0.txt"))));
    // Texts are kept as written, with nothing escaped.
    EXPECT_TRUE(licenses[3].texts[0].contains(u"<dvratil@kde.org>"));
}
