/*
 * Builds the licences page and the notice shown above the model item's text. The constructor lays
 * out the notices tile, the search field, the scrolling list and a no-match label, both of the
 * latter placed in the LoadingPage stack. load, run by LoadingPage, reloads the bundle, rebuilds
 * the tiles with fillList and filters them with applyQuery. Editing the search field stores the
 * lower-cased query and filters again; applyQuery and shownNames act only in the Shown phase.
 * Tapping a tile calls openLicense, which pushes an OverlayPage holding a LicenseText above this
 * page.
 */
#include "app/ui/LicensesPage.h"

#include "app/l10n/Localizations.h"
#include "app/support/BuildSettings.h"
#include "app/support/Launch.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/LicenseText.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/NavigationTile.h"
#include "app/ui/widgets/PlainText.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace inkfold {

namespace {

// The widest the page's column grows; a wider window leaves equal margins on either side.
constexpr int kMaxWidth = 900;

// Holds one child centred, at most `maxWidth` wide, over the whole height.
class CentredColumn : public QWidget
{
public:
    // Takes the child by reparenting rather than through a layout, so resizeEvent alone sets its
    // geometry.
    CentredColumn(QWidget *child, int maxWidth) : _child(child), _maxWidth(maxWidth) { child->setParent(this); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int w = std::min(width(), _maxWidth);
        // A 1200-wide window with maxWidth 900 places the child at x 150, 900 wide; a 700-wide
        // window gives it the full width from x 0.
        _child->setGeometry((width() - w) / 2, 0, w, height());
    }

private:
    QWidget *_child;
    int _maxWidth;
};

} // namespace

GemmaNotice::GemmaNotice(const QString &uiLanguage, OpenUrl openUrl, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gemma-notice"));
    const auto strings = localizationsFor(uiLanguage);
    auto *column = new QVBoxLayout(this);
    // The 24-pixel bottom margin separates the notice's last line from the licence text below it.
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(8);
    auto *license = new PlainLabel(strings->gemmaLicenseNotice(), this);
    license->setObjectName(QStringLiteral("gemma-license-notice"));
    license->setWordWrap(true);
    license->setSelectable(true);
    column->addWidget(license);

    auto *links = new QWidget(this);
    auto *flow = new FlowLayout(links, 8, 8);
    struct Link
    {
        const char *name;
        QString label;
        const char *url;
    };
    // Names of the model maker's pages, not texts of the catalogue.
    const Link rows[] = {
        {"gemma-license", QStringLiteral("Gemma 4 license ↗"), build::kGemmaLicenseUrl},
        {"gemma-terms", QStringLiteral("Gemma Terms of Use ↗"), build::kGemmaTermsUrl},
        {"gemma-prohibited-use", QStringLiteral("Prohibited Use Policy ↗"), build::kGemmaProhibitedUseUrl},
    };
    for (const Link &row : rows) {
        auto *button = new Button(Button::Variant::Text, row.label, links);
        button->setObjectName(QString::fromLatin1(row.name));
        const QString url = QString::fromUtf8(row.url);
        // Captures the url, openUrl and language by value, because row and the rows array are
        // locals that end with the constructor.
        connect(button, &QAbstractButton::clicked, this, [this, openUrl, url, uiLanguage] {
            launch(QStringLiteral("gemma-link"), openExternalLink(this, openUrl, url, uiLanguage));
        });
        flow->addWidget(button);
    }
    column->addWidget(links);

    auto *terms = new PlainLabel(strings->gemmaTermsNotice(), this);
    terms->setObjectName(QStringLiteral("gemma-terms-notice"));
    terms->setWordWrap(true);
    terms->setSelectable(true);
    column->addWidget(terms);
}

InkfoldLicensesPage::InkfoldLicensesPage(QString uiLanguage, OpenUrl openUrl, AssetBundle &assets,
                                         LicenseRegistry registry, QWidget *parent)
    : LoadingPage(localizationsFor(uiLanguage)->licenses(), uiLanguage, parent), _uiLanguage(std::move(uiLanguage)),
      _openUrl(std::move(openUrl)), _assets(assets), _registry(std::move(registry))
{
    setObjectName(QStringLiteral("licenses-page"));
    const auto strings = localizationsFor(_uiLanguage);

    // column has no parent until CentredColumn takes it at the end of the constructor.
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 8, 16, 0);
    layout->setSpacing(12);

    auto *notices = new NavigationTile(std::nullopt, strings->thirdPartyNotices(), column);
    notices->setObjectName(QStringLiteral("licenses-notices"));
    // Each click pushes a new document page for THIRD-PARTY-NOTICES in the page's language, built
    // from the stored openUrl and assets.
    connect(notices, &QAbstractButton::clicked, this, [this] {
        pushLegalPage(this, new LegalDocumentPage(legalDocumentPath(QStringLiteral("THIRD-PARTY-NOTICES"), _uiLanguage),
                                                  _uiLanguage, _openUrl, _assets));
    });
    layout->addWidget(notices);

    _search = new QLineEdit(column);
    _search->setObjectName(QStringLiteral("licenses-search"));
    _search->setPlaceholderText(strings->searchByName());
    _search->setAccessibleName(strings->searchByName());
    _search->setClearButtonEnabled(true);
    // Qt's clear button shows an icon only: its action's text names it for a screen reader.
    if (auto *clear = _search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setText(strings->clearSearch());
    _search->setMinimumHeight(40);
    _search->addAction(makeIcon(Icon::Search, Theme::active().colors.onSurfaceVariant), QLineEdit::LeadingPosition)
        ->setText(strings->searchByName()); // Qt makes the icon a button: it needs a name
    // Filters again on every keystroke; before the first load has shown the list, applyQuery
    // returns early and load applies the stored query itself.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _query = licenseQuery(text);
        applyQuery();
    });
    layout->addWidget(_search);

    // The list and the no-match label go into views() now but appear only through showLoaded,
    // which chooses between them.
    _list = new QScrollArea;
    _list->setObjectName(QStringLiteral("licenses-list"));
    _list->setFocusPolicy(Qt::NoFocus); // Tab stops on the items
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->viewport()->setAutoFillBackground(false);
    auto *items = new QWidget;
    items->setAutoFillBackground(false);
    _items = new QVBoxLayout(items);
    _items->setContentsMargins(0, 0, 0, 16);
    _items->setSpacing(0);
    // The trailing stretch keeps the tiles packed at the top; fillList inserts the tiles before
    // it.
    _items->addStretch(1);
    _list->setWidget(items);
    views()->addWidget(_list);
    _noMatch = new PlainLabel(strings->noMatchingLicenses());
    _noMatch->setObjectName(QStringLiteral("licenses-no-match"));
    _noMatch->setAlignment(Qt::AlignCenter);
    _noMatch->setTone(TextTone::Muted);
    _noMatch->setWordWrap(true);
    views()->addWidget(_noMatch);
    layout->addWidget(views(), 1);

    setBody(new CentredColumn(column, kMaxWidth));
}

