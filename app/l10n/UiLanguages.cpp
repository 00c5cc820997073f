/*
 * Maps arbitrary language tags onto the nine entries of uiLanguageNames, then derives toolkit
 * locales, the language menu order and the display name from that one table. Everything past the
 * table goes through normalizeUiLanguage or reads the table itself, so its order also sets the
 * order of uiLocales and the front of the menu.
 */
#include "app/l10n/UiLanguages.h"

#include <QStringList>
#include <algorithm>

namespace inkfold {

const UiLanguageMap &uiLanguageNames()
{
    static const UiLanguageMap names = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
        {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文")},
    };
    return names;
}

QString normalizeUiLanguage(const QString &tag)
{
    // QString::toLower is locale-independent, so a Turkish "I" cannot sneak in.
    const QStringList parts = QString(tag).replace(QLatin1Char('_'), QLatin1Char('-')).toLower().split(QLatin1Char('-'));
    const QString &language = parts.first();
    if (language == QLatin1String("zh")) {
        // Scripts decide before regions, and Traditional before Simplified.
        if (parts.contains(QLatin1String("hant")))
            return QStringLiteral("zh-Hant");
        if (parts.contains(QLatin1String("hans")))
            return QStringLiteral("zh-Hans");
        // Reached only when no script part is present: "zh-CN" gives Simplified, "zh-HK"
        // Traditional.
        for (const char *region : {"tw", "hk", "mo"}) {
            if (parts.contains(QLatin1String(region)))
                return QStringLiteral("zh-Hant");
        }
        return QStringLiteral("zh-Hans");
    }
    // Only the plain codes can match here, since "zh" has returned above; "pt-BR" gives "pt",
    // while "" and "und" fall through to "en".
    for (const auto &[code, name] : uiLanguageNames()) {
        if (code == language)
            return code;
    }
    return QStringLiteral("en");
}

UiLocale uiLocale(const QString &code)
{
    const QString normalized = normalizeUiLanguage(code);
    if (normalized.startsWith(QLatin1String("zh-")))
        return UiLocale{QStringLiteral("zh"), normalized.mid(3), {}};
    return UiLocale{normalized, {}, {}};
}

const std::vector<UiLocale> &uiLocales()
{
    // Built once, on the first call, and kept for the rest of the run.
    static const std::vector<UiLocale> locales = [] {
        std::vector<UiLocale> all;
        for (const auto &entry : uiLanguageNames())
            all.push_back(uiLocale(entry.first));
        return all;
    }();
    return locales;
}

UiLanguageMap uiLanguageChoices(const QString &systemTag)
{
    const QString system = normalizeUiLanguage(systemTag);
    UiLanguageMap rest;
    for (const auto &entry : uiLanguageNames()) {
        // English and the system language are held back here and put in front below in table
        // order, so English is always first; when the system language is English it appears only
        // once.
        if (entry.first != QLatin1String("en") && entry.first != system)
            rest.push_back(entry);
    }
    // Plain UTF-16 code-unit order, not a collator: 简体中文 < 繁體中文 < 한국어.
    std::sort(rest.begin(), rest.end(), [](const auto &a, const auto &b) {
        return std::lexicographical_compare(a.second.utf16(), a.second.utf16() + a.second.size(),
                                            b.second.utf16(), b.second.utf16() + b.second.size());
    });
    UiLanguageMap choices;
    for (const auto &entry : uiLanguageNames()) {
        if (entry.first == QLatin1String("en") || entry.first == system)
            choices.push_back(entry);
    }
    // For system "ko" the result is English, 한국어, Deutsch, Español, Français, Nederlands,
    // Português, 简体中文, 繁體中文: always nine entries.
    choices.insert(choices.end(), rest.begin(), rest.end());
    return choices;
}

QString appDisplayName(const QString &uiLanguage)
{
    // The tag is normalized first, so "ko-KR" and "ko_kr" also get the Korean name.
    return normalizeUiLanguage(uiLanguage) == QLatin1String("ko") ? QStringLiteral("잉크폴드")
                                                                   : QStringLiteral("Inkfold");
}

} // namespace inkfold
