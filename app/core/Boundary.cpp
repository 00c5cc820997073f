/*
 * Splits a rewrite input that opens with an instruction, such as a request to translate or fix the
 * text that follows, into an instruction head, a separator and a body, and rewrites each part
 * separately. Boundary::detect scans separator matches in order and returns the first split whose
 * head passes its checks. Boundary::plan caches that answer for one input, since usesBoundary,
 * versionFor, isVerifiedFor and transform all ask for it. BoundaryTransformer::transform sends the
 * head through expressionMessages as a quoted expression, recurses on the body up to the depth
 * limit, and joins the parts with a normalized separator. Each model call goes through segment,
 * which checks cancellation and rejects empty, refusing or wrong-script output by throwing
 * BoundaryFailure.
 */
#include "app/core/Boundary.h"

#include "app/support/Cancellation.h"
#include "app/core/Failure.h"
#include "app/core/WritingGuidance.h"
#include "app/support/EcmaRegex.h"
#include "app/support/Json.h"
#include "app/support/Text.h"

#include <QSet>
#include <map>

namespace inkfold {

namespace {

// ECMAScript patterns as the model prompts were tuned with; EcmaRegex keeps their meaning.
// A leading "(?i)" means case-insensitive; all compile in Unicode mode, not multi-line.
const QString kQuotationLead = QStringLiteral(
    R"re((?i)^(?:the (?:ticket|message|email|document|note) says|(?:he|she|they) wrote):\s*)re");
// Matches only at the start of the text after any quotation lead. It accepts an optional please,
// can you or could you, then an editing verb as a whole word, make followed by this, it or the
// plus a word, or write followed by me or an article.
const QString kEnglishInstruction = QStringLiteral(
    R"re((?i)^(?:(?:please|can you|could you)\s+)?(?:(?:rewrite|rephrase|reword|paraphrase|translate|fix|correct|proofread|polish|summari[sz]e|shorten|simplify|edit|improve)\b|make\s+(?:this|it|the\s+\w+)\b|write\s+(?:me|a|an|the)\b))re");
// A directive opening lets detect split without a deictic word. It splits only at a sentence mark
// or newline, because comma and colon separators are skipped for it.
const QString kOutputDirective = QStringLiteral(R"re((?i)^(?:output|return|respond with|answer)\b)re");
// Either a punctuation mark followed by whitespace or a run of line breaks. A mark with nothing
// after it, such as the final period of the input, is not a separator.
const QString kSeparator = QStringLiteral(R"re(([:,.!?]\s+|\r?\n+))re");
const QString kHangul = QStringLiteral(R"re([가-힣])re");
const QString kKoreanRequestVerb = QStringLiteral(R"re((?:번역|요약|문법|다듬|고쳐|바꿔|교정))re");
// Anchored at the end, so the ending must close the head, optionally followed by one sentence
// mark.
const QString kKoreanRequestEnding = QStringLiteral(R"re((?:줘|주세요|주실래요|주시겠어요|주라|봐줘)[.!?]?$)re");
// An English instruction splits only when its head points at the text with one of these words, so
// "Fix the grammar. More text" finds no plan and stays whole.
const QString kDeictic = QStringLiteral(R"re((?i)\b(this|these|here|it)\b)re");
// Tested against the body: a Korean head followed by a comma and a body ending in one of these
// endings is not split there.
const QString kKoreanConnective = QStringLiteral(R"re((해서|하니까)[.!?]?$)re");
const QString kWordGap = QStringLiteral(R"re(\s+)re");
// A period after a digit, as in "Please fix item 2. Then ...", is not taken as the end of the
// head.
const QString kTrailingNumber = QStringLiteral(R"re(\p{N}$)re");

// When a Hangul body has neither these markers nor the English ones, an English first-person word
// in its translation triggers the retry in transform.
const QString kKoreanFirstPerson =
    QStringLiteral(R"re((?:저는|제가|저희|우리는|우리가|우리|나는|내가|난\s|나를|저를|제\s|내\s))re");
const QString kEnglishFirstPerson = QStringLiteral(R"re((?i)\b(?:I|I'm|I've)\b)re");
// Tested only on head segments, where an instruction sent by itself may come back as a refusal
// instead of a rewording.
const QString kRefusalOpening =
    QStringLiteral(R"re((?i)^(?:I (?:can't|cannot|won't|am unable to)|I'm sorry|As an AI)\b)re");
// Lowercase openings only, since the pattern is case-sensitive; after a period separator such a
// body gets its first letter raised.
const QString kSentenceStartAfterPeriod =
    QStringLiteral(R"re(^(?:that's|that|those|this|these|i|we|he|she|they|it|the|a|an)\b)re");
const QString kSentenceStartAfterSemicolon = QStringLiteral(R"re(^(?:That|Those|This|These|We|He|She|They|It|The|An)\b)re");
// Case-sensitive and, unlike the others, not in Unicode mode.
const QString kTrailingEndMarks = QStringLiteral(R"re([.!?。]+$)re");
// Matches only ASCII letter runs, so instructionWords ignores Hangul, digits and accented letters,
// and "can't" yields "can" and "t".
const QString kWord = QStringLiteral(R"re([a-z]+)re");

// Appended to the system prompt for the single retry in transform; the leading space separates it
// from the existing text.
const QString kImplicitActorInstruction = QStringLiteral(
    " The source does not identify the speaker as the actor. Use an impersonal or passive construction; "
    "do not introduce I or we.");

// A head longer than this many code points ends detect outright, because every later separator
// gives a longer head.
constexpr qsizetype kMaxHeadCodePoints = 180;
// Counted as whitespace runs plus one in the trimmed head; a head over this count skips only its
// own separator.
constexpr qsizetype kMaxHeadWords = 30;

// One-entry cache for plan: a call with a different input replaces both values, and a nullopt
// result is cached just like a found plan.
std::optional<QString> g_cachedInput;
std::optional<BoundaryPlan> g_cachedPlan;
// Counts every detect run, including the runs plan makes on a cache miss.
int g_detectCount = 0;

// Compiled once on first use, outside the regex map and without its "(?i)" handling.
const EcmaRegex &trailingEndMarks()
{
    static const EcmaRegex re(kTrailingEndMarks);
    return re;
}

// True when the first UTF-16 unit of text equals any of the ASCII characters in chars; an empty
// text never matches.
bool startsWithAny(const QString &text, const char *chars)
{
    if (text.isEmpty())
        return false;
    for (const char *c = chars; *c; ++c) {
        if (text.at(0) == QLatin1Char(*c))
            return true;
    }
    return false;
}

// Builds the content words used by keepsInstruction: lowercase letter runs minus stop words, with
// each synonym replaced by the first word of its group. For example, "Please make it shorter"
// gives {make, shorter} and "Condense this" gives {shorter}.
QSet<QString> instructionWords(const QString &text)
{
    static const QStringList stopWords =
        QStringLiteral("this that the a an and in on at for to of it me you can could please here these those is are")
            .split(QLatin1Char(' '));
    static const std::vector<QStringList> groups{
        {"rewrite", "rephrase", "reword", "paraphrase"},
        {"fix", "correct"},
        {"shorter", "shorten", "concise", "condense"},
        {"summarize", "summarise", "summary"},
        {"polite", "courteous"},
        {"refusal", "denial"},
        {"write", "draft"},
        {"friendly", "friendlier"},
    };
    QSet<QString> words;
    for (const EcmaMatch &m : Boundary::regex(kWord).matchAll(text.toLower())) {
        QString word = m.text();
        if (stopWords.contains(word))
            continue;
        for (const QStringList &group : groups) {
            if (group.contains(word)) {
                // Mapping to the group head lets keepsInstruction count a synonym in the corrected
                // head as a kept word.
                word = group.first();
                break;
            }
        }
        words.insert(word);
    }
    return words;
}

// Matching characters of a[alo,ahi) and b[blo,bhi): the longest block (first found on ties),
// plus the matches left and right of it.
qsizetype matchingCharacters(const QString &a, qsizetype alo, qsizetype ahi, const QString &b, qsizetype blo,
                             qsizetype bhi)
{
    // An empty range on either side has no matches, which also ends the recursion.
    if (alo >= ahi || blo >= bhi)
        return 0;
    qsizetype bestI = alo, bestJ = blo, bestK = 0;
    for (qsizetype i = alo; i < ahi; ++i) {
        for (qsizetype j = blo; j < bhi; ++j) {
            qsizetype k = 0;
            while (i + k < ahi && j + k < bhi && a.at(i + k) == b.at(j + k))
                ++k;
            // Strictly greater keeps the earliest i and j among blocks of equal length.
            if (k > bestK) {
                bestI = i;
                bestJ = j;
                bestK = k;
            }
        }
    }
    if (bestK == 0)
        return 0;
    // Recursing on the unmatched parts left and right of the block counts only matches that keep
    // their order. For "rewrite" and "rewrote", the block "rewr" (4) plus "te" on the right (2)
    // gives 6.
    return bestK + matchingCharacters(a, alo, bestI, b, blo, bestJ) +
           matchingCharacters(a, bestI + bestK, ahi, b, bestJ + bestK, bhi);
}

QString upperFirst(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

QString lowerFirst(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toLower() + text.mid(1);
}

} // namespace

// Cached by the full pattern text, so the same pattern with and without "(?i)" compiles twice. The
// prefix is removed before compiling because the flag string carries the case setting.
const EcmaRegex &Boundary::regex(const QString &pattern)
{
    static std::map<QString, EcmaRegex> patterns;
    auto it = patterns.find(pattern);
    if (it == patterns.end()) {
        const bool insensitive = pattern.startsWith(QLatin1String("(?i)"));
        EcmaRegex compiled(insensitive ? pattern.mid(4) : pattern, insensitive ? QStringLiteral("iu") : QStringLiteral("u"));
        // std::map does not move its elements on insert, so returned references stay valid for the
        // rest of the program.
        it = patterns.emplace(pattern, std::move(compiled)).first;
    }
    return it->second;
}

bool Boundary::matches(const QString &pattern, const QString &text) { return regex(pattern).test(text); }

int Boundary::detectCount() { return g_detectCount; }

// Returns the cached answer when input equals the last input seen; otherwise it runs detect and
// stores the result.
std::optional<BoundaryPlan> Boundary::plan(const QString &input)
{
    if (g_cachedInput && *g_cachedInput == input)
        return g_cachedPlan;
    auto found = detect(input);
    g_cachedInput = input;
    g_cachedPlan = found;
    return found;
}

// Tries the head at each separator match in order. A check that rules out only this separator
// continues the loop, and the first separator passing every check wins. With "Please rewrite this:
// we was late." the first match is ": ", and the head has both an instruction verb and "this". The
// plan is head and operation "Please rewrite this", separator ": " and body "we was late.".
std::optional<BoundaryPlan> Boundary::detect(const QString &input)
{
    ++g_detectCount;
    const QString s = trim(input);
    qsizetype q = 0;
    // A quotation lead is cut off before the instruction tests, and q keeps its length so head can
    // still include it.
    if (auto lead = regex(kQuotationLead).match(s))
        q = lead->end();
    const QString t = s.mid(q);
    // Both tests are anchored to the start of t, so they hold for every separator and are computed
    // once.
    const bool instruction = matches(kEnglishInstruction, t);
    const bool directive = matches(kOutputDirective, t);

    for (const EcmaMatch &m : regex(kSeparator).matchAll(t)) {
        const QString h = t.left(m.start());
        const QString p = m.text();
        const QString b = t.mid(m.end());
        if (codePointCount(h) > kMaxHeadCodePoints)
            return std::nullopt;
        if (directive && startsWithAny(p, ",:"))
            continue;
        // A Korean head needs three things: a Hangul syllable, a request stem anywhere and a
        // request ending at its end.
        const bool korean = matches(kHangul, h) && matches(kKoreanRequestVerb, h) && matches(kKoreanRequestEnding, h);
        if (!instruction && !directive && !korean)
            continue;
        if (instruction && !directive && !matches(kDeictic, h))
            continue;
        if (korean && startsWithAny(p, ",") && matches(kKoreanConnective, b))
            continue;
        // A separator with only whitespace after it would leave an empty body, so it is skipped.
        if (trim(b).isEmpty())
            continue;
        const QString trimmedHead = trim(h);
        const qsizetype pieces = regex(kWordGap).matchAll(trimmedHead).size() + 1;
        if (pieces > kMaxHeadWords)
            continue;
        if (startsWithAny(p, ".") && matches(kTrailingNumber, h))
            continue;
        // head is cut from s, so it includes the quotation lead, while operation is h without it.
        return BoundaryPlan{s.left(q + m.start()), p, b, h};
    }
    return std::nullopt;
}

// At least half of the operation's content words must reappear in the corrected head. A word
// counts if it appears exactly, or, when both words have four or more letters, with similarity
// 0.85 or above. An operation with no content words always passes.
bool Boundary::keepsInstruction(const QString &operation, const QString &corrected)
{
    const QSet<QString> a = instructionWords(operation);
    if (a.isEmpty())
        return true;
    const QSet<QString> b = instructionWords(corrected);
    qsizetype kept = 0;
    for (const QString &word : a) {
        bool found = b.contains(word);
        if (!found && word.size() >= 4) {
            for (const QString &other : b) {
                // "rewrite" against "rewrote" matches 6 of 14 characters, and 2*6/14 ≈ 0.857, so
                // the word counts as kept.
                if (other.size() >= 4 && similarity(word, other) >= 0.85) {
                    found = true;
                    break;
                }
            }
        }
        if (found)
            ++kept;
    }
    // a is non-empty here, so the division is defined; 1 kept word of 2 passes, and 1 of 3 does
    // not.
    return double(kept) / double(a.size()) >= 0.5;
}

double Boundary::similarity(const QString &a, const QString &b)
{
    if (a.isEmpty() && b.isEmpty())
        return 1.0;
    const qsizetype m = matchingCharacters(a, 0, a.size(), b, 0, b.size());
    return 2.0 * double(m) / double(a.size() + b.size());
}

bool hasHangul(const QString &text) { return Boundary::matches(kHangul, text); }

// Picks one of three system prompts. With alternative set, it asks for the target-language
// wording; when the expression's script already matches the target, it asks for proofreading;
// otherwise it asks for a translation. The source is Korean if the expression has any Hangul
// syllable, and any language code other than "en" targets Korean. The expression is sent as a JSON
// string literal, which is the quoted expression the prompts refer to.
Messages expressionMessages(const QString &expression, const QString &language, bool alternative)
{
    const QString source = hasHangul(expression) ? QStringLiteral("Korean") : QStringLiteral("English");
    const QString target = language == QLatin1String("en") ? QStringLiteral("English") : QStringLiteral("Korean");
    const QString keepForm = QStringLiteral(
        "Keep the form of the passage exactly as written: an imperative stays an imperative, a question stays a "
        "question, and no word is added or dropped unless it is wrong. ");
    QString system;
    if (alternative) {
        system = QStringLiteral("You are a linguist. Give the ") + target +
                 QStringLiteral(" wording of the quoted expression. Preserve its meaning and speech act. ") + keepForm +
                 QStringLiteral("Return only the ") + target + QStringLiteral(" expression.");
    } else if (source == target) {
        system = QStringLiteral(
            "You are a proofreader for a book about writing. Correct grammar, spelling and idiom in the quoted "
            "passage. Preserve every part of its meaning. Keep the form of the passage exactly as written: an "
            "imperative stays an imperative, a question stays a question, and no word is added or dropped unless it "
            "is wrong. Return only the corrected passage, without surrounding quotation marks.");
    } else {
        system = QStringLiteral("You are a ") + source + QLatin1Char('-') + target +
                 QStringLiteral(" dictionary. Give the ") + target +
                 QStringLiteral(" translation of the quoted expression, preserving its entire meaning. ") + keepForm +
                 QStringLiteral("Return only the translation, without surrounding quotation marks.");
    }
    QString user = QString::fromUtf8(dumpCompact(Json(toStd(expression))));
    if (alternative)
        user = QStringLiteral("Expression: ") + user;
    return Messages{system, user};
}

// The request comes first, then the guidance as JSON only when guidance is present and non-empty,
// then the text between <text> tags on lines of their own.
QString segmentUserMessage(const BuiltPrompt &prompt, const QString &text)
{
    QString user = QStringLiteral("Request: ") + prompt.request + QLatin1Char('\n');
    if (prompt.guidance && !prompt.guidance->isEmpty())
        user += QStringLiteral("Author input (JSON): ") + prompt.guidance->toJsonText() + QLatin1Char('\n');
    user += QStringLiteral("<text>\n") + text + QStringLiteral("\n</text>");
    return user;
}

// The plan lookup comes last, so inputs for other tasks or languages never reach the plan cache.
bool BuiltPrompt::usesBoundary(const QString &input) const
{
    return task == WritingTask::rewrite && (language == QLatin1String("en") || language == QLatin1String("ko")) &&
           Boundary::plan(input).has_value();
}

QString BuiltPrompt::versionFor(const QString &input) const
{
    // Appends the boundary suffix only when the split path will run for this input.
    return usesBoundary(input) ? promptVersion + promptVersion::boundary : promptVersion;
}

// A split input never counts as verified, even when the prompt itself is verified.
bool BuiltPrompt::isVerifiedFor(const QString &input) const { return verified && !usesBoundary(input); }

BoundaryTransformer::BoundaryTransformer(BuiltPrompt prompt, SegmentCall call, std::shared_ptr<Cancellation> cancellation)
    : _prompt(std::move(prompt)), _call(std::move(call)), _cancellation(std::move(cancellation))
{
}

// Trims the output. When the result starts with a double quote and the whole text parses as a JSON
// string, the decoded string is returned, trimmed again. A reply such as a quoted sentence
// followed by more text fails to parse and is kept as trimmed.
QString BoundaryTransformer::cleanOutput(const QString &text)
{
    const QString trimmed = trim(text);
    if (trimmed.startsWith(QLatin1Char('"'))) {
        if (auto value = tryParseJson(trimmed.toUtf8()); value && value->is_string())
            return trim(toQ(value->get<std::string>()));
    }
    return trimmed;
}

QString BoundaryTransformer::stripEnd(const QString &text)
{
    // Removes one trailing run of . ! ? or the ideographic full stop, so "Really?!" becomes
    // "Really"; text without such marks is returned unchanged.
    return trailingEndMarks().replaceFirst(text, [](const EcmaMatch &) { return QString(); });
}

// Cancellation is checked before the call and again after it, so a result that arrives after
// cancellation is dropped. The refusal test runs only for heads and comes before the empty test.
// The script tests require Hangul in Korean-target output and forbid it in English-target output.
QCoro::Task<QString> BoundaryTransformer::segment(Messages messages, bool head)
{
    _cancellation->throwIfCancelled();
    const QString text = cleanOutput(co_await _call(std::move(messages)));
    _cancellation->throwIfCancelled();
    if (head && Boundary::matches(kRefusalOpening, text))
        throw BoundaryFailure(QStringLiteral("refusal in isolated segment"));
    if (text.isEmpty())
        throw BoundaryFailure(QStringLiteral("empty segment"));
    if (_prompt.language == QLatin1String("en") && hasHangul(text))
        throw BoundaryFailure(QStringLiteral("Korean output in English-target segment"));
    if (_prompt.language == QLatin1String("ko") && !hasHangul(text))
        throw BoundaryFailure(QStringLiteral("no Korean in Korean-target segment"));
    co_return text;
}

// Without a plan, the whole input is one segment sent with the lane's own prompt. With a plan, any
// quotation lead is converted when needed, the operation is corrected as an expression with one
// alternative attempt, the body is transformed recursively at depth + 1, and the parts are joined.
// Segment records are pushed after the recursion returns, so deeper splits are recorded before the
// splits that contain them.
QCoro::Task<QString> BoundaryTransformer::transform(QString input, int depth)
{
    _cancellation->throwIfCancelled();
    const std::optional<BoundaryPlan> plan = Boundary::plan(input);
    const bool english = _prompt.language == QLatin1String("en");

    if (!plan) {
        const QString user = segmentUserMessage(_prompt, input);
        QString out = co_await segment(Messages{_prompt.system, user});
        // The retry runs only for bodies (depth above zero) going into English whose Hangul source
        // has no first-person marker in either language, and only when the first output still has
        // one. A second first-person answer fails the whole transform.
        if (depth > 0 && english && hasHangul(input) && !Boundary::matches(kKoreanFirstPerson, input) &&
            !Boundary::matches(kEnglishFirstPerson, input) && Boundary::matches(kEnglishFirstPerson, out)) {
            const QString second = co_await segment(Messages{_prompt.system + kImplicitActorInstruction, user});
            if (Boundary::matches(kEnglishFirstPerson, second))
                throw BoundaryFailure(QStringLiteral("unsupported actor remains after isolated translation retry"));
            _traces.push_back(implicitActorTrace(input, out, second));
            out = second;
        }
        co_return out;
    }

    // Reached only when a plan exists, so with limit 4 splits happen at depths 0 to 3. A fifth
    // nested lead-in fails, while a plain body at depth 4 is still processed.
    if (depth >= limit)
        throw BoundaryFailure(QStringLiteral("nested text-operation depth exceeded"));

    // The head ends with the operation, so cutting the operation's length from the end leaves the
    // quotation lead, including any whitespace the lead pattern took after its colon.
    QString prefix = plan->head.left(plan->head.size() - plan->operation.size());
    // An English lead for an English target is kept as written. Any other lead is converted by
    // itself, has its end marks stripped and gets ": " appended.
    if (!prefix.isEmpty() && (!english || hasHangul(prefix)))
        prefix = stripEnd(co_await segment(expressionMessages(prefix, _prompt.language))) + QStringLiteral(": ");

    // Holds the failure to throw if both attempts fail. Each caught failure replaces it, so the
    // last attempt's reason is the one reported.
    BoundaryFailure failure(QStringLiteral("opening clause lost during isolated correction"));
    std::optional<QString> corrected;
    for (bool alternative : {false, true}) {
        try {
            QString candidate =
                co_await segment(expressionMessages(plan->operation, _prompt.language, alternative), true);
            // For an English target and an operation without Hangul, a candidate that keeps under
            // half of the instruction words counts as a failed attempt, and the alternative
            // wording is tried next.
            if (english && !hasHangul(plan->operation) && !Boundary::keepsInstruction(plan->operation, candidate))
                throw BoundaryFailure(failure.message);
            corrected = std::move(candidate);
            break;
        } catch (const BoundaryFailure &f) {
            failure = f;
        }
    }
    if (!corrected)
        throw failure;

    QString head = prefix + *corrected;
    QString body = co_await transform(plan->body, depth + 1);

    QString separator = plan->separator;
    // A comma separator becomes "; " in English, so a comma-joined body reads as a separate
    // clause, and ", " in Korean.
    if (separator.startsWith(QLatin1Char(',')))
        separator = english ? QStringLiteral("; ") : QStringLiteral(", ");
    // A head ending in a question mark keeps it and is followed by one space instead of a , . or ;
    // separator. Any other head loses its trailing end marks, including a question before a
    // newline separator.
    if (head.endsWith(QLatin1Char('?')) && startsWithAny(separator, ",.;"))
        separator = QStringLiteral(" ");
    else
        head = stripEnd(head);

    if (english) {
        // After a period separator, a body opening with a listed lowercase word is capitalized;
        // after a semicolon, a listed capitalized opening is lowered.
        if (separator.startsWith(QLatin1Char('.')) && Boundary::matches(kSentenceStartAfterPeriod, body))
            body = upperFirst(body);
        else if (separator.startsWith(QLatin1Char(';')) && Boundary::matches(kSentenceStartAfterSemicolon, body))
            body = lowerFirst(body);
    }

    _segments.push_back(segmentRecord(depth, plan->head, head, separator, plan->body, body));
    co_return head + separator + body;
}

} // namespace inkfold
