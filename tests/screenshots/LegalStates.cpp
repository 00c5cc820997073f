// The about dialog, the legal documents, the licences with the model's notice, and a
// document whose bundle cannot be loaded.

#include "app/l10n/Localizations.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/AssetBundle.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/License.h"
#include "app/ui/LicensesPage.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/screenshots/ScreenshotRegistry.h"

#include <QCursor>
#include <QLineEdit>

namespace inkfold::screenshots {

namespace {

// Every link these pictures open goes through this opener, which ignores the address and completes
// at once, so pressing a link never reaches the desktop.
OpenUrl noDesktop()
{
    return [](QString) -> QCoro::Task<> { co_return; };
}

// Builds a light root in the run's language if one is set, else in `asked`, and lays the About
// dialog over it through the root's overlay.
InkfoldApp *about(ScreenshotContext &context, const QString &asked)
{
    // Resolved once so the root and the dialog are given the same language.
    const QString uiLanguage = stateLanguage(asked);
    InkfoldApp *root = context.root(uiLanguage, QStringLiteral("light"));
    showAbout(root->overlay(), noDesktop(), uiLanguage);
    // Xvfb puts the pointer in the middle of the screen, over a row that would look hovered.
    QCursor::setPos(1270, 1010);
    return root;
}

// `stem` names the legal document, such as PRIVACY or THIRD-PARTY-NOTICES; legalDocumentPath turns
// it and the language into the path the page loads, and the page is pushed onto the root's
// overlay.
InkfoldApp *document(ScreenshotContext &context, const QString &asked, const QString &stem)
{
    const QString uiLanguage = stateLanguage(asked);
    InkfoldApp *root = context.root(uiLanguage, QStringLiteral("light"));
    pushLegalPage(root->overlay(), new LegalDocumentPage(legalDocumentPath(stem, uiLanguage), uiLanguage, noDesktop()));
    return root;
}

// Returns the page as well as pushing it, so a state can drive it afterwards: type into its search
// field or open one licence. The page is in English unless the run sets one language for every
// state.
InkfoldLicensesPage *licenses(InkfoldApp *root)
{
    auto *page = new InkfoldLicensesPage(stateLanguage(QStringLiteral("en")), noDesktop());
    pushLegalPage(root->overlay(), page);
    return page;
}

const ScreenshotRegistration aboutEnglish("about", [](ScreenshotContext &context) -> QWidget * {
    return about(context, QStringLiteral("en"));
});

const ScreenshotRegistration aboutGerman("about-de", [](ScreenshotContext &context) -> QWidget * {
    return about(context, QStringLiteral("de"));
});

const ScreenshotRegistration privacyEnglish("privacy", [](ScreenshotContext &context) -> QWidget * {
    return document(context, QStringLiteral("en"), QStringLiteral("PRIVACY"));
});

const ScreenshotRegistration privacyKorean("privacy-ko", [](ScreenshotContext &context) -> QWidget * {
    return document(context, QStringLiteral("ko"), QStringLiteral("PRIVACY"));
});

const ScreenshotRegistration notices("notices", [](ScreenshotContext &context) -> QWidget * {
    return document(context, QStringLiteral("en"), QStringLiteral("THIRD-PARTY-NOTICES"));
});

const ScreenshotRegistration licensesList("licenses", [](ScreenshotContext &context) -> QWidget * {
    InkfoldApp *root = context.root(QStringLiteral("en"), QStringLiteral("light"));
    licenses(root);
    return root;
});

const ScreenshotRegistration licensesNoMatch("licenses-no-match", [](ScreenshotContext &context) -> QWidget * {
    InkfoldApp *root = context.root(QStringLiteral("en"), QStringLiteral("light"));
    // A query that matches no licence shows the list's empty result.
    licenses(root)->findChild<QLineEdit *>(QStringLiteral("licenses-search"))->setText(QStringLiteral("zzz"));
    return root;
});

const ScreenshotRegistration gemma("license-gemma", [](ScreenshotContext &context) -> QWidget * {
    InkfoldApp *root = context.root(QStringLiteral("en"), QStringLiteral("light"));
    InkfoldLicensesPage *page = licenses(root);
    // The root is shown and settled before the licence is opened, so it opens on a page that is
    // already on screen and has run its queued work.
    root->show();
    context.settle();
    page->openLicense(kGemmaLicenseName);
    return root;
});

const ScreenshotRegistration loadError("legal-load-error", [](ScreenshotContext &context) -> QWidget * {
    InkfoldApp *root = context.root(QStringLiteral("en"), QStringLiteral("light"));
    // A bundle without the legal asset.
    MemoryAssetBundle *empty = context.keep(std::make_unique<MemoryAssetBundle>());
    // The path is written out rather than built by legalDocumentPath, and the page is given the
    // empty bundle, so loading this path fails.
    pushLegalPage(root->overlay(),
                  new LegalDocumentPage(QStringLiteral("en/PRIVACY.md"), stateLanguage(QStringLiteral("en")), noDesktop(), *empty));
    return root;
});

} // namespace

} // namespace inkfold::screenshots
