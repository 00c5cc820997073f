/*
 * Checks every UI-language catalogue against the generated message-key table. It covers the key
 * count and parameters, and whether each text keeps the English text's placeholders and line
 * breaks and has no stray braces. It also checks that translations differ from English, that each
 * Chinese column uses its own script, that fixed rows and exact English characters hold, and that
 * arguments go in literally in one pass. Most checks compare patternOf texts, in which each
 * argument reads "{name}", so texts compare without real argument values. fill is the reference
 * for one-pass insertion, and the English column is also matched against a JSON table from the
 * test data.
 */
#include "CatalogueFixture.h"
#include "app/support/Json.h"
#include "tests/testkit/TestData.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace inkfold;
using namespace inkfold::testing;

namespace {

// Escapes line breaks so a multi-line text prints on one line in a failure message.
QString show(const QString &text)
{
    return QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Fills a pattern in one pass, as the catalogue must: an argument is never read again.
QString fill(const QString &pattern, const QMap<QString, QString> &args)
{
    // Copies the text before each match, then the argument named by the match, then the tail; a
    // name missing from args becomes empty. For example "{a}-{b}" with a = "{b}" and b = "x" gives
    // "{b}-x", because the inserted "{b}" is never scanned.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QString out;
    qsizetype pos = 0;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
        const auto m = it.next();
        out += pattern.mid(pos, m.capturedStart() - pos) + args.value(m.captured(1));
        pos = m.capturedEnd();
    }
    return out + pattern.mid(pos);
}

} // namespace

TEST(Catalogue, HasEveryKeyWithItsParameters)
{
    // 257 keys with unique names (the set would come out smaller on a duplicate), 16 of them
    // taking parameters; adding or removing a key changes these counts.
    EXPECT_EQ(messageKeys().size(), 257u);
    std::set<std::string> names;
    int patterns = 0;
    for (const MessageKey &key : messageKeys()) {
        names.insert(key.key);
        patterns += key.params.isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(names.size(), 257u);
    EXPECT_EQ(patterns, 16);
    // Order matters because patternOf and render pass arguments by position, so startupFailed
    // takes error before path; aboutHoursLeft takes a preformatted string such as "2.5",
    // aboutMinutesLeft an integer.
    EXPECT_EQ(messageKey("startupFailed").params, (QStringList{"error", "path"}));
    EXPECT_EQ(messageKey("aboutMinutesLeft").types, (QStringList{"int"}));
    EXPECT_EQ(messageKey("aboutHoursLeft").types, (QStringList{"string"}));
    EXPECT_EQ(messageKey("nativeQuit").params, (QStringList{"appName"}));
    EXPECT_EQ(messageKey("bindCaptureShortcut").params, (QStringList{"command"}));
}

TEST(Catalogue, EveryTextKeepsTheShapeOfTheEnglishText)
{
    // Letters only, narrower than the pattern in placeholdersOf; any brace left once these matches
    // are removed counts as stray.
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z]+\\}"));
    const auto english = localizationsFor(QStringLiteral("en"));
    for (const auto &[code, l10n] : allCatalogues()) {
        for (const MessageKey &key : messageKeys()) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(code, QString::fromLatin1(key.key)).toStdString());
            const QString reference = patternOf(key, *english);
            const QString text = patternOf(key, *l10n);
            EXPECT_FALSE(text.trimmed().isEmpty());
            QStringList params = key.params;
            params.sort();
            // Names compare as sorted lists, so a translation may reorder placeholders but not
            // drop, add or repeat one.
            EXPECT_EQ(placeholdersOf(text), params) << show(text).toStdString();
            // The line-break count must equal the English count, so a translation can neither
            // merge nor split lines.
            EXPECT_EQ(text.count(QLatin1Char('\n')), reference.count(QLatin1Char('\n'))) << show(text).toStdString();
            const QString constant = QString(text).remove(placeholder);
            EXPECT_FALSE(constant.contains(QLatin1Char('{')) || constant.contains(QLatin1Char('}')))
                << text.toStdString();
            // Three dots are rejected; the English texts use the single ellipsis character, as
            // EnglishTextsKeepTheirExactCharacters shows.
            EXPECT_FALSE(text.contains(QLatin1String("..."))) << text.toStdString();
            // sameResultSuffix is exempt because its text begins with a space (" · same" in
            // English).
            if (key.key != std::string("sameResultSuffix"))
                EXPECT_EQ(text, text.trimmed()) << "leading or trailing space";
        }
    }
}

