/*
 * Checks the guidance layer that keeps literal terms intact and ties meaning notes to passages of
 * an input. Most tests build an immutable guidance object with WritingGuidance::create from terms,
 * notes and an editing request. They then compare one derived view against spelled-out values:
 * term spans, missing terms, emptiness, compact JSON, the subset used for one input, content
 * equality, note rebasing after an edit, and provenance JSON. Offsets throughout are UTF-16 code
 * units, as QString indexes them, so an astral character takes two.
 */
#include "app/core/WritingGuidance.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {

// Flattens matches into (start, end) pairs so each case can state its expected spans as literals.
// The end is one past the last matched unit, so "API" in "(API)." gives (1, 4), and matches keep
// the order they are returned in.
std::vector<std::pair<qsizetype, qsizetype>> spans(const std::vector<EcmaMatch> &matches)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    for (const EcmaMatch &m : matches)
        out.emplace_back(m.start(), m.end());
    return out;
}

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

} // namespace

TEST(WritingGuidance, TermMatchesOnlyWholeWordsAndLiterally)
{
    // One table row: the term searched for, the text searched in, and each span expected, in
    // order.
    struct Case
    {
        QString term, text;
        Spans expected;
    };
    const QString lone(QChar(0xD800));
    // Word glue is judged on the text character next to each edge, not on the term's own edges.
    // "C++" ends in "+", yet the "1" after it in "C++11" still rejects that match, while "-" in
    // "API-key" and ")" in "(API)" do not glue. Case matters, so "api" is skipped, and ".", "[",
    // "+" and "$" match only themselves. The rocket takes two units, so that term spans 3 to 9.
    const std::vector<Case> cases = {
        {QStringLiteral("API"), QStringLiteral("APIs"), {}},
        {QStringLiteral("API"), QStringLiteral("RAPID"), {}},
        {QStringLiteral("API"), QStringLiteral("(API)."), {{1, 4}}},
        {QStringLiteral("API"), QStringLiteral("the API."), {{4, 7}}},
        {QStringLiteral("API"), QStringLiteral("api API_KEY API-key"), {{12, 15}}},
        {QStringLiteral("API"), QStringLiteral("API API"), {{0, 3}, {4, 7}}},
        {QStringLiteral("C++"), QStringLiteral("C++ and C++11 and xC++ (C++)"), {{0, 3}, {24, 27}}},
        {QStringLiteral("a.b"), QStringLiteral("axb a.b"), {{4, 7}}},
        {QStringLiteral("[x]"), QStringLiteral("x [x] b"), {{2, 5}}},
        {QStringLiteral("v1.0+(beta)"), QStringLiteral("ship v1.0+(beta)!"), {{5, 16}}},
        {QStringLiteral("$HOME/bin"), QStringLiteral("cd $HOME/bin"), {{3, 12}}},
        // Only ASCII letters, digits and "_" glue: Hangul and accented letters do not.
        {QStringLiteral("\uD55C\uAD6D"), QStringLiteral("\uD55C\uAD6D\uC5B4"), {{0, 2}}},
        {QStringLiteral("caf\u00E9"), QStringLiteral("\u00E9caf\u00E9"), {{1, 5}}},
        // A lone surrogate in the text must not stop matching around it.
        {QStringLiteral("API"), lone + QStringLiteral("API ") + QChar(0xDC00) + QStringLiteral(" API"), {{1, 4}, {7, 10}}},
        {QStringLiteral("\U0001F680 API"), QStringLiteral("go \U0001F680 API"), {{3, 9}}},
    };
    // Each failure prints the term and the text, since the rows carry no name.
    for (const Case &c : cases)
        EXPECT_EQ(spans(WritingGuidance::termMatches(c.term, c.text)), c.expected)
            << c.term.toStdString() << " in " << c.text.toStdString();
}

// More distinct terms than the cache keeps: results stay right after it is emptied.
TEST(WritingGuidance, TermPatternCacheEmptiesWithoutLosingMatches)
{
    // Every one of the 300 terms ends in "+", which would mean "one or more" if read as a pattern,
    // and must still match its own text exactly once.
    for (int i = 0; i < 300; ++i) {
        const QString term = QStringLiteral("t%1+").arg(i);
        ASSERT_EQ(WritingGuidance::termMatches(term, QStringLiteral("x ") + term + QStringLiteral(" y")).size(), 1u) << i;
    }
    // A regex reading of "t5+" would also hit "t55" in the second word, so a single match shows
    // the term stayed literal after the cache was emptied.
    EXPECT_EQ(WritingGuidance::termMatches(QStringLiteral("t5+"), QStringLiteral("t5+ t55+")).size(), 1u);
}

