// The feedback dialog over a real session and event queue posting to a local test server:
// what it refuses, what it hands to the queue, and what the user learns of the delivery.
#include "app/support/Json.h"
#include "app/ui/FeedbackDialog.h"
#include "app/ui/LegalDocumentPage.h"
#include "app/ui/widgets/ComposingLineEdit.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/PlainText.h"
#include "tests/fakes/TestHttpServer.h"
#include "tests/ui/SessionWindow.h"
#include "tests/ui/UiTestSupport.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// Exact English texts compared with the error line and the bottom message bar.
const QString kThanks = QStringLiteral("Thank you for sharing your feedback.");
const QString kQueued = QStringLiteral("Couldn't send right now. We'll send it automatically when connected.");
const QString kFailed = QStringLiteral("Could not send your feedback. Please try again shortly.");
const QString kComplete = QStringLiteral("Please complete your response.");
const QString kCheckEmail = QStringLiteral("Check your email address.");

// Fixture whose feedback posts to a local test HTTP server. Options are set in the constructor,
// before open() creates the window and session from them.
class Feedback : public SessionWindowTest
{
protected:
    TestHttpServer ingest;
    FeedbackDialog *dialog = nullptr;
    Completion<QVariant> closed;

    Feedback()
    {
        // The local server's base URL is plain http, which is why requireHttps is turned off.
        options.feedback.ingestUrl = ingest.url(QString()).toString();
        options.feedback.requireHttps = false;
        // The local answer always comes first, however loaded the machine; a row that wants
        // the wait to run out sets a short one.
        options.feedback.submitWait = 1h;
        options.feedback.postTimeLimit = 5s;
        options.feedback.retryBase = 1h; // retries wait for the next start
        // Bottom messages stay up long enough to be read after the event loop has been spun.
        overlayMessages = 60s;
    }

    ~Feedback() override
    {
        // Posts still under way end before the session goes.
        if (session)
            spinUntil([this] { return !session->feedback.flushing(); });
    }

    void open()
    {
        // The window is built only once; later calls open a new dialog over the same session, and
        // rows call root.reset() to get a fresh window.
        if (!root) {
            openWindow();
            overlay()->setMessageDuration(overlayMessages);
        }
        // closed completes when the dialog goes away; the overlay's top layer is taken to be the
        // new dialog.
        closed = showFeedback(overlay(), *session);
        dialog = top<FeedbackDialog>();
        ASSERT_NE(dialog, nullptr);
    }

    // Children are found by object name, so a renamed widget makes these return null.
    ComposingTextEdit *message() const { return dialog->findChild<ComposingTextEdit *>(QStringLiteral("feedback-message")); }
    ComposingLineEdit *email() const { return dialog->findChild<ComposingLineEdit *>(QStringLiteral("feedback-email")); }
    QAbstractButton *send() const { return dialog->findChild<QAbstractButton *>(QStringLiteral("feedback-send")); }

    void fill(const QString &text, const QString &address)
    {
        message()->setText(text);
        email()->setText(address);
    }

    // The last message shown at the bottom, or empty.
    QString bottomMessage() const
    {
        QWidget *bar = overlay()->messageBar();
        return bar ? bar->findChild<QLabel *>(QStringLiteral("message-text"))->text() : QString();
    }

    // The payloads the ingest service received, in order.
    std::vector<Json> posted() const
    {
        // Each request body is parsed and only its payload member is kept, so the envelope around
        // it is never compared.
        std::vector<Json> payloads;
        for (const RecordedRequest &request : ingest.requests())
            payloads.push_back(parseJson(request.body)["payload"]);
        return payloads;
    }

    std::chrono::milliseconds overlayMessages;
};

// Builds the expected payload: text always, reply_email only when given, so no address must mean
// no key at all.
Json payloadOf(const char *text, const char *replyEmail = nullptr)
{
    Json payload = Json::object();
    payload["text"] = text;
    if (replyEmail)
        payload["reply_email"] = replyEmail;
    return payload;
}

} // namespace