TEST(Catalogue, NoLanguageCopiesTheEnglishTextUnlessItIsFixed)
{
    // Fixed rows, and words spelled the same in the language itself.
    const std::set<std::pair<std::string, QString>> allowed = {
        {"targetDm", "ko"},
        {"versionLabel", "de"},
        {"versionLabel", "fr"},
        {"toneFormal", "es"},
        {"toneFormal", "pt"},
        {"optional", "de"},
        {"nativeServices", "fr"},
        {"nativeSubstitutions", "fr"},
        {"nativeTransformations", "fr"},
    };
    const auto english = localizationsFor(QStringLiteral("en"));
    for (const auto &[code, l10n] : allCatalogues()) {
        if (code == QLatin1String("en"))
            continue;
        for (const MessageKey &key : messageKeys()) {
            // targetSlack is skipped in every language because it reads "Slack" everywhere, as
            // FixedRowsStandAsGiven checks; each allowed pair skips one key in one language only.
            if (key.key == std::string("targetSlack") || allowed.count({key.key, code}))
                continue;
            // Comparing patterns keeps argument values out of the comparison.
            EXPECT_NE(patternOf(key, *l10n), patternOf(key, *english)) << code.toStdString() << " " << key.key;
        }
    }
}

TEST(Catalogue, TraditionalChineseUsesTraditionalCharacters)
{
    // Characters whose Traditional form differs, as they appear in UI texts.
    const QString simplifiedOnly = QStringLiteral(
        "这们来时为发开关设载间输语选复样标录应据务统络链击删动态认证错误请检运说无择档称书项键帮缩隐显换实转编辑"
        "释调试写读单简体视频进还结连备归类变对导产专业习总会话记资条让响确议轻处门现尝级线边该给辅扩钮状览讯户");
    const QString traditionalOnly = QStringLiteral(
        "這們來時為發開關設載間輸語選複樣標錄應據務統絡鏈擊刪動態認證錯誤請檢運說無擇檔稱書項鍵幫縮隱顯換實轉編輯"
        "釋調試寫讀單簡體視頻進還結連備歸類變對導產專業習總會話記資條讓響確議輕處門現嘗級線邊該給輔擴鈕狀覽訊戶");
    const auto hans = localizationsFor(QStringLiteral("zh-Hans"));
    const auto hant = localizationsFor(QStringLiteral("zh-Hant"));
    int same = 0;
    for (const MessageKey &key : messageKeys()) {
        const QString simplified = patternOf(key, *hans);
        const QString traditional = patternOf(key, *hant);
        same += simplified == traditional ? 1 : 0;
        // A single stray character fails its key: Traditional texts may hold none of the
        // Simplified-only set, Simplified texts none of the Traditional-only set.
        for (QChar c : traditional)
            EXPECT_FALSE(simplifiedOnly.contains(c)) << key.key << ": " << traditional.toStdString();
        for (QChar c : simplified)
            EXPECT_FALSE(traditionalOnly.contains(c)) << key.key << ": " << simplified.toStdString();
    }
    // Texts identical in both scripts are tolerated only while fewer than 30 keys have them.
    EXPECT_LT(same, 30) << "Traditional texts that only copy the Simplified ones";
}

