/*
 * Keeps the run-wide choices, the per-state context and the list of named states for the
 * screenshot program. The run's language and size live in function-local statics set by
 * setStateLanguage and setRunSize; stateLanguage and pictureSize let them override what each state
 * asks for. A ScreenshotContext creates application roots, each with its own RootChoices and the
 * one light SystemAppearance, and owns them and every kept object until it is destroyed. Static
 * registrations add builders in whatever order the files initialise; states() hands them back
 * sorted by name.
 */
#include "tests/screenshots/ScreenshotRegistry.h"

#include "app/ui/InkfoldApp.h"
#include "app/ui/SystemAppearance.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace inkfold::screenshots {

namespace {

// Function-local statics are built on first use, so they exist whatever order the files' static
// initialisers run in.
QString &languageOfRun()
{
    static QString language;
    return language;
}

std::optional<QSize> &sizeOfRun()
{
    static std::optional<QSize> size;
    return size;
}

} // namespace

// Empty means no override: with the run set to "ko", a state asking "en" gets "ko"; with it empty,
// the state gets "en".
QString stateLanguage(const QString &asked) { return languageOfRun().isEmpty() ? asked : languageOfRun(); }

void setStateLanguage(const QString &language) { languageOfRun() = language; }

ScreenshotContext::ScreenshotContext() : _desktop(std::make_unique<SystemAppearance>(Brightness::Light)) {}

// Members are destroyed in reverse order of declaration, which would free the choices and the
// desktop before the roots; clearing the roots first destroys them while the RootChoices they were
// built on still exist.
ScreenshotContext::~ScreenshotContext()
{
    _roots.clear();
    _kept.clear();
    _choices.clear();
}

InkfoldApp *ScreenshotContext::root(const QString &uiLanguage, const QString &themeMode,
                                    Completion<std::optional<ReleaseUpdate>> updateCheck)
{
    auto choices = std::make_unique<RootChoices>();
    // The language goes through stateLanguage here too, so a caller passing its own language still
    // follows the run.
    choices->uiLanguage = stateLanguage(uiLanguage);
    choices->themeMode = themeMode;
    auto app = std::make_unique<InkfoldApp>(*choices, nullptr, [] {}, std::move(updateCheck),
                                            InkfoldAppOptions{std::chrono::milliseconds(0), _desktop.get(), {}});
    app->resize(pictureSize());
    InkfoldApp *raw = app.get();
    _choices.push_back(std::move(choices));
    _roots.push_back(std::move(app));
    return raw;
}

// The own size is stored even when the run size wins: with a run size of 1280x800, size(1920x720)
// returns 1280x800.
QSize ScreenshotContext::size(QSize own)
{
    _own = own;
    return pictureSize();
}

// Order of precedence: the run's size, then the state's own, then 960x720.
QSize ScreenshotContext::pictureSize() const { return sizeOfRun().value_or(_own.value_or(kSize)); }

void ScreenshotContext::setRunSize(std::optional<QSize> size) { sizeOfRun() = size; }

// Runs events for a fixed 150 ms in slices of at most 10 ms, whether or not work remains.
void ScreenshotContext::settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 150)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

ScreenshotRegistry &ScreenshotRegistry::instance()
{
    // Built on first use, so registrations made during other files' static initialisation find it
    // constructed.
    static ScreenshotRegistry registry;
    return registry;
}

// Appends without checking; two states with the same name are both kept.
void ScreenshotRegistry::add(QString name, StateBuilder build) { _states.push_back({std::move(name), std::move(build)}); }

std::vector<ScreenshotState> ScreenshotRegistry::states() const
{
    auto sorted = _states;
    // std::sort is not stable, so entries sharing a name come out in no fixed order.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    return sorted;
}

} // namespace inkfold::screenshots
