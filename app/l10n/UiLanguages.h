#pragma once
// The nine UI languages: their codes and native names, the mapping of any language
// tag onto one of them, their toolkit locales and the product's display name.

#include "app/l10n/UiLocale.h"

#include <QString>
#include <utility>
#include <vector>

namespace inkfold {

// Ordered pairs of UI-language code and native name.
using UiLanguageMap = std::vector<std::pair<QString, QString>>;

// "en", "ko", "nl", "de", "es", "pt", "fr", "zh-Hans", "zh-Hant" with their native names.
const UiLanguageMap &uiLanguageNames();

// Any language tag ("zh_TW", "pt-BR", "", "und") to one of the nine codes; "en" when
// the language is not one of ours.
QString normalizeUiLanguage(const QString &tag);

// The toolkit locale of a code or tag: language, plus the script for Chinese.
UiLocale uiLocale(const QString &code);

// uiLocale of every code, in the order of uiLanguageNames.
const std::vector<UiLocale> &uiLocales();

// All nine languages in the order of the language menu: English, then the system
// language, then the rest by native name in code-unit order.
UiLanguageMap uiLanguageChoices(const QString &systemTag);

// "잉크폴드" for Korean, "Inkfold" for every other UI language.
QString appDisplayName(const QString &uiLanguage);

} // namespace inkfold