TEST(WritingGuidance, MissingTermsKeepOrder)
{
    // Terms come back in the order given to create, not sorted, so "Zeta" comes before "API".
    const auto g = WritingGuidance::create({QStringLiteral("Zeta"), QStringLiteral("API"), QStringLiteral("C#")});
    // "Zeta" is absent and "API" only occurs glued into "APIs", so both are missing; "C#" is found
    // because the text ends right after it.
    EXPECT_EQ(g->missingTerms(QStringLiteral("the APIs in C#")), (QStringList{QStringLiteral("Zeta"), QStringLiteral("API")}));
    // With all three present, including "C#" followed by ".", nothing is missing.
    EXPECT_TRUE(g->missingTerms(QStringLiteral("Zeta API C#.")).isEmpty());
}

TEST(WritingGuidance, EmptinessIgnoresBlankRequest)
{
    EXPECT_TRUE(WritingGuidance::empty()->isEmpty());
    // A space, the ideographic space U+3000, the byte order mark U+FEFF and a newline all count as
    // blank, so guidance holding only this request is empty.
    EXPECT_TRUE(WritingGuidance::create({}, {}, QStringLiteral(" \u3000\uFEFF\n"))->isEmpty());
    // U+0085 on its own is not treated as blank, so this request makes the guidance non-empty.
    EXPECT_FALSE(WritingGuidance::create({}, {}, QString(QChar(0x85)))->isEmpty());
    EXPECT_FALSE(WritingGuidance::create({QStringLiteral("API")})->isEmpty());
    // Any note makes the guidance non-empty, even one whose meaning is empty.
    EXPECT_FALSE(WritingGuidance::create({}, {MeaningNote(QString())})->isEmpty());
}

TEST(WritingGuidance, JsonLeavesOutDetachedNotesAndTrimsRequest)
{
    // The three notes are a span note on "it", a detached note (fourth argument true) and a
    // whole-text note given only a meaning. The request carries a byte order mark and surrounding
    // whitespace.
    const auto g = WritingGuidance::create(
        {QStringLiteral("API"), QStringLiteral("\"q\"")},
        {MeaningNote(QStringLiteral("the login service"), QStringLiteral("it")),
         MeaningNote(QStringLiteral("gone"), QStringLiteral("old"), QStringLiteral("n2"), true, 4),
         MeaningNote(QStringLiteral("whole"))},
        QStringLiteral("\uFEFF make it shorter \n"));
    // Keys come out as protected_terms, author_notes, editing_request. The detached note is
    // dropped, the whole-text note gets an empty span_text, the quote in the term is escaped, and
    // the request is trimmed to "make it shorter".
    EXPECT_EQ(g->toJsonText(),
              QStringLiteral(R"({"protected_terms":["API","\"q\""],"author_notes":[{"span_text":"it","meaning":"the login service"},)"
                             R"({"span_text":"","meaning":"whole"}],"editing_request":"make it shorter"})"));
    // The detached note is still held at index 1 of notes(); only the guidance JSON leaves it out.
    // A note's own JSON holds just span_text and meaning, with no id, start or detached flag.
    EXPECT_EQ(QString::fromUtf8(dumpCompact(g->notes()[1].toJson())), QStringLiteral(R"({"span_text":"old","meaning":"gone"})"));
}

TEST(WritingGuidance, ForInputKeepsOccurringTermsAndLiveNotes)
{
    // The note the run must keep; its span "server" sits at offset 4 of the input passed to
    // forInput below.
    const MeaningNote live(QStringLiteral("the staging one"), QStringLiteral("server"), QStringLiteral("a"), false, 4);
    // Only the first note survives: the second has a meaning of plain spaces, the third an
    // ideographic space as its meaning, and the fourth is detached.
    const auto g = WritingGuidance::create(
        {QStringLiteral("Redis"), QStringLiteral("API"), QStringLiteral("k8s")},
        {live, MeaningNote(QStringLiteral("   "), QStringLiteral("x")), MeaningNote(QStringLiteral("\u3000")),
         MeaningNote(QStringLiteral("gone"), QStringLiteral("y"), QString(), true, 0)},
        QStringLiteral("  shorter "));
    const auto run = g->forInput(QStringLiteral("the server uses k8s and APIs"));
    // "k8s" occurs as a whole word, "Redis" is absent, and "API" is glued into "APIs".
    EXPECT_EQ(run->terms(), QStringList{QStringLiteral("k8s")});
    ASSERT_EQ(run->notes().size(), 1u);
    EXPECT_EQ(run->notes()[0], live);
    // forInput passes the request through untrimmed, unlike toJsonText.
    EXPECT_EQ(run->request(), QStringLiteral("  shorter "));
}

