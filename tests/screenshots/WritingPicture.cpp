/*
 * Implements the writing-screen picture. `writingPicture` fills the rig's configuration with one
 * local lane per tag on consecutive ports and makes the session in the requested language and
 * theme. It then has servers report every lane ready and builds the root around the session with
 * an update check that has already finished. `run` types the input, starts the session's run and
 * then finishes each lane's engine with its answer. `pump` drives the event loop between these
 * steps.
 */
#include "tests/screenshots/WritingPicture.h"

#include "app/support/Launch.h"
#include "app/ui/WritingScreen.h"
#include "app/ui/widgets/ComposingTextEdit.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>

namespace inkfold::screenshots {

WritingPicture::~WritingPicture()
{
    // The root is given a raw pointer to the servers, so it must be destroyed first. The rig and
    // desktop are then destroyed in reverse declaration order.
    app.reset();
    servers.reset();
}

WritingScreen *WritingPicture::screen() const { return app->writingScreen(); }

WritingTools *WritingPicture::tools() const { return screen()->tools(); }

void WritingPicture::run(const QString &input, const QStringList &answers)
{
    screen()->input()->setText(input);
    // The 20 ms pump lets the run reach the lanes' engines before they are finished.
    launch(QStringLiteral("picture: run"), session().run());
    pump(20);
    int i = 0;
    for (const LaneConfig &lane : session().config->lanes) {
        // Answers are matched to lanes by position. `value` gives an empty string past the end, so
        // with one answer and two lanes the second lane keeps streaming.
        const QString answer = answers.value(i++);
        if (!answer.isEmpty())
            rig.engines.last(lane.modelTag())->finish(answer);
    }
    pump();
}

void WritingPicture::pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Events are processed for at most 5 ms per call until `ms` has passed, so the total can run
    // slightly over.
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

WritingPicture *writingPicture(ScreenshotContext &context, const QStringList &tags, const QString &uiLanguage,
                               const QString &themeMode)
{
    auto *p = context.keep(std::make_unique<WritingPicture>());
    // The lanes are cleared so that only the given tags remain. Ports count up from 58940, so the
    // two default tags get 58940 and 58941.
    p->rig.config->lanes.clear();
    int port = 58940;
    for (const QString &tag : tags)
        p->rig.config->lanes.push_back(test::localLane(tag, port++));
    Session &session = p->rig.make();
    session.uiLanguage = stateLanguage(uiLanguage);
    session.themeMode = themeMode;
    p->servers = std::make_unique<Servers>(p->rig.config, p->rig.dir.path() + QStringLiteral("/logs"));
    for (const QString &tag : tags)
        p->servers->setStatus(tag, laneStatus(ServerState::ready));
    // The update check is completed with no release before the root is made.
    Completion<std::optional<ReleaseUpdate>> check;
    check.complete(std::nullopt);
    p->app = std::make_unique<InkfoldApp>(session, p->servers.get(), [] {}, check,
                                          InkfoldAppOptions{std::chrono::milliseconds(0), &p->desktop, {}});
    p->app->resize(context.pictureSize());
    // Xvfb puts the pointer in the middle of the screen, where it would hover a control.
    QCursor::setPos(1270, 1010);
    return p;
}

} // namespace inkfold::screenshots