// Rows compare through patternOf, so "{error}", "{path}" and the like in a row stand for the
// arguments; targetDm in Korean is both a fixed row here and an allowed copy of English above.
TEST(Catalogue, FixedRowsStandAsGiven)
{
    struct Row
    {
        const char *key;
        const char *language;
        QString text; // placeholders in braces
    };
    const std::vector<Row> rows = {
        {"targetDm", "ko", "DM"},
        {"startupFailed", "ko", "Inkfold을 시작하지 못했습니다.\n\n{error}\n\n설정: {path}\n기존 설정은 덮어쓰지 않았습니다."},
        {"nativeQuit", "de", "{appName} beenden"},
        {"nativeQuit", "ko", "{appName} 종료"},
        {"nativeHide", "de", "{appName} ausblenden"},
        {"nativeHide", "ko", "{appName} 가리기"},
        {"nativeAbout", "ko", "{appName} 정보"},
        {"openApp", "ko", "잉크폴드 열기"},
        {"nativeEdit", "es", "Edición"},
        {"nativeEdit", "fr", "Édition"},
        {"nativeEdit", "ko", "편집"},
        {"nativeEdit", "nl", "Wijzig"},
        {"edit", "es", "Editar"},
        {"edit", "fr", "Modifier"},
        {"edit", "ko", "수정"},
        {"edit", "nl", "Bewerken"},
        {"sharedModelsKeptNotice", "ko",
         "Inkfold의 다른 버전(Dev 또는 Release)에서도 사용하는 모델은 유지합니다. 외부 폴더에서 연결한 파일은 삭제하지 않습니다."},
        {"versionLabel", "de", "Version {version}"},
        {"versionLabel", "fr", "Version {version}"},
        {"versionLabel", "es", "Versión {version}"},
        {"versionLabel", "ko", "버전 {version}"},
        {"versionLabel", "nl", "Versie {version}"},
        {"versionLabel", "pt", "Versão {version}"},
        {"versionLabel", "zh-Hans", "版本 {version}"},
        {"versionLabel", "zh-Hant", "版本 {version}"},
        {"aboutHoursLeft", "ko", "약 {hours}시간 남음"},
        {"aboutMinutesLeft", "ko", "약 {minutes}분 남음"},
    };
    for (const Row &row : rows) {
        const auto l10n = localizationsFor(QString::fromLatin1(row.language));
        EXPECT_EQ(patternOf(messageKey(row.key), *l10n), row.text) << row.key << " " << row.language;
    }

    for (const auto &[code, l10n] : allCatalogues()) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(l10n->targetSlack(), QStringLiteral("Slack"));
        EXPECT_TRUE(l10n->gemmaLicenseNotice().startsWith(QStringLiteral("Google · Apache License 2.0\n")));
        // Empty arguments leave only the catalogue's own words, so the Latin name must come from
        // the catalogue and not from an argument.
        for (const QString &text : {l10n->startupFailed({}, {}), l10n->sharedModelsKeptNotice()}) {
            EXPECT_TRUE(text.contains(QStringLiteral("Inkfold"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("잉크폴드"))) << text.toStdString();
        }
        // Korean is exempt because its fixed openApp row, checked above, is written without the
        // Latin name.
        if (code != QLatin1String("ko"))
            EXPECT_TRUE(l10n->openApp().contains(QStringLiteral("Inkfold"))) << l10n->openApp().toStdString();
    }
}

