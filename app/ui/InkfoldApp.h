#pragma once
// The application root. It follows the session's UI language and theme mode (a Select over
// the two, so it changes exactly when one of them does): the title is the product's display
// name, the default and root locale that of the UI language with Qt's own translations,
// left to right, and the theme light or dark as the mode says ("light" and "dark" force it,
// any other mode follows the desktop), changed with a 200 ms fade. Its only page sits in
// the window's overlay host, so dialogs, pages and bottom messages open above it; the
// widgets of the page persist across every change.

#include "app/services/UpdateService.h"
#include "app/support/Completion.h"
#include "app/ui/Select.h"
#include "app/ui/SettingsFactory.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/Theme.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace inkfold {

class OverlayHost;
class Servers;
class Session;
class WritingScreen;

struct InkfoldAppOptions
{
    std::chrono::milliseconds themeFade{200};
    // The desktop's appearance; null takes the platform's.
    SystemAppearance *appearance = nullptr;
    // The writing screen's settings dialog.
    SettingsFactory settings;
};

class InkfoldApp : public QWidget
{
    Q_OBJECT
public:
    using UpdateCheck = Completion<std::optional<ReleaseUpdate>>;

    using Options = InkfoldAppOptions;

    // The writing window: the writing screen is its home page.
    InkfoldApp(Session &session, Servers *servers, std::function<void()> onQuit, UpdateCheck updateCheck,
               Options options = {}, QWidget *parent = nullptr);

    // A root over a stand-in for the session with an empty home page. `model` is read for
    // uiLanguage and themeMode (fields or getters) and observed through its changed() signal.
    template<typename Model>
    InkfoldApp(Model &model, Servers *servers, std::function<void()> onQuit, UpdateCheck updateCheck,
               Options options = {}, QWidget *parent = nullptr)
        : InkfoldApp(servers, std::move(onQuit), std::move(updateCheck), options, parent)
    {
        follow(model);
    }

    // The theme of a brightness, shared with every other root (the runtime setup's).
    static const Theme &themeFor(Brightness brightness) { return inkfold::themeFor(brightness); }
    static Theme buildTheme(Brightness brightness) { return inkfold::buildTheme(brightness); }

    OverlayHost *overlay() const { return _overlay; }
    // The container of the only page (the writing screen).
    QWidget *homePage() const { return _home; }
    // The writing screen; null in a root over a stand-in.
    WritingScreen *writingScreen() const { return _writing; }
    Servers *servers() const { return _servers; }
    const std::function<void()> &onQuit() const { return _onQuit; }
    const UpdateCheck &updateCheck() const { return _updateCheck; }
    // The brightness shown now.
    Brightness brightness() const { return _brightness; }

private:
    InkfoldApp(Servers *servers, std::function<void()> onQuit, UpdateCheck updateCheck, Options options,
               QWidget *parent);

    template<typename Model>
    void follow(Model &model)
    {
        _uiLanguage = [&model] { return readUiLanguage(model); };
        _themeMode = [&model] { return readThemeMode(model); };
        _select = new Select(
            &model, &Model::changed, [this] { return QVariantList{_uiLanguage(), _themeMode()}; },
            [this] { applyChoices(); }, this);
        applyChoices();
    }
    template<typename Model>
    static QString readUiLanguage(const Model &model)
    {
        if constexpr (requires { model.uiLanguage(); })
            return model.uiLanguage();
        else
            return model.uiLanguage;
    }
    template<typename Model>
    static QString readThemeMode(const Model &model)
    {
        if constexpr (requires { model.themeMode(); })
            return model.themeMode();
        else
            return model.themeMode;
    }

    void applyChoices();
    void applyBrightness();

    Servers *_servers;
    std::function<void()> _onQuit;
    UpdateCheck _updateCheck;
    Options _options;
    SystemAppearance *_appearance;
    std::function<QString()> _uiLanguage;
    std::function<QString()> _themeMode;
    Select *_select = nullptr;
    OverlayHost *_overlay;
    QWidget *_home;
    WritingScreen *_writing = nullptr;
    Brightness _brightness = Brightness::Light;
    bool _themed = false;
};

} // namespace inkfold
