/*
 * Checks the table of forty download expressions and the helpers around it: the list of nine
 * explanation languages, the explanation lookup for each entry, the quoted display text with its
 * wrapping index, and the mapping from platform locale tags to one of the nine codes. The first
 * test checks the shape and hygiene of every entry. The second compares English and Korean with a
 * separately typed reference table, and the third pins the first entry in the seven other
 * languages. The last two trace display text and tag mapping through tables of cases.
 */
#include "app/ui/DownloadExpressions.h"

#include "tests/testkit/QStringPrinting.h"

#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace inkfold {
namespace {

// The nine codes in the order every entry must list its explanations; expressionLanguages() must
// equal this list exactly, order included.
const QStringList kCodes{"ko", "en", "ja", "zh-Hans", "zh-Hant", "es", "fr", "de", "pt"};

// Typed on its own, not copied from the list, so a slip in either one shows.
struct Reference
{
    // All three fields are UTF-8 literals, converted with QString::fromUtf8 before they are
    // compared.
    const char *expression;
    const char *en;
    const char *ko;
};

// Forty rows in the same order as downloadExpressions(); they are compared index by index, so one
// inserted or moved row shifts every later comparison.
const Reference kReference[] = {
    {"I’m down.", "Count me in.", "나도 할래. 기분이 다운됐다는 뜻은 아니에요."},
    {"No rush.", "Take your time.", "천천히 해도 돼요."},
    {"My bad.", "That was my mistake.", "아, 내 실수."},
    {"You nailed it.", "You got it exactly right.", "완전 잘했네!"},
    {"It grew on me.", "I started to like it over time.", "처음엔 별로였는데, 점점 좋아졌어."},
    {"I’m all ears.", "You have my full attention.", "말해 봐, 듣고 있어."},
    {"Fair enough.", "That sounds reasonable.", "그럴 만하네."},
    {"You do you.", "Do what works for you.", "네가 하고 싶은 대로 해."},
    {"That’s a steal.", "That’s a great price.", "그 가격이면 완전 거저네."},
    {"I’m sold.", "You’ve convinced me.", "좋아, 마음 정했어."},
    {"Sleep on it.", "Decide after a night’s rest.", "하룻밤 자고 생각해 봐."},
    {"Let’s call it a day.", "Let’s stop working for today.", "오늘은 여기까지 하자."},
    {"Fingers crossed.", "Hoping for a good outcome.", "잘되길 빌어!"},
    {"That rings a bell.", "That sounds familiar.", "어디서 들어본 것 같아."},
    {"I lost track of time.", "I didn’t notice how late it was.", "시간 가는 줄 몰랐어."},
    {"It’s on me.", "I’ll pay for this.", "이건 내가 살게."},
    {"You made my day.", "You made today much better.", "덕분에 오늘 하루가 행복해졌어."},
    {"I owe you one.", "I’ll return the favor.", "신세 졌네. 다음엔 내가 도울게."},
    {"That hit the spot.", "That was exactly what I needed.", "아, 딱 먹고 싶던 맛이야."},
    {"I’m on the fence.", "I haven’t decided yet.", "아직 결정 못 했어."},
    {"Give me a heads-up.", "Let me know in advance.", "미리 살짝 알려 줘."},
    {"Keep me posted.", "Keep me updated.", "어떻게 되는지 계속 알려 줘."},
    {"It slipped my mind.", "I forgot about it.", "깜빡 잊었어."},
    {"We’re on the same page.", "We understand each other.", "우리 같은 생각이네."},
    {"I’ll play it by ear.", "I’ll decide as things happen.", "상황 봐서 정할게."},
    {"That’s my go-to.", "That’s my usual first choice.", "내가 늘 찾는 거야."},
    {"I’m a bit rusty.", "I’m out of practice.", "오랜만이라 감이 좀 떨어졌어."},
    {"It’s a long shot.", "It probably won’t work, but might.", "가능성은 희박해."},
    {"Bear with me.", "Please be patient with me.", "잠깐만 기다려 줘."},
    {"I’m swamped.", "I’m extremely busy.", "할 일이 너무 많아."},
    {"Good call.", "That was a smart decision.", "좋은 판단이야."},
    {"No biggie.", "It’s not a big deal.", "별일 아니야."},
    {"I’m beat.", "I’m exhausted.", "나 완전 지쳤어."},
    {"Let’s wing it.", "Let’s improvise.", "일단 부딪쳐 보자."},
    {"You bet.", "Absolutely.", "물론이지!"},
    {"I can relate.", "I’ve felt that way too.", "나도 그 마음 알아."},
    {"That’s a bummer.", "That’s disappointing.", "아, 그거 아쉽네."},
    {"Long story short…", "Here’s the short version…", "짧게 말하면…"},
    {"Rain check?", "Can we do this another time?", "다음으로 미뤄도 될까?"},
    {"Small world!", "What a coincidence!", "세상 참 좁네!"},
};

TEST(DownloadExpressions, FortyEntriesWithNineExplanationsInOrder)
{
    const auto &entries = downloadExpressions();
    // ASSERT rather than EXPECT, because the loop below indexes entries and the uniqueness check
    // at the end counts on forty being there.
    ASSERT_EQ(entries.size(), 40u);
    // The count helper returns a signed int, hence the plain literal, while size() is compared
    // with an unsigned one.
    EXPECT_EQ(downloadExpressionCount(), 40);
    EXPECT_EQ(expressionLanguages(), kCodes);
    QSet<QString> expressions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DownloadExpression &entry = entries[i];
        // One-based label for failure messages, so "entry 1" matches the first row of the
        // reference table.
        const std::string where = "entry " + std::to_string(i + 1);
        EXPECT_FALSE(entry.expression.trimmed().isEmpty()) << where;
        // If two entries share an expression, the set ends up smaller than forty at the final
        // check.
        expressions.insert(entry.expression);
        QStringList codes;
        // Explanations iterate as code and text pairs in stored order; the collected codes are
        // then checked against kCodes for both membership and order.
        for (const auto &[code, text] : entry.explanations) {
            codes << code;
            EXPECT_FALSE(text.trimmed().isEmpty()) << where << " " << code.toStdString();
            // Equality with the trimmed copy rejects leading or trailing whitespace, newlines
            // included.
            EXPECT_EQ(text, text.trimmed()) << where << " " << code.toStdString();
            // Explanations are shown as they are: nothing may look like a placeholder.
            EXPECT_FALSE(text.contains(u'{') || text.contains(u'}')) << where << " " << code.toStdString();
        }
        EXPECT_EQ(codes, kCodes) << where;
        // Traditional and Simplified Chinese must differ in every entry, so one cannot be a copy
        // of the other.
        EXPECT_NE(entry.explanation("zh-Hant"), entry.explanation("zh-Hans")) << where;
    }
    EXPECT_EQ(expressions.size(), 40);
}