// Arguments are real values here, so these cases also pin where each is placed; the expected
// strings fix curly against straight apostrophes, the ellipsis character, em dashes without spaces
// and the middle dot.
TEST(Catalogue, EnglishTextsKeepTheirExactCharacters)
{
    const auto en = localizationsFor(QStringLiteral("en"));
    const std::vector<std::pair<QString, QString>> cases = {
        {en->sameResultSuffix(), " · same"},
        {en->pressTheShortcut(), "Press the shortcut…"},
        {en->nativeFindReplace(), "Find and Replace…"},
        {en->keepTermSpelling(), "Keep this term’s exact spelling throughout this text"},
        {en->dontLog(), "Don't log"},
        {en->feedbackQueued(), "Couldn't send right now. We'll send it automatically when connected."},
        {en->gemmaTermsNotice(),
         "The Terms direct Gemma 4 to Apache 2.0. Older models’ use restrictions are not automatically applied to Gemma 4."},
        {en->unlinkedNotApplied(), "Unlinked — not applied"},
        {en->downloadMissingAiFiles("1.2 GB"),
         "Download the missing AI files to translate and edit offline.\nAbout 1.2 GB—you can pause and resume anytime."},
        {en->downloadRequiredFiles("850.0 MB"), "Please download the files needed to run the app.\nAbout 850.0 MB."},
        {en->gemmaLicenseNotice(),
         "Google · Apache License 2.0\nDownloaded at first launch and run on this device. Full license text follows."},
        {en->startupFailed("boom", "/home/a/config.json"),
         "Inkfold could not start.\n\nboom\n\nSettings: /home/a/config.json\nExisting settings have not been overwritten."},
        {en->aboutMinutesLeft(1), "about 1 min left"},
        {en->aboutMinutesLeft(59), "about 59 min left"},
        {en->aboutHoursLeft("2.5"), "about 2.5 hr left"},
        {en->updateAvailable("1.2.0"), "Version 1.2.0 is available."},
        {en->termsNotPreserved("Inkfold, Q3"), "Terms not preserved exactly in the result: Inkfold, Q3"},
        {en->nativeAbout("Inkfold"), "About Inkfold"},
        {en->copy(), "Copy"},
        {en->deleteLabel(), "Delete"},
    };
    for (const auto &[actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(Catalogue, PatternsInsertArgumentsLiterallyInOnePass)
{
    // Texts that other formatters would read as placeholders or escapes.
    const QStringList tricky = {"%1", "{size}", "%20", "{error}{path}", "$1 \\1 %L1", ""};
    for (const auto &[code, l10n] : allCatalogues()) {
        for (const MessageKey &key : messageKeys()) {
            if (key.params.isEmpty())
                continue;
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(code, QString::fromLatin1(key.key)).toStdString());
            const QString pattern = patternOf(key, *l10n);
            // For startupFailed and the value "{error}{path}", the arguments become
            // "{error}{path}<0>" and "{error}{path}<1>"; a filler that rescanned its output would
            // replace those inserted names and no longer equal fill.
            for (const QString &value : tricky) {
                QStringList args;
                QMap<QString, QString> byName;
                for (int i = 0; i < key.params.size(); ++i) {
                    // Each string argument differs, so a swap of arguments shows.
                    const QString arg = key.types[i] == QLatin1String("int")
                                            ? QStringLiteral("1234567")
                                            : value + QStringLiteral("<%1>").arg(i);
                    // An integer goes in as the text "1234567", so render must print it without
                    // digit grouping to equal the plain copy that fill makes.
                    args << arg;
                    byName.insert(key.params[i], arg);
                }
                EXPECT_EQ(key.render(*l10n, args), fill(pattern, byName));
            }
        }
    }
}

TEST(Catalogue, PatternEdgeCasesHoldInEveryLanguage)
{
    for (const auto &[code, l10n] : allCatalogues()) {
        SCOPED_TRACE(code.toStdString());
        // Error first, then path, both unchanged; an empty error leaves four breaks in a row.
        const QString failed = l10n->startupFailed(QStringLiteral("E%1rr"), QStringLiteral("/p/{path}"));
        // The error must stand alone between blank lines, with its "%1" left as it is.
        EXPECT_TRUE(failed.contains(QStringLiteral("\n\nE%1rr\n\n")));
        EXPECT_LT(failed.indexOf(QStringLiteral("E%1rr")), failed.indexOf(QStringLiteral("/p/{path}")));
        EXPECT_TRUE(l10n->startupFailed({}, QStringLiteral("x")).contains(QStringLiteral("\n\n\n\n")));

        // The term list ends the text in every language.
        EXPECT_TRUE(l10n->termsNotPreserved(QStringLiteral("Alpha, Beta")).endsWith(QStringLiteral("Alpha, Beta")));
        EXPECT_TRUE(l10n->sameResultSuffix().startsWith(QStringLiteral(" ·")));

        // The version follows the word for version, after a space.
        const QString version = l10n->versionLabel(QStringLiteral("1.0.10.0"));
        // The size check below makes sure some word precedes the space and version.
        EXPECT_TRUE(version.endsWith(QStringLiteral(" 1.0.10.0"))) << version.toStdString();
        EXPECT_GT(version.size(), QStringLiteral(" 1.0.10.0").size());

        // The size stands on the second line; integers carry no grouping.
        for (const QString &text : {l10n->downloadRequiredFiles(QStringLiteral("1.5 GB")),
                                    l10n->downloadMissingAiFiles(QStringLiteral("1.5 GB"))}) {
            const QStringList lines = text.split(QLatin1Char('\n'));
            // ASSERT_EQ returns from the whole test, so a language that fails here skips every
            // language after it.
            ASSERT_EQ(lines.size(), 2) << text.toStdString();
            EXPECT_TRUE(lines[1].contains(QStringLiteral("1.5 GB")));
        }
        EXPECT_TRUE(l10n->aboutMinutesLeft(1234567).contains(QStringLiteral("1234567")));
        // Negative integers keep their minus sign.
        EXPECT_TRUE(l10n->aboutMinutesLeft(-3).contains(QStringLiteral("-3")));
    }
    EXPECT_EQ(localizationsFor("en")->downloadMissingAiFiles("2.1 GB").split('\n')[1],
              QStringLiteral("About 2.1 GB—you can pause and resume anytime."));
}

// The English column against a reference table written out separately: every key,
// every character (ellipses, dashes, curly and straight apostrophes, line breaks).
TEST(Catalogue, EnglishTextsMatchTheReferenceTable)
{
    // Equal sizes, plus a lookup of every reference key (messageKey throws on an unknown name,
    // which fails the test), make a key renamed on either side fail.
    const Json reference = parseJson(test::readTestData(QStringLiteral("l10n/data/english-texts.json")));
    ASSERT_EQ(reference.size(), messageKeys().size());
    const auto en = localizationsFor(QStringLiteral("en"));
    // Texts compare as patterns, so the table writes each argument as {name}.
    for (const auto &[key, text] : reference.items())
        EXPECT_EQ(patternOf(messageKey(key.c_str()), *en), toQ(text.get<std::string>())) << key;
}
