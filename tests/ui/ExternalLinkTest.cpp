// Links that leave the application, and pages pushed above a dialog.
#include "app/l10n/Localizations.h"
#include "app/support/Async.h"
#include "app/ui/ExternalLink.h"
#include "app/ui/widgets/OverlayDialog.h"
#include "tests/ui/LegalTestSupport.h"
#include "tests/testkit/QStringPrinting.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Fixture with a legal window whose overlay holds one pushed page, which serves as the context a
// refused-link message attaches to.
struct ExternalLink : ::testing::Test
{
    LegalWindow w;
    QWidget *page = new QWidget;

    void SetUp() override
    {
        pushLegalPage(w.overlay, page);
        // Lets the push finish before any test opens a link.
        LegalWindow::settle();
    }

    void open(const QString &link, const QString &uiLanguage = QStringLiteral("en"))
    {
        // Runs the returned task to its end, then drains, so that any message the task posts is in
        // place before the caller checks.
        runUntilDone(openExternalLink(page, w.openUrl(), link, uiLanguage));
        w.drain();
    }

    QString message() const
    {
        QWidget *bar = w.overlay->messageBar();
        // Empty when no message bar is up; the label is found by its object name.
        return bar ? bar->findChild<QLabel *>(QStringLiteral("message-text"))->text() : QString();
    }
};

} // namespace

TEST_F(ExternalLink, OnlyHttpsAndMailtoReachTheHostAsWritten)
{
    struct Row
    {
        const char *link;
        bool opened;
    };
    // Accepted links must reach the host unchanged, keeping scheme case and percent escapes, and
    // every other link is dropped before the host is called at all.
    const Row rows[] = {
        {"https://inkfold.app/privacy#top", true},
        {"HTTPS://inkfold.app/", true},
        {"mailto:support@inkfold.app", true},
        {"https://example.com/a%20b", true},
        {"http://inkfold.app/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://a b", false},
        {"https://example.com/%zz", false},
        {"EULA.md", false},
        {"../THIRD-PARTY-NOTICES.md", false},
        {"", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.link);
        // Both host records are cleared per row, so each expectation sees only this row's traffic.
        w.host.openedLinks.clear();
        w.host.calls.clear();
        open(QString::fromUtf8(row.link));
        if (row.opened) {
            EXPECT_EQ(w.host.openedLinks, QStringList{QString::fromUtf8(row.link)}) << "sent exactly as written";
        } else {
            EXPECT_TRUE(w.host.calls.empty()) << "the host never hears of it";
        }
        // Neither a dropped link nor a successful open shows a message; only a host that fails to
        // open does.
        EXPECT_EQ(w.overlay->messageCount(), 0) << "no message either way";
    }
}

TEST_F(ExternalLink, RefusedLinkShowsOneMessageInTheUiLanguage)
{
    // The host now reports failure, so exactly one message is expected.
    w.host.systemOpensLinks = false;
    open(QStringLiteral("https://inkfold.app/"));
    EXPECT_EQ(w.overlay->messageCount(), 1);
    EXPECT_EQ(message(), QStringLiteral("Could not open the link."));

    // A second window opened with Korean checks that the message follows the UI language passed
    // in, not the fixture's.
    auto *second = new LegalWindow;
    second->host.systemOpensLinks = false;
    auto *koPage = new QWidget;
    pushLegalPage(second->overlay, koPage);
    runUntilDone(openExternalLink(koPage, second->openUrl(), QStringLiteral("mailto:a@b.c"), QStringLiteral("ko")));
    second->drain();
    ASSERT_EQ(second->overlay->messageCount(), 1);
    EXPECT_EQ(second->overlay->messageBar()->findChild<QLabel *>(QStringLiteral("message-text"))->text(),
              localizationsFor(QStringLiteral("ko"))->couldNotOpenLink());
    delete second;
}

TEST_F(ExternalLink, NoMessageWhenThePageClosedBeforeTheHostAnswered)
{
    w.host.systemOpensLinks = false;
    // The task is kept without being run, so the page can close before the host answers.
    auto task = openExternalLink(page, w.openUrl(), QStringLiteral("https://inkfold.app/"), QStringLiteral("en"));
    ASSERT_TRUE(w.overlay->close(page)) << "closed while the request is on its way";
    runUntilDone(std::move(task));
    w.drain();
    // The host was still called once; only the message is suppressed, because its page is gone.
    EXPECT_EQ(w.host.calls.size(), 1u) << "the request did go out";
    EXPECT_EQ(w.overlay->messageCount(), 0);
}

TEST_F(ExternalLink, NoMessageWhenTheContextIsDestroyed)
{
    w.host.systemOpensLinks = false;
    // A child of the page serves as the context; deleting it before the task ends must suppress
    // the message just as closing the page does.
    auto *doomed = new QWidget(page);
    doomed->show();
    auto task = openExternalLink(doomed, w.openUrl(), QStringLiteral("https://inkfold.app/"), QStringLiteral("en"));
    delete doomed;
    runUntilDone(std::move(task));
    w.drain();
    EXPECT_EQ(w.overlay->messageCount(), 0);
}

TEST(LegalPagePush, PageStacksAboveTheDialogAndClosingItReturnsThere)
{
    LegalWindow w;
    auto *dialog = new OverlayDialog;
    dialog->setContent(new QWidget, 200);
    w.overlay->showDialog(dialog);
    auto *page = new OverlayPage(QStringLiteral("Page"));
    // Completes once the page is closed again.
    Completion<> closed = pushLegalPage(dialog, page);
    LegalWindow::settle();
    EXPECT_EQ(w.overlay->layerCount(), 2);
    EXPECT_EQ(w.overlay->top(), page);
    // The page covers the whole overlay, not just the dialog's area.
    EXPECT_EQ(page->geometry(), w.overlay->rect()) << "full window";
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open below";

    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("page-back")), Qt::LeftButton);
    LegalWindow::settle();
    EXPECT_TRUE(closed.isCompleted());
    EXPECT_EQ(w.overlay->top(), dialog);
}

// With a plain widget and no overlay, the push completes at once and the page is deleted, which
// the QPointer shows by turning null.
TEST(LegalPagePush, WithoutAHostThePageIsDroppedNotShownAsAWindow)
{
    QWidget loose;
    QPointer<QWidget> page = new QWidget;
    Completion<> closed = pushLegalPage(&loose, page);
    EXPECT_TRUE(closed.isCompleted());
    EXPECT_TRUE(page.isNull());
}
