/*
 * Tests of the annotated text field, in two parts: first the pure functions that turn a text and
 * writing guidance into annotations and into flat runs of flags, then the painted field itself.
 * The paint tests render the viewport and sample pixels against the theme's primary colour,
 * counting solid and dotted underline bands and checking the highlight tint. Motion is frozen for
 * them so caret blinks add no paints. They also check that annotationsChanged and repaints follow
 * only changes that can move an annotation, that an open pre-edit hides all decoration, and that
 * edits, undo and paste recompute it.
 */
#include "app/ui/AnnotatedInput.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Motion.h"
#include "tests/testkit/EventLoop.h"
#include "tests/testkit/QStringPrinting.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace inkfold;
using namespace inkfold::test;

namespace {

// Builds a note in the constructor's order (meaning, span, id, detached, start) with id "n" and
// meaning "meant" by default, so most rows give only span and start.
MeaningNote note(const QString &span, qsizetype start, const QString &id = QStringLiteral("n"), bool detached = false,
                 const QString &meaning = QStringLiteral("meant"))
{
    return MeaningNote(meaning, span, id, detached, start);
}

// Runs what is queued (deferred paints among it) until nothing is left.
void pump()
{
    // Fails the test when drainEvents() reports false; being a void helper, the fatal assertion
    // only returns from pump().
    ASSERT_TRUE(drainEvents());
}

} // namespace

// ---- Which stretches of text are annotated ----

TEST(InputAnnotations, TermsThenDrawableNotesAndTheirRuns)
{
    // Each row gives the expected annotations in order (terms solid, notes not) and runs that
    // cover the whole text without gaps, each run flagged with what covers it. In "use API and
    // APIs" only 4..7 is a term, since the second API runs into "s". Detached notes, empty spans,
    // negative starts and spans past the end give no annotation, and two notes over the same span
    // give a single run.
    const struct
    {
        const char *what;
        QString text;
        GuidancePtr guidance;
        std::optional<QString> highlighted;
        std::vector<InputAnnotation> annotations;
        std::vector<AnnotationRun> runs;
    } rows[] = {
        {"only the occurrence not glued to a word character", QStringLiteral("use API and APIs"),
         WritingGuidance::create({QStringLiteral("API")}), std::nullopt,
         {{QStringLiteral("term:API"), 4, 7, true}},
         {{0, 4, 0}, {4, 7, kTermFlag}, {7, 16, 0}}},
        {"a term inside a note: double there, dotted for the rest", QStringLiteral("the API docs here"),
         WritingGuidance::create({QStringLiteral("API")}, {note(QStringLiteral("API docs"), 4)}), std::nullopt,
         {{QStringLiteral("term:API"), 4, 7, true}, {QStringLiteral("note:n"), 4, 12, false}},
         {{0, 4, 0}, {4, 7, kTermFlag | kNoteFlag}, {7, 12, kNoteFlag}, {12, 17, 0}}},
        {"detached, whole-text, negative start and past the end are not drawn", QStringLiteral("short text"),
         WritingGuidance::create({}, {note(QStringLiteral("short"), 0, QStringLiteral("a"), true),
                                      note(QString(), 0, QStringLiteral("b")),
                                      note(QStringLiteral("short"), -1, QStringLiteral("c")),
                                      note(QStringLiteral("text!"), 6, QStringLiteral("d"))}),
         std::nullopt, {}, {{0, 10, 0}}},
        {"an empty id in third place is named by its index", QStringLiteral("short text"),
         WritingGuidance::create({}, {note(QStringLiteral("short"), 0, QStringLiteral("x")),
                                      note(QStringLiteral("text"), 6, QStringLiteral("y")),
                                      note(QStringLiteral("short"), 0, QString())}),
         std::nullopt,
         {{QStringLiteral("note:x"), 0, 5, false},
          {QStringLiteral("note:y"), 6, 10, false},
          {QStringLiteral("note:2"), 0, 5, false}},
         {{0, 5, kNoteFlag}, {5, 6, 0}, {6, 10, kNoteFlag}}},
        {"terms in their order, each one's matches in text order", QStringLiteral("b a b a"),
         WritingGuidance::create({QStringLiteral("b"), QStringLiteral("a")}), std::nullopt,
         {{QStringLiteral("term:b"), 0, 1, true},
          {QStringLiteral("term:b"), 4, 5, true},
          {QStringLiteral("term:a"), 2, 3, true},
          {QStringLiteral("term:a"), 6, 7, true}},
         {{0, 1, kTermFlag}, {1, 2, 0}, {2, 3, kTermFlag}, {3, 4, 0}, {4, 5, kTermFlag}, {5, 6, 0},
          {6, 7, kTermFlag}}},
        {"the highlighted term is tinted wherever it occurs", QStringLiteral("API and API"),
         WritingGuidance::create({QStringLiteral("API"), QStringLiteral("and")}), QStringLiteral("term:API"),
         {{QStringLiteral("term:API"), 0, 3, true},
          {QStringLiteral("term:API"), 8, 11, true},
          {QStringLiteral("term:and"), 4, 7, true}},
         {{0, 3, kTermFlag | kHighlightFlag}, {3, 4, 0}, {4, 7, kTermFlag}, {7, 8, 0},
          {8, 11, kTermFlag | kHighlightFlag}}},
    };
    for (const auto &row : rows) {
        // Terms come first, in guidance order and each with its matches in text order, then the
        // drawable notes in their order.
        const std::vector<InputAnnotation> found = inputAnnotations(row.text, *row.guidance);
        ASSERT_EQ(found.size(), row.annotations.size()) << row.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].id, row.annotations[i].id) << row.what << " #" << i;
            EXPECT_EQ(found[i].start, row.annotations[i].start) << row.what << " #" << i;
            EXPECT_EQ(found[i].end, row.annotations[i].end) << row.what << " #" << i;
            EXPECT_EQ(found[i].solid, row.annotations[i].solid) << row.what << " #" << i;
        }
        // The highlighted id adds kHighlightFlag only on runs of annotations with that id, e.g.
        // both API matches in "API and API" but not "and".
        const std::vector<AnnotationRun> runs = annotationRuns(row.text.size(), found, row.highlighted);
        ASSERT_EQ(runs.size(), row.runs.size()) << row.what;
        for (std::size_t i = 0; i < runs.size(); ++i)
            EXPECT_TRUE(runs[i] == row.runs[i]) << row.what << " run #" << i << ": " << runs[i].start << ".."
                                                << runs[i].end << " flags " << runs[i].flags;
    }
}