TEST(WritingGuidance, SameContentIgnoresMeanings)
{
    const MeaningNote a(QStringLiteral("one meaning"), QStringLiteral("span"), QStringLiteral("id1"), false, 3);
    const auto g = WritingGuidance::create({QStringLiteral("A"), QStringLiteral("B")}, {a}, QStringLiteral("x"));
    // Changing a note's meaning and the request still counts as the same content, so sameContent
    // compares terms and note placement but not these texts.
    EXPECT_TRUE(g->sameContent(*g->copyWith(std::nullopt, std::vector{a.copyWith(std::nullopt, QStringLiteral("other"))},
                                            QStringLiteral("different request"))));
    // Term order matters: {B, A} is not the same as {A, B}.
    EXPECT_FALSE(g->sameContent(*g->copyWith(QStringList{QStringLiteral("B"), QStringLiteral("A")})));
    // A different start, a changed detached flag, a duplicated note and a different id each make
    // the content differ.
    EXPECT_FALSE(g->sameContent(*g->copyWith(std::nullopt, std::vector{a.copyWith(std::nullopt, std::nullopt, std::nullopt, 4)})));
    EXPECT_FALSE(g->sameContent(*g->copyWith(std::nullopt, std::vector{a.copyWith(true)})));
    EXPECT_FALSE(g->sameContent(*g->copyWith(std::nullopt, std::vector{a, a})));
    EXPECT_FALSE(g->sameContent(*g->copyWith(std::nullopt, std::vector{MeaningNote(a.meaning(), a.span(), QStringLiteral("id2"), false, 3)})));
}

TEST(MeaningNote, CopyWithKeepsIdentity)
{
    // The constructor takes meaning, span, id, detached flag and start, in that order.
    const MeaningNote n(QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("id"), false, 7);
    // copyWith takes detached, meaning, span and start; it has no slot for the id, so the id
    // carries over.
    const MeaningNote c = n.copyWith(true, QStringLiteral("m2"), QStringLiteral("s2"), 9);
    EXPECT_EQ(c.id(), QStringLiteral("id"));
    EXPECT_TRUE(c.detached());
    EXPECT_EQ(c.meaning(), QStringLiteral("m2"));
    EXPECT_EQ(c.span(), QStringLiteral("s2"));
    EXPECT_EQ(c.start(), 9);
    // With no arguments, copyWith yields an equal note.
    EXPECT_EQ(n.copyWith(), n);
}

// One edit of "Please check the cache layer today." against the note on "cache layer" (17..28).
TEST(MeaningNote, RebaseFollowsOneEdit)
{
    const QString old = QStringLiteral("Please check the cache layer today.");
    const MeaningNote note(QStringLiteral("the Redis tier"), QStringLiteral("cache layer"), QStringLiteral("n1"), false, 17);
    // Guards the table below: if "cache layer" were not at 17 with length 11, every expected start
    // would be off.
    ASSERT_EQ(old.mid(17, 11), note.span());
    struct Case
    {
        const char *what;
        QString edited;
        bool detached;
        qsizetype start;
    };
    // An edit wholly before the passage shifts its start by the length change: "do " adds 3 (20),
    // turning "Please c" into "C" takes 7 (10), and the emoji adds its 2 units (19). An edit
    // inside the passage, or one that puts a letter, digit or "_" right against either edge,
    // detaches the note; a space or punctuation there does not. Detached notes keep the old start
    // 17.
    const std::vector<Case> cases = {
        {"unchanged text", old, false, 17},
        {"typing inside", QStringLiteral("Please check the cache xlayer today."), true, 17},
        {"deleting inside", QStringLiteral("Please check the cach layer today."), true, 17},
        {"replacing the passage", QStringLiteral("Please check the database today."), true, 17},
        {"typing before, apart", QStringLiteral("Please do check the cache layer today."), false, 20},
        {"deleting before, apart", QStringLiteral("Check the cache layer today."), false, 10},
        {"emoji before", QStringLiteral("\U0001F600Please check the cache layer today."), false, 19},
        {"typing after, apart", QStringLiteral("Please check the cache layer right now."), false, 17},
        {"letter against the end", QStringLiteral("Please check the cache layers today."), true, 17},
        {"digit against the end", QStringLiteral("Please check the cache layer2 today."), true, 17},
        {"space against the end", QStringLiteral("Please check the cache layer  today."), false, 17},
        {"punctuation against the end", QStringLiteral("Please check the cache layer, today."), false, 17},
        {"letter against the start", QStringLiteral("Please check the xcache layer today."), true, 17},
        {"underscore against the start", QStringLiteral("Please check the _cache layer today."), true, 17},
        {"space against the start", QStringLiteral("Please check the  cache layer today."), false, 18},
        {"word removed against the start", QStringLiteral("Please check cache layer today."), false, 13},
        {"whole input replaced", QStringLiteral("Something else entirely."), true, 17},
        {"everything deleted", QString(), true, 17},
    };
    for (const Case &c : cases) {
        // rebase returns a new note in which only start and detached may change; the span, meaning
        // and id checked below stay as they were.
        const MeaningNote moved = note.rebase(old, c.edited);
        EXPECT_EQ(moved.detached(), c.detached) << c.what;
        EXPECT_EQ(moved.start(), c.start) << c.what;
        EXPECT_EQ(moved.span(), note.span()) << c.what;
        EXPECT_EQ(moved.meaning(), note.meaning()) << c.what;
        EXPECT_EQ(moved.id(), note.id()) << c.what;
        // A note that is still attached must point at its exact text in the edited input.
        if (!moved.detached())
            EXPECT_EQ(c.edited.mid(moved.start(), note.span().size()), note.span()) << c.what;
    }
}

