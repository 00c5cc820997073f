#include "app/l10n/UiLanguages.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace inkfold;

namespace {

QStringList namesOf(const UiLanguageMap &map)
{
    QStringList names;
    for (const auto &entry : map)
        names << entry.second;
    return names;
}

} // namespace

TEST(UiLanguages, NamesInOrder)
{
    QStringList codes;
    for (const auto &entry : uiLanguageNames())
        codes << entry.first;
    EXPECT_EQ(codes, (QStringList{"en", "ko", "nl", "de", "es", "pt", "fr", "zh-Hans", "zh-Hant"}));
    EXPECT_EQ(namesOf(uiLanguageNames()), (QStringList{"English", "한국어", "Nederlands", "Deutsch", "Español",
                                                        "Português", "Français", "简体中文", "繁體中文"}));
}

TEST(UiLanguages, NormalizeMapsEveryTagOntoOneCode)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"zh_TW", "zh-Hant"},   {"zh-HK", "zh-Hant"},      {"zh-MO", "zh-Hant"},   {"zh-Hant", "zh-Hant"},
        {"ZH_HANT", "zh-Hant"}, {"zh-Hant-CN", "zh-Hant"}, {"zh-Hans-TW", "zh-Hans"},
        {"zh-Hant-Hans", "zh-Hant"}, // Traditional wins over Simplified
        {"zh", "zh-Hans"},      {"zh-CN", "zh-Hans"},      {"zh-SG", "zh-Hans"},   {"zh-Hans", "zh-Hans"},
        {"zh-Hans-HK", "zh-Hans"}, {"ZH", "zh-Hans"},
        {"pt-BR", "pt"},        {"pt_PT", "pt"},           {"ko-KR", "ko"},        {"ko", "ko"},
        {"de-AT", "de"},        {"FR_ca", "fr"},           {"nl-BE", "nl"},        {"es-419", "es"},
        {"en-GB", "en"},        {"ja", "en"},              {"und", "en"},          {"", "en"},
        {"-ko", "en"},          {"tw", "en"},              {"zhx-TW", "en"},       {"hant", "en"},
    };
    for (const auto &[tag, code] : cases)
        EXPECT_EQ(normalizeUiLanguage(tag), code) << "tag " << tag.toStdString();
}

TEST(UiLanguages, LocaleOfACode)
{
    EXPECT_EQ(uiLocale("zh-TW"), (UiLocale{"zh", "Hant", {}}));
    EXPECT_EQ(uiLocale("zh-Hans"), (UiLocale{"zh", "Hans", {}}));
    EXPECT_EQ(uiLocale("zh"), (UiLocale{"zh", "Hans", {}}));
    EXPECT_EQ(uiLocale("de-AT"), (UiLocale{"de", {}, {}}));
    EXPECT_EQ(uiLocale("ja"), (UiLocale{"en", {}, {}}));

    QStringList locales;
    for (const UiLocale &locale : uiLocales())
        locales << locale.toString();
    EXPECT_EQ(locales, (QStringList{"en", "ko", "nl", "de", "es", "pt", "fr", "zh_Hans", "zh_Hant"}));
    EXPECT_EQ(&uiLocales(), &uiLocales());
}

TEST(UiLanguages, ChoicesPutEnglishThenTheSystemLanguageFirst)
{
    const QStringList englishOrder = {"English",   "Deutsch",  "Español",  "Français", "Nederlands",
                                      "Português", "简体中文", "繁體中文", "한국어"};
    EXPECT_EQ(namesOf(uiLanguageChoices("en-US")), englishOrder);
    EXPECT_EQ(namesOf(uiLanguageChoices("ja-JP")), englishOrder);
    EXPECT_EQ(namesOf(uiLanguageChoices("")), englishOrder);
    EXPECT_EQ(namesOf(uiLanguageChoices("ko-KR")),
              (QStringList{"English", "한국어", "Deutsch", "Español", "Français", "Nederlands", "Português",
                           "简体中文", "繁體中文"}));
    EXPECT_EQ(namesOf(uiLanguageChoices("zh-TW")),
              (QStringList{"English", "繁體中文", "Deutsch", "Español", "Français", "Nederlands", "Português",
                           "简体中文", "한국어"}));
    const UiLanguageMap choices = uiLanguageChoices("pt-BR");
    EXPECT_EQ(choices[1], (std::pair<QString, QString>{"pt", "Português"}));
    EXPECT_EQ(choices.size(), 9u);
}

TEST(UiLanguages, DisplayName)
{
    for (const char *tag : {"ko", "ko-KR", "KO_kr"})
        EXPECT_EQ(appDisplayName(tag), QStringLiteral("잉크폴드")) << tag;
    for (const char *tag : {"en", "zh-Hant", "ja", "", "kor"})
        EXPECT_EQ(appDisplayName(tag), QStringLiteral("Inkfold")) << tag;
}