TEST(InputAnnotations, NoteKeysAndLookUp)
{
    const GuidancePtr g = WritingGuidance::create(
        {}, {note(QStringLiteral("a"), 0, QStringLiteral("17-0")), note(QStringLiteral("b"), 2, QString())});
    // A note with an id is keyed by it; one with an empty id is keyed by its index among the
    // guidance's notes.
    EXPECT_EQ(noteKey(g->notes()[0], 0), QStringLiteral("note:17-0"));
    EXPECT_EQ(noteKey(g->notes()[1], 1), QStringLiteral("note:1"));
    EXPECT_EQ(noteIndexOf(*g, QStringLiteral("note:1")), 1);
    EXPECT_EQ(noteIndexOf(*g, QStringLiteral("note:17-0")), 0);
    // "note:0" would be the first note's index key, but that note has its own id, so the lookup
    // gives -1.
    EXPECT_EQ(noteIndexOf(*g, QStringLiteral("note:0")), -1) << "a note with an id is not named by its index";
    EXPECT_EQ(termAnnotationId(QStringLiteral("R&D")), QStringLiteral("term:R&D"));
}

// ---- What the field paints ----

class AnnotatedInputPaint : public ::testing::Test
{
protected:
    // "the API docs are here" with the term API and a note on "API docs".
    AnnotatedInputPaint()
    {
        // No caret blink repaints the field while a test counts its paints.
        motion::setFrozen(true);
        // 520 px wide so the sample sentence stays on one line, which range() relies on.
        input.resize(520, 110);
        input.setText(QStringLiteral("the API docs are here"));
        input.show();
        // Pixels and paint counts are taken only once the window is exposed and pending events
        // have run.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&input));
        pump();
    }

