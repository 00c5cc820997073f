// The start-up pages in a host window: loading, and the failure text in English and Korean
// (a "<" in the path shows as it is).

#include "app/l10n/Localizations.h"
#include "app/services/AppConfig.h"
#include "app/session/ShownFailure.h"
#include "app/ui/StartupScreens.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/Theme.h"
#include "tests/screenshots/ScreenshotRegistry.h"

#include <QWidget>

namespace inkfold::screenshots {

namespace {

// A host window whose content the start-up pages replace.
StartupScreens &screensIn(ScreenshotContext &context, QWidget *&host)
{
    applyTheme(themeFor(Brightness::Light));
    host = context.keep(std::make_unique<QWidget>());
    auto *desktop = context.keep(std::make_unique<SystemAppearance>(Brightness::Light));
    return *context.keep(std::make_unique<StartupScreens>(host, StartupScreensOptions{.appearance = desktop}));
}

QWidget *failure(ScreenshotContext &context, const QString &asked)
{
    const QString uiLanguage = stateLanguage(asked);
    QWidget *host = nullptr;
    StartupScreens &screens = screensIn(context, host);
    const auto texts = localizationsFor(uiLanguage);
    // The failure as start-up words it.
    screens.showFailure(
        texts->startupFailed(asSentence(shownFailure(std::make_exception_ptr(LanesError()), *texts), uiLanguage),
                             QStringLiteral("/home/kim/<work>/inkfold/config.json")),
        uiLanguage);
    return host;
}

ScreenshotRegistration loading("startup-loading", [](ScreenshotContext &context) -> QWidget * {
    QWidget *host = nullptr;
    screensIn(context, host).showLoading(stateLanguage(QStringLiteral("en")));
    return host;
});

ScreenshotRegistration failureEnglish("startup-failure", [](ScreenshotContext &context) -> QWidget * {
    return failure(context, QStringLiteral("en"));
});

ScreenshotRegistration failureKorean("startup-failure-ko", [](ScreenshotContext &context) -> QWidget * {
    return failure(context, QStringLiteral("ko"));
});

} // namespace

} // namespace inkfold::screenshots
