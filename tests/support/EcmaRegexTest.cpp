/*
 * Tests EcmaRegex, which compiles ECMAScript-style patterns with flags and reports matches as
 * UTF-16 offsets. The main test replays a JSON table of patterns, subjects given as code-unit
 * arrays, and expected group offsets for each match, and requires identical results. The others
 * cover rejected patterns, replacement callbacks whose text is inserted literally, escape, lone
 * surrogates in subject and pattern, matching from an offset, groups that took no part, the shared
 * compilation cache and many matches over a long subject.
 */
#include "app/support/EcmaRegex.h"
#include "app/support/Json.h"
#include "tests/testkit/TestData.h"

#include <gtest/gtest.h>

#include <map>

using namespace inkfold;

namespace {

// Builds a QString from an array of numbers, one UTF-16 unit each, so the table can hold lone
// surrogates that a JSON string could not carry intact.
QString fromUnits(const Json &units)
{
    QString s;
    for (const auto &u : units)
        s += QChar(char16_t(u.get<int>()));
    return s;
}

std::string describe(const QString &s)
{
    std::string out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F)
            out += char(u);
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toStdString();
    }
    return out;
}

// One row per match: start and end of group 0, the whole match, then of each group in turn, the
// table's layout; a group that took no part gives start -1.
std::vector<std::vector<int>> offsets(const std::vector<EcmaMatch> &matches)
{
    std::vector<std::vector<int>> out;
    for (const EcmaMatch &m : matches) {
        std::vector<int> row;
        for (int g = 0; g <= m.groupCount(); ++g) {
            row.push_back(int(m.start(g)));
            row.push_back(int(m.end(g)));
        }
        out.push_back(row);
    }
    return out;
}

} // namespace

// Every row of the table node produced: same matches, same group offsets.
TEST(EcmaRegex, MatchesNodeOnAwkwardCorpus)
{
    const Json table = parseJson(test::readTestData(QStringLiteral("support/data/regex-expectations.json")));
    std::vector<QString> subjects;
    for (const auto &units : table.at("subjects"))
        subjects.push_back(fromUnits(units));
    // Keyed by pattern index; a pattern that fails to compile is recorded as a failure and its
    // rows are skipped.
    std::map<size_t, EcmaRegex> compiled;
    const auto &patterns = table.at("patterns");
    for (size_t p = 0; p < patterns.size(); ++p) {
        const QString source = toQ(patterns[p].at("source").get<std::string>());
        const QString flags = toQ(patterns[p].at("flags").get<std::string>());
        try {
            compiled.emplace(p, EcmaRegex(source, flags));
        } catch (const EcmaRegexError &e) {
            ADD_FAILURE() << e.what();
        }
    }
    // rows counts the rows checked and withMatches those expecting at least one match; the floors
    // at the end catch a table or compile step that quietly drops most of the corpus.
    size_t rows = 0, withMatches = 0;
    for (const auto &row : table.at("rows")) {
        const size_t p = row.at("p").get<size_t>();
        const QString &subject = subjects.at(row.at("s").get<size_t>());
        const auto expected = row.at("matches").get<std::vector<std::vector<int>>>();
        const auto it = compiled.find(p);
        if (it == compiled.end())
            continue;
        ++rows;
        withMatches += expected.empty() ? 0 : 1;
        // On a mismatch the message shows the source, its flags, the translated form and the
        // subject, with non-ASCII units escaped.
        EXPECT_EQ(offsets(it->second.matchAll(subject)), expected)
            << "pattern /" << patterns[p].at("source").get<std::string>() << "/" << patterns[p].at("flags").get<std::string>()
            << " translated " << describe(it->second.translated()) << " on \"" << describe(subject) << "\"";
    }
    EXPECT_GT(rows, 1500u);
    EXPECT_GT(withMatches, 700u);
}

TEST(EcmaRegex, RejectsWhatJavaScriptRejectsOrPcreCannotRun)
{
    // Each pair is a pattern and its flags, and each must throw EcmaRegexError at construction:
    // broken syntax, forms invalid only under u, and unknown or repeated flags.
    const std::vector<std::pair<QString, QString>> bad = {
        {QStringLiteral("(?i)abc"), QString()},   // inline flags are not ECMAScript
        {QStringLiteral("a**"), QString()},       // would be a possessive quantifier in PCRE2
        {QStringLiteral("a+?+"), QString()},
        {QStringLiteral("*a"), QString()},
        {QStringLiteral("(*ACCEPT)"), QString()}, // PCRE2 verb
        {QStringLiteral("(a"), QString()},
        {QStringLiteral("a)"), QString()},
        {QStringLiteral("[b-a]"), QString()},
        {QStringLiteral("a{3,2}"), QString()},
        {QStringLiteral("[abc"), QString()},
        {QStringLiteral("abc\\"), QString()},
        {QStringLiteral("\\u{110000}"), QStringLiteral("u")},
        {QStringLiteral("\\q"), QStringLiteral("u")},
        {QStringLiteral("a{"), QStringLiteral("u")},
        {QStringLiteral("[\\s-z]"), QStringLiteral("u")},
        {QStringLiteral("(?<=a+)b"), QString()},  // variable-length look-behind: PCRE2 10.42 cannot
        {QStringLiteral("[\\u0000-\\uD800]"), QString()}, // range ending on a lone surrogate
        {QStringLiteral("x"), QStringLiteral("y")},
        {QStringLiteral("x"), QStringLiteral("ii")},
    };
    for (const auto &[pattern, flags] : bad)
        EXPECT_THROW(EcmaRegex(pattern, flags), EcmaRegexError) << pattern.toStdString() << " /" << flags.toStdString();
}

