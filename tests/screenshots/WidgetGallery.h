#pragma once
// The page the foundation states draw while the writing screen does not exist yet: the
// shared widgets in their states, with texts of one UI language from the catalogue.

#include <QString>
#include <QWidget>

namespace inkfold::screenshots {

QWidget *widgetGallery(const QString &uiLanguage, QWidget *banner = nullptr);

} // namespace inkfold::screenshots