    ~AnnotatedInputPaint() override { motion::setFrozen(false); }

    // The painted viewport.
    QImage picture() { return render(input.viewport()); }

    // The rectangle of the characters start..end on their (first) line, in viewport pixels.
    QRect range(int start, int end)
    {
        QTextCursor cursor = input.textCursor();
        cursor.setPosition(start);
        const QRect a = input.cursorRect(cursor);
        cursor.setPosition(end);
        const QRect b = input.cursorRect(cursor);
        // From the cursor before start to one pixel left of the cursor before end, at the first
        // cursor's height; e.g. cursors at x 40 and 70 give columns 40..69.
        return QRect(QPoint(a.left(), a.top()), QPoint(b.left() - 1, a.bottom()));
    }

    static bool isPrimary(const QColor &c)
    {
        // A tolerance of 8 per channel also accepts line pixels slightly blended with the
        // background.
        const QColor p = Theme::active().colors.primary;
        return std::abs(c.red() - p.red()) <= 8 && std::abs(c.green() - p.green()) <= 8
               && std::abs(c.blue() - p.blue()) <= 8;
    }

    struct Bands
    {
        int full = 0;   // runs of rows (nearly) all primary
        int dotted = 0; // runs of rows about half primary
        int primaryPixels = 0;
    };

    // Below the text of start..end: how many bands of solid and of dotted line there are.
    Bands bandsUnder(const QImage &image, int start, int end)
    {
        const QRect r = range(start, end);
        Bands bands;
        bool inFull = false;
        bool inDotted = false;
        // One pixel is trimmed from each side so pixels at the edge shared with neighbouring
        // characters stay out of the count.
        const int from = r.left() + 1;
        const int to = r.right() - 1;
        // Rows from the text's top to 10 px below its bottom, clipped to the image height, where
        // underlines fall.
        for (int y = r.top(); y <= std::min(image.height() - 1, r.bottom() + 10); ++y) {
            int count = 0;
            for (int x = from; x <= to; ++x)
                count += isPrimary(image.pixelColor(x, y));
            bands.primaryPixels += count;
            // The share of primary pixels across a row sorts it: 90 % or more is a solid row, 30 %
            // to 70 % a dotted one; e.g. 15 primary out of 30 columns gives 0.5, dotted.
            const double share = double(count) / (to - from + 1);
            const bool full = share >= 0.9;
            const bool dotted = share >= 0.3 && share <= 0.7;
            // A band is counted at its first row only, so a line two rows thick is one band and a
            // double line is two bands with a non-solid row between.
            bands.full += full && !inFull;
            bands.dotted += dotted && !inDotted;
            inFull = full;
            inDotted = dotted;
        }
        return bands;
    }