TEST(EcmaRegex, ReplacementTextIsNeverATemplate)
{
    // Two capture groups around @: group 1 is the word before it, group 2 the word after.
    const EcmaRegex re(QStringLiteral("(\\w+)@(\\w+)"));
    // The callback's string goes in as it is: $2, $& and \1 are not expanded, and only the groups
    // joined in code vary, so a@b becomes the literal prefix then <ba>.
    const QString out = re.replaceAll(QStringLiteral("a@b, c@d"), [](const EcmaMatch &m) {
        return QStringLiteral("$2$1$&\\1<") + m.text(2) + m.text(1) + QLatin1Char('>');
    });
    EXPECT_EQ(out, QStringLiteral("$2$1$&\\1<ba>, $2$1$&\\1<dc>"));
    // replaceFirst stops after one match, leaving c@d, and $$ stays two dollar signs.
    EXPECT_EQ(re.replaceFirst(QStringLiteral("a@b, c@d"), [](const EcmaMatch &) { return QStringLiteral("$$"); }),
              QStringLiteral("$$, c@d"));
    // Empty matches fall between characters; an astral character is one character.
    EXPECT_EQ(EcmaRegex(QStringLiteral("(?:)")).replaceAll(QStringLiteral("x\U0001F600"), [](const EcmaMatch &) { return QStringLiteral("-"); }),
              QStringLiteral("-x-\U0001F600-"));
    // With no match, the subject comes back unchanged.
    EXPECT_EQ(re.replaceAll(QStringLiteral("none here"), [](const EcmaMatch &) { return QStringLiteral("!"); }),
              QStringLiteral("none here"));
}

TEST(EcmaRegex, EscapedLiteralMatchesItselfOnly)
{
    // escape puts a backslash before each syntax character, / and backslash included, and leaves
    // letters, digits and spaces alone.
    EXPECT_EQ(EcmaRegex::escape(QStringLiteral("C++ (v1.0) [x] {y} a|b ^$ \\ / ?*")),
              QStringLiteral("C\\+\\+ \\(v1\\.0\\) \\[x\\] \\{y\\} a\\|b \\^\\$ \\\\ \\/ \\?\\*"));
    const std::vector<QString> literals = {QStringLiteral("C++"), QStringLiteral("a.b"), QStringLiteral("[x]"),
                                           QStringLiteral("{1,2}"), QStringLiteral("^$\\/|?*+()"), QStringLiteral("\\s"),
                                           QStringLiteral("-#&~ \U0001F600")};
    // Each literal appears twice in x, lit, y, lit; with no flags, u or i, the escaped pattern
    // must find exactly both copies, the second at lit.size() + 2.
    for (const QString &lit : literals) {
        for (const QString &flags : {QString(), QStringLiteral("u"), QStringLiteral("i")}) {
            const EcmaRegex re(EcmaRegex::escape(lit), flags);
            const auto all = re.matchAll(QStringLiteral("x") + lit + QStringLiteral("y") + lit);
            ASSERT_EQ(all.size(), 2u) << lit.toStdString();
            EXPECT_EQ(all[0].text(), lit);
            EXPECT_EQ(all[1].start(), lit.size() + 2);
        }
    }
    // The escaped dot matches only a dot, not any character.
    EXPECT_FALSE(EcmaRegex(EcmaRegex::escape(QStringLiteral("a.c"))).test(QStringLiteral("abc")));
}

TEST(EcmaRegex, LoneSurrogateDoesNotStopMatching)
{
    // Units: C++ and a space at 0 to 3, D800 at 4, a space at 5, C++ at 6 to 8 and DC00 at 9.
    const QString subject = QStringLiteral("C++ ") + QChar(0xD800) + QStringLiteral(" C++") + QChar(0xDC00);
    // Matches C++ only when no letter, digit or underscore stands directly before or after it.
    const EcmaRegex term(QStringLiteral("(?<![A-Za-z0-9_])") + EcmaRegex::escape(QStringLiteral("C++")) +
                         QStringLiteral("(?![A-Za-z0-9_])"));
    // Both copies are found although each is followed by a lone surrogate; the second starts at 6.
    const auto all = term.matchAll(subject);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].start(), 0);
    EXPECT_EQ(all[1].start(), 6);
    // Matched text comes from the original, lone surrogate and all.
    const auto any = EcmaRegex(QStringLiteral("\\S+$")).match(subject);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->text(), QStringLiteral("C++") + QChar(0xDC00));
}

