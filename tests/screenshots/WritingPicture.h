#pragma once
// What a picture of the writing screen runs on: a real session over scripted lanes (the rig),
// servers that report every lane ready, and the application root around it, sized for the
// picture. The picture owns all of it, the root first to go.

#include "app/services/Servers.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/SystemAppearance.h"
#include "tests/fakes/SessionRig.h"
#include "tests/screenshots/ScreenshotRegistry.h"

#include <QStringList>

#include <memory>

namespace inkfold {
class WritingScreen;
class WritingTools;
} // namespace inkfold

namespace inkfold::screenshots {

struct WritingPicture
{
    test::SessionRig rig;
    SystemAppearance desktop{Brightness::Light};
    std::unique_ptr<Servers> servers;
    std::unique_ptr<InkfoldApp> app;

    ~WritingPicture();

    Session &session() { return *rig.session; }
    WritingScreen *screen() const;
    WritingTools *tools() const;

    // Types the input as the user would and runs the request; the lanes answer with
    // `answers` in order (an empty or missing answer leaves the lane streaming).
    void run(const QString &input, const QStringList &answers);
    // Lets the event loop run about `ms` milliseconds.
    static void pump(int ms = 40);
};

// A picture owned by the context, with lanes named by `tags` (all ready), in the UI language
// and theme mode.
WritingPicture *writingPicture(ScreenshotContext &context,
                               const QStringList &tags = {QStringLiteral("gemma-4-e4b"), QStringLiteral("qwen3.5-4b")},
                               const QString &uiLanguage = QStringLiteral("en"),
                               const QString &themeMode = QStringLiteral("light"));

} // namespace inkfold::screenshots
