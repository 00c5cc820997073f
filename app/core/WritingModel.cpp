/*
 * Maps writing settings to names and prompt text: task and target names for logs and the wire, the
 * output language table, per-language tone levels and their descriptions, a rough script detector
 * for the input, and the settings treated as verified. Tone levels are 1-based; toneIndexFor
 * replaces an out-of-range saved level with the default, toneKeyFor turns the level into a key,
 * and toneDescription turns the key into prompt text, with koreanEmailRuleApplies deciding whether
 * the email rule is appended.
 */
#include "app/core/WritingModel.h"

namespace inkfold {

QString toString(WritingTask task)
{
    // Any value other than rewrite is named compose.
    return task == WritingTask::rewrite ? QStringLiteral("WritingTask.rewrite") : QStringLiteral("WritingTask.compose");
}

static const char *targetName(Target target)
{
    switch (target) {
    case Target::slack: return "slack";
    case Target::dm: return "dm";
    case Target::email: return "email";
    case Target::prComment: return "prComment";
    case Target::plain: return "plain";
    case Target::speaking: return "speaking";
    }
    // Reached only for a value outside the enum, which falls back to plain.
    return "plain";
}

QString toString(Target target) { return QStringLiteral("Target.") + QString::fromLatin1(targetName(target)); }

QString wireName(Target target)
{
    // Only prComment has a wire name that differs from its enum name.
    return target == Target::prComment ? QStringLiteral("pr_comment") : QString::fromLatin1(targetName(target));
}

const std::vector<Target> &allTargets()
{
    static const std::vector<Target> targets{Target::slack, Target::dm, Target::email,
                                             Target::prComment, Target::plain, Target::speaking};
    return targets;
}

Target targetFromWire(const std::optional<QString> &wire)
{
    // A missing or unknown wire name falls back to plain; matching is exact and case-sensitive.
    if (!wire)
        return Target::plain;
    for (Target t : allTargets()) {
        if (wireName(t) == *wire)
            return t;
    }
    return Target::plain;
}

const std::vector<OutputLanguage> &outputLanguages()
{
    static const std::vector<OutputLanguage> languages{
        {"en", "English", "English"},
        {"ko", QString::fromUtf8("한국어"), "Korean"},
        {"ja", QString::fromUtf8("日本語"), "Japanese"},
        {"zh", QString::fromUtf8("中文"), "Simplified Chinese"},
        {"zh-TW", QString::fromUtf8("繁體中文"), "Traditional Chinese"},
        {"es", QString::fromUtf8("Español"), "Spanish"},
        {"fr", QString::fromUtf8("Français"), "French"},
        {"de", "Deutsch", "German"},
        {"pt", QString::fromUtf8("Português"), "Portuguese"},
        {"it", "Italiano", "Italian"},
        {"ru", QString::fromUtf8("Русский"), "Russian"},
        {"vi", QString::fromUtf8("Tiếng Việt"), "Vietnamese"},
        {"th", QString::fromUtf8("ไทย"), "Thai"},
        {"id", "Bahasa Indonesia", "Indonesian"},
    };
    return languages;
}

const OutputLanguage &outputLanguageFor(const QString &code)
{
    for (const auto &language : outputLanguages()) {
        if (language.code == code)
            return language;
    }
    // An unknown code yields the first entry, English.
    return outputLanguages().front();
}

const QStringList &toneKeysFor(const QString &language)
{
    // Each list is ordered by level, so level n is entry n - 1; Korean has four levels, every
    // other language three.
    static const QStringList korean{"korean_banmal", "natural_korean", "korean_polite", "korean_formal"};
    static const QStringList other{"casual_professional", "polite_professional", "formal_professional"};
    return language == QLatin1String("ko") ? korean : other;
}

// Korean defaults to natural_korean and every other language to casual_professional.
int defaultToneLevel(const QString &language) { return language == QLatin1String("ko") ? 2 : 1; }

int toneIndexFor(const QString &language, std::optional<int> savedLevel)
{
    // A saved level outside 1 to the list size is replaced by the default: Korean 5 becomes 2,
    // English 3 stays 3 (formal_professional), English 4 becomes 1.
    if (savedLevel && *savedLevel >= 1 && *savedLevel <= toneKeysFor(language).size())
        return *savedLevel;
    return defaultToneLevel(language);
}

QString toneKeyFor(const QString &language, int level)
{
    // Going through toneIndexFor keeps the index in range for at().
    return toneKeysFor(language).at(toneIndexFor(language, level) - 1);
}

const QString koreanEmailRuleText = QString::fromUtf8(
    "because this is an email, write the Korean in 합니다체 throughout instead of the 해요체 default: "
    "end statements with ~습니다/~ㅂ니다 and write requests as ~부탁드립니다, ~해 주시기 바랍니다, or "
    "~해 주시면 감사하겠습니다 (the greeting 안녕하세요 is fine); if the Request explicitly asks for a "
    "different tone or speech level, follow the Request instead");

QString toneDescription(const QString &toneKey, bool koreanEmailRule)
{
    static const QList<QPair<QString, QString>> descriptions{
        {"casual_professional",
         QString::fromUtf8("casual but professional, like a colleague on Slack: contractions are fine, short "
                           "sentences, no slang, no corporate phrasing")},
        {"polite_professional",
         QString::fromUtf8("polite and professional, for a customer, client, or external partner: courteous "
                           "requests (\"Could you…\", \"I'd appreciate…\"), contractions are fine, no slang, no "
                           "stiff phrasing")},
        {"formal_professional",
         QString::fromUtf8("formal, for executives or official email: no contractions, no exclamation marks, "
                           "complete sentences, neutral vocabulary")},
        {"korean_banmal",
         QString::fromUtf8("casual Korean 반말 (해체) for a close teammate: plain endings (~해, ~야, ~줄래?, "
                           "~거야), no honorific 요 or 습니다, short sentences, friendly rather than blunt. Keep "
                           "English technical terms in the Latin alphabet")},
        {"natural_korean",
         QString::fromUtf8("natural workplace Korean. Use 해요체 by default; use 합니다체 only when the source is "
                           "clearly formal. Keep English technical terms in the Latin alphabet")},
        {"korean_polite",
         QString::fromUtf8("polite workplace Korean for a customer or external partner: courteous 해요체 requests "
                           "(~해 주실 수 있을까요?, ~해 주시면 감사하겠습니다); 합니다체 where a statement is "
                           "official. Keep English technical terms in the Latin alphabet")},
        {"korean_formal",
         QString::fromUtf8("formal workplace Korean for an official email: 합니다체 throughout (~합니다, ~해 "
                           "주시기 바랍니다), complete sentences. Keep English technical terms in the Latin "
                           "alphabet")},
    };
    // An unknown key leaves the description empty, so with the email rule the result starts with
    // "; ".
    QString description;
    for (const auto &entry : descriptions) {
        if (entry.first == toneKey) {
            description = entry.second;
            break;
        }
    }
    if (koreanEmailRule)
        description += QStringLiteral("; ") + koreanEmailRuleText;
    return description;
}

bool koreanEmailRuleApplies(const QString &language, const QString &toneKey, Target target)
{
    // Only natural_korean and korean_polite get the email rule; korean_banmal and korean_formal
    // never do.
    return language == QLatin1String("ko") && target == Target::email &&
           (toneKey == QLatin1String("natural_korean") || toneKey == QLatin1String("korean_polite"));
}

QString toString(InputScript script)
{
    switch (script) {
    case InputScript::korean: return QStringLiteral("InputScript.korean");
    case InputScript::english: return QStringLiteral("InputScript.english");
    case InputScript::mixed: return QStringLiteral("InputScript.mixed");
    case InputScript::none: return QStringLiteral("InputScript.none");
    }
    return QString();
}

InputScript detectInputScript(const QString &text)
{
    // Counts Hangul syllables, conjoining Jamo and compatibility Jamo against ASCII letters only;
    // digits, punctuation and other scripts count for neither. toUcs4 turns each surrogate pair
    // into one code point.
    qint64 hangul = 0;
    qint64 latin = 0;
    for (char32_t cp : text.toUcs4()) {
        if ((cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F))
            ++hangul;
        else if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'))
            ++latin;
    }
    // Text with neither script, such as only digits or only CJK ideographs, gives none.
    if (hangul == 0)
        return latin > 0 ? InputScript::english : InputScript::none;
    if (latin == 0)
        return InputScript::korean;
    // The minority script's share of counted letters: 90 Hangul and 10 Latin give 0.1, below 0.15,
    // so korean; 80 and 20 give 0.2, so mixed.
    const double share = double(std::min(hangul, latin)) / double(hangul + latin);
    if (share < 0.15)
        return hangul > latin ? InputScript::korean : InputScript::english;
    return InputScript::mixed;
}

bool rewriteIsVerified(const QString &language, int toneLevel, Target target, bool guidanceEmpty)
{
    // Only runs without guidance, for Slack or plain targets, can count as verified.
    if (!guidanceEmpty || (target != Target::slack && target != Target::plain))
        return false;
    // Korean is verified only at level 2 and English at levels 1 and 2; every other language never
    // is.
    if (language == QLatin1String("ko"))
        return toneLevel == 2;
    if (language == QLatin1String("en"))
        return toneLevel == 1 || toneLevel == 2;
    return false;
}

} // namespace inkfold