// A term typed with a lone surrogate still finds itself in a text holding it.
TEST(EcmaRegex, LoneSurrogateInPatternMatchesLoneSurrogate)
{
    // An a followed by a high surrogate with no low half after it.
    const QString term = QStringLiteral("a") + QChar(0xD83D);
    // Units: term at 2 and 3, the astral pair at 5 and 6, term again at 8 and 9; the pair shares
    // term's high unit but follows a space, not an a.
    const QString text = QStringLiteral("x ") + term + QStringLiteral(" \U0001F600 ") + term;
    const auto all = EcmaRegex(EcmaRegex::escape(term)).matchAll(text);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].start(), 2);
    EXPECT_EQ(all[1].text(), term);
    // One match: the lone DC00 at unit 0.
    EXPECT_EQ(EcmaRegex(QStringLiteral("\\uDC00")).matchAll(QString(QChar(0xDC00)) + QStringLiteral("\U0001F600")).size(), 1u);
}

TEST(EcmaRegex, MatchFromOffsetKeepsContext)
{
    const QString s = QStringLiteral("ab ab");
    // The search starts at unit 1, but ^ still means the start of the whole subject, so nothing
    // matches.
    EXPECT_FALSE(EcmaRegex(QStringLiteral("^ab")).match(s, 1));
    // The look-behind sees the b and space before offset 3.
    const auto behind = EcmaRegex(QStringLiteral("(?<=b )a")).match(s, 3);
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->start(), 3);
    // An offset past the end of the five-unit subject gives no match.
    EXPECT_FALSE(EcmaRegex(QStringLiteral("a")).match(s, 6));
    // A start inside a surrogate pair moves past the pair.
    const auto astral = EcmaRegex(QStringLiteral("."), QStringLiteral("u")).match(QStringLiteral("\U0001F600z"), 1);
    ASSERT_TRUE(astral);
    EXPECT_EQ(astral->start(), 2);
}

TEST(EcmaRegex, GroupsThatTookNoPartAreNull)
{
    // Matching b leaves group x unmatched: matched is false, its text null and its start -1, and
    // named lookups give null for it and for an unknown name.
    const auto m = EcmaRegex(QStringLiteral("(?<x>a)|(?<y>b)")).match(QStringLiteral("b"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->groupCount(), 2);
    EXPECT_FALSE(m->matched(1));
    EXPECT_TRUE(m->text(1).isNull());
    EXPECT_EQ(m->start(1), -1);
    EXPECT_EQ(m->named(QStringLiteral("y")), QStringLiteral("b"));
    EXPECT_TRUE(m->named(QStringLiteral("x")).isNull());
    EXPECT_TRUE(m->named(QStringLiteral("nope")).isNull());
    // An empty group that did take part gives an empty but non-null string.
    const auto empty = EcmaRegex(QStringLiteral("()")).match(QStringLiteral("z"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->text(1).isNull());
}

TEST(EcmaRegex, CachedPatternsShareOneCompilation)
{
    const EcmaRegex a = EcmaRegex::cached(QStringLiteral("\\s+"), QStringLiteral("u"));
    const EcmaRegex b = EcmaRegex::cached(QStringLiteral("\\s+"), QStringLiteral("u"));
    // The same source and flags return one shared compilation, shown by the identity of
    // translated(); other flags make a separate entry.
    EXPECT_EQ(&a.translated(), &b.translated());
    EXPECT_NE(&a.translated(), &EcmaRegex::cached(QStringLiteral("\\s+")).translated());
    // A bad pattern still throws through the cache.
    EXPECT_THROW(EcmaRegex::cached(QStringLiteral("(")), EcmaRegexError);
}

// Long subjects stay linear: the UTF check is done once, not per match.
TEST(EcmaRegex, ManyMatchesOnLongSubject)
{
    // 40000 pairs of w and a no-break space, then a lone high surrogate: 80001 units in all.
    QString s;
    for (int i = 0; i < 40000; ++i)
        s += QStringLiteral("w\u00A0");
    s += QChar(0xD800);
    // \S+ treats U+00A0 as a space, so each w is one match and the final surrogate is the 40001st.
    const auto all = EcmaRegex(QStringLiteral("\\S+")).matchAll(s);
    EXPECT_EQ(all.size(), 40001u);
    EXPECT_EQ(all.back().text(), QString(QChar(0xD800)));
}