TEST(MeaningNote, RebaseEdgesInsideAWord)
{
    // The passage "ach" sits inside "cache": word characters already glue both edges,
    // so typing more letters next to them (outside the passage) keeps it.
    const QString old = QStringLiteral("a cache b");
    // "ach" covers 3 to 6 inside "a cache b" and is attached.
    const MeaningNote inner(QStringLiteral("m"), QStringLiteral("ach"), QString(), false, 3);
    // The extra "c" lands before the passage, so its start moves from 3 to 4.
    EXPECT_EQ(inner.rebase(old, QStringLiteral("a ccache b")).start(), 4);
    // The "x" goes after the "e" at 6, outside the passage that ends there, so the passage itself
    // is untouched.
    EXPECT_FALSE(inner.rebase(old, QStringLiteral("a cachex b")).detached());
}

TEST(MeaningNote, RebaseLeavesWholeTextDetachedAndDetachesUnplaced)
{
    // A note built from a meaning alone covers the whole text and has no span to move, so rebase
    // returns it unchanged.
    const MeaningNote whole(QStringLiteral("about everything"));
    EXPECT_EQ(whole.rebase(QStringLiteral("abc"), QStringLiteral("xyz")), whole);
    const MeaningNote gone(QStringLiteral("m"), QStringLiteral("abc"), QString(), true, 0);
    // A note that is already detached comes back unchanged, even though this edit, appending " d",
    // leaves "abc" in place.
    EXPECT_EQ(gone.rebase(QStringLiteral("abc"), QStringLiteral("abc d")), gone);
    const MeaningNote unplaced(QStringLiteral("m"), QStringLiteral("abc"), QString(), false, -1);
    // A start of -1 cannot be placed, so rebase detaches the note even when the text did not
    // change.
    EXPECT_TRUE(unplaced.rebase(QStringLiteral("abc"), QStringLiteral("abc")).detached());
}

TEST(WritingGuidance, RebaseReturnsSameObjectWhenNothingMoved)
{
    // "API" sits at 11 in this text.
    const QString old = QStringLiteral("Deploy the API today");
    const auto g = WritingGuidance::create(
        {QStringLiteral("API")},
        {MeaningNote(QStringLiteral("public one"), QStringLiteral("API"), QStringLiteral("n1"), false, 11),
         MeaningNote(QStringLiteral("whole text"))},
        QStringLiteral("shorter"));
    // Appending "!" after "today" leaves the span untouched, so rebase returns the very same
    // shared pointer, not an equal copy; an unchanged text does the same.
    EXPECT_EQ(g->rebase(old, QStringLiteral("Deploy the API today!")), g);
    EXPECT_EQ(g->rebase(old, old), g);

    // "Deploy" becomes "Please deploy", a net gain of 7 units before the span, so the note moves
    // from 11 to 18.
    const auto moved = g->rebase(old, QStringLiteral("Please deploy the API today"));
    EXPECT_NE(moved, g);
    EXPECT_EQ(moved->notes()[0].start(), 18);
    // The whole-text note, the terms and the request carry over unchanged.
    EXPECT_EQ(moved->notes()[1], g->notes()[1]);
    EXPECT_EQ(moved->terms(), g->terms());
    EXPECT_EQ(moved->request(), g->request());
    EXPECT_EQ(g->notes()[0].start(), 11); // the original is untouched

    // The "s" now glued to "API" detaches the span note.
    const auto detached = g->rebase(old, QStringLiteral("Deploy the APIs today"));
    EXPECT_TRUE(detached->notes()[0].detached());
}

