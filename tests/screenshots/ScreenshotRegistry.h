#pragma once
// Named states of the windows for the screenshot program. A state builds the widget to
// draw from a context that owns everything it makes; a file of states registers each one
// with a static ScreenshotRegistration, so a new screen adds its states in a file of its
// own without touching the program:
//
//     static ScreenshotRegistration dark("settings-dark", [](ScreenshotContext &context) {
//         InkfoldApp *root = context.root(QStringLiteral("en"), QStringLiteral("dark"));
//         ...
//         return root;
//     });

#include "app/services/UpdateService.h"
#include "app/support/Completion.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace inkfold {

class InkfoldApp;
class SystemAppearance;

namespace screenshots {

// The two choices the application root follows, until a state brings a whole session.
class RootChoices : public QObject
{
    Q_OBJECT
public:
    QString uiLanguage = QStringLiteral("en");
    QString themeMode = QStringLiteral("light");

signals:
    void changed();
};

class ScreenshotContext
{
public:
    // Every picture has this size.
    static constexpr QSize kSize{960, 720};

    ScreenshotContext();
    ~ScreenshotContext();

    // An application root in the language and theme mode, at the picture's size, with a
    // light desktop and the given release check (none when not given). Owned here.
    InkfoldApp *root(const QString &uiLanguage, const QString &themeMode,
                     Completion<std::optional<ReleaseUpdate>> updateCheck = {});
    // Keeps an object alive until the picture is taken.
    template<typename T>
    T *keep(std::unique_ptr<T> object)
    {
        T *raw = object.get();
        _kept.push_back(std::shared_ptr<void>(std::move(object)));
        return raw;
    }
    // Lets queued work (layouts, awaited completions) run.
    void settle();

    // The window's size in this state: `own`, the size the state is about (several lanes side
    // by side, a narrow layout), unless the run asks every state at one size. Remembered as
    // the picture's size.
    QSize size(QSize own);
    // The picture's size: the run's, else the state's own, else kSize.
    QSize pictureSize() const;
    // Every state of the run at this size (none: each at its own).
    static void setRunSize(std::optional<QSize> size);

private:
    std::vector<std::unique_ptr<QWidget>> _roots;
    std::vector<std::unique_ptr<RootChoices>> _choices;
    std::unique_ptr<SystemAppearance> _desktop;
    std::vector<std::shared_ptr<void>> _kept;
    std::optional<QSize> _own;
};

// The UI language of a state: the one it asks for, unless the run shows every state in one
// language (the screen-reader test walks each state in English, Korean and German).
QString stateLanguage(const QString &asked);
// Empty: every state in its own language.
void setStateLanguage(const QString &language);

using StateBuilder = std::function<QWidget *(ScreenshotContext &)>;

struct ScreenshotState
{
    QString name;
    StateBuilder build;
};

class ScreenshotRegistry
{
public:
    static ScreenshotRegistry &instance();
    void add(QString name, StateBuilder build);
    // In name order.
    std::vector<ScreenshotState> states() const;

private:
    std::vector<ScreenshotState> _states;
};

struct ScreenshotRegistration
{
    ScreenshotRegistration(const char *name, StateBuilder build)
    {
        ScreenshotRegistry::instance().add(QString::fromUtf8(name), std::move(build));
    }
};

} // namespace screenshots
} // namespace inkfold
