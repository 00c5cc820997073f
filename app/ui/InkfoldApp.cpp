/*
 * Builds the application root in two steps. The private constructor sets up the overlay host with
 * an empty home container and connects desktop appearance changes. The public session constructor
 * delegates to it, follows the session, then places the writing screen in the home container.
 * applyChoices runs whenever the followed language or theme mode changes and finishes in
 * applyBrightness, which the appearance signal also calls directly.
 */
#include "app/ui/InkfoldApp.h"

#include "app/l10n/UiLanguages.h"
#include "app/session/Session.h"
#include "app/ui/RootLocale.h"
#include "app/ui/ThemeFade.h"
#include "app/ui/WritingScreen.h"
#include "app/ui/widgets/OverlayHost.h"

#include <QVBoxLayout>

namespace inkfold {

InkfoldApp::InkfoldApp(Servers *servers, std::function<void()> onQuit, UpdateCheck updateCheck, Options options,
                       QWidget *parent)
    : QWidget(parent), _servers(servers), _onQuit(std::move(onQuit)), _updateCheck(std::move(updateCheck)),
      _options(options)
{
    setObjectName(QStringLiteral("inkfold-app"));
    // Read the desktop's appearance before the first theme replaces the platform palette.
    _appearance = options.appearance ? options.appearance : &SystemAppearance::platform();
    // Until follow() has set _themeMode, applyBrightness returns at once, so an appearance change
    // that arrives earlier does nothing.
    connect(_appearance, &SystemAppearance::changed, this, &InkfoldApp::applyBrightness);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _overlay = new OverlayHost(this);
    column->addWidget(_overlay);
    _home = new QWidget;
    _home->setObjectName(QStringLiteral("home"));
    _overlay->setContent(_home);
    setAutoFillBackground(true);
}

InkfoldApp::InkfoldApp(Session &session, Servers *servers, std::function<void()> onQuit, UpdateCheck updateCheck,
                       Options options, QWidget *parent)
    : InkfoldApp(servers, std::move(onQuit), std::move(updateCheck), options, parent)
{
    // follow() calls applyChoices once straight away, so the title, locale and first theme are in
    // place before the writing screen is built.
    follow(session);
    auto *column = new QVBoxLayout(_home);
    column->setContentsMargins(0, 0, 0, 0);
    _writing = new WritingScreen(session, _servers, _onQuit, _updateCheck, _options.settings, _home);
    column->addWidget(_writing);
    _overlay->setHomeFocus(_writing->input());
}

void InkfoldApp::applyChoices()
{
    const QString uiLanguage = normalizeUiLanguage(_uiLanguage());
    setWindowTitle(appDisplayName(uiLanguage));
    applyRootLocale(this, uiLanguage);
    applyBrightness();
}

void InkfoldApp::applyBrightness()
{
    if (!_themeMode)
        return;
    const Brightness wanted = brightnessForMode(_themeMode(), _appearance->brightness());
    const Theme &theme = themeFor(wanted);
    // The third test catches a shared active theme that was changed elsewhere even though this
    // root's wanted brightness is unchanged.
    if (_themed && wanted == _brightness && Theme::active().brightness == theme.brightness)
        return;
    _brightness = wanted;
    const bool first = !_themed;
    _themed = true;
    // The first theme is applied with a 0 ms fade; later changes use the configured fade, 200 ms
    // by default.
    applyThemeWithFade(this, theme, first ? std::chrono::milliseconds(0) : _options.themeFade);
}

} // namespace inkfold
