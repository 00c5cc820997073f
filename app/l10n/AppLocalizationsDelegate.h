#pragma once

#include "app/l10n/UiLocale.h"
#include "app/l10n/generated/AppLocalizations.h"

#include <future>
#include <memory>

namespace inkfold {

// The catalogue's localisation delegate for the UI toolkit: which locales it serves
// and the catalogue of each. One constant instance without state.
class AppLocalizationsDelegate
{
public:
    static const AppLocalizationsDelegate &instance();

    // By language code alone ("de", "en", "es", "fr", "ko", "nl", "pt", "zh"); the
    // script and the country are not looked at.
    bool isSupported(const UiLocale &locale) const;

    // Already complete when returned: the catalogue of the locale, or the
    // LocaleLoadError of an unsupported one.
    std::future<std::unique_ptr<AppLocalizations>> load(const UiLocale &locale) const;

    bool shouldReload(const AppLocalizationsDelegate &old) const { return false; }
};

} // namespace inkfold
