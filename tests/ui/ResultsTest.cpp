/*
 * Checks the results area and its cards on the writing screen: whether cards sit in a list or a
 * row for a given lane count and width, how a card looks while its lane streams and after it
 * finishes, fails, is refused, is cut off or is stopped, how ratings, clicks and keyboard focus
 * pick a lane, and how the Replace, Copy only and Refine actions and the model status lines follow
 * the session. Most tests use the ScreenTest fixture: open() builds the screen, runAnswering
 * starts a run, engines.last hands back a lane's call so a test can drive it, and settle or
 * spinUntil let the events land before anything is checked.
 */
#include "app/core/WritingGuidance.h"
#include "app/l10n/Localizations.h"
#include "app/services/Servers.h"
#include "app/ui/ResultCard.h"
#include "app/ui/Results.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Spinner.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WritingScreenFixture.h"

#include <QApplication>
#include <QLocale>
#include <QScrollBar>
#include <QTest>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Named Cmd but holding Qt::ControlModifier; the Replace label below reads "Ctrl+Enter", and
// press(Qt::Key_Return, Cmd) is that key.
constexpr auto Cmd = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;

// Searches every descendant by object name, since findChild is recursive by default, and returns
// nullptr when nothing matches; T defaults to QWidget for tests that only need visibility or
// geometry.
template<typename T = QWidget>
T *in(const QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Takes null as not shown; isVisibleTo(window) asks whether the widget would be visible once its
// window is, so the answer does not depend on the window being on screen.
bool shown(const QWidget *w) { return w && w->isVisibleTo(w->window()); }

// A lane's call answered with a cut-off generation.
void finishCutOff(const CallPtr &call, const QString &text)
{
    // Completes call->result with a hand-built Generation rather than calling finish(), so the
    // finish reason "length" and the truncated flag can both be set.
    Generation g;
    g.text = text;
    g.finishReason = QStringLiteral("length");
    g.truncated = true;
    call->result.complete(std::move(g));
}

} // namespace

// ---- The lane group's arrangement ----

TEST_F(ScreenTest, LaneCountsAndWidthsDecideListOrRow)
{
    // Worked from the rows: one lane is a list at 680 and a row at 681, two lanes are still a list
    // at 680, three are a row at 681, and four lanes stay a list even at 1400.
    const struct
    {
        int lanes;
        int width;
        bool list;
    } rows[] = {
        {1, 600, true},  {1, 680, true},  {1, 681, false}, {1, 1000, false}, {2, 680, true},
        {2, 1000, false}, {3, 681, false}, {3, 1000, false}, {4, 1000, true},  {4, 1400, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.lanes) + " lanes at " + std::to_string(row.width));
        // Each row gets a fresh session with row.lanes lanes; it is dropped again at the end of
        // the row.
        runLocalLanes(row.lanes);
        // The area as the workspace gives it: W wide (its 16 of margin on each side inside).
        ResultsArea area(*session, nullptr);
        area.resize(row.width, 500);
        area.show();
        QApplication::processEvents();
        // One card per lane is expected whatever the layout.
        ASSERT_EQ(int(area.cards().size()), row.lanes);
        EXPECT_FALSE(area.showsPlaceholder());
        EXPECT_EQ(area.showsList(), row.list);
        const auto &cards = area.cards();
        for (int i = 0; i < row.lanes; ++i) {
            EXPECT_EQ(cards[i]->lane(), session->lanes[i]) << "cards in lane order";
            if (row.list) {
                EXPECT_EQ(cards[i]->height(), ResultsArea::kListCardHeight);
                // In a list card i sits at i × (kListCardHeight + kListSpacing), so the first is
                // at 0 and the second one step of card height plus spacing below.
                EXPECT_EQ(cards[i]->y(), i * (ResultsArea::kListCardHeight + ResultsArea::kListSpacing));
            } else {
                EXPECT_EQ(cards[i]->height(), 500) << "as high as the results";
                if (i > 0) {
                    // geometry().right() is x + width − 1, hence the extra − 1: a card at x 0 and
                    // 300 wide ends at 299, so a next card at 320 would leave a gap of 320 − 299 −
                    // 1 = 20.
                    EXPECT_EQ(cards[i]->x() - cards[i - 1]->geometry().right() - 1, ResultsArea::kRowSpacing);
                    // A tolerance of one pixel allows for a width that does not split evenly among
                    // the cards.
                    EXPECT_LE(std::abs(cards[i]->width() - cards[0]->width()), 1) << "equal widths";
                }
            }
        }
        // Drops this row's session so the next row's runLocalLanes builds its own.
        session.reset();
    }
}

