// Loading the legal bundle, resolving links between its documents, and the documents'
// language and titles.
#include "app/ui/LegalBundle.h"

#include "tests/testkit/TestFiles.h"
#include "tests/testkit/QStringPrinting.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Tests how LegalBundle parses and loads the bundle, how it resolves links between bundle paths,
// and the helpers that map a UI language, a path and a stem to a document language, path, stem and
// title. validBundle is a small bundle with five documents, one file, one entry and an extra
// top-level key. fixture parses that text directly, while the load tests read it through
// MemoryAssetBundle or ResourceAssetBundle under kAsset. Load failures must throw
// LegalBundleError, which the program can also catch as its own Failure type with a readable text.
const QString kAsset = QString::fromLatin1(kLegalBundleAsset);

QByteArray validBundle()
{
    // ko/EULA.md is the only Korean document, and "My File.md" has a space for the
    // percent-decoding case. The "comment" key shows that unknown top-level keys are accepted.
    return R"({
      "documents": {"en/PRIVACY.md": "# Privacy", "en/EULA.md": "# Terms",
                    "en/THIRD-PARTY-NOTICES.md": "# Notices", "ko/EULA.md": "# 약관",
                    "en/licenses/My File.md": "spaced"},
      "files": {"en/licenses/LGPL-3.0.txt": "GNU LESSER"},
      "entries": [{"name": "Qt", "version": "6.4.2", "license": "LGPL-3.0",
                   "paths": ["en/licenses/LGPL-3.0.txt"]}],
      "comment": "other keys are ignored"
    })";
}

LegalBundle fixture()
{
    // Parses the text without an asset bundle, for the resolve tests.
    return LegalBundle::parse(validBundle());
}

} // namespace

TEST(LegalBundleLoad, ReadsDocumentsFilesAndEntries)
{
    MemoryAssetBundle assets;
    assets.set(kAsset, validBundle());
    const LegalBundle bundle = LegalBundle::load(assets);
    EXPECT_EQ(bundle.documents.value(QStringLiteral("ko/EULA.md")), QStringLiteral("# 약관"));
    // Only the files object lands in files; documents are kept apart.
    EXPECT_EQ(bundle.files.keys(), QStringList{QStringLiteral("en/licenses/LGPL-3.0.txt")});
    ASSERT_EQ(bundle.entries.size(), 1u);
    // Entries keep their JSON form and are read with at().
    EXPECT_EQ(bundle.entries[0].at("name"), "Qt");
}

TEST(LegalBundleLoad, FailsOnEveryMalformedAsset)
{
    struct Case
    {
        const char *what;
        std::optional<QByteArray> asset;
    };
    // Each case breaks one rule of the format: the asset is missing, the JSON is invalid, the text
    // holds a lone 0xFF byte (never valid UTF-8), the top level is not an object, or one of
    // documents, files or entries is missing or has the wrong type, as does one of their members.
    // Every case must throw LegalBundleError.
    const Case cases[] = {
        {"missing asset", std::nullopt},
        {"not JSON", QByteArray("{\"documents\": {")},
        {"invalid UTF-8", QByteArray("{\"documents\": {\"a\": \"\xff\"}, \"files\": {}, \"entries\": []}")},
        {"an array", QByteArray("[]")},
        {"a string", QByteArray("\"documents\"")},
        {"documents not an object", QByteArray(R"({"documents": [], "files": {}, "entries": []})")},
        {"documents missing", QByteArray(R"({"files": {}, "entries": []})")},
        {"a document not a string", QByteArray(R"({"documents": {"en/EULA.md": 1}, "files": {}, "entries": []})")},
        {"files null", QByteArray(R"({"documents": {}, "files": null, "entries": []})")},
        {"a file not a string", QByteArray(R"({"documents": {}, "files": {"a.txt": ["x"]}, "entries": []})")},
        {"entries an object", QByteArray(R"({"documents": {}, "files": {}, "entries": {}})")},
        {"entries missing", QByteArray(R"({"documents": {}, "files": {}})")},
        {"an entry not an object", QByteArray(R"({"documents": {}, "files": {}, "entries": ["Qt"]})")},
    };
    for (const Case &c : cases) {
        MemoryAssetBundle assets;
        // With no value the key is never set, so the asset is missing.
        if (c.asset)
            assets.set(kAsset, *c.asset);
        EXPECT_THROW(LegalBundle::load(assets), LegalBundleError) << c.what;
    }
}