TEST_F(Feedback, RefusesWhatItCannotSendAndSendsTheRestTrimmed)
{
    // Every post succeeds, so rows that pass validation close the dialog with thanks.
    ingest.setHandler([](const RecordedRequest &) { return ScriptedResponse::json("{}", 200); });
    const struct
    {
        const char *name;
        QString message;
        QString email;
        QString error;    // empty: sent
        std::optional<Json> payload;
    } rows[] = {
        {"an empty message", "", "", kComplete, {}},
        {"a message of spaces only", " \t\u3000 ", "", kComplete, {}},
        {"an address without a full stop after the at sign", "Hello", "a@b", kCheckEmail, {}},
        {"an address with a space", "Hello", "a b@c.d", kCheckEmail, {}},
        {"nothing before the at sign", "Hello", "@b.c", kCheckEmail, {}},
        {"two at signs", "Hello", "a@b@c.d", kCheckEmail, {}},
        {"letter, at, letter, full stop, letter", "Hello", "a@b.c", "", payloadOf("Hello", "a@b.c")},
        {"spaces around both are not sent", "  Line one\nline two  ", "  me@example.org ", "",
         payloadOf("Line one\nline two", "me@example.org")},
        {"an address of spaces counts as none", "Hi", "   ", "", payloadOf("Hi")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        open();
        // Counted first, because earlier rows posted to the same server.
        const std::size_t before = posted().size();
        fill(row.message, row.email);
        QTest::mouseClick(send(), Qt::LeftButton);
        // For refused rows, the error shows in both errorLine() and its label, nothing is
        // submitting or queued, and the dialog is closed by hand before the next row opens one.
        if (!row.payload) {
            settle();
            EXPECT_EQ(dialog->errorLine(), row.error);
            EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("feedback-error"))->text(), row.error);
            EXPECT_FALSE(dialog->submitting());
            EXPECT_TRUE(session->feedback.queuedIds().isEmpty()) << "nothing queued";
            dialog->done();
            settle();
            continue;
        }
        // For sent rows, the test waits for the dialog to close, then exactly one new post must
        // carry the trimmed payload.
        ASSERT_TRUE(spinUntil([&] { return closed.isCompleted(); }, 20s));
        ASSERT_EQ(posted().size(), before + 1);
        EXPECT_EQ(posted().back(), *row.payload);
        EXPECT_EQ(bottomMessage(), kThanks);
        // An empty queue keeps the next row's "nothing queued" check honest; root.reset() makes
        // open() build a new window.
        spinUntil([&] { return session->feedback.queuedIds().isEmpty(); });
        root.reset();
    }
}

