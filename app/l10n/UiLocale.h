#pragma once

#include <QString>

namespace inkfold {

// The UI toolkit's view of a locale: a language code with an optional script and
// an optional country. Kept apart from QLocale, which would infer a script from the
// country (zh_TW becomes Traditional) and so change what the catalogue lookup sees.
struct UiLocale
{
    QString languageCode;
    QString scriptCode;  // empty when absent
    QString countryCode; // empty when absent

    // The codes that are present, joined by underscores: "zh_Hant_TW".
    QString toString() const
    {
        QString text = languageCode;
        if (!scriptCode.isEmpty())
            text += QLatin1Char('_') + scriptCode;
        if (!countryCode.isEmpty())
            text += QLatin1Char('_') + countryCode;
        return text;
    }

    bool operator==(const UiLocale &) const = default;
};

} // namespace inkfold
