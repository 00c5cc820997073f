// Draws every registered state of the windows and writes <state>.png into a folder.
//   screenshots <folder> [state ...]   only the named states when some are given
//   screenshots --list                 the state names
// Options before the folder:
//   --language <code>   every state in that UI language, written as <state>.<code>.png
//   --size <w>x<h>      every state at that size, as <state>@<w>x<h>.png; without it a state
//                       is drawn at 960x720 or at the size it is about (lanes side by side,
//                       a narrow layout). Dialogs keep their own size inside the window.
//   --check-text        also lists every text that does not fit (and fails when one does)
// Run under a real X server (xcb) with the CJK fonts installed; motion is frozen so that
// spinners and the caret look the same in every run.

#include "app/ui/Metrics.h"
#include "app/ui/widgets/Motion.h"
#include "tests/screenshots/ScreenshotRegistry.h"
#include "tests/screenshots/TextFit.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <optional>

extern "C" const char *__asan_default_options()
{
    // The X and font libraries keep caches until exit.
    return "detect_leaks=0";
}

using namespace inkfold;
using namespace inkfold::screenshots;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Inkfold"));
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    const auto states = ScreenshotRegistry::instance().states();
    if (args.value(0) == QLatin1String("--list")) {
        QTextStream out(stdout);
        for (const auto &state : states)
            out << state.name << '\n';
        return 0;
    }
    QString language;
    std::optional<QSize> size;
    bool checkText = false;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--language") && !args.isEmpty()) {
            language = args.takeFirst();
        } else if (option == QLatin1String("--size") && !args.isEmpty()) {
            const QStringList wh = args.takeFirst().split(QLatin1Char('x'));
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        } else if (option == QLatin1String("--check-text")) {
            checkText = true;
        } else {
            args.clear();
        }
    }
    if (args.isEmpty() || (size && size->isEmpty())) {
        err << "usage: screenshots [--language <code>] [--size <w>x<h>] [--check-text] <folder> [state ...] | --list\n";
        return 2;
    }
    setStateLanguage(language);
    QString suffix;
    if (!language.isEmpty())
        suffix += QLatin1Char('.') + language;
    if (size && *size != ScreenshotContext::kSize)
        suffix += QStringLiteral("@%1x%2").arg(size->width()).arg(size->height());
    ScreenshotContext::setRunSize(size);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        err << "note: platform " << QGuiApplication::platformName() << ", not xcb\n";

    const QDir folder(args.takeFirst());
    if (!folder.mkpath(QStringLiteral(".")) ) {
        err << "cannot create " << folder.path() << '\n';
        return 1;
    }
    motion::setFrozen(true);
    metrics::setTextScale(1.0);

    int failures = 0;
    int written = 0;
    for (const auto &state : states) {
        if (!args.isEmpty() && !args.contains(state.name))
            continue;
        ScreenshotContext context;
        QWidget *widget = state.build(context);
        if (!widget) {
            err << state.name << ": nothing to draw\n";
            ++failures;
            continue;
        }
        widget->resize(context.pictureSize());
        widget->show();
        widget->activateWindow();
        QApplication::setActiveWindow(widget); // no window manager runs under Xvfb
        context.settle();
        if (checkText) {
            const QStringList cut = cutTexts(widget);
            for (const QString &line : cut)
                err << state.name << suffix << ": cut: " << line << '\n';
            failures += cut.isEmpty() ? 0 : 1;
        }
        const QString path = folder.filePath(state.name + suffix + QStringLiteral(".png"));
        if (!widget->grab().save(path)) {
            err << state.name << ": cannot write " << path << '\n';
            ++failures;
            continue;
        }
        ++written;
        err << "wrote " << path << '\n';
    }
    if (!args.isEmpty() && written + failures < args.size())
        err << "some named states do not exist\n", ++failures;
    return failures == 0 ? 0 : 1;
}