TEST_F(Feedback, SaysWhatBecameOfTheMessage)
{
    const struct
    {
        const char *name;
        ScriptedResponse answer;
        std::chrono::milliseconds wait; // for the service's answer
        bool closes;
        QString said; // at the bottom once closed, or the error line
    } rows[] = {
        {"delivered", ScriptedResponse::json("{}", 200), 1h, true, kThanks},
        // The answer's delay starts when the request has arrived, after the wait has: both
        // timers run on this thread, so the wait always ends first.
        {"no answer within the wait", [] {
             ScriptedResponse late = ScriptedResponse::json("{}", 200);
             // The headers are held back one second against a 200 ms wait. The dialog closes with
             // the queued message, while the post itself still succeeds later.
             late.headerDelay = 1s;
             return late;
         }(), 200ms, true, kQueued},
        {"refused for good", ScriptedResponse::json("{\"error\":\"invalid\"}", 422), 1h, false, kFailed},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // One scripted answer per row, used by that row's single post.
        ingest.enqueue(row.answer);
        // A session of its own for each row: the wait is the session's.
        root.reset();
        session.reset();
        // Set before open(), which builds the new session from these options.
        options.feedback.submitWait = row.wait;
        open();
        fill(QStringLiteral("It works"), QStringLiteral("me@example.org"));
        QTest::mouseClick(send(), Qt::LeftButton);
        // While submitting, every control that could send again or close the dialog is disabled,
        // and the send button reads "Sending…".
        EXPECT_TRUE(dialog->submitting());
        EXPECT_EQ(send()->text(), QStringLiteral("Sending…"));
        EXPECT_FALSE(send()->isEnabled());
        EXPECT_FALSE(dialog->findChild<QWidget *>(QStringLiteral("feedback-cancel"))->isEnabled());
        EXPECT_FALSE(message()->isEnabled());
        ASSERT_TRUE(spinUntil([&] { return closed.isCompleted() || !dialog->submitting(); }, 20s));
        if (row.closes) {
            ASSERT_TRUE(closed.isCompleted());
            EXPECT_EQ(bottomMessage(), row.said);
        } else {
            EXPECT_EQ(dialog->errorLine(), row.said);
            EXPECT_EQ(message()->text(), QStringLiteral("It works")) << "texts kept";
            EXPECT_EQ(email()->text(), QStringLiteral("me@example.org"));
            EXPECT_TRUE(message()->isEnabled());
            EXPECT_EQ(send()->text(), QStringLiteral("Send"));
            EXPECT_EQ(overlay()->top(), dialog);
            // A refusal leaves the dialog open, so it is closed by hand.
            dialog->done();
        }
        // Each answer reached the service, and the queue is empty again; the late answer comes
        // 1 s after the send, so the wait reaches well beyond it.
        EXPECT_TRUE(spinUntil([&] { return !session->feedback.flushing() && session->feedback.queuedIds().isEmpty(); },
                              20s));
    }
}

TEST_F(Feedback, DismissedWhileSendingSaysNothingAndKeepsTheEvent)
{
    // A 503 arriving after 200 ms: the dialog is dismissed before the answer comes, and the event
    // must stay queued, with its retry put off by the one-hour retryBase.
    ScriptedResponse busy = ScriptedResponse::text("busy", 503);
    busy.headerDelay = 200ms;
    ingest.enqueue(busy);
    open();
    fill(QStringLiteral("Keep this"), QString());
    QTest::mouseClick(send(), Qt::LeftButton);
    ASSERT_TRUE(dialog->submitting());
    // dismissTop stands for a click outside the dialog.
    EXPECT_TRUE(overlay()->dismissTop()) << "a click outside closes it while sending";
    ASSERT_TRUE(ingest.waitForRequests(1));
    EXPECT_TRUE(spinUntil([&] { return !session->feedback.flushing(); }));
    settle();
    // No message of any kind, neither thanks, queued nor failed.
    EXPECT_EQ(overlay()->messageCount(), 0);
    EXPECT_EQ(session->feedback.queuedIds().size(), 1) << "the event stays queued";
}

TEST_F(Feedback, WithoutAnEndpointSendIsOff)
{
    // Cleared before open(), so the session is built with no endpoint.
    options.feedback.ingestUrl.clear();
    open();
    auto *unavailable = dialog->findChild<QLabel *>(QStringLiteral("feedback-unavailable"));
    EXPECT_TRUE(unavailable->isVisibleTo(dialog));
    EXPECT_EQ(unavailable->text(), QStringLiteral("Feedback is currently unavailable."));
    fill(QStringLiteral("Anyone?"), QString());
    // Send stays off even with a valid message, while cancel still works.
    EXPECT_FALSE(send()->isEnabled());
    EXPECT_TRUE(dialog->findChild<QWidget *>(QStringLiteral("feedback-cancel"))->isEnabled());
}