TEST(WritingGuidance, ProvenanceShiftsOffsetsToTheTrimmedInput)
{
    // Two leading spaces: a note at input offset 10 is at 8 of the trimmed input.
    const QString input = QStringLiteral("  Restart API server now.\n");
    const auto g = WritingGuidance::create(
        {QStringLiteral("API"), QStringLiteral("RAPID"), QStringLiteral("now.")},
        {MeaningNote(QStringLiteral("the billing API"), QStringLiteral("API server"), QStringLiteral("n1"), false, 10),
         MeaningNote(QStringLiteral("stale"), QStringLiteral("old text"), QStringLiteral("n2"), false, 10),
         MeaningNote(QStringLiteral("for the on-call team")),
         MeaningNote(QStringLiteral("edited away"), QStringLiteral("server"), QStringLiteral("n4"), true, 14),
         MeaningNote(QStringLiteral("  "), QStringLiteral("now."), QStringLiteral("n5"), false, 21),
         MeaningNote(QStringLiteral("past the end"), QStringLiteral("now.\n"), QStringLiteral("n6"), false, 21),
         MeaningNote(QStringLiteral("before the start"), QStringLiteral("R"), QStringLiteral("n7"), false, 1)},
        QStringLiteral(" faster "));
    // Offsets drop by the two leading spaces: n1 at 10 becomes 8 to 18, and n7 at 1 becomes -1 to
    // 0. span_matches compares span_text with the trimmed text of length 23 at those offsets, so
    // "old text", n6 running past 23 and n7 starting before 0 give false. Here applied is false
    // only for the detached n4 and the blank-meaning n5. A whole-text note has null id, offsets
    // and span_matches. A term's applied is false when the term is not found, as with "RAPID".
    const QByteArray expected =
        R"({"origin_input_sha256":"9f2c","offset_unit":"utf16_code_units","offset_source":"input",)"
        R"("protected_terms":[{"text":"API","applied":true},{"text":"RAPID","applied":false},{"text":"now.","applied":true}],)"
        R"("author_notes":[)"
        R"({"id":"n1","span_text":"API server","meaning":"the billing API","scope":"span","start":8,"end":18,"detached":false,"applied":true,"span_matches":true},)"
        R"({"id":"n2","span_text":"old text","meaning":"stale","scope":"span","start":8,"end":16,"detached":false,"applied":true,"span_matches":false},)"
        R"({"id":null,"span_text":"","meaning":"for the on-call team","scope":"whole_text","start":null,"end":null,"detached":false,"applied":true,"span_matches":null},)"
        R"({"id":"n4","span_text":"server","meaning":"edited away","scope":"span","start":12,"end":18,"detached":true,"applied":false,"span_matches":true},)"
        R"({"id":"n5","span_text":"now.","meaning":"  ","scope":"span","start":19,"end":23,"detached":false,"applied":false,"span_matches":true},)"
        R"({"id":"n6","span_text":"now.\n","meaning":"past the end","scope":"span","start":19,"end":24,"detached":false,"applied":true,"span_matches":false},)"
        R"({"id":"n7","span_text":"R","meaning":"before the start","scope":"span","start":-1,"end":0,"detached":false,"applied":true,"span_matches":false}],)"
        R"("editing_request":"faster"})";
    // origin_input_sha256 carries the digest argument exactly as it was passed.
    EXPECT_EQ(dumpCompact(g->provenance(input, QStringLiteral("9f2c"))), expected);
    // Guidance never set for an input has no digest: null, not an empty text.
    const Json unset = g->provenance(input, std::nullopt);
    EXPECT_TRUE(unset["origin_input_sha256"].is_null());
}

TEST(WritingGuidance, JsonOfLoneSurrogateTermStaysValid)
{
    // "a" followed by a high surrogate with no low half.
    const QString term = QStringLiteral("a") + QChar(0xD800);
    const auto g = WritingGuidance::create({term});
    const QString text = g->toJsonText();
    // toJsonText must still produce text that parses as JSON despite the unpaired surrogate.
    EXPECT_TRUE(tryParseJson(text.toUtf8()).has_value());
    // Matching that same term in a text that ends with it still finds one span.
    EXPECT_EQ(WritingGuidance::termMatches(term, QStringLiteral("x ") + term).size(), 1u);
}