TEST(LegalBundleLoad, ItsFailureIsOneOfTheProgramsOwnWithItsText)
{
    // Callers that handle the program's failures (and failureText) see it with its text.
    MemoryAssetBundle assets;
    try {
        LegalBundle::load(assets);
        // Reached only if load returned instead of throwing.
        ADD_FAILURE() << "a missing asset loaded";
    } catch (const Failure &e) {
        // The text names the asset path that could not be read.
        EXPECT_EQ(e.text(), QStringLiteral("Unable to load asset: assets/legal/bundle.json"));
        // failureText of the exception being handled gives the same text as the Failure itself.
        EXPECT_EQ(failureText(std::current_exception()), e.text());
    }
}

TEST(LegalBundleLoad, RetryAfterRepairLoadsTheRepairedAsset)
{
    MemoryAssetBundle assets;
    // Each load reads the memory bundle again, so each repair between calls is seen.
    EXPECT_THROW(LegalBundle::load(assets), LegalBundleError);
    assets.set(kAsset, "[]");
    EXPECT_THROW(LegalBundle::load(assets), LegalBundleError);
    assets.set(kAsset, validBundle());
    // Five is the number of documents in validBundle.
    EXPECT_EQ(LegalBundle::load(assets).documents.size(), 5);
}

TEST(LegalBundleLoad, ResourceBundleReadsOnceAndKeepsNoFailure)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Files are looked up under the temporary folder; the trailing slash lets kAsset join it as a
    // path.
    ResourceAssetBundle assets(root.path() + u'/');
    const QString file = root.filePath(kAsset);

    // Not there yet: the failure is not remembered, so the next read finds the file.
    EXPECT_THROW(LegalBundle::load(assets), LegalBundleError);
    test::writePlain(file, validBundle());
    EXPECT_EQ(LegalBundle::load(assets).documents.size(), 5);

    // Read once per run: a later change on disk does not reach the loaded text.
    test::writePlain(file, "[]");
    // Still five documents: the first successful read is kept, so the "[]" written over the file
    // is never parsed.
    EXPECT_EQ(LegalBundle::load(assets).documents.size(), 5);
    ASSERT_TRUE(QFile::remove(file));
    // Even with the file deleted, the kept text still loads, including its one file.
    EXPECT_EQ(LegalBundle::load(assets).files.size(), 1);
}

TEST(LegalBundleResolve, LinksBetweenDocuments)
{
    const LegalBundle bundle = fixture();
    struct Case
    {
        const char *from;
        const char *link;
        std::optional<QString> expected;
    };
    const QString privacy = QStringLiteral("en/PRIVACY.md");
    const QString eula = QStringLiteral("en/EULA.md");
    const QString notices = QStringLiteral("en/THIRD-PARTY-NOTICES.md");
    const QString lgpl = QStringLiteral("en/licenses/LGPL-3.0.txt");
    // A link resolves against the folder of the from path. The fragment and query are dropped,
    // percent escapes are decoded, and "." and ".." segments collapse. The result counts only if
    // it is a key of documents or files, compared case-sensitively. For example, from
    // en/PRIVACY.md, en/EULA.md gives en/en/EULA.md and ../THIRD-PARTY-NOTICES.md gives a
    // root-level THIRD-PARTY-NOTICES.md, neither of which is a key. ../../x climbs above the root,
    // and an empty link or a bare fragment names no file.
    const Case cases[] = {
        {"en/PRIVACY.md", "EULA.md", eula},
        {"en/EULA.md", "THIRD-PARTY-NOTICES.md", notices},
        {"en/EULA.md", "../ko/EULA.md", QStringLiteral("ko/EULA.md")},
        {"en/EULA.md", "./PRIVACY.md", privacy},
        {"en/PRIVACY.md", "EULA.md#acceptable-use", eula},
        {"en/PRIVACY.md", "EULA.md?lang=ko", eula},
        {"en/PRIVACY.md", "licenses/LGPL-3.0.txt", lgpl},
        {"ko/THIRD-PARTY-NOTICES.md", "../en/licenses/LGPL-3.0.txt", lgpl},
        {"en/licenses/LGPL-3.0.txt", "../PRIVACY.md", privacy},
        {"en/PRIVACY.md", "licenses/My%20File.md", QStringLiteral("en/licenses/My File.md")},
        {"en/PRIVACY.md", "licenses/x/../LGPL-3.0.txt", lgpl},
        // Normalises to a path that is not a key.
        {"en/PRIVACY.md", "../THIRD-PARTY-NOTICES.md", std::nullopt},
        {"en/PRIVACY.md", "../../x", std::nullopt},
        {"en/PRIVACY.md", "en/EULA.md", std::nullopt},
        {"en/PRIVACY.md", "ko/EULA.md", std::nullopt},
        {"en/PRIVACY.md", "PRIVACY.MD", std::nullopt},
        {"en/PRIVACY.md", "", std::nullopt},
        {"en/PRIVACY.md", "#top", std::nullopt},
        // A scheme or an authority: never a bundle path.
        {"en/PRIVACY.md", "https://inkfold.app/EULA.md", std::nullopt},
        {"en/PRIVACY.md", "file:EULA.md", std::nullopt},
        {"en/PRIVACY.md", "mailto:EULA.md", std::nullopt},
        {"en/PRIVACY.md", "//host/x", std::nullopt},
        {"en/PRIVACY.md", "//en/EULA.md", std::nullopt},
        // Does not parse strictly.
        {"en/PRIVACY.md", "EULA%zz.md", std::nullopt},
    };
    for (const Case &c : cases) {
        // Compares optionals, so a nullopt case fails if any path comes back.
        EXPECT_EQ(bundle.resolve(QString::fromUtf8(c.from), QString::fromUtf8(c.link)), c.expected)
            << c.from << " -> " << c.link;
    }
}

