// The feedback dialog empty, with an address it refuses, without an events endpoint, and
// while sending to a service that does not answer.

#include "app/ui/FeedbackDialog.h"
#include "app/ui/widgets/ComposingLineEdit.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/screenshots/SessionPicture.h"

#include <QAbstractButton>

namespace inkfold::screenshots {

namespace {

using namespace std::chrono_literals;

// A configured endpoint that nothing is posted to while the picture is taken.
void configured(SessionPicture &picture)
{
    // Setting only the endpoint is what separates these states from "feedback-unavailable", which
    // opens without this callback; the .invalid domain is reserved and never resolves.
    picture.options.feedback.ingestUrl = QStringLiteral("https://ingest.example.invalid");
}

// Opens the dialog on the session's overlay, waits briefly so it is shown, then returns the
// overlay's top item; the cast yields null if that top item is not a FeedbackDialog.
FeedbackDialog *feedback(SessionPicture &picture)
{
    showFeedback(picture.root->overlay(), *picture.session);
    SessionPicture::wait(50);
    return qobject_cast<FeedbackDialog *>(picture.root->overlay()->top());
}

// Reaches the fields by object name, so these names must stay in step with the ones FeedbackDialog
// gives its children.
void fill(FeedbackDialog *dialog, const QString &message, const QString &email)
{
    dialog->findChild<ComposingTextEdit *>(QStringLiteral("feedback-message"))->setText(message);
    dialog->findChild<ComposingLineEdit *>(QStringLiteral("feedback-email"))->setText(email);
}

// The wait after the click lets the dialog show its reaction, an error or a sending state, before
// the picture is taken.
void send(FeedbackDialog *dialog)
{
    dialog->findChild<QAbstractButton *>(QStringLiteral("feedback-send"))->click();
    SessionPicture::wait(150);
}

// Shared by the refused and the sending states, so both show the same text in the message field.
const QString kMessage = QStringLiteral("The Korean tone options are great. Could the shortcut also work in the "
                                        "terminal?");

const ScreenshotRegistration empty("feedback", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"), configured);
    feedback(picture);
    return root;
});

// "me@example" has no dot in its domain part; this state is the dialog's answer to that address.
const ScreenshotRegistration refused("feedback-error", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"), configured);
    FeedbackDialog *dialog = feedback(picture);
    fill(dialog, kMessage, QStringLiteral("me@example"));
    send(dialog);
    return root;
});

// Opened in Korean with no options callback, so no ingest endpoint is set.
const ScreenshotRegistration unavailable("feedback-unavailable", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("ko"), QStringLiteral("light"));
    feedback(picture);
    return root;
});

// The server, owned by the context, stalls before sending headers, and the hour-long waits keep
// the dialog from giving up, so it stays in its sending state; requireHttps is off so the local
// server's address is accepted.
const ScreenshotRegistration sending("feedback-sending", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    TestHttpServer *ingest = context.keep(std::make_unique<TestHttpServer>());
    ScriptedResponse silent;
    silent.stallBeforeHeaders = true;
    ingest->setHandler([silent](const RecordedRequest &) { return silent; });
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("dark"), [ingest](SessionPicture &p) {
        p.options.feedback.ingestUrl = ingest->url(QString()).toString();
        p.options.feedback.requireHttps = false;
        p.options.feedback.submitWait = 1h;
        p.options.feedback.postTimeLimit = 1h;
    });
    FeedbackDialog *dialog = feedback(picture);
    fill(dialog, kMessage, QStringLiteral("me@example.org"));
    send(dialog);
    return root;
});

} // namespace

} // namespace inkfold::screenshots
