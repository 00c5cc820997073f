/*
 * Checks the free functions of the writing model. They classify an input's script by the share of
 * Hangul among counted letters and map targets to wire names with fallbacks. They also cover the
 * output language table, tone levels per language and their descriptions, the clause that asks for
 * formal Korean in email, and when a rewrite counts as verified. Each test is a table or a short
 * list of expectations against these functions.
 */
#include "app/core/WritingModel.h"

#include <gtest/gtest.h>

using namespace inkfold;

namespace {
// Decodes s as UTF-8 and repeats it n times, used to build texts with a set count of Hangul
// syllables.
QString repeat(const char *s, int n) { return QString::fromUtf8(s).repeated(n); }
} // namespace

TEST(WritingModel, DetectInputScriptShares)
{
    // Only ASCII letters and Hangul, meaning syllables and both jamo blocks, are counted; digits,
    // punctuation, accented and fullwidth letters and emoji are skipped, and text with nothing
    // counted is none. A Hangul share of 0.15 (3 of 20) up to 0.85 (17 of 20) is mixed. Below
    // that, 1 of 7 (about 0.143) is english, and above it, 7 of 8 (0.875) is korean.
    struct Case {
        QString text;
        InputScript expected;
    } cases[] = {
        {"Hello" + repeat("한", 2), InputScript::mixed},   // 2/7 ≈ 0.29
        {"abcdef" + repeat("한", 1), InputScript::english}, // 1/7 ≈ 0.143
        {repeat("a", 17) + repeat("한", 3), InputScript::mixed}, // exactly 0.15
        {repeat("a", 3) + repeat("한", 17), InputScript::mixed},
        {repeat("a", 1) + repeat("한", 7), InputScript::korean},
        {"This is a long English sentence with one syllable " + repeat("한", 1), InputScript::english},
        {"12345 !?. -- 42", InputScript::none},
        {"", InputScript::none},
        {QString::fromUtf8("ㄱㄴ"), InputScript::korean},               // compatibility jamo
        {QString::fromUtf8("\u1100\u1161"), InputScript::korean},        // conjoining jamo
        {QString::fromUtf8("éàü ÉÀ"), InputScript::none},                // accented letters are not Latin
        {QString::fromUtf8("ｈｅｌｌｏ"), InputScript::none},            // fullwidth letters are not Latin
        {QString::fromUtf8("😀😀😀a"), InputScript::english},
    };
    // Compares through toString so a failure prints enum names rather than numbers.
    for (const auto &c : cases)
        EXPECT_EQ(toString(detectInputScript(c.text)), toString(c.expected)) << c.text.toStdString();
}

TEST(WritingModel, SurrogatePairsCountAsOneCodePoint)
{
    // 6 astral Hangul-looking symbols are not Hangul; a pair must not be counted twice anywhere.
    QString text = repeat("a", 6) + QString::fromUtf8("한");
    text += QString::fromUtf8("𝐀𝐁"); // mathematical letters, not ASCII
    // The counted letters are six "a" and one Hangul syllable, a share of about 0.143, below the
    // 0.15 that makes text mixed; the two bold mathematical letters are surrogate pairs and are
    // not counted.
    EXPECT_EQ(detectInputScript(text), InputScript::english);
}

TEST(WritingModel, TargetWireNames)
{
    // wireName gives the snake_case form, and toString gives the enum name with a "Target."
    // prefix.
    EXPECT_EQ(wireName(Target::prComment), "pr_comment");
    EXPECT_EQ(toString(Target::prComment), "Target.prComment");
    EXPECT_EQ(targetFromWire(QString("pr_comment")), Target::prComment);
    EXPECT_EQ(targetFromWire(QString("slack")), Target::slack);
    EXPECT_EQ(targetFromWire(QString("speaking")), Target::speaking);
    // Wire parsing is exact and case-sensitive: the enum name, a capitalised name, empty text and
    // unknown text all fall back to plain, as does no value at all.
    for (const char *other : {"prComment", "Slack", "", "unknown"})
        EXPECT_EQ(targetFromWire(QString(other)), Target::plain) << other;
    EXPECT_EQ(targetFromWire(std::nullopt), Target::plain);
    EXPECT_EQ(allTargets().front(), Target::slack);
    EXPECT_EQ(toString(WritingTask::compose), "WritingTask.compose");
    EXPECT_EQ(toString(InputScript::none), "InputScript.none");
}

TEST(WritingModel, OutputLanguagesCompareExactly)
{
    // The table has 14 entries, and the last is Indonesian.
    ASSERT_EQ(outputLanguages().size(), 14u);
    EXPECT_EQ(outputLanguageFor("zh-TW").englishName, "Traditional Chinese");
    // Codes compare case-sensitively, so "zh-tw" is unknown and, like the empty code, falls back
    // to English.
    EXPECT_EQ(outputLanguageFor("zh-tw").code, "en");
    EXPECT_EQ(outputLanguageFor("").code, "en");
    EXPECT_EQ(outputLanguageFor("ko").nativeName, QString::fromUtf8("한국어"));
    EXPECT_EQ(outputLanguages().back().englishName, "Indonesian");
}