// A listed card in an area lower than a card is as high as the area, so the card in view
// shows its border and rating row; it never gets lower than it can be laid out.
TEST_F(ScreenTest, ListedCardsFitALowArea)
{
    runLocalLanes(2);
    ResultsArea area(*session, nullptr);
    area.resize(600, 500);
    area.show();
    QApplication::processEvents();
    ASSERT_TRUE(area.showsList());
    // The least card height the layout allows; the bounds below keep the rows at 200 and least / 2
    // distinct cases.
    const int least = area.cards().front()->minimumSizeHint().height();
    ASSERT_GT(least, 0);
    ASSERT_LT(least, 200);
    const struct
    {
        int areaHeight;
        int cardHeight;
    } rows[] = {{500, ResultsArea::kListCardHeight}, {280, 280}, {200, 200}, {least, least}, {least / 2, least}};
    for (const auto &row : rows) {
        SCOPED_TRACE("area " + std::to_string(row.areaHeight) + " high");
        area.resize(600, row.areaHeight);
        QApplication::processEvents();
        const auto &cards = area.cards();
        for (std::size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i]->height(), row.cardHeight);
            // The step between cards follows the height the cards actually got, not
            // kListCardHeight.
            EXPECT_EQ(cards[i]->y(), int(i) * (row.cardHeight + ResultsArea::kListSpacing));
        }
        // The rating row of the card in view lies inside the card.
        const QWidget *up = cards.front()->findChild<QWidget *>(QStringLiteral("thumb-up"));
        ASSERT_NE(up, nullptr);
        // Maps the bottom of the thumb-up button into the card; a value above the card's height
        // would mean the rating row is cut off.
        EXPECT_LE(up->mapTo(cards.front(), QPoint(0, up->height())).y(), cards.front()->height());
    }
}

TEST_F(ScreenTest, CardsAreKeptByLaneAndANewRunMakesNewOnes)
{
    open();
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    ResultsArea *results = screen->results();
    ResultCard *a = results->cardFor(lane(QStringLiteral("a")));
    // Focus and a selection set before notify() show that the notify keeps the same card object
    // with its editor state, not a rebuilt one.
    a->field()->setFocus();
    a->field()->setSelection(1, 3);
    session->notify();
    EXPECT_EQ(results->cardFor(lane(QStringLiteral("a"))), a);
    EXPECT_TRUE(a->field()->hasFocus());
    EXPECT_EQ(a->field()->selectionStart(), 1);

    // Keeps the first run's lane so it can be shown to lose its card once a new run replaces the
    // lanes.
    const LanePtr old = lane(QStringLiteral("a"));
    runAnswering(QStringLiteral("Hello again."), QStringLiteral("Hi again."));
    EXPECT_EQ(results->cardFor(old), nullptr);
    EXPECT_NE(results->cardFor(lane(QStringLiteral("a"))), nullptr);
    EXPECT_EQ(results->cards().size(), 2u);

    // Leaving the lanes empty must also empty the area and bring back its placeholder.
    session->setTask(WritingTask::compose); // drops the lanes
    EXPECT_TRUE(results->cards().empty());
    EXPECT_TRUE(results->showsPlaceholder());
    EXPECT_TRUE(shown(in(results, "results-placeholder")));
}

// ---- Card states ----