    // Primary pixels on and under "the API docs" (the caret at the end stays out).
    int primaryOnTheText(const QImage &image)
    {
        // Characters 0..12 are "the API docs"; the rectangle is extended 10 px down to take in
        // their underlines.
        const QRect r = range(0, 12).adjusted(0, 0, 0, 10);
        int count = 0;
        for (int y = r.top(); y <= std::min(r.bottom(), image.height() - 1); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                count += isPrimary(image.pixelColor(x, y));
        return count;
    }

    AnnotatedInput input;
};

TEST_F(AnnotatedInputPaint, SolidDottedAndDoubleUnderlinesAndTheTint)
{
    const QString text = input.text();
    // In the sample sentence API starts at 4, docs at 8 and are at 13.
    const int api = int(text.indexOf(QStringLiteral("API")));
    const int docs = int(text.indexOf(QStringLiteral("docs")));
    const int are = int(text.indexOf(QStringLiteral("are")));
    const MeaningNote onDocs = note(QStringLiteral("docs"), docs);
    const MeaningNote onApiDocs = note(QStringLiteral("API docs"), api);
    const struct
    {
        const char *what;
        GuidancePtr guidance;
        int start;
        int end;
        int full;
        int dotted;
    } rows[] = {
        {"a term: one solid line", WritingGuidance::create({QStringLiteral("API")}), api, api + 3, 1, 0},
        {"a note: one dotted line", WritingGuidance::create({}, {onDocs}), docs, docs + 4, 0, 1},
        {"a term inside a note: a double line", WritingGuidance::create({QStringLiteral("API")}, {onApiDocs}), api,
         api + 3, 2, 0},
        {"the rest of that note: dotted", WritingGuidance::create({QStringLiteral("API")}, {onApiDocs}), docs,
         docs + 4, 0, 1},
        {"unannotated text: nothing", WritingGuidance::create({QStringLiteral("API")}, {onApiDocs}), are, are + 3, 0,
         0},
    };
    for (const auto &row : rows) {
        input.setGuidance(row.guidance);
        const Bands bands = bandsUnder(picture(), row.start, row.end);
        EXPECT_EQ(bands.full, row.full) << row.what;
        EXPECT_EQ(bands.dotted, row.dotted) << row.what;
        // Where no line is expected, not a single primary pixel may appear, which is stricter than
        // the band counts.
        if (row.full == 0 && row.dotted == 0)
            EXPECT_EQ(bands.primaryPixels, 0) << row.what;
    }

    // The highlighted term is tinted with the primary colour at 16 % (alpha 41).
    input.setGuidance(WritingGuidance::create({QStringLiteral("API")}));
    const QImage plain = picture();
    input.setHighlighted(QStringLiteral("term:API"));
    const QImage tinted = picture();
    const QRect r = range(api, api + 3);
    const QPoint inside(r.left() + 1, r.top() + 1); // above the capitals: no glyph there
    // Expected colour: the plain pixel with the translucent primary blended over it; each channel
    // may differ by 2.
    const QColor expected = blend(plain.pixelColor(inside), withOpacity(Theme::active().colors.primary, 0.16));
    const QColor got = tinted.pixelColor(inside);
    EXPECT_EQ(withOpacity(Theme::active().colors.primary, 0.16).alpha(), 41);
    EXPECT_LE(std::abs(got.red() - expected.red()), 2);
    EXPECT_LE(std::abs(got.green() - expected.green()), 2);
    EXPECT_LE(std::abs(got.blue() - expected.blue()), 2);
    const QRect other = range(are, are + 3);
    // A pixel over "are", which no annotation covers, must stay exactly as it was.
    EXPECT_EQ(tinted.pixelColor(other.left() + 1, other.top() + 1), plain.pixelColor(other.left() + 1, other.top() + 1))
        << "only the highlighted annotation is tinted";
}

TEST_F(AnnotatedInputPaint, NothingIsDrawnWhileAHangulPreEditIsOpen)
{
    // A note on "docs" at 8 and a highlighted term, so before composing there are underlines and a
    // tint to lose.
    input.setGuidance(WritingGuidance::create({QStringLiteral("API")}, {note(QStringLiteral("docs"), 8)}));
    input.setHighlighted(QStringLiteral("term:API"));
    ASSERT_GT(primaryOnTheText(picture()), 0);

    // Caret at the end, so the pre-edit goes after the sample sentence, outside the area
    // primaryOnTheText samples.
    input.setSelection(int(input.text().size()), int(input.text().size()));
    sendPreedit(&input, QStringLiteral("한"));
    ASSERT_TRUE(input.isComposing());
    EXPECT_EQ(primaryOnTheText(picture()), 0) << "no underline and no tint while composing";

    // The committed character lands at the end and leaves the annotated positions where they were.
    sendCommit(&input, QStringLiteral("한"));
    EXPECT_FALSE(input.isComposing());
    EXPECT_GT(primaryOnTheText(picture()), 0) << "they come back when the composition ends";
}

TEST_F(AnnotatedInputPaint, OnlyGuidanceThatCanMoveAnAnnotationIsAnnouncedAndRedrawn)
{
    // Guidance with a term, a note on "docs" and a request; the spy and the paint count below
    // start after it has been set and painted.
    const GuidancePtr first = WritingGuidance::create({QStringLiteral("API")}, {note(QStringLiteral("docs"), 8)},
                                                      QStringLiteral("shorter"));
    input.setGuidance(first);
    pump();
    QSignalSpy announced(&input, &AnnotatedInput::annotationsChanged);
    const int paints = input.decorationPaints();

    // The same guidance pointer again, then guidance differing only in a note's meaning and in the
    // request: neither can move an annotation.
    input.setGuidance(first);
    std::vector<MeaningNote> notes = first->notes();
    notes[0] = notes[0].copyWith(std::nullopt, QStringLiteral("a new meaning"));
    const GuidancePtr newMeaning = first->copyWith(std::nullopt, notes, QStringLiteral("a new request"));
    input.setGuidance(newMeaning);
    pump();
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(input.decorationPaints(), paints) << "a new meaning or request repaints nothing";
    EXPECT_EQ(input.guidance(), newMeaning) << "but is kept";

    // Adding "here" as a term adds an annotation, so this change is announced once and repainted.
    input.setGuidance(newMeaning->copyWith(QStringList{QStringLiteral("API"), QStringLiteral("here")}));
    pump();
    EXPECT_EQ(announced.count(), 1);
    EXPECT_GT(input.decorationPaints(), paints) << "a new term is drawn";

    // The highlight is announced through annotationsChanged too, but only when the id changes: the
    // repeat adds nothing, and clearing it adds one.
    input.setHighlighted(QStringLiteral("term:API"));
    input.setHighlighted(QStringLiteral("term:API"));
    EXPECT_EQ(announced.count(), 2) << "the same highlighted id again is no news";
    input.setHighlighted(std::nullopt);
    EXPECT_EQ(announced.count(), 3);
}

// The underlines are found once per change of the text, the guidance or the highlight and
// kept for the paints between: they follow every edit, and a long pasted text draws them
// where it is scrolled to.
TEST_F(AnnotatedInputPaint, UnderlinesFollowEveryEditOfTheText)
{
    input.setGuidance(WritingGuidance::create({QStringLiteral("API")}));
    const int api = int(input.text().indexOf(QStringLiteral("API")));
    ASSERT_EQ(bandsUnder(picture(), api, api + 3).full, 1);

    // Caret between P and I, so the commit breaks the match and the annotations must be recomputed
    // on the edit itself.
    input.setSelection(api + 2, api + 2);
    sendCommit(&input, QStringLiteral("x")); // "APxI": no longer the term
    input.setSelection(int(input.text().size()), int(input.text().size())); // the caret out of the way
    EXPECT_TRUE(input.annotations().empty());
    EXPECT_EQ(primaryOnTheText(picture()), 0) << "the underline went with the term";

    // Undo restores the text and must bring the term's annotation back with it.
    input.undo();
    ASSERT_EQ(input.text(), QStringLiteral("the API docs are here"));
    EXPECT_EQ(input.annotations().size(), 1u);
    EXPECT_EQ(bandsUnder(picture(), api, api + 3).full, 1) << "and came back with it";

    // A long text with the term on its last line, scrolled to its end.
    QString lines;
    // 400 lines push the appended term far below the field's visible area.
    for (int i = 0; i < 400; ++i)
        lines += QStringLiteral("line %1 of a long paste\n").arg(i);
    QApplication::clipboard()->setText(lines + QStringLiteral("the API at the end"));
    input.setFocus();
    // Paste at the end, so the pasted text follows the sample sentence and the caret ends on the
    // last line.
    input.setSelection(int(input.text().size()), int(input.text().size()));
    input.paste();
    pump();
    const int last = int(input.text().lastIndexOf(QStringLiteral("API")));
    // Two annotations: the sample's API and the pasted one.
    EXPECT_EQ(input.annotations().size(), 2u);
    ASSERT_GT(input.verticalScrollBar()->value(), 0) << "the field follows its caret to the end";
    EXPECT_EQ(bandsUnder(picture(), last, last + 3).full, 1) << "drawn where the text is scrolled to";
}
