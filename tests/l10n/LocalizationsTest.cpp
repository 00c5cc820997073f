#include "app/l10n/AppLocalizationsDelegate.h"
#include "app/l10n/Localizations.h"
#include "app/l10n/generated/AppLocalizationsDe.h"
#include "app/l10n/generated/AppLocalizationsEn.h"
#include "app/l10n/generated/AppLocalizationsKo.h"
#include "app/l10n/generated/AppLocalizationsPt.h"
#include "app/l10n/generated/AppLocalizationsZh.h"
#include "app/l10n/generated/AppLocalizationsZhHant.h"

#include <gtest/gtest.h>
#include <typeindex>

using namespace inkfold;

namespace {

std::type_index typeOf(const std::unique_ptr<AppLocalizations> &l10n)
{
    const AppLocalizations &object = *l10n;
    return std::type_index(typeid(object));
}

const QString kUnsupportedTail = QStringLiteral(
    "\". This is likely an issue with the localizations generation tool. Please file an issue on GitHub with a "
    "reproducible sample app and the gen-l10n configuration that was used.");

} // namespace

TEST(Localizations, ForPicksTheCatalogueOfAnyTag)
{
    const std::vector<std::pair<QString, std::type_index>> cases = {
        {"zh-TW", typeid(AppLocalizationsZhHant)}, {"zh_Hant", typeid(AppLocalizationsZhHant)},
        {"ZH-hk", typeid(AppLocalizationsZhHant)}, {"zh-Hant", typeid(AppLocalizationsZhHant)},
        {"zh", typeid(AppLocalizationsZh)},        {"zh-CN", typeid(AppLocalizationsZh)},
        {"zh-Hans", typeid(AppLocalizationsZh)},   {"pt-BR", typeid(AppLocalizationsPt)},
        {"ko", typeid(AppLocalizationsKo)},        {"de-CH", typeid(AppLocalizationsDe)},
        {"ja", typeid(AppLocalizationsEn)},        {"", typeid(AppLocalizationsEn)},
        {"und", typeid(AppLocalizationsEn)},
    };
    for (const auto &[tag, type] : cases)
        EXPECT_EQ(typeOf(localizationsFor(tag)), type) << "tag " << tag.toStdString();
}

TEST(Localizations, EachCallGivesANewObjectWithEqualTexts)
{
    const auto a = localizationsFor("ko");
    const auto b = localizationsFor("ko");
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->settings(), b->settings());
    EXPECT_EQ(a->settings(), QStringLiteral("설정"));
}

TEST(Localizations, TraditionalChineseDerivesFromSimplified)
{
    const auto hant = localizationsFor("zh-Hant");
    ASSERT_NE(dynamic_cast<AppLocalizationsZh *>(hant.get()), nullptr);
    EXPECT_NE(hant->settings(), localizationsFor("zh-Hans")->settings());
}

TEST(Localizations, LookupByLocaleIgnoresTheCountry)
{
    EXPECT_EQ(typeOf(lookupAppLocalizations({"zh", {}, "TW"})), std::type_index(typeid(AppLocalizationsZh)));
    EXPECT_EQ(typeOf(lookupAppLocalizations({"zh", "Hant", {}})), std::type_index(typeid(AppLocalizationsZhHant)));
    EXPECT_EQ(typeOf(lookupAppLocalizations({"zh", "Latn", "HK"})), std::type_index(typeid(AppLocalizationsZh)));
    EXPECT_EQ(typeOf(lookupAppLocalizations({"pt", {}, "BR"})), std::type_index(typeid(AppLocalizationsPt)));
}

TEST(Localizations, LookupOfAnUnsupportedLocaleFailsWithItsName)
{
    const std::vector<std::pair<UiLocale, QString>> cases = {
        {{"ja", {}, {}}, "ja"},
        {{"sr", "Latn", "RS"}, "sr_Latn_RS"},
        {{"ZH", {}, {}}, "ZH"}, // toolkit codes are compared as given
        {{{}, {}, {}}, ""},
    };
    for (const auto &[locale, shown] : cases) {
        try {
            lookupAppLocalizations(locale);
            ADD_FAILURE() << "no error for " << shown.toStdString();
        } catch (const LocaleLoadError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") + shown
                          + kUnsupportedTail);
        }
    }
}

TEST(LocalizationsDelegate, SupportsTheLanguagesWhateverTheScript)
{
    const auto &delegate = AppLocalizationsDelegate::instance();
    EXPECT_EQ(&delegate, &AppLocalizationsDelegate::instance());
    for (const UiLocale &locale : std::vector<UiLocale>{{"zh", {}, {}}, {"zh", "Hant", {}}, {"zh", "Cyrl", "RU"},
                                                        {"en", {}, "GB"}, {"ko", {}, {}}, {"nl", {}, {}}})
        EXPECT_TRUE(delegate.isSupported(locale)) << locale.toString().toStdString();
    for (const UiLocale &locale : std::vector<UiLocale>{{"ja", {}, {}}, {"", {}, {}}, {"zh-Hant", {}, {}}})
        EXPECT_FALSE(delegate.isSupported(locale)) << locale.toString().toStdString();
    EXPECT_FALSE(delegate.shouldReload(delegate));
}

TEST(LocalizationsDelegate, LoadIsCompleteWhenReturned)
{
    const auto &delegate = AppLocalizationsDelegate::instance();
    auto loaded = delegate.load({"zh", "Hant", "TW"});
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(typeOf(loaded.get()), std::type_index(typeid(AppLocalizationsZhHant)));

    auto failed = delegate.load({"ja", {}, {}});
    ASSERT_EQ(failed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_THROW(failed.get(), LocaleLoadError);
}