TEST(WritingModel, ToneIndexOutOfRangePerLanguage)
{
    // Korean keeps saved levels 1 to 4 and otherwise uses 2. English keeps 1 to 3 and otherwise
    // uses 1, so 4, -1 and no saved value all become 1.
    struct Case {
        const char *language;
        std::optional<int> saved;
        int expected;
    } cases[] = {
        {"ko", 4, 4}, {"ko", 5, 2}, {"ko", 0, 2}, {"ko", std::nullopt, 2}, {"ko", 1, 1},
        {"en", 4, 1}, {"en", 3, 3}, {"en", -1, 1}, {"en", std::nullopt, 1}, {"ja", 2, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toneIndexFor(c.language, c.saved), c.expected) << c.language << " " << c.saved.value_or(-99);
    // Level 2 of the Korean scale is natural_korean, and French level 3 maps to
    // formal_professional.
    EXPECT_EQ(toneKeyFor("ko", 2), "natural_korean");
    EXPECT_EQ(toneKeyFor("fr", 3), "formal_professional");
    // Korean has four tone levels, while zh-TW has three.
    EXPECT_EQ(toneKeysFor("ko").size(), 4);
    EXPECT_EQ(toneKeysFor("zh-TW").size(), 3);
}

TEST(WritingModel, ToneDescriptionsAndEmailRule)
{
    // Without the email clause, the description is returned exactly as stored.
    EXPECT_EQ(toneDescription("polite_professional", false),
              QString::fromUtf8("polite and professional, for a customer, client, or external partner: courteous "
                                "requests (\"Could you…\", \"I'd appreciate…\"), contractions are fine, no slang, "
                                "no stiff phrasing"));
    // With the clause on, the natural_korean text gains a sentence asking for 합니다체 in email and
    // still ends on the instruction to follow the Request.
    const QString withRule = toneDescription("natural_korean", true);
    EXPECT_TRUE(withRule.startsWith(QString::fromUtf8("natural workplace Korean. Use 해요체 by default;")));
    EXPECT_TRUE(withRule.endsWith("follow the Request instead"));
    EXPECT_TRUE(withRule.contains(QString::fromUtf8("Latin alphabet; because this is an email, write the Korean in 합니다체 throughout")));

    // In these rows the clause applies just to Korean at levels 2 and 3 with the email target;
    // level 1, level 4, another target or another language turn it off.
    struct Case {
        const char *language;
        int level;
        Target target;
        bool applies;
    } cases[] = {
        {"ko", 2, Target::email, true},  {"ko", 3, Target::email, true}, {"ko", 4, Target::email, false},
        {"ko", 1, Target::email, false}, {"ko", 2, Target::slack, false}, {"en", 2, Target::email, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(koreanEmailRuleApplies(c.language, toneKeyFor(c.language, c.level), c.target), c.applies)
            << c.language << c.level;
}

// The Korean scale's descriptions go into the prompts word for word.
TEST(WritingModel, KoreanToneDescriptionsReadAsWritten)
{
    const std::pair<const char *, const char *> cases[] = {
        {"korean_banmal",
         "casual Korean 반말 (해체) for a close teammate: plain endings (~해, ~야, ~줄래?, ~거야), no honorific 요 or "
         "습니다, short sentences, friendly rather than blunt. Keep English technical terms in the Latin alphabet"},
        {"korean_polite",
         "polite workplace Korean for a customer or external partner: courteous 해요체 requests (~해 주실 수 있을까요?, "
         "~해 주시면 감사하겠습니다); 합니다체 where a statement is official. Keep English technical terms in the Latin "
         "alphabet"},
        {"korean_formal",
         "formal workplace Korean for an official email: 합니다체 throughout (~합니다, ~해 주시기 바랍니다), complete "
         "sentences. Keep English technical terms in the Latin alphabet"},
    };
    for (const auto &[key, description] : cases) {
        EXPECT_EQ(toneDescription(key, false), QString::fromUtf8(description)) << key;
        // Asking for the clause appends "; " and koreanEmailRuleText to the plain description of
        // each key.
        EXPECT_EQ(toneDescription(key, true), QString::fromUtf8(description) + "; " + koreanEmailRuleText) << key;
    }
}

TEST(WritingModel, VerifiedRule)
{
    // The verified rows are English level 2 plain, English level 1 slack and Korean level 2 slack,
    // all with empty guidance; a higher or other level, the email, speaking, dm or pr_comment
    // target, Japanese, or non-empty guidance each make it false.
    struct Case {
        const char *language;
        int level;
        Target target;
        bool guidanceEmpty;
        bool verified;
    } cases[] = {
        {"en", 2, Target::plain, true, true},   {"en", 1, Target::slack, true, true},
        {"en", 3, Target::plain, true, false},  {"en", 2, Target::email, true, false},
        {"en", 2, Target::plain, false, false}, {"ko", 2, Target::slack, true, true},
        {"ko", 1, Target::plain, true, false},  {"ko", 3, Target::plain, true, false},
        {"ja", 1, Target::plain, true, false},  {"en", 1, Target::speaking, true, false},
        {"en", 1, Target::dm, true, false},     {"en", 1, Target::prComment, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rewriteIsVerified(c.language, c.level, c.target, c.guidanceEmpty), c.verified)
            << c.language << c.level << toString(c.target).toStdString() << c.guidanceEmpty;
}