void InkfoldLicensesPage::load()
{
    // The icon is drawn in the theme's colours, which may have changed.
    const QList<QAction *> actions = _search->actions();
    if (!actions.isEmpty())
        actions.first()->setIcon(makeIcon(Icon::Search, Theme::active().colors.onSurfaceVariant));
    try {
        // A throw from either the bundle load or an entry leaves no partial list: _licenses is
        // cleared and the error view is shown with its retry button.
        _licenses = loadLicenses(LegalBundle::load(_assets), _registry);
    } catch (const LegalBundleError &) {
        _licenses.clear();
        showLoadError();
        return;
    }
    // fillList runs first so that the tiles exist; showLoaded comes before applyQuery because
    // applyQuery does nothing until the phase is Shown, and it may then switch to the no-match
    // label.
    fillList();
    showLoaded(_list);
    applyQuery();
}

void InkfoldLicensesPage::fillList()
{
    // Tiles are kept by name so that a reload keeps focus and hover where they are.
    QHash<QString, NavigationTile *> kept;
    for (const License &license : _licenses) {
        // take removes each reused tile from _tiles, so whatever remains afterwards belongs to
        // names no longer loaded and is deleted below.
        NavigationTile *tile = _tiles.take(license.name);
        if (!tile) {
            tile = new NavigationTile(std::nullopt, license.name);
            tile->setObjectName(QStringLiteral("license-") + license.name);
            // Captures the name rather than the License, because _licenses is replaced on each
            // load; openLicense looks the name up again.
            connect(tile, &QAbstractButton::clicked, this, [this, name = license.name] { openLicense(name); });
        }
        tile->setSubtitle(license.subtitle);
        kept.insert(license.name, tile);
    }
    // Deletes only the tiles of names that left the list; the tiles reused above are already out
    // of _tiles.
    qDeleteAll(_tiles);
    _tiles = kept;
    // Put them in the loaded order, before the closing stretch.
    for (const License &license : _licenses)
        _items->removeWidget(_tiles.value(license.name));
    int index = 0;
    for (const License &license : _licenses)
        _items->insertWidget(index++, _tiles.value(license.name));
}

void InkfoldLicensesPage::applyQuery()
{
    // Before a successful load, or after a failed one, there is nothing to filter and no view to
    // switch.
    if (phase() != Phase::Shown)
        return;
    bool any = false;
    for (const License &license : _licenses) {
        const bool shown = licenseMatches(license, _query);
        // fillList has given every loaded name a tile, so each lookup here finds one.
        _tiles.value(license.name)->setVisible(shown);
        any = any || shown;
    }
    // An empty query matches every item, so the no-match label appears only when a non-empty query
    // matches nothing or the list itself is empty.
    showLoaded(any ? static_cast<QWidget *>(_list) : _noMatch);
}

QStringList InkfoldLicensesPage::shownNames() const
{
    QStringList names;
    // Returns an empty list while the page is loading, after a failed load, or while the no-match
    // label is showing.
    if (phase() != Phase::Shown || views()->currentWidget() != _list)
        return names;
    for (const License &license : _licenses) {
        if (licenseMatches(license, _query))
            names << license.name;
    }
    return names;
}

void InkfoldLicensesPage::openLicense(const QString &name)
{
    const auto found = std::find_if(_licenses.cbegin(), _licenses.cend(), [&](const License &l) { return l.name == name; });
    // A name that is not loaded, for instance one that a reload dropped, opens nothing.
    if (found == _licenses.cend())
        return;
    // Names come from the bundle: the page title shows them as plain text.
    auto *page = new OverlayPage(found->name);
    page->setObjectName(QStringLiteral("license-page"));
    page->setBackLabel(localizationsFor(_uiLanguage)->back());
    // Only the item named exactly kGemmaLicenseName gets the notice, and LicenseText takes
    // ownership of it.
    QWidget *notice = found->name == kGemmaLicenseName ? new GemmaNotice(_uiLanguage, _openUrl) : nullptr;
    // An item's several texts are joined with the separator line between them.
    auto *text = new LicenseText(joinLicenseTexts(found->texts), notice);
    text->view()->setAccessibleName(found->name);
    page->setBody(text);
    pushLegalPage(this, page);
}

} // namespace inkfold
