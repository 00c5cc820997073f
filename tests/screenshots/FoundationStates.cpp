// The application root in its two themes and in Korean, the update banner, an open dialog
// and a bottom message, over the widget gallery.

#include "app/l10n/Localizations.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/UpdateBanner.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/OverlayDialog.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/SegmentedOption.h"
#include "app/ui/widgets/Switch.h"
#include "tests/screenshots/ScreenshotRegistry.h"
#include "tests/screenshots/WidgetGallery.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace inkfold::screenshots {

namespace {

// Resolves the language through stateLanguage, so a language set by the caller, as the
// screen-reader test does, replaces `asked`. The update check is completed before the root and
// banner are built, with a release only when `withBanner` is set, so both see a settled result.
// The widget gallery then fills the home page.
InkfoldApp *galleryRoot(ScreenshotContext &context, const QString &asked, const QString &themeMode,
                        bool withBanner = false)
{
    const QString uiLanguage = stateLanguage(asked);
    Completion<std::optional<ReleaseUpdate>> check;
    if (withBanner)
        check.complete(ReleaseUpdate{QStringLiteral("1.1.0.0"), QUrl(QStringLiteral("https://updates.inkfold.app/download"))});
    else
        check.complete(std::nullopt);
    InkfoldApp *root = context.root(uiLanguage, themeMode, check);
    // The banner's action callback finishes at once, so pressing it in a picture does nothing.
    auto *banner = new UpdateBanner(check, uiLanguage, [](QString) -> QCoro::Task<> { co_return; });
    auto *layout = new QVBoxLayout(root->homePage());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widgetGallery(uiLanguage, banner));
    // Focusing the input gives the window one known focused widget; the screen-reader test
    // requires that widget, and only it, to report the focus.
    if (auto *input = root->findChild<QWidget *>(QStringLiteral("input")))
        input->setFocus();
    return root;
}

// Builds a stand-alone dialog shaped like the settings dialog, with a theme row and an updates
// row, titled with the settings text so it is named by its title.
OverlayDialog *settingsLikeDialog(const QString &asked)
{
    const QString uiLanguage = stateLanguage(asked);
    const auto strings = localizationsFor(uiLanguage);
    auto *dialog = new OverlayDialog;
    dialog->setTitle(strings->settings());
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *themeRow = new QHBoxLayout;
    auto *themeLabel = new PlainLabel(strings->theme());
    // The fixed label width keeps the segmented control starting at the same place, whatever the
    // language's label length.
    themeLabel->setFixedWidth(148);
    auto *theme = new SegmentedOption;
    theme->setOptions({{QStringLiteral("system"), strings->themeSystem()},
                       {QStringLiteral("light"), strings->themeLight()},
                       {QStringLiteral("dark"), strings->themeDark()}});
    theme->setSelected(QStringLiteral("system"));
    themeRow->addWidget(themeLabel);
    themeRow->addWidget(theme, 1);
    column->addLayout(themeRow);
    auto *updatesRow = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->addWidget(new PlainLabel(strings->checkForUpdates()));
    auto *subtitle = new PlainLabel(strings->appliesNextLaunch());
    subtitle->setTone(TextTone::Muted);
    subtitle->setTextStyle(12);
    texts->addWidget(subtitle);
    updatesRow->addLayout(texts, 1);
    // The switch shows no text of its own, so the accessible name set below is what keeps it from
    // being a control without a name.
    auto *updates = new Switch;
    updates->setChecked(true);
    updates->setAccessibleName(strings->checkForUpdates()); // as the settings dialog names it
    updatesRow->addWidget(updates);
    column->addLayout(updatesRow);
    dialog->setContent(body, 620, true);
    dialog->addAction(Button::Variant::Text, strings->cancel());
    dialog->addAction(Button::Variant::Filled, strings->save());
    return dialog;
}

const ScreenshotRegistration light("light", [](ScreenshotContext &context) -> QWidget * {
    return galleryRoot(context, QStringLiteral("en"), QStringLiteral("light"));
});

const ScreenshotRegistration dark("dark", [](ScreenshotContext &context) -> QWidget * {
    return galleryRoot(context, QStringLiteral("en"), QStringLiteral("dark"));
});

// Asks for Korean, but stateLanguage lets the caller's language take its place.
const ScreenshotRegistration korean("korean", [](ScreenshotContext &context) -> QWidget * {
    return galleryRoot(context, QStringLiteral("ko"), QStringLiteral("light"));
});

const ScreenshotRegistration banner("banner", [](ScreenshotContext &context) -> QWidget * {
    return galleryRoot(context, QStringLiteral("en"), QStringLiteral("light"), true);
});

// The dialog is handed to the overlay after the gallery is built, so it sits above the focused
// input.
const ScreenshotRegistration dialog("dialog", [](ScreenshotContext &context) -> QWidget * {
    InkfoldApp *root = galleryRoot(context, QStringLiteral("en"), QStringLiteral("light"));
    root->overlay()->showDialog(settingsLikeDialog(QStringLiteral("en")));
    return root;
});

// Korean in the dark theme, with the dialog's texts drawn from the same language as the root.
const ScreenshotRegistration dialogDark("dialog-dark", [](ScreenshotContext &context) -> QWidget * {
    InkfoldApp *root = galleryRoot(context, QStringLiteral("ko"), QStringLiteral("dark"));
    root->overlay()->showDialog(settingsLikeDialog(QStringLiteral("ko")));
    return root;
});

// The message text also goes through stateLanguage, so it follows the same language as the root.
const ScreenshotRegistration message("message", [](ScreenshotContext &context) -> QWidget * {
    InkfoldApp *root = galleryRoot(context, QStringLiteral("en"), QStringLiteral("light"));
    root->overlay()->showMessage(localizationsFor(stateLanguage(QStringLiteral("en")))->couldNotOpenLink());
    return root;
});

} // namespace

} // namespace inkfold::screenshots