TEST(LegalDocument, LanguagePathStemAndTitle)
{
    const struct
    {
        const char *uiLanguage;
        const char *documentLanguage;
    } languages[] = {
        {"ko", "ko"}, {"ko-KR", "ko"}, {"ko_KR", "ko"}, {"en", "en"}, {"en-GB", "en"},
        {"de", "en"}, {"zh-Hant", "en"}, {"ja", "en"}, {"", "en"},
    };
    for (const auto &c : languages) {
        EXPECT_EQ(legalDocumentLanguage(QString::fromUtf8(c.uiLanguage)), QString::fromUtf8(c.documentLanguage))
            << c.uiLanguage;
    }
    EXPECT_EQ(legalDocumentPath(QStringLiteral("PRIVACY"), QStringLiteral("ko")), QStringLiteral("ko/PRIVACY.md"));
    // de has no document folder, so the path uses en.
    EXPECT_EQ(legalDocumentPath(QStringLiteral("EULA"), QStringLiteral("de")), QStringLiteral("en/EULA.md"));

    const struct
    {
        const char *path;
        const char *stem;
    } stems[] = {
        {"en/licenses/LGPL-3.0.txt", "LGPL-3.0"},
        {"en/THIRD-PARTY-NOTICES.md", "THIRD-PARTY-NOTICES"},
        {"ko/PRIVACY.md", "PRIVACY"},
        {"en/licenses/x.tar.gz", "x.tar"},
        {"README", "README"},
    };
    for (const auto &c : stems)
        EXPECT_EQ(legalDocumentStem(QString::fromUtf8(c.path)), QString::fromUtf8(c.stem)) << c.path;

    const struct
    {
        const char *stem;
        const char *uiLanguage;
        const char *title;
    } titles[] = {
        {"PRIVACY", "en", "Privacy Policy"},
        {"EULA", "en", "Terms of Use"},
        {"THIRD-PARTY-NOTICES", "en", "Third-Party Notices"},
        {"PRIVACY", "ko", "개인정보 처리방침"},
        {"EULA", "ko", "이용약관"},
        {"THIRD-PARTY-NOTICES", "ko", "제3자 고지"},
        {"EULA", "de", "Nutzungsbedingungen"},
        {"THIRD-PARTY-NOTICES", "zh-Hant", "第三方聲明"},
        {"LGPL-3.0", "ko", "LGPL-3.0"},
        {"privacy", "en", "privacy"},
        {"EULA ", "en", "EULA "},
    };
    for (const auto &c : titles) {
        EXPECT_EQ(legalDocumentTitle(QString::fromUtf8(c.stem), QString::fromUtf8(c.uiLanguage)),
                  QString::fromUtf8(c.title))
            << c.stem << " [" << c.uiLanguage << "]";
    }
}