TEST_F(ScreenTest, AStreamingCardIsReadOnlyWithASpinnerAndNoElapsedTime)
{
    open();
    // The lanes' calls are driven by hand in this test: a piece now and finish later.
    runAnswering(QString(), QString());
    engines.last(QStringLiteral("alpha"))->piece(QStringLiteral("Hel"));
    ResultCard *card = screen->results()->cardFor(lane(QStringLiteral("a")));
    // The field's object name carries the lane id.
    EXPECT_EQ(card->field()->objectName(), QStringLiteral("result-text-a"));
    ASSERT_TRUE(spinUntil([&] { return card->field()->text() == QStringLiteral("Hel"); }));
    EXPECT_TRUE(card->field()->isReadOnly());
    EXPECT_TRUE(shown(in(card, "result-progress")));
    EXPECT_FALSE(in<IconButton>(card, "thumb-up")->isEnabled());
    EXPECT_FALSE(in<IconButton>(card, "thumb-down")->isEnabled());
    // While streaming the elapsed label is empty yet keeps a minimum height of at least 16, and
    // the spinner is 14 by 14.
    EXPECT_EQ(in<PlainLabel>(card, "result-elapsed")->text(), QString());
    EXPECT_GE(in<PlainLabel>(card, "result-elapsed")->minimumHeight(), 16);
    EXPECT_EQ(in(card, "result-progress")->size(), QSize(14, 14));

    engines.last(QStringLiteral("alpha"))->finish(QStringLiteral("Hello there."));
    settle();
    EXPECT_FALSE(card->field()->isReadOnly());
    EXPECT_FALSE(shown(in(card, "result-progress")));
    EXPECT_TRUE(in<IconButton>(card, "thumb-up")->isEnabled());
    // Once finished, the elapsed label shows the lane generation's elapsedMs through the same
    // elapsedText the ResultCardText test checks.
    EXPECT_EQ(in<PlainLabel>(card, "result-elapsed")->text(), elapsedText(lane(QStringLiteral("a"))->generation.elapsedMs));
}

// Streamed pieces are added at the end of what the card shows, which stays exactly the
// lane's text; a selection made while the answer streams in stays on the same characters.
// The finished text, cleaned (a think block and quotes gone), replaces it whole.
TEST_F(ScreenTest, AStreamingCardShowsTheLanesTextAndKeepsItsSelection)
{
    open();
    runAnswering(QString(), QString());
    const CallPtr call = engines.last(QStringLiteral("alpha"));
    const LanePtr streaming = lane(QStringLiteral("a"));
    ComposingTextEdit *field = screen->results()->cardFor(streaming)->field();
    // An exact match: the card must show the lane's text, not a version of its own.
    auto shows = [&] { return field->text() == streaming->text; };
    // The pieces hold a think block and an opening quote in the first, a paragraph break, Hangul
    // text and a no-break space before a closing quote.
    const QStringList pieces = {QStringLiteral("<think>plan</think>\"Hel"), QStringLiteral("lo wor"),
                                QStringLiteral("ld.\n\n"), QStringLiteral("회의는 내일"), QStringLiteral("\u00A0오후\"")};
    for (int i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(pieces[i].toStdString());
        call->piece(pieces[i]);
        ASSERT_TRUE(spinUntil(shows)) << field->text().toStdString();
        // The think tags and "plan" are lowercase, so indexOf finds the H of "Hel"; selecting from
        // it to the end after the second piece takes "Hello wor".
        if (i == 1)
            field->setSelection(int(streaming->text.indexOf(QLatin1Char('H'))), int(streaming->text.size()));
        // Pieces added later land after the selection, which must neither grow nor move.
        if (i >= 1) {
            EXPECT_EQ(field->textCursor().selectedText(), QStringLiteral("Hello wor"))
                << "the selection stays on what it was made on";
        }
    }
    // Finishes with the raw streamed text, so the cleaning seen below is the session's work.
    call->finish(streaming->text);
    settle();
    EXPECT_EQ(streaming->text, QStringLiteral("Hello world.\n\n회의는 내일\u00A0오후"));
    EXPECT_EQ(field->text(), streaming->text) << "the cleaned text replaces the streamed one";
}

