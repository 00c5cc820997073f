// The focus mark as the keyboard leaves it: on the writing-context chip (its face carries
// the ring), on the filled run button (the ring follows the pill), in Korean, on a result's
// text and on a tile of the About dialog's group in the dark theme.

#include "app/ui/AboutDialog.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/WritingScreen.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/screenshots/ScreenshotRegistry.h"
#include "tests/screenshots/WritingPicture.h"

#include <QCursor>
#include <QTimer>

namespace inkfold::screenshots {

namespace {

QWidget *focused(WritingPicture *p, const char *name)
{
    if (QWidget *control = p->app->findChild<QWidget *>(QString::fromLatin1(name)))
        control->setFocus(Qt::TabFocusReason);
    return p->app.get();
}

// Once the window is shown and active (its activation puts the focus where the screen
// starts), as Tab would.
void tabTo(QWidget *root, const QString &name)
{
    QTimer::singleShot(0, root, [root, name] {
        if (QWidget *control = root->findChild<QWidget *>(name))
            control->setFocus(Qt::TabFocusReason);
    });
}

const ScreenshotRegistration context("focus-writing-context", [](ScreenshotContext &context) -> QWidget * {
    return focused(writingPicture(context), "target-picker");
});

const ScreenshotRegistration contextKorean("focus-writing-context-korean", [](ScreenshotContext &context) -> QWidget * {
    return focused(writingPicture(context, {QStringLiteral("gemma-4-e4b")}, QStringLiteral("ko")), "target-picker");
});

const ScreenshotRegistration run("focus-run", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context);
    p->session().setInput(QStringLiteral("hey can we push the design review to thursday?"));
    return focused(p, "run-writing");
});

const ScreenshotRegistration resultDark("focus-result-dark", [](ScreenshotContext &context) -> QWidget * {
    WritingPicture *p = writingPicture(context, {QStringLiteral("gemma-4-e4b"), QStringLiteral("qwen3.5-4b")},
                                       QStringLiteral("en"), QStringLiteral("dark"));
    p->run(QStringLiteral("can we move the meeting to next tuesday? i need more time for the report"),
           {QStringLiteral("Could we move the meeting to next Tuesday? I need a little more time for the report."),
            QStringLiteral("Can we push the meeting to Tuesday? I need more time to finish the report.")});
    tabTo(p->app.get(), QStringLiteral("result-text-") + p->session().lanes.front()->id);
    return p->app.get();
});

const ScreenshotRegistration aboutTileDark("focus-about-tile-dark", [](ScreenshotContext &context) -> QWidget * {
    const QString uiLanguage = stateLanguage(QStringLiteral("en"));
    InkfoldApp *root = context.root(uiLanguage, QStringLiteral("dark"));
    showAbout(root->overlay(), [](QString) -> QCoro::Task<> { co_return; }, uiLanguage);
    QCursor::setPos(1270, 1010);
    tabTo(root, QStringLiteral("about-privacy"));
    return root;
});

} // namespace

} // namespace inkfold::screenshots
