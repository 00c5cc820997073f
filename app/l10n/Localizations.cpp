/*
 * Maps a toolkit locale onto one generated catalogue class, or throws LocaleLoadError naming the
 * locale. localizationsFor first turns a free language tag into a locale through uiLocale, so only
 * languages that the lookup handles reach it.
 */
#include "app/l10n/Localizations.h"

#include "app/l10n/UiLanguages.h"
#include "app/l10n/generated/AppLocalizationsDe.h"
#include "app/l10n/generated/AppLocalizationsEn.h"
#include "app/l10n/generated/AppLocalizationsEs.h"
#include "app/l10n/generated/AppLocalizationsFr.h"
#include "app/l10n/generated/AppLocalizationsKo.h"
#include "app/l10n/generated/AppLocalizationsNl.h"
#include "app/l10n/generated/AppLocalizationsPt.h"
#include "app/l10n/generated/AppLocalizationsZh.h"
#include "app/l10n/generated/AppLocalizationsZhHant.h"

namespace inkfold {

LocaleLoadError::LocaleLoadError(const QString &message) : Failure(message) {}

QString LocaleLoadError::message() const
{
    // The message is the text the Failure base was built with.
    return text();
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const UiLocale &locale)
{
    const QString &language = locale.languageCode;
    // Must come before the plain "zh" test, which would otherwise take Traditional Chinese too;
    // the script match is case-sensitive, so "hant" selects Simplified.
    if (language == QLatin1String("zh") && locale.scriptCode == QLatin1String("Hant"))
        return std::make_unique<AppLocalizationsZhHant>();
    if (language == QLatin1String("de"))
        return std::make_unique<AppLocalizationsDe>();
    if (language == QLatin1String("en"))
        return std::make_unique<AppLocalizationsEn>();
    if (language == QLatin1String("es"))
        return std::make_unique<AppLocalizationsEs>();
    if (language == QLatin1String("fr"))
        return std::make_unique<AppLocalizationsFr>();
    if (language == QLatin1String("ko"))
        return std::make_unique<AppLocalizationsKo>();
    if (language == QLatin1String("nl"))
        return std::make_unique<AppLocalizationsNl>();
    if (language == QLatin1String("pt"))
        return std::make_unique<AppLocalizationsPt>();
    if (language == QLatin1String("zh"))
        return std::make_unique<AppLocalizationsZh>();
    // The text includes toString(), e.g. "xx_YY" for language xx and country YY.
    throw LocaleLoadError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") + locale.toString()
        + QStringLiteral("\". This is likely an issue with the localizations generation tool. "
                         "Please file an issue on GitHub with a reproducible sample app and the "
                         "gen-l10n configuration that was used."));
}

std::unique_ptr<AppLocalizations> localizationsFor(const QString &uiLanguage)
{
    // normalizeUiLanguage sends unknown tags to "en", so the locale built here always has a
    // handled language and the throw is not reached; "zh_TW" becomes {zh, Hant} and loads
    // Traditional.
    return lookupAppLocalizations(uiLocale(uiLanguage));
}

} // namespace inkfold