TEST_F(ScreenTest, FailedRefusedAndCutOffCards)
{
    open();
    runAnswering(QString(), QString());
    // A refusal with a reason shows it in parentheses; beta's empty reason leaves the bare
    // sentence.
    engines.last(QStringLiteral("alpha"))->refuse(QStringLiteral("policy"));
    engines.last(QStringLiteral("beta"))->refuse(QString());
    awaitRun();
    settle();
    const struct
    {
        const char *lane;
        const char *text;
    } refusals[] = {{"a", "The model declined this text (policy)"}, {"b", "The model declined this text"}};
    for (const auto &row : refusals) {
        ResultCard *card = screen->results()->cardFor(lane(QString::fromLatin1(row.lane)));
        EXPECT_EQ(in<PlainLabel>(card, "result-refused")->text(), QString::fromUtf8(row.text)) << row.lane;
        EXPECT_TRUE(shown(in(card, "result-refused")));
        // A refused card hides its text field and cannot be rated.
        EXPECT_FALSE(shown(card->field()));
        EXPECT_FALSE(in<IconButton>(card, "thumb-up")->isEnabled());
    }

    runAnswering(QString(), QString());
    // Alpha ends cut off, while beta is left streaming for stop() to end.
    finishCutOff(engines.last(QStringLiteral("alpha")), QStringLiteral("Hello th"));
    settle();
    session->stop(); // beta is still streaming: cut off as cancelled
    settle();
    ResultCard *cut = screen->results()->cardFor(lane(QStringLiteral("a")));
    EXPECT_TRUE(shown(in(cut, "output-cut-off")));
    // The cut-off notice shows, yet the text stays editable like any finished result.
    EXPECT_TRUE(cut->field()->isReadOnly() == false) << "a cut-off result finished cleanly";
    ResultCard *stopped = screen->results()->cardFor(lane(QStringLiteral("b")));
    // A stopped lane shows as an error, gets an elapsed time ending in "s" and loses its spinner.
    EXPECT_EQ(in<PlainLabel>(stopped, "result-error")->text(), QStringLiteral("⚠ Stopped."));
    EXPECT_TRUE(shown(in(stopped, "result-error")));
    EXPECT_FALSE(in<PlainLabel>(stopped, "result-elapsed")->text().isEmpty()) << "a stopped lane is done";
    EXPECT_TRUE(in<PlainLabel>(stopped, "result-elapsed")->text().endsWith(QLatin1Char('s')));
    EXPECT_FALSE(shown(in(stopped, "result-progress")));
}

TEST_F(ScreenTest, ErrorTextsAsTheSessionWordsThem)
{
    open();
    runAnswering(QString(), QString());
    engines.last(QStringLiteral("alpha"))->fail(QStringLiteral("too_long"));
    // "too_long" is worded by the session as a sentence; beta's text is shown after the warning
    // sign just as given.
    engines.last(QStringLiteral("beta"))->fail(QStringLiteral("HTTP 500: <b>boom</b>"));
    awaitRun();
    settle();
    EXPECT_EQ(in<PlainLabel>(screen->results()->cardFor(lane(QStringLiteral("a"))), "result-error")->text(),
              QStringLiteral("⚠ This text is too long for the local AI. Try a shorter part."));
    auto *raw = in<PlainLabel>(screen->results()->cardFor(lane(QStringLiteral("b"))), "result-error");
    EXPECT_EQ(raw->text(), QStringLiteral("⚠ HTTP 500: <b>boom</b>"));
    EXPECT_EQ(raw->textFormat(), Qt::PlainText) << "an error from outside shows as it is";
}

TEST_F(ScreenTest, AMissingTermWarningShrinksAsTheUserTypesTheTerm)
{
    // make() builds the session without opening the screen, so guidance and both answers are in
    // place before open() and the run.
    make();
    // Inkfold and API are protected: alpha's answer drops both, beta's keeps both.
    session->guidance = WritingGuidance::create({QStringLiteral("Inkfold"), QStringLiteral("API")});
    engines.answers[QStringLiteral("alpha")] = QStringLiteral("The export is broken and the doc is late.");
    engines.answers[QStringLiteral("beta")] = QStringLiteral("The Inkfold export is broken and the API doc is late.");
    open();
    session->setInput(QStringLiteral("Inkfold export broken, API doc late"));
    startRun();
    awaitRun();
    settle();
    const LanePtr a = lane(QStringLiteral("a"));
    // The missing terms come in the guidance's order.
    ASSERT_EQ(a->generation.missingTerms, QStringList({QStringLiteral("Inkfold"), QStringLiteral("API")}));
    ResultCard *card = screen->results()->cardFor(a);
    ASSERT_TRUE(shown(in(card, "protected-term-warning")));
    const QList<PlainLabel *> labels = in(card, "protected-term-warning")->findChildren<PlainLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Terms not preserved exactly in the result: Inkfold, API"));
    EXPECT_FALSE(shown(in(screen->results()->cardFor(lane(QStringLiteral("b"))), "protected-term-warning")));

    // Kept to show that editing the result below leaves the session's revision alone.
    const quint64 revision = session->revision;
    ComposingTextEdit *field = card->field();
    field->setFocus();
    // Puts the caret at the end so typing appends.
    field->setSelection(int(field->text().size()), int(field->text().size()));
    // "APIs" is not the whole word API, so the list stays; Backspace leaves " API", which counts,
    // and the list shrinks to Inkfold; typing " Inkfold" empties it and hides the warning.
    QTest::keyClicks(field, QStringLiteral(" APIs")); // not a whole word
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Terms not preserved exactly in the result: Inkfold, API"));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Terms not preserved exactly in the result: Inkfold"));
    QTest::keyClicks(field, QStringLiteral(" Inkfold"));
    EXPECT_FALSE(shown(in(card, "protected-term-warning")));
    EXPECT_TRUE(a->text.endsWith(QStringLiteral(" API Inkfold")));
    EXPECT_EQ(session->revision, revision) << "an edit of a result notifies nobody";
}