TEST_F(Feedback, FieldsKeepTheirLimitsOnceCompositionEnds)
{
    open();
    auto *messageFrame = dialog->findChild<FieldFrame *>(QStringLiteral("feedback-message-field"));
    auto *emailFrame = dialog->findChild<FieldFrame *>(QStringLiteral("feedback-email-field"));
    // The counters read used/limit: 4000 for the message and 254 for the address.
    EXPECT_EQ(messageFrame->counterText(), QStringLiteral("0/4000"));
    EXPECT_EQ(emailFrame->counterText(), QStringLiteral("0/254"));

    const struct
    {
        const char *name;
        int typed;           // characters committed at once
        int kept;            // characters left
    } rows[] = {{"exactly the limit", 4000, 4000}, {"one more", 4001, 4000}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        message()->setText(QString());
        sendCommit(message(), QString(row.typed, QLatin1Char('a')));
        EXPECT_EQ(message()->text().size(), row.kept);
        EXPECT_EQ(messageFrame->counterText(), QString::number(row.kept) + QStringLiteral("/4000"));
    }
    QTest::keyClick(message(), Qt::Key_B);
    EXPECT_EQ(message()->text(), QString(4000, QLatin1Char('a'))) << "typing into a full field changes nothing";

    // A Hangul syllable composed at the limit shows while composing and is cut at commit.
    message()->setText(QString(3999, QLatin1Char('a')));
    sendPreedit(message(), QStringLiteral("ㅎ"));
    sendPreedit(message(), QStringLiteral("한"));
    EXPECT_TRUE(message()->isComposing());
    // Two syllables are committed with one slot left; only the first is kept, reaching exactly
    // 4000.
    sendCommit(message(), QStringLiteral("한글"));
    EXPECT_FALSE(message()->isComposing());
    EXPECT_EQ(message()->text(), QString(3999, QLatin1Char('a')) + QStringLiteral("한"));
    EXPECT_EQ(messageFrame->counterText(), QStringLiteral("4000/4000"));

    // The address counts user-perceived characters: a family emoji is one.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // 253 letters plus the emoji make 254, so the trailing three letters are cut, even though the
    // emoji spans several UTF-16 units.
    sendCommit(email(), QString(253, QLatin1Char('m')) + family + QStringLiteral("xyz"));
    EXPECT_EQ(email()->text(), QString(253, QLatin1Char('m')) + family);
    EXPECT_EQ(emailFrame->counterText(), QStringLiteral("254/254"));
    // Composition can still start in a full field, but its commit adds nothing.
    sendPreedit(email(), QStringLiteral("ㄱ"));
    EXPECT_TRUE(email()->isComposing());
    sendCommit(email(), QStringLiteral("가"));
    EXPECT_EQ(email()->text(), QString(253, QLatin1Char('m')) + family) << "committed into a full field: nothing";
}

TEST_F(Feedback, PrivacyPolicyOpensAboveTheDialog)
{
    // make() builds the session first, so its UI language can be set before open() creates the
    // window.
    make();
    session->uiLanguage = QStringLiteral("ko");
    open();
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("feedback-privacy")), Qt::LeftButton);
    auto *page = top<LegalDocumentPage>();
    ASSERT_NE(page, nullptr);
    // The privacy page is the UI language's folder followed by PRIVACY.md.
    EXPECT_EQ(page->path(), QStringLiteral("ko/PRIVACY.md"));
    EXPECT_EQ(page->uiLanguage(), QStringLiteral("ko"));
    EXPECT_EQ(overlay()->layerCount(), 2) << "the dialog stays below";
}

TEST_F(Feedback, WrappedTextsLeaveNoNeedlessScrollBar)
{
    make();
    // Each language gets a fresh window through root.reset() at the end of the loop.
    for (const char *language : {"de", "fr", "ko"}) {
        SCOPED_TRACE(language);
        session->uiLanguage = QString::fromLatin1(language);
        open();
        settle();
        QScrollArea *scroll = dialog->scrollArea();
        // All content fits the viewport's height, and its width stays the fixed content width, so
        // wrapped labels grew neither way.
        EXPECT_LE(scroll->widget()->height(), scroll->viewport()->height()) << "everything fits";
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        EXPECT_EQ(scroll->widget()->width(), FeedbackDialog::kContentWidth);
        dialog->done();
        root.reset();
    }
}
