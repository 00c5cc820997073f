// The settings dialog in light and dark, in Korean, while recording a shortcut that lacks a
// modifier, while saving, and after a save that could not write config.json.

#include "app/support/Launch.h"
#include "app/ui/HotkeyField.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/screenshots/SessionPicture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>

namespace inkfold::screenshots {

namespace {

// Shows the settings dialog on the root's overlay and hands it back, so `open` must have run
// first. The dialog gets the given system locale and a model store kept in the picture's temporary
// folder. The dialog is taken as the overlay's top widget, and the cast gives null if something
// else is on top. The 50 ms wait lets it lay out before the caller presses anything or the picture
// is taken.
SettingsDialog *settings(SessionPicture &picture, const QString &systemLocale = QStringLiteral("en_US"))
{
    SettingsDialogOptions options;
    options.systemLocale = systemLocale;
    const QString models = picture.dir.filePath(QStringLiteral("store"));
    // The path is captured by value, so the store factory still works after this function returns.
    options.modelStore = [models] { return ModelStore(modelCatalogue(), models); };
    showSettings(picture.root->overlay(), *picture.session, *picture.servers, options);
    auto *dialog = qobject_cast<SettingsDialog *>(picture.root->overlay()->top());
    SessionPicture::wait(50);
    return dialog;
}

// Clicks the button with this object name found anywhere under `in`. If there is none, nothing is
// clicked, but the 100 ms wait still runs and the picture shows the state as it stands.
void press(QWidget *in, const char *name)
{
    if (auto *button = in->findChild<QAbstractButton *>(QString::fromLatin1(name)))
        button->click();
    SessionPicture::wait(100);
}

// Each registration opens the picture's session and returns the root as the widget to draw, with
// the dialog on its overlay.
const ScreenshotRegistration light("settings", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"));
    settings(picture);
    return root;
});

const ScreenshotRegistration dark("settings-dark", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("dark"));
    settings(picture);
    return root;
});

const ScreenshotRegistration korean("settings-korean", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    // The arrange step runs before the session is made, so the changed hotkey is in the
    // configuration the dialog reads.
    InkfoldApp *root = picture.open(QStringLiteral("ko"), QStringLiteral("system"), [](SessionPicture &p) {
        p.config->hotkey["control"] = true; // a shortcut other than the default: "Reset to default" shows
    });
    settings(picture, QStringLiteral("ko_KR"));
    return root;
});

// The button is looked up before it is pressed. The press starts recording, and then a bare W with
// no modifier goes straight to that button. `sendEvent` delivers it at once, and the short wait
// lets the resulting error draw.
const ScreenshotRegistration recordingError("settings-recording-error", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"));
    SettingsDialog *dialog = settings(picture);
    QWidget *button = dialog->findChild<QWidget *>(QStringLiteral("hotkey-button"));
    press(dialog->hotkeyField(), "hotkey-button");
    QKeyEvent w(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(button, &w);
    SessionPicture::wait(50);
    return root;
});

const ScreenshotRegistration saving("settings-saving", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"));
    // Servers are started so that Save has running processes to wait on. The 100 ms lets them come
    // up before the processes are told to ignore termination.
    picture.servers->start();
    SessionPicture::wait(100);
    // The server does not end before the picture is taken: Save waits for it.
    for (const auto &process : picture.processes)
        process->ignoreTerm = true;
    // With termination ignored and a one-hour grace, the stop that Save waits on stays pending
    // while the picture is taken.
    picture.servers->timings().terminateGrace = std::chrono::hours(1);
    press(settings(picture), "settings-save");
    return root;
});

const ScreenshotRegistration saveError("settings-save-error", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"));
    // A folder where config.json belongs: the write fails.
    QDir().mkpath(picture.session->storage.configFile());
    press(settings(picture), "settings-save");
    SessionPicture::wait(200);
    return root;
});

} // namespace

} // namespace inkfold::screenshots