TEST_F(ScreenTest, IdenticalLanesCannotBeRatedAndSaySame)
{
    open();
    // Both lanes answer the same words, so allLanesAgree holds and neither card can be rated.
    runAnswering(QStringLiteral("Same words."), QStringLiteral("Same words."));
    ASSERT_TRUE(session->allLanesAgree());
    for (const LanePtr &l : session->lanes) {
        ResultCard *card = screen->results()->cardFor(l);
        EXPECT_FALSE(in<IconButton>(card, "thumb-up")->isEnabled());
        EXPECT_FALSE(in<IconButton>(card, "thumb-down")->isEnabled());
        EXPECT_TRUE(in<PlainLabel>(card, "result-elapsed")->text().endsWith(QStringLiteral("s · same")))
            << in<PlainLabel>(card, "result-elapsed")->text().toStdString();
    }
}

TEST_F(ScreenTest, ThumbsTwiceLeaveALaneUnratedAndUpPicksIt)
{
    open();
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    const LanePtr b = session->lanes.back();
    ResultCard *card = screen->results()->cardFor(b);
    auto *up = in<IconButton>(card, "thumb-up");
    auto *down = in<IconButton>(card, "thumb-down");
    EXPECT_EQ(toolTipText(up->toolTip()), QStringLiteral("Good result"));
    EXPECT_EQ(toolTipText(down->toolTip()), QStringLiteral("Poor result"));
    // b is the second lane; the first is picked at the start.
    EXPECT_FALSE(card->selected()) << "the first lane is picked at first";

    // Thumbs-up rates b "up", fills its icon and picks b; a second click takes the rating back to
    // "none", and thumbs-down then rates "down".
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(b->rating, QStringLiteral("up"));
    EXPECT_EQ(up->icon(), Icon::ThumbUpFilled);
    EXPECT_TRUE(card->selected()) << "a thumbs-up picks the lane";
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(b->rating, QStringLiteral("none"));
    EXPECT_EQ(up->icon(), Icon::ThumbUpOutlined);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(b->rating, QStringLiteral("down"));
    EXPECT_EQ(down->icon(), Icon::ThumbDownFilled);
}

TEST_F(ScreenTest, TappingAResultPicksItsLane)
{
    open();
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    const LanePtr second = session->lanes.back();
    ResultCard *card = screen->results()->cardFor(second);
    const quint64 revision = session->revision;
    // A click on the text picks the lane with exactly one notify, so revision rises by one.
    QTest::mouseClick(card->field()->viewport(), Qt::LeftButton);
    EXPECT_EQ(session->selectedLaneId.value_or(QString()), second->id);
    EXPECT_EQ(session->revision, revision + 1);
    EXPECT_TRUE(card->selected());
    EXPECT_FALSE(screen->results()->cardFor(session->lanes.front())->selected());
}

