/*
 * Answers the toolkit's delegate questions from the catalogue lookup: isSupported checks the
 * language code against a fixed list, and load runs lookupAppLocalizations at once and hands back
 * its result or exception through a future.
 */
#include "app/l10n/AppLocalizationsDelegate.h"

#include "app/l10n/Localizations.h"

namespace inkfold {

const AppLocalizationsDelegate &AppLocalizationsDelegate::instance()
{
    static const AppLocalizationsDelegate delegate;
    return delegate;
}

bool AppLocalizationsDelegate::isSupported(const UiLocale &locale) const
{
    for (const char *language : {"de", "en", "es", "fr", "ko", "nl", "pt", "zh"}) {
        if (locale.languageCode == QLatin1String(language))
            return true;
    }
    return false;
}

std::future<std::unique_ptr<AppLocalizations>> AppLocalizationsDelegate::load(const UiLocale &locale) const
{
    std::promise<std::unique_ptr<AppLocalizations>> result;
    try {
        // Runs synchronously on the caller's thread; a thrown LocaleLoadError is stored in the
        // promise, so get() on the future rethrows it.
        result.set_value(lookupAppLocalizations(locale));
    } catch (...) {
        result.set_exception(std::current_exception());
    }
    return result.get_future();
}

} // namespace inkfold
