/*
 * Drives UpdateBanner through a fake desktop host, checking when it takes space, what its texts
 * and buttons say, what Download and Later do, and how it behaves when the release check settles
 * before it has a parent or after it is destroyed. The Banner fixture builds FakeDesktopHost and
 * NativeDesktop on the two ends of one MessengerLink, so the banner's open callback reaches the
 * fake, which records openedLinks and calls. The banner sits at the top of a column inside an
 * OverlayHost, above a widget whose y shows whether the banner occupies space. Each banner waits
 * on the shared check, which TearDown answers.
 */
#include "app/services/platform/NativeDesktop.h"
#include "app/support/Async.h"
#include "app/ui/UpdateBanner.h"
#include "app/ui/widgets/OverlayHost.h"
#include "channel/MessengerLink.h"
#include "tests/testkit/EventLoop.h"
#include "tests/fakes/FakeDesktopHost.h"
#include "tests/fakes/MemoryClipboard.h"
#include "tests/ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace inkfold;
using namespace inkfold::test;
using namespace std::chrono_literals;

namespace {

// The one release the tests offer; its version is what the expected texts quote.
ReleaseUpdate release()
{
    return ReleaseUpdate{QStringLiteral("1.1.0.0"), QUrl(QStringLiteral("https://updates.inkfold.app/download/1.1.0.0"))};
}

struct Banner : ::testing::Test
{
    MessengerLink link;
    MemoryClipboard pasteboard;
    // host and desktop are built on the two ends of link and share pasteboard; members initialise
    // in declaration order, so link and pasteboard must stay declared above them.
    FakeDesktopHost host{link.host(), pasteboard};
    NativeDesktop desktop{link.library(), pasteboard};
    QWidget window;
    // overlay is owned by window; page and below get their parents from the layouts in SetUp.
    OverlayHost *overlay = new OverlayHost(&window);
    QWidget *page = new QWidget;
    QWidget *below = new QWidget;
    // Created in SetUp, once the layout it goes into exists.
    UpdateBanner *banner = nullptr;
    // Pending until a test completes or fails it; every banner built from it reacts once it
    // settles.
    Completion<std::optional<ReleaseUpdate>> check;

    void SetUp() override
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(overlay);
        overlay->setContent(page);
        auto *pageColumn = new QVBoxLayout(page);
        pageColumn->setContentsMargins(0, 0, 0, 0);
        pageColumn->setSpacing(0);
        // The callback forwards the URL to desktop.openUrl and returns its task, so Download's
        // outcome comes from the fake host.
        banner = new UpdateBanner(check, QStringLiteral("en"), [this](QString url) { return desktop.openUrl(url); });
        pageColumn->addWidget(banner);
        below->setMinimumHeight(100);
        // Stretch 1 gives below the remaining height; its y is 0 exactly when the banner above
        // takes no space.
        pageColumn->addWidget(below, 1);
        window.resize(600, 400);
        window.show();
        QApplication::processEvents();
    }

    // A check still pending when the test ends is answered, so the banner's wait for it ends.
    void TearDown() override
    {
        check.complete(std::nullopt);
        settle();
    }

    // Buttons and the text label are found by object name, so a renamed child makes these lookups
    // return null.
    QAbstractButton *button(const char *name) { return banner->findChild<QAbstractButton *>(QString::fromLatin1(name)); }
    QString text() { return banner->findChild<QLabel *>(QStringLiteral("update-text"))->text(); }
    void settle()
    {
        // Several passes, since a settled completion may need more than one event-loop turn to
        // reach the banner and relayout the page.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
};

} // namespace

