#pragma once
// Shared helpers of the catalogue tests: every catalogue by UI-language code and a key's
// text with its placeholders written back in.

#include "app/l10n/Localizations.h"
#include "app/l10n/UiLanguages.h"
#include "app/l10n/generated/MessageKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <memory>
#include <vector>

namespace inkfold::testing {

struct Catalogue
{
    QString code;
    std::unique_ptr<AppLocalizations> l10n;
};

inline std::vector<Catalogue> allCatalogues()
{
    std::vector<Catalogue> all;
    for (const auto &entry : uiLanguageNames())
        all.push_back({entry.first, localizationsFor(entry.first)});
    return all;
}

inline const MessageKey &messageKey(const char *key)
{
    for (const MessageKey &k : messageKeys()) {
        if (qstrcmp(k.key, key) == 0)
            return k;
    }
    throw std::invalid_argument(key);
}

// An integer that no text contains, standing in for integer parameters.
inline constexpr int kIntMarker = 73519;

// The key's text with "{name}" in place of each argument: string arguments are passed
// as "{name}" (inserted literally), integers as a marker that is written back.
inline QString patternOf(const MessageKey &key, const AppLocalizations &l10n)
{
    QStringList args;
    for (int i = 0; i < key.params.size(); ++i) {
        args << (key.types[i] == QLatin1String("int") ? QString::number(kIntMarker)
                                                       : QLatin1Char('{') + key.params[i] + QLatin1Char('}'));
    }
    QString text = key.render(l10n, args);
    for (int i = 0; i < key.params.size(); ++i) {
        if (key.types[i] == QLatin1String("int"))
            text.replace(QString::number(kIntMarker), QLatin1Char('{') + key.params[i] + QLatin1Char('}'));
    }
    return text;
}

inline QStringList placeholdersOf(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QStringList names;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    names.sort();
    return names;
}

} // namespace inkfold::testing
