// The focus mark as the keyboard leaves it: on the writing-context chip (its face carries
// the ring), on the filled run button (the ring follows the pill) and in Korean.

#include "app/ui/WritingScreen.h"
#include "tests/screenshots/WritingPicture.h"

namespace inkfold::screenshots {

namespace {

QWidget *focused(WritingPicture *p, const char *name)
{
    if (QWidget *control = p->app->findChild<QWidget *>(QString::fromLatin1(name)))
        control->setFocus(Qt::TabFocusReason);
    return p->app.get();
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

} // namespace

} // namespace inkfold::screenshots
