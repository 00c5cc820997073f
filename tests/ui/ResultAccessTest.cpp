// What a screen reader learns of a result without moving to it: the card is busy while its
// lane streams, and when the stream ends a notification
// says once how it ended: the result, its error or its refusal, after the result's name.
#include "app/l10n/Localizations.h"
#include "app/ui/ResultCard.h"
#include "app/ui/Results.h"
#include "app/ui/widgets/Announcement.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WritingScreenFixture.h"

#include <QAccessible>
#include <QApplication>

#include <functional>
#include <vector>

using namespace inkfold;
using namespace inkfold::test;

namespace {

std::vector<Announcement *> announcementsIn(const QWidget *card)
{
    std::vector<Announcement *> out;
    for (Announcement *a : card->findChildren<Announcement *>())
        out.push_back(a);
    return out;
}

} // namespace

TEST_F(ScreenTest, AResultIsBusyWhileItStreamsAndSaysOnceHowItEnded)
{
    const auto en = localizationsFor(QStringLiteral("en"));
    const struct
    {
        const char *name;
        std::function<void(const CallPtr &)> end;
        QString said; // after "Result n: "
    } rows[] = {
        {"finished", [](const CallPtr &c) { c->finish(QStringLiteral("Hello there.")); }, QStringLiteral("Hello there.")},
        {"failed", [](const CallPtr &c) { c->fail(QStringLiteral("too_long")); },
         QStringLiteral("⚠ This text is too long for the local AI. Try a shorter part.")},
        {"refused", [](const CallPtr &c) { c->refuse(QStringLiteral("policy")); },
         QStringLiteral("The model declined this text (policy)")},
    };
    open();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        runAnswering(QString(), QStringLiteral("Beta."));
        engines.last(QStringLiteral("alpha"))->piece(QStringLiteral("Hel"));
        ResultCard *card = screen->results()->cardFor(lane(QStringLiteral("a")));
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(spinUntil([&] { return card->field()->text() == QStringLiteral("Hel"); }));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(card);
        EXPECT_TRUE(card->streaming());
        EXPECT_TRUE(face->state().busy);
        EXPECT_TRUE(announcementsIn(card).empty()) << "nothing is said while it streams";

        row.end(engines.last(QStringLiteral("alpha")));
        ASSERT_TRUE(spinUntil([&] { return !card->streaming(); }));
        settle();
        EXPECT_FALSE(face->state().busy);
        const auto said = announcementsIn(card);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said.front()->text(), en->resultNumber(card->number()) + QStringLiteral(": ") + row.said);
        QAccessibleInterface *notification = QAccessible::queryAccessibleInterface(said.front());
        EXPECT_EQ(notification->role(), QAccessible::Notification);
        EXPECT_EQ(notification->text(QAccessible::Name), said.front()->text());
        EXPECT_TRUE(said.front()->isVisible()) << "shown, which is what the reader speaks";

        // Later redraws say nothing more.
        session->notify();
        card->refresh();
        settle();
        EXPECT_EQ(announcementsIn(card).size(), 1u);
    }
}

// A card made for a lane that has already ended (a restored request) says nothing.
TEST_F(ScreenTest, ACardOfAnEndedLaneIsNotBusyAndSaysNothing)
{
    open();
    runAnswering(QStringLiteral("Alpha."), QStringLiteral("Beta."));
    settle();
    ResultCard card(*session, lane(QStringLiteral("a")));
    EXPECT_FALSE(card.streaming());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&card)->state().busy);
    EXPECT_TRUE(announcementsIn(&card).empty());
}

// A bottom message ("Copied") is a notification named by its text, said as it shows.
TEST_F(ScreenTest, ABottomMessageIsANotification)
{
    open();
    OverlayHost *host = OverlayHost::of(screen);
    ASSERT_NE(host, nullptr);
    host->showMessage(QStringLiteral("Copied"));
    QWidget *bar = host->messageBar();
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(face->role(), QAccessible::Notification);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Copied"));
    EXPECT_EQ(face->childCount(), 0) << "the text is said once";
    EXPECT_TRUE(bar->isVisible());
}
