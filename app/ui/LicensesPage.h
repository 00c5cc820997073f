#pragma once
// The licences page: the "Third-Party Notices" document, a search field and the list of
// what the program ships with its licence texts, from the legal bundle. Tapping an item
// opens its texts; the on-device model's item shows its notice above them.

#include "app/ui/AssetBundle.h"
#include "app/ui/ExternalLink.h"
#include "app/ui/License.h"
#include "app/ui/LoadingPage.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace inkfold {

class NavigationTile;
class PlainLabel;

// What stands above the licence of the on-device model: who made it and under which
// licence, the model maker's three pages, and how the terms apply to this model.
class GemmaNotice : public QWidget
{
    Q_OBJECT
public:
    GemmaNotice(const QString &uiLanguage, OpenUrl openUrl, QWidget *parent = nullptr);
};

class InkfoldLicensesPage : public LoadingPage
{
    Q_OBJECT
public:
    // `assets` must outlive the page; `registry` is the toolkit's licence registry.
    InkfoldLicensesPage(QString uiLanguage, OpenUrl openUrl, AssetBundle &assets = defaultAssetBundle(),
                        LicenseRegistry registry = {}, QWidget *parent = nullptr);

    const std::vector<License> &licenses() const { return _licenses; }
    // The search field's text, trimmed and lower-cased.
    const QString &query() const { return _query; }
    // The names listed now, in order.
    QStringList shownNames() const;
    // Opens the page of a loaded item, as tapping it does.
    void openLicense(const QString &name);

protected:
    void load() override;

private:
    void fillList();
    void applyQuery();

    QString _uiLanguage;
    OpenUrl _openUrl;
    AssetBundle &_assets;
    LicenseRegistry _registry;
    std::vector<License> _licenses;
    QString _query;

    QLineEdit *_search;
    QScrollArea *_list;
    QVBoxLayout *_items;
    PlainLabel *_noMatch;
    // The list's tiles by item name, kept across loads.
    QHash<QString, NavigationTile *> _tiles;
};

} // namespace inkfold