TEST(DownloadExpressions, EnglishAndKoreanMatchTheReference)
{
    const auto &entries = downloadExpressions();
    // std::size of the reference is forty; a mismatch stops here before any indexed read goes past
    // either table.
    ASSERT_EQ(entries.size(), std::size(kReference));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string where = "entry " + std::to_string(i + 1);
        EXPECT_EQ(entries[i].expression, QString::fromUtf8(kReference[i].expression)) << where;
        EXPECT_EQ(entries[i].explanation("en"), QString::fromUtf8(kReference[i].en)) << where;
        EXPECT_EQ(entries[i].explanation("ko"), QString::fromUtf8(kReference[i].ko)) << where;
    }
}

TEST(DownloadExpressions, FirstEntryInEveryLanguage)
{
    // The seven languages the reference table lacks, checked for entry 1 only.
    const std::pair<const char *, const char *> expected[] = {
        {"ja", "私も乗るよ。"}, {"zh-Hans", "我也来。"},   {"zh-Hant", "我也要。"}, {"es", "Me apunto."},
        {"fr", "Ça me tente."}, {"de", "Ich bin dabei."}, {"pt", "Eu topo."},
    };
    // front() requires a non-empty list, which the first test asserts.
    const DownloadExpression &first = downloadExpressions().front();
    for (const auto &[code, text] : expected)
        EXPECT_EQ(first.explanation(code), QString::fromUtf8(text)) << code;
}

TEST(DownloadExpressions, ShownTextQuotesTheExpressionAndWrapsTheIndex)
{
    struct Case
    {
        int index;
        QString language;
        QString text;
    };
    // The text is the expression in curly double quotes, a space, an em dash, a space, then the
    // explanation. The index wraps modulo forty in both directions: 40 gives entry 0, 41 gives
    // entry 1, and -1 gives entry 39, "Small world!".
    const Case cases[] = {
        {0, "en", "“I’m down.” — Count me in."},
        {0, "zh-Hant", "“I’m down.” — 我也要。"},
        {39, "ko", "“Small world!” — 세상 참 좁네!"},
        {40, "en", "“I’m down.” — Count me in."},
        {41, "en", "“No rush.” — Take your time."},
        {-1, "en", "“Small world!” — What a coincidence!"},
        // A code without explanations falls back to English.
        {1, "nl", "“No rush.” — Take your time."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(downloadExpressionText(c.index, c.language), c.text) << c.index << " " << c.language.toStdString();
}

TEST(DownloadExpressions, LanguageOfAPlatformTag)
{
    // Tags may use '-' or '_' and any letter case, and they may carry POSIX encoding and modifier
    // suffixes. An explicit script wins over the region, as in zh-Hant-CN giving zh-Hant. Without
    // a script, the region decides: TW, HK and MO give zh-Hant, while CN, SG and bare zh give
    // zh-Hans. The language must match as a whole subtag, so kok does not become ko. Empty or
    // unsupported tags fall back to en.
    const std::pair<QString, QString> cases[] = {
        {"nl-NL", "en"},
        {"zh_TW", "zh-Hant"},
        {"zh-Hant-CN", "zh-Hant"},
        {"zh_Hans_TW", "zh-Hans"},
        {"zh-SG", "zh-Hans"},
        {"ja-JP", "ja"},
        {"ko-KR", "ko"},
        {"pt-BR", "pt"},
        {"", "en"},
        {"zh", "zh-Hans"},
        {"zh-CN", "zh-Hans"},
        {"zh-HK", "zh-Hant"},
        {"zh_MO", "zh-Hant"},
        {"ZH-hant", "zh-Hant"},
        {"zh-yue-HK", "zh-Hant"},
        {"zh-x-hant", "zh-Hans"},     // private use names no script
        {"zh_TW.UTF-8", "zh-Hant"},   // POSIX name with an encoding
        {"de_DE.UTF-8@euro", "de"},
        {"fr-CA", "fr"},
        {"es-419", "es"},
        {"en-GB", "en"},
        {"kok-IN", "en"},             // Konkani, not Korean
        {"jv-ID", "en"},
        {"C", "en"},
        // Deprecated codes stand for Hebrew, Indonesian, Yiddish, Javanese and Romanian.
        {"iw-IL", "en"},
        {"in-ID", "en"},
        {"ji", "en"},
        {"jw", "en"},
        {"mo-MD", "en"},
    };
    // The tag is printed with each failure, so a miss among the near-identical Chinese cases can
    // be told apart.
    for (const auto &[tag, language] : cases)
        EXPECT_EQ(expressionLanguage(tag), language) << "tag " << tag.toStdString();
}

} // namespace
} // namespace inkfold
