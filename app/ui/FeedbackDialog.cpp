/*
 * Builds the feedback dialog and runs its one submission. The constructor lays out a message
 * field, an optional reply-address field, a privacy-policy button, a line shown when feedback
 * isn't configured and an error line, then wires Cancel to done() and Send to submit(). Every
 * enabled state and label comes from refresh(), which reads _submitting, _errorLine and whether
 * the session's feedback service is configured; each change sets those fields and calls it.
 * submit() checks the fields, locks the dialog, awaits the session's feedback service, then shows
 * a failure inline or closes the dialog and posts a message on the overlay host.
 */
#include "app/ui/FeedbackDialog.h"

#include "app/services/FeedbackClient.h"
#include "app/services/platform/DesktopIntegration.h"
#include "app/session/Session.h"
#include "app/support/EcmaRegex.h"
#include "app/support/Launch.h"
#include "app/support/Text.h"
#include "app/ui/ExternalLink.h"
#include "app/ui/LegalBundle.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingLineEdit.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"

#include <QVBoxLayout>

namespace inkfold {

bool FeedbackDialog::isEmailAddress(const QString &text)
{
    return EcmaRegex::cached(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$")).test(text);
}

FeedbackDialog::FeedbackDialog(Session &session, QWidget *parent) : OverlayDialog(parent), _session(session)
{
    setObjectName(QStringLiteral("feedback-dialog"));
    const auto strings = _session.strings();
    setTitle(strings->sendFeedback());

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    _message = new ComposingTextEdit;
    _message->setObjectName(QStringLiteral("feedback-message"));
    // The frame's counter below uses the same kMessageLimit, so the shown maximum and the enforced
    // cap agree.
    _message->setLineLimits(3, 6);
    _message->setMaxLength(kMessageLimit);
    _message->setInputMethodHints(Qt::ImhMultiLine);
    // Tab moves on to the address field instead of inserting a tab character.
    _message->setTabChangesFocus(true);
    _messageFrame = new FieldFrame(_message, content);
    _messageFrame->setObjectName(QStringLiteral("feedback-message-field"));
    _messageFrame->setLabel(strings->feedback());
    _messageFrame->setCounter(kMessageLimit);
    column->addWidget(_messageFrame);

    _email = new ComposingLineEdit;
    _email->setObjectName(QStringLiteral("feedback-email"));
    _email->setMaxGraphemes(kEmailLimit);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _emailFrame = new FieldFrame(_email, content);
    _emailFrame->setObjectName(QStringLiteral("feedback-email-field"));
    _emailFrame->setLabel(strings->replyEmailOptional());
    _emailFrame->setHelper(strings->replyEmailHelp());
    _emailFrame->setCounter(kEmailLimit);
    column->addWidget(_emailFrame);

    _privacy = new Button(Button::Variant::Text, strings->privacyPolicy(), content);
    _privacy->setObjectName(QStringLiteral("feedback-privacy"));
    // The language and desktop are read when the button is pressed, so the policy file follows the
    // current UI language; the page goes above this dialog, which stays open beneath it.
    connect(_privacy, &QAbstractButton::clicked, this, [this] {
        const QString language = _session.uiLanguage;
        DesktopIntegration *desktop = &_session.desktop;
        OpenUrl openUrl = [desktop](QString url) { return desktop->openUrl(std::move(url)); };
        pushLegalPage(this, new LegalDocumentPage(legalDocumentLanguage(language) + QStringLiteral("/PRIVACY.md"),
                                                  language, std::move(openUrl)));
    });
    column->addWidget(_privacy, 0, Qt::AlignLeft);

    _unavailable = new PlainLabel(strings->feedbackUnavailable(), content);
    _unavailable->setObjectName(QStringLiteral("feedback-unavailable"));
    _unavailable->setWordWrap(true);
    _unavailable->setTone(TextTone::Muted);
    column->addWidget(_unavailable);

    _error = new PlainLabel(QString(), content);
    _error->setObjectName(QStringLiteral("feedback-error"));
    _error->setWordWrap(true);
    _error->setTone(TextTone::Error);
    column->addWidget(_error);
    column->addStretch(1);

    setContent(content, kContentWidth);

    _cancel = addAction(Button::Variant::Text, strings->cancel());
    _cancel->setObjectName(QStringLiteral("feedback-cancel"));
    // Closing emits finished, which clears _shown, so a send still in flight drops its result.
    connect(_cancel, &QAbstractButton::clicked, this, [this] { done(); });
    _send = addAction(Button::Variant::Filled, strings->send());
    _send->setObjectName(QStringLiteral("feedback-send"));
    // submit() is handed to launch with a label, not awaited here; a second press while one runs
    // returns at once from its first check.
    connect(_send, &QAbstractButton::clicked, this, [this] { launch(QStringLiteral("feedback: send"), submit()); });

    // _shown is read by submit() after its wait, the only point where the dialog may already be
    // gone.
    connect(this, &OverlayDialog::finished, this, [this] { _shown = false; });
    // Sets the first states, e.g. Send disabled when feedback isn't configured.
    refresh();
}

void FeedbackDialog::refresh()
{
    const auto strings = _session.strings();
    const bool configured = _session.feedback.isConfigured();
    // While submitting, both fields and Cancel are locked so the message can't change under a
    // pending send.
    _messageFrame->setEnabled(!_submitting);
    _emailFrame->setEnabled(!_submitting);
    _unavailable->setVisible(!configured);
    _error->setText(_errorLine);
    _error->setVisible(!_errorLine.isEmpty());
    _cancel->setEnabled(!_submitting);
    _send->setText(_submitting ? strings->sending() : strings->send());
    // Send needs both: nothing in flight and a configured service.
    _send->setEnabled(!_submitting && configured);
}

QCoro::Task<void> FeedbackDialog::submit()
{
    // Guards against a second run while one is waiting.
    if (_submitting)
        co_return;
    const auto strings = _session.strings();
    // 1.
    const QString message = trim(_message->text());
    // Whitespace alone counts as empty: "  \n " trims to nothing, shows the complete-your-response
    // line and sends nothing.
    if (message.isEmpty()) {
        _errorLine = strings->completeYourResponse();
        refresh();
        co_return;
    }
    // 2.
    const QString email = trim(_email->text());
    // The address is optional: empty skips the check, anything else must pass isEmailAddress.
    if (!email.isEmpty() && !isEmailAddress(email)) {
        _errorLine = strings->checkEmailAddress();
        refresh();
        co_return;
    }
    // 3.
    _submitting = true;
    // An earlier validation message is cleared so it doesn't stay beside the "sending" label.
    _errorLine.clear();
    refresh();
    // 4.
    Json payload = Json::object();
    payload["text"] = toStd(message);
    // The payload carries reply_email only when an address was given.
    if (!email.isEmpty())
        payload["reply_email"] = toStd(email);
    const FeedbackSubmission result = co_await _life.guard(_session.feedback.submitFeedback(std::move(payload)));
    // 5. Dismissed meanwhile: the event stays queued, nothing more is said.
    if (!_shown)
        co_return;
    // 6.
    const auto now = _session.strings();
    // On failure the dialog stays open with its fields unlocked and the text kept, so Send can be
    // pressed again.
    if (result == FeedbackSubmission::failed) {
        _submitting = false;
        _errorLine = now->feedbackSendFailed();
        refresh();
        co_return;
    }
    // 7.
    OverlayHost *host = OverlayHost::of(this);
    done();
    if (host)
        host->showMessage(result == FeedbackSubmission::sent ? now->feedbackThanks() : now->feedbackQueued());
}

Completion<QVariant> showFeedback(OverlayHost *overlay, Session &session)
{
    // Created without a parent and handed to the overlay, which shows it above everything open
    // there.
    return overlay->showDialog(new FeedbackDialog(session));
}

} // namespace inkfold