TEST_F(ScreenTest, AResultShowsWholeLinesAndScrollsTheRest)
{
    // Row and list layouts, windows of several heights: the result's text area always
    // ends on a whole line of its 24-pixel lines.
    const QString longText = QStringLiteral("Could we move the design review to Thursday? ").repeated(12);
    // Sizes across both layouts, with heights chosen so the text area lands on different fractions
    // of a line.
    for (const QSize size : {QSize(960, 700), QSize(960, 760), QSize(960, 831), QSize(600, 900), QSize(1200, 905)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        open(size);
        runAnswering(longText, longText + QStringLiteral("Or Friday."));
        for (ResultCard *card : screen->results()->cards()) {
            ComposingTextEdit *field = card->field();
            // Every field here is expected to use 24-pixel lines.
            const double line = field->lineHeightPixels();
            ASSERT_DOUBLE_EQ(line, 24.0);
            const int area = field->viewport()->height();
            ASSERT_GE(area, int(line)) << "room for a line at least";
            // Worked: a 300-pixel area holds 12 lines, 288 pixels, and leaves 12, which fails; 312
            // pixels hold 13 lines with nothing over, which passes.
            EXPECT_LT(area - int(area / line) * line, 1.0) << "a text area of " << area << " pixels";
            // The repeated text is longer than any area here, so the rest must scroll.
            EXPECT_GT(field->verticalScrollBar()->maximum(), 0) << "the rest of the text scrolls";
        }
        // Drops the window so open(size) builds a screen at the next size.
        window.reset(); // the next size gets a screen of its own
    }
}

TEST_F(ScreenTest, ReachingAResultFromTheKeyboardPicksItsLaneWithoutRatingIt)
{
    open();
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    const LanePtr first = session->lanes.front();
    const LanePtr second = session->lanes.back();
    ResultCard *firstCard = screen->results()->cardFor(first);
    ResultCard *secondCard = screen->results()->cardFor(second);
    ASSERT_TRUE(firstCard->selected()) << "the first lane is picked at first";

    const quint64 revision = session->revision;
    // Tab focus picks the lane with one notify and rates neither lane.
    secondCard->field()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(session->selectedLaneId.value_or(QString()), second->id);
    EXPECT_EQ(session->revision, revision + 1);
    EXPECT_TRUE(secondCard->selected());
    EXPECT_FALSE(firstCard->selected());
    EXPECT_EQ(second->rating, QStringLiteral("none")) << "picked, not rated";
    EXPECT_EQ(first->rating, QStringLiteral("none"));

    // Backtab picks as Tab does.
    firstCard->field()->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(firstCard->selected()) << "Shift+Tab picks as Tab does";
    // Focus that comes back by itself (a dialog closed, the window activated) or by a
    // click (which picks on its press) leaves the choice alone.
    for (const Qt::FocusReason reason : {Qt::OtherFocusReason, Qt::ActiveWindowFocusReason, Qt::MouseFocusReason}) {
        firstCard->field()->setFocus(Qt::OtherFocusReason);
        secondCard->field()->setFocus(reason);
        EXPECT_TRUE(firstCard->selected()) << reason;
    }
    // Reaching the selected lane again notifies nothing.
    const quint64 settled = session->revision;
    // Moves the focus off so the Tab below is a real focus-in on the already picked card.
    screen->setFocus();
    firstCard->field()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(session->revision, settled);
}

TEST(ResultCardText, ElapsedTimeNeverFollowsTheLocale)
{
    // Saves the default locale so it can be restored; German would write a comma as the decimal
    // separator.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German));
    const struct
    {
        qint64 ms;
        const char *text;
    } rows[] = {{0, "0.0s"}, {2400, "2.4s"}, {2449, "2.4s"}, {2450, "2.5s"}, {61234, "61.2s"}};
    for (const auto &row : rows)
        EXPECT_EQ(elapsedText(row.ms), QString::fromLatin1(row.text)) << row.ms;
    QLocale::setDefault(before);
}

TEST(ResultCardText, BorderColoursOfAnUnselectedCard)
{
    // The faint rose of each theme, as painted at the card's left edge midway down.
    SessionRig rig;
    // Builds the session and its two lanes by hand, with b picked so the card for a is unselected.
    Session &session = rig.make();
    auto lane = std::make_shared<LaneState>(QStringLiteral("a"), test::localLane(QStringLiteral("x"), 1), BuiltPrompt(),
                                            QStringLiteral("r"));
    session.lanes = {lane, std::make_shared<LaneState>(QStringLiteral("b"), test::localLane(QStringLiteral("y"), 2),
                                                       BuiltPrompt(), QStringLiteral("r"))};
    session.selectedLaneId = QStringLiteral("b");
    // Each theme with the colour its unselected border is expected to paint; only the RGB parts
    // are compared.
    for (const auto &[brightness, colour] : {std::pair{Brightness::Light, 0xFFF0A0AEu}, {Brightness::Dark, 0xFF71182Au}}) {
        applyTheme(themeFor(brightness));
        // The card is made after applyTheme, so it is built under that theme.
        ResultCard card(session, lane);
        card.resize(300, 200);
        QWidget *box = in(&card, "result-box");
        card.show();
        QApplication::processEvents();
        // Reads the pixel at the left edge of the card's box, halfway down.
        EXPECT_EQ(pixel(box, 0, box->height() / 2).rgb(), QColor::fromRgba(colour).rgb());
        // Picking a and refreshing must turn the border to the theme's primary colour; b is picked
        // again for the next theme.
        session.selectedLaneId = QStringLiteral("a");
        card.refresh();
        EXPECT_EQ(pixel(box, 0, box->height() / 2).rgb(), themeFor(brightness).colors.primary.rgb())
            << "the selected lane's border is primary";
        session.selectedLaneId = QStringLiteral("b");
    }
    // Restores the light theme for the tests that follow.
    applyTheme(themeFor(Brightness::Light));
}

// ---- Result actions ----

TEST_F(ScreenTest, ResultActionsByTaskAndCapture)
{
    open();
    auto *replace = find<Button>(QStringLiteral("replace-result"));
    auto *copy = find<Button>(QStringLiteral("copy-result"));
    auto *refine = find<Button>(QStringLiteral("refine-composition"));
    EXPECT_EQ(replace->text(), QStringLiteral("Replace Ctrl+Enter"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copy only Ctrl+Shift+Enter"));
    EXPECT_EQ(refine->text(), QStringLiteral("Refine this message"));
    // Before any run both actions are off, and Refine is hidden outside the compose task.
    EXPECT_FALSE(replace->isEnabled());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(shown(refine));
    // The permission the full text names is macOS's own: Linux says only what must hold.
    EXPECT_EQ(toolTipText(replace->toolTip()),
              QStringLiteral("Available when the original text field in another app can be verified."));

    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    // Typed input has no capture to paste into, so only Copy works.
    EXPECT_FALSE(replace->isEnabled()) << "typed text cannot be pasted back";
    EXPECT_TRUE(copy->isEnabled());

    // A capture from a selection makes Replace available; a truncated one switches it off again.
    Capture pasteable = selectionCapture();
    session->capture = pasteable;
    session->notify();
    EXPECT_TRUE(replace->isEnabled());
    EXPECT_EQ(toolTipText(replace->toolTip()), QStringLiteral("Paste back into the original app"));

    pasteable.truncated = true;
    session->capture = pasteable;
    session->notify();
    EXPECT_FALSE(replace->isEnabled()) << "a cut capture goes back to the clipboard only";

    // The compose task hides Replace and shows Refine, which turns on only once a run has results.
    session->setTask(WritingTask::compose);
    EXPECT_FALSE(shown(replace));
    EXPECT_TRUE(shown(copy));
    EXPECT_TRUE(shown(refine));
    EXPECT_FALSE(refine->isEnabled());
    runAnswering(QStringLiteral("Hello team."), QStringLiteral("Hi team."));
    EXPECT_TRUE(refine->isEnabled());
    // Refine moves the picked lane's text into the draft.
    QTest::mouseClick(refine, Qt::LeftButton);
    ASSERT_TRUE(session->draft.has_value());
    EXPECT_EQ(session->draft->text(), session->selectedLane()->text);
}

TEST_F(ScreenTest, ReplaceAndCopyOnlyByButtonAndKey)
{
    open();
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    // Gives the session a pasteable capture so Replace is possible.
    capturePasteable();
    const QString picked = session->selectedLane()->text;

    // Replace pastes the picked text back once and reports "Replaced" in the status label.
    QTest::mouseClick(find<Button>(QStringLiteral("replace-result")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return session->status == QStringLiteral("Replaced"); }));
    EXPECT_EQ(host.pastedTexts, QStringList{picked});
    EXPECT_EQ(find<PlainLabel>(QStringLiteral("writing-status"))->text(), QStringLiteral("Replaced"));

    runAnswering(QStringLiteral("Hello again."), QStringLiteral("Hi again."));
    capturePasteable();
    // Cleared so the check below reads this copy, not an earlier one.
    pasteboard.setText(QString());
    // Ctrl+Shift+Return copies only: the text reaches the pasteboard and nothing more is pasted.
    press(Qt::Key_Return, Cmd | Shift);
    ASSERT_TRUE(spinUntil([&] { return session->status == QStringLiteral("Copied"); }));
    EXPECT_EQ(pasteboard.text(), session->selectedLane()->text);
    EXPECT_EQ(host.pastedTexts.size(), 1) << "Copy only pastes nothing";

    // Ctrl+Return replaces, so a second paste follows.
    press(Qt::Key_Return, Cmd);
    ASSERT_TRUE(spinUntil([&] { return host.pastedTexts.size() == 2; }));
}

TEST_F(ScreenTest, ACompositionInTheResultIsCommittedBeforeItIsUsed)
{
    open();
    runAnswering(QStringLiteral("Hello there."), QStringLiteral("Hi there."));
    const LanePtr picked = session->selectedLane();
    ComposingTextEdit *field = screen->results()->cardFor(picked)->field();
    field->setFocus();
    // Caret at the end, then an uncommitted "한" from the input method.
    field->setSelection(int(field->text().size()), int(field->text().size()));
    sendPreedit(field, QStringLiteral("한"));
    ASSERT_TRUE(field->isComposing());

    press(Qt::Key_Return, Cmd | Shift); // reaches the screen through the composing field
    ASSERT_TRUE(spinUntil([&] { return session->status == QStringLiteral("Copied"); }));
    // The copy committed the composition first: the field and the lane agree and the copied text
    // ends in "한".
    EXPECT_FALSE(field->isComposing());
    EXPECT_EQ(field->text(), picked->text);
    EXPECT_TRUE(pasteboard.text().endsWith(QStringLiteral("한"))) << pasteboard.text().toStdString();

    // The same through the button.
    session->status.clear();
    sendPreedit(field, QStringLiteral("글"));
    QTest::mouseClick(find<Button>(QStringLiteral("copy-result")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return session->status == QStringLiteral("Copied"); }));
    // The second composition is committed after the first, so the copy ends in "한글".
    EXPECT_TRUE(pasteboard.text().endsWith(QStringLiteral("한글")));
}

// ---- Model status ----

TEST_F(ScreenTest, ModelStatusLines)
{
    make();
    Servers servers(config, dir.path() + QStringLiteral("/logs"));
    const auto strings = localizationsFor(QStringLiteral("en"));
    const struct
    {
        std::optional<LaneStatus> status;
        const char *shown;
    } rows[] = {
        {std::nullopt, "checking"},
        {laneStatus(ServerState::checking), "checking"},
        {laneStatus(ServerState::starting), "starting"},
        {laneStatus(ServerState::ready), "ready"},
        {laneStatus(ServerState::external), "connected"},
        {laneStatus(ServerState::stopped), "stopped"},
        {laneStatus(ServerState::modelFileMissing), "Model file missing"},
        {laneStatus(ServerState::serverFileMissing), "Server file missing"},
        {laneStatus(ServerState::loadingTimedOut), "Model loading timed out"},
        {LaneStatus::exited(3), "exited (3)"},
        {LaneStatus::couldNotStart(QStringLiteral("no such file")), "Could not start model: no such file"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(modelStatusText(row.status, *strings), QString::fromUtf8(row.shown)) << row.shown;

    // ModelStatus watches the servers: status lines name models by number here, and by server name
    // once config->blind is false.
    ModelStatus status(*session, &servers);
    EXPECT_EQ(status.lines(), QStringList({QStringLiteral("Model 1: checking"), QStringLiteral("Model 2: checking")}));
    EXPECT_EQ(status.noticeText(), QString());
    servers.setStatus(QStringLiteral("beta"), laneStatus(ServerState::starting));
    servers.setStatus(QStringLiteral("alpha"), laneStatus(ServerState::external));
    // Alpha is listed first even though beta's status was set first, and no refresh() was needed.
    EXPECT_EQ(status.lines(), QStringList({QStringLiteral("Model 1: connected"), QStringLiteral("Model 2: starting")}))
        << "follows the servers by itself";
    // A model still starting brings up the loading notice; with all ready or connected it is gone.
    EXPECT_EQ(status.noticeText(), strings->modelLoadingNotice());

    config->blind = false;
    // A config change, unlike a server change, needs refresh() before the lines follow it.
    status.refresh();
    EXPECT_EQ(status.lines(), QStringList({QStringLiteral("alpha: connected"), QStringLiteral("beta: starting")}));
    servers.setStatus(QStringLiteral("beta"), laneStatus(ServerState::ready));
    EXPECT_EQ(status.noticeText(), QString());
}
