/*
 * Applies a UI language to a root widget and to the process: default locale, the root's locale,
 * left-to-right layout and Qt's own translations. One process-wide translator holds these
 * translations and is swapped when the language changes.
 */
#include "app/ui/RootLocale.h"

#include "app/l10n/UiLanguages.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

#include <memory>

namespace inkfold {

namespace {

std::unique_ptr<QTranslator> &translatorSlot()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// The language handled last, whether or not its file loaded; a repeat call for it returns early.
QString g_loadedLanguage;

void installToolkitTranslations(const QString &uiLanguage, const QLocale &locale)
{
    if (uiLanguage == g_loadedLanguage)
        return;
    auto &slot = translatorSlot();
    if (slot) {
        QCoreApplication::removeTranslator(slot.get());
        slot.reset();
    }
    g_loadedLanguage = uiLanguage;
    // For English the old translator is removed and nothing replaces it.
    if (uiLanguage == QLatin1String("en"))
        return;
    auto translator = std::make_unique<QTranslator>();
    // The locale's UI languages lead to the files Qt ships: zh_CN, zh_TW, pt_BR, ko, ...
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        // Kept only when a file loaded; otherwise the slot stays empty and
        // toolkitTranslationsLoaded reports false.
        slot = std::move(translator);
    }
}

} // namespace

void applyRootLocale(QWidget *root, const QString &uiLanguage)
{
    const QString code = normalizeUiLanguage(uiLanguage);
    const QLocale locale(uiLocale(code).toString());
    QLocale::setDefault(locale);
    root->setLocale(locale);
    // Every UI language reads left to right.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    root->setLayoutDirection(Qt::LeftToRight);
    installToolkitTranslations(code, locale);
}

bool toolkitTranslationsLoaded() { return translatorSlot() != nullptr; }

} // namespace inkfold
