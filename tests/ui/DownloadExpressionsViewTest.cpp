#include "app/ui/DownloadExpressionsView.h"

#include "app/ui/DownloadExpressions.h"
#include "app/ui/widgets/Motion.h"
#include "tests/testkit/EventLoop.h"
#include "tests/testkit/QStringPrinting.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace inkfold {
namespace {

using namespace std::chrono_literals;

TEST(DownloadExpressionsView, RotatesThroughEveryEntryAndWrapsFrom39To0)
{
    DownloadExpressionsView view(QStringLiteral("ko_KR.UTF-8"), {1ms, 0ms, {}});
    EXPECT_EQ(view.index(), 0);
    EXPECT_EQ(view.text(), downloadExpressionText(0, QStringLiteral("ko")));
    QSignalSpy spy(&view, &DownloadExpressionsView::indexChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 42; }, 20000));
    view.stop();

    QList<int> indices;
    for (const QList<QVariant> &signal : spy)
        indices.append(signal.at(0).toInt());
    QList<int> expected;
    for (int i = 1; i < 40; ++i)
        expected.append(i);
    expected << 0 << 1 << 2;
    EXPECT_EQ(indices.mid(0, 42), expected);
    EXPECT_EQ(view.text(), downloadExpressionText(view.index(), QStringLiteral("ko")));
    EXPECT_TRUE(view.text().startsWith(QStringLiteral("“")));

    // A stopped view holds its entry; restart goes back to the first.
    const int held = view.index();
    EXPECT_FALSE(view.running());
    ASSERT_TRUE(test::drainEvents());
    EXPECT_EQ(view.index(), held);
    view.restart();
    EXPECT_EQ(view.index(), 0);
    EXPECT_TRUE(view.running());
}

TEST(DownloadExpressionsView, ANewIndexOrLocaleCrossFadesUnlessMotionIsReduced)
{
    struct Case
    {
        const char *name;
        bool reducedMotion;
        bool frozen;
        bool fades;
    };
    const Case cases[] = {
        {"motion", false, false, true},
        {"reduced motion", true, false, false},
        {"frozen motion", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        motion::setFrozen(c.frozen);
        // A fade far longer than the wait, so that it is still running when looked at.
        DownloadExpressionsView view(QStringLiteral("en_US"), {30ms, 60s, [&c] { return c.reducedMotion; }});
        view.resize(560, 40);
        view.show();
        const QString first = view.text();
        QSignalSpy spy(&view, &DownloadExpressionsView::indexChanged);
        ASSERT_TRUE(spy.wait(5000));
        view.stop(); // no further tick during the checks below
        // A busy machine may let a second tick in before the stop.
        EXPECT_GE(view.index(), 1);
        EXPECT_EQ(view.text(), downloadExpressionText(view.index(), QStringLiteral("en")));

        // stop() ends a running fade; a key change starts one again.
        view.restart();
        view.stop();
        EXPECT_FALSE(view.fading());
        view.setPlatformLocale(QStringLiteral("zh_TW"));
        EXPECT_EQ(view.language(), "zh-Hant");
        EXPECT_EQ(view.text(), downloadExpressionText(0, QStringLiteral("zh-Hant")));
        EXPECT_EQ(view.fading(), c.fades);
        EXPECT_EQ(view.fadingText(), c.fades ? first : QString());
        // The same locale is the same key: nothing starts.
        view.stop();
        view.setPlatformLocale(QStringLiteral("zh_TW"));
        EXPECT_FALSE(view.fading());
        // Another locale tag with the same explanations is still another key.
        view.setPlatformLocale(QStringLiteral("zh-Hant-HK"));
        EXPECT_EQ(view.fading(), c.fades);
        EXPECT_EQ(view.fadingText(), c.fades ? view.text() : QString());
    }
    motion::setFrozen(false);
}

TEST(DownloadExpressionsView, AFadeEndsWithOnlyTheNewTextAndRoomForTheTallerOne)
{
    DownloadExpressionsView view(QStringLiteral("en_US"), {1h, 40ms, {}});
    view.resize(120, 40);
    view.show();
    const int oneEntry = view.heightForWidth(120);
    EXPECT_GT(oneEntry, 0);
    // Entry 1's Korean explanation is longer than its English one: during the fade the
    // view keeps room for both.
    view.setPlatformLocale(QStringLiteral("ko_KR"));
    ASSERT_TRUE(view.fading());
    const int korean = QFontMetrics(view.font())
                           .boundingRect(QRect(0, 0, 120, 1 << 20), Qt::AlignCenter | Qt::TextWordWrap, view.text())
                           .height();
    EXPECT_EQ(view.heightForWidth(120), std::max(oneEntry, korean));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.fading(); }, 5000));
    EXPECT_TRUE(view.fadingText().isEmpty());
    EXPECT_EQ(view.heightForWidth(120), korean);
}

} // namespace
} // namespace inkfold