TEST_F(Banner, TakesSpaceOnlyForARelease)
{
    struct Row
    {
        const char *name;
        std::function<void(Completion<std::optional<ReleaseUpdate>> &)> settle;
        bool shown;
    };
    // Only a completed check carrying a release shows the banner; pending, nothing newer and a
    // failure all leave it hidden.
    const Row rows[] = {
        {"pending", [](auto &) {}, false},
        {"nothing newer", [](auto &c) { c.complete(std::nullopt); }, false},
        {"failed check", [](auto &c) { c.fail(std::runtime_error("Release response too large")); }, false},
        {"a release", [](auto &c) { c.complete(release()); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Answering the old check ends the wait of the banner about to be deleted; a fresh pending
        // completion then takes its place.
        check.complete(std::nullopt); // the replaced banner's wait ends
        check = Completion<std::optional<ReleaseUpdate>>();
        delete banner;
        banner = new UpdateBanner(check, QStringLiteral("en"), [this](QString url) { return desktop.openUrl(url); });
        // Index 0 puts the new banner above below, where the deleted one stood.
        static_cast<QVBoxLayout *>(page->layout())->insertWidget(0, banner);
        row.settle(check);
        settle();
        EXPECT_EQ(banner->isVisible(), row.shown);
        if (row.shown) {
            // below pushed down shows the banner really takes layout space.
            EXPECT_GT(below->y(), 0);
            EXPECT_EQ(text(), QStringLiteral("Version 1.1.0.0 is available."));
            EXPECT_EQ(button("update-later")->text(), QStringLiteral("Later"));
            EXPECT_EQ(button("update-download")->text(), QStringLiteral("Download"));
            // Layout order: the Later button lies lower than the text.
            EXPECT_GT(button("update-later")->y(), banner->findChild<QLabel *>(QStringLiteral("update-text"))->y())
                << "the actions stand below the text";
        } else {
            EXPECT_EQ(below->y(), 0) << "not even an empty strip";
        }
    }
}

TEST_F(Banner, LaterHidesItForTheRestOfTheRun)
{
    check.complete(release());
    settle();
    ASSERT_TRUE(banner->isVisible());
    QTest::mouseClick(button("update-later"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(below->y(), 0);
    // Switching language away and back refreshes the texts; the hidden state must survive it.
    banner->setUiLanguage(QStringLiteral("ko"));
    banner->setUiLanguage(QStringLiteral("en"));
    settle();
    EXPECT_FALSE(banner->isVisible()) << "a refresh does not bring it back";
}

TEST_F(Banner, DownloadOpensTheReleaseAddress)
{
    check.complete(release());
    settle();
    QTest::mouseClick(button("update-download"), Qt::LeftButton);
    // The open answers through the link asynchronously, so the test spins until the fake records
    // it.
    EXPECT_TRUE(spinUntil([&] { return !host.openedLinks.isEmpty(); }));
    EXPECT_EQ(host.openedLinks, QStringList{release().url.toString()});
    settle();
    EXPECT_EQ(overlay->messageCount(), 0);
    EXPECT_TRUE(banner->isVisible()) << "the banner stays after a successful open";
}

TEST_F(Banner, RefusedLinkShowsAMessageOncePerPress)
{
    // The fake host refuses links, so each Download press ends in a failure the banner reports.
    host.systemOpensLinks = false;
    check.complete(release());
    settle();
    QTest::mouseClick(button("update-download"), Qt::LeftButton);
    QTest::mouseClick(button("update-download"), Qt::LeftButton);
    // Two presses, two messages: failures are not merged into one.
    EXPECT_TRUE(spinUntil([&] { return overlay->messageCount() == 2; }));
    settle();
    EXPECT_EQ(overlay->messageCount(), 2);
    auto *message = overlay->messageBar()->findChild<QLabel *>(QStringLiteral("message-text"));
    EXPECT_EQ(message->text(), QStringLiteral("Could not open the link."));
}

TEST_F(Banner, NoMessageOnceTheBannerIsGone)
{
    host.systemOpensLinks = false;
    check.complete(release());
    settle();
    QTest::mouseClick(button("update-download"), Qt::LeftButton);
    QTest::mouseClick(button("update-later"), Qt::LeftButton); // before the host answers
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    // The host still serves the one open, yet no message may appear once Later has hidden the
    // banner.
    EXPECT_TRUE(spinUntil([&] { return host.calls.size() == 1; }));
    settle();
    EXPECT_EQ(overlay->messageCount(), 0);
}

TEST_F(Banner, TextsFollowTheUiLanguage)
{
    check.complete(release());
    settle();
    banner->setUiLanguage(QStringLiteral("ko"));
    // Checks only that the texts differ from English and keep the version; the Korean wording
    // itself is not pinned.
    EXPECT_NE(text(), QStringLiteral("Version 1.1.0.0 is available."));
    EXPECT_TRUE(text().contains(QStringLiteral("1.1.0.0")));
    EXPECT_NE(button("update-later")->text(), QStringLiteral("Later"));
}

TEST_F(Banner, VersionTextIsNeverMarkup)
{
    check.complete(ReleaseUpdate{QStringLiteral("<b>2.0.0.0</b>"), release().url});
    settle();
    auto *label = banner->findChild<QLabel *>(QStringLiteral("update-text"));
    // Plain-text format keeps the tags literal in the label instead of rendering them.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().contains(QStringLiteral("<b>2.0.0.0</b>")));
}

TEST_F(Banner, ReleaseKnownBeforeTheBannerHasAPlaceShowsOnceItHasOne)
{
    Completion<std::optional<ReleaseUpdate>> finished;
    finished.complete(release());
    // Built without a parent from a check that is already finished; it must not show up as a
    // window of its own.
    auto *late = new UpdateBanner(finished, QStringLiteral("en"), [this](QString url) { return desktop.openUrl(url); });
    settle();
    EXPECT_FALSE(late->isWindow() && late->isVisible()) << "no window of its own";
    // Once placed in the layout, the release read earlier is shown without any new check.
    static_cast<QVBoxLayout *>(page->layout())->insertWidget(0, late);
    settle();
    EXPECT_TRUE(late->isVisible());
    EXPECT_EQ(late->findChild<QLabel *>(QStringLiteral("update-text"))->text(),
              QStringLiteral("Version 1.1.0.0 is available."));
}

// The program quits while the release check is in flight: the banner goes first, and the
// check is answered afterwards, or on a turn that never comes, or never. Nothing of the
// banner's wait may stay behind (the sanitizer build's leak check at exit fails the run),
// and an answer that comes after the banner went touches nothing.
TEST(BannerQuit, QuittingWhileTheCheckIsInFlightLeavesNothingBehind)
{
    using Check = Completion<std::optional<ReleaseUpdate>>;
    struct Row
    {
        const char *name;
        std::function<void(Check &, std::unique_ptr<UpdateBanner> &)> quit;
    };
    const Row rows[] = {
        {"never answered", [](Check &, auto &banner) { banner.reset(); }},
        {"answered after the banner went",
         [](Check &check, auto &banner) {
             banner.reset();
             check.complete(release());
         }},
        {"answered, the banner gone before the next turn",
         [](Check &check, auto &banner) {
             check.complete(release());
             banner.reset();
         }},
        {"failed after the banner went",
         [](Check &check, auto &banner) {
             banner.reset();
             check.fail(std::runtime_error("network gone"));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Held in an optional so reset() can destroy it after the banner, as the program's copy
        // would be.
        std::optional<Check> check(std::in_place);
        auto banner = std::make_unique<UpdateBanner>(*check, QStringLiteral("en"), [](QString) -> QCoro::Task<> {
            co_return;
        });
        // QPointer turns null when the banner is destroyed, proving quit really deleted it.
        QPointer<UpdateBanner> watched(banner.get());
        QApplication::processEvents();
        row.quit(*check, banner);
        EXPECT_TRUE(watched.isNull());
        check.reset(); // the program's own copy goes with it
        // Runs any queued events, answers that arrived after the banner went included.
        ASSERT_TRUE(drainEvents());
    }
    // And while the banner lives, an answer still reaches it.
    Check check;
    UpdateBanner banner(check, QStringLiteral("en"), [](QString) -> QCoro::Task<> { co_return; });
    QSignalSpy shown(&banner, &UpdateBanner::releaseShown);
    check.complete(release());
    EXPECT_FALSE(banner.release()) << "read on a later turn, never inside the check's completion";
    ASSERT_TRUE(drainEvents());
    ASSERT_TRUE(banner.release());
    EXPECT_EQ(banner.release()->version, QStringLiteral("1.1.0.0"));
    // releaseShown fires once for the single answer.
    EXPECT_EQ(shown.count(), 1);
}
