#pragma once
// Finding the catalogue of a UI language. Readers call localizationsFor with the UI
// language whenever they need a text and keep no catalogue object.

#include "app/l10n/UiLocale.h"
#include "app/l10n/generated/AppLocalizations.h"
#include "app/support/Failure.h"

#include <QString>
#include <memory>

namespace inkfold {

// A locale that no catalogue serves.
class LocaleLoadError : public Failure
{
public:
    explicit LocaleLoadError(const QString &message);
    QString message() const;
};

// The catalogue of a toolkit locale: Traditional Chinese for zh with script Hant,
// otherwise by language code alone (zh with country TW and no script is Simplified).
// Throws LocaleLoadError for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const UiLocale &locale);

// The catalogue of a UI-language code or any language tag; never fails. Every call
// returns a new object.
std::unique_ptr<AppLocalizations> localizationsFor(const QString &uiLanguage);

} // namespace inkfold
