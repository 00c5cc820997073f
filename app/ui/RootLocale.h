#pragma once
// What a root view sets for its UI language: the default locale and the root's own, left
// to right, and Qt's translations of its standard texts (qtbase_<language>), which replace
// the previous ones process-wide. English needs none.

#include <QString>

class QWidget;

namespace inkfold {

void applyRootLocale(QWidget *root, const QString &uiLanguage);

// Whether Qt's translations for the language are loaded now (false for English).
bool toolkitTranslationsLoaded();

} // namespace inkfold
