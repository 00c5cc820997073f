#pragma once
// The feedback dialog: a message and an optional reply address, handed to the session's
// event queue as a "feedback" event. It waits a short while for delivery and says whether
// the message was sent, will be sent later, or failed. It can be dismissed while sending;
// the event then stays queued and its result is dropped without a word.

#include "app/support/Completion.h"
#include "app/support/Lifeline.h"
#include "app/ui/widgets/OverlayDialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

namespace inkfold {

class Button;
class ComposingLineEdit;
class ComposingTextEdit;
class FieldFrame;
class OverlayHost;
class PlainLabel;
class Session;

class FeedbackDialog : public OverlayDialog
{
    Q_OBJECT
public:
    static constexpr int kContentWidth = 520;
    static constexpr int kMessageLimit = 4000;
    static constexpr int kEmailLimit = 254;

    explicit FeedbackDialog(Session &session, QWidget *parent = nullptr);

    // Checks the fields, queues the event and waits for its delivery; see the header.
    QCoro::Task<void> submit();

    bool submitting() const { return _submitting; }
    const QString &errorLine() const { return _errorLine; }

    // The whole of "^[^\s@]+@[^\s@]+\.[^\s@]+$" (ECMAScript whitespace).
    static bool isEmailAddress(const QString &text);

private:
    void refresh();

    Session &_session;
    bool _submitting = false;
    QString _errorLine;
    bool _shown = true;

    ComposingTextEdit *_message;
    FieldFrame *_messageFrame;
    ComposingLineEdit *_email;
    FieldFrame *_emailFrame;
    Button *_privacy;
    PlainLabel *_unavailable;
    PlainLabel *_error;
    Button *_cancel;
    Button *_send;
    Lifeline _life;
};

// Shows the feedback dialog above everything open in `overlay`; completes when it closes.
Completion<QVariant> showFeedback(OverlayHost *overlay, Session &session);

} // namespace inkfold
