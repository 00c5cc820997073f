/*
 * Puts the line structure of a multi-line input back into a model output that rewrote it. lines,
 * sentenceEnds and sameTokens supply the measures: trimmed line spans, sentence-end offsets that
 * skip code, URLs, abbreviations, list numbers and initials, and a check that numbers, code spans
 * and identifier-like words survived. restore tries three alignments in turn: one output line per
 * input line, sentence for sentence, then anchors on the first two words of each line. It records
 * the output whitespace gaps to replace and applies them right to left. It returns the output
 * untouched whenever a check fails.
 */
#include "app/core/TextLayout.h"

#include "app/support/EcmaRegex.h"
#include "app/support/Text.h"

#include <QSet>
#include <algorithm>
#include <map>
#include <optional>

namespace inkfold {

namespace {

const EcmaRegex &linePattern()
{
    // Runs without CR or LF, so CRLF splits lines and blank lines yield no match.
    static const EcmaRegex re(QStringLiteral("[^\\r\\n]+"));
    return re;
}

const EcmaRegex &codeOrUrlPattern()
{
    // Sentence ends that start inside a backtick span or an http(s) URL are ignored.
    static const EcmaRegex re(QStringLiteral("`[^`]*`|https?://\\S+"));
    return re;
}

const EcmaRegex &sentenceEndPattern()
{
    // The lookahead requires whitespace and then more text, so the text's final punctuation is
    // never an end.
    static const EcmaRegex re(QStringLiteral("[.!?。！？]+[\"'”’\\)\\]]*(?=\\s+\\S)"));
    return re;
}

const EcmaRegex &protectedTokenPattern()
{
    // Tokens a rewrite must keep: backtick spans, whole numbers or decimals, words with an inner
    // capital followed by lowercase such as "getValue", and words containing an underscore.
    static const EcmaRegex re(QStringLiteral(
        "`[^`]+`|\\b\\d+(?:\\.\\d+)?\\b|\\b[A-Za-z]+(?:[A-Z][a-z]+){1,}\\b|\\b[A-Za-z]+_[A-Za-z_]+\\b"));
    return re;
}

const EcmaRegex &numberPattern()
{
    // Collects the other text's numbers whole, so a "3" in one text does not match the "3.5" of
    // the other.
    static const EcmaRegex re(QStringLiteral("\\b\\d+(?:\\.\\d+)?\\b"));
    return re;
}

const EcmaRegex &anchorWordPattern()
{
    static const EcmaRegex re(QStringLiteral("[A-Za-z]+(?:['’][A-Za-z]+)?"));
    return re;
}

const EcmaRegex &clauseEndPattern()
{
    static const EcmaRegex re(QStringLiteral("[.!?:;。！？]"));
    return re;
}

const EcmaRegex &longWordPattern()
{
    static const EcmaRegex re(QStringLiteral("[A-Za-z]{3,}"));
    return re;
}

const std::vector<EcmaRegex> &structurePatterns()
{
    // Lines indented by two or more spaces, lines holding only a bracket or brace, and pipe-table
    // rows mark text whose layout restore leaves alone.
    static const std::vector<EcmaRegex> res{
        EcmaRegex(QStringLiteral("^ {2,}\\S"), QStringLiteral("m")),
        EcmaRegex(QStringLiteral("^\\s*[{}\\[\\]]\\s*[,;]?\\s*$"), QStringLiteral("m")),
        EcmaRegex(QStringLiteral("^\\s*\\|.*\\|\\s*$"), QStringLiteral("m")),
    };
    return res;
}

const QSet<QString> &abbreviations()
{
    // Lowercase and without the final dot, since the word before a terminator is read without it:
    // "e.g." is looked up as "e.g".
    static const QSet<QString> set{
        QStringLiteral("mr"),  QStringLiteral("mrs"), QStringLiteral("ms"), QStringLiteral("dr"),
        QStringLiteral("prof"), QStringLiteral("sr"), QStringLiteral("jr"), QStringLiteral("e.g"),
        QStringLiteral("i.e"), QStringLiteral("vs"),  QStringLiteral("etc"),
    };
    return set;
}

bool isAbbreviationChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_'
        || u == u'.';
}

bool isAsciiDigits(const QString &s)
{
    // Empty is not digits, so a terminator at the very start of a line still counts.
    if (s.isEmpty())
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

bool containsWholeWord(const QString &haystack, const QString &word, const QString &flags = QString())
{
    const EcmaRegex re(QStringLiteral("\\b") + EcmaRegex::escape(word) + QStringLiteral("\\b"), flags);
    return re.test(haystack);
}

// End of the whitespace run that starts at from.
qsizetype whitespaceRunEnd(const QString &text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && isWhitespace(text.at(i)))
        ++i;
    return i;
}

QString slice(const QString &text, qsizetype start, qsizetype end) { return text.mid(start, end - start); }

QString sliceOf(const QString &text, const TextLayout::Line &line) { return slice(text, line.start, line.end); }

} // namespace

// Offsets refer to text. Each line is trimmed by isWhitespace and dropped when nothing remains, so
// "a \n\n  b" gives the spans [0,1) and [6,7).
std::vector<TextLayout::Line> TextLayout::lines(const QString &text)
{
    std::vector<Line> out;
    for (const EcmaMatch &m : linePattern().matchAll(text)) {
        qsizetype start = m.start();
        qsizetype end = m.end();
        while (start < end && isWhitespace(text.at(start)))
            ++start;
        while (end > start && isWhitespace(text.at(end - 1)))
            --end;
        if (start < end)
            out.push_back({start, end});
    }
    return out;
}

bool TextLayout::structured(const QString &text)
{
    if (text.contains(QStringLiteral("```")) || text.contains(QStringLiteral("~~~")) || text.contains(u'\t'))
        return true;
    for (const EcmaRegex &re : structurePatterns()) {
        if (re.test(text))
            return true;
    }
    return false;
}

QString TextLayout::collapseWhitespace(const QString &text) { return trim(inkfold::collapseWhitespace(text)); }

std::vector<qsizetype> TextLayout::sentenceEnds(const QString &text)
{
    const std::vector<EcmaMatch> spans = codeOrUrlPattern().matchAll(text);
    std::vector<qsizetype> ends;
    for (const EcmaMatch &m : sentenceEndPattern().matchAll(text)) {
        const qsizetype at = m.start();
        const bool inSpan = std::any_of(spans.begin(), spans.end(),
                                        [at](const EcmaMatch &s) { return at >= s.start() && at < s.end(); });
        if (inSpan)
            continue;
        // Reads back the word before the terminator. In "see e.g. this" the first dot is followed
        // by "g", not whitespace, so only the second matches, and its word "e.g" is skipped.
        qsizetype wordStart = at;
        while (wordStart > 0 && isAbbreviationChar(text.at(wordStart - 1)))
            --wordStart;
        const QString word = slice(text, wordStart, at).toLower();
        if (abbreviations().contains(word))
            continue;
        // A numbered list marker ("1." at the start of a line).
        const qsizetype lineStart = at > 0 ? text.lastIndexOf(u'\n', at - 1) + 1 : 0;
        if (isAsciiDigits(trim(QStringView(text).mid(lineStart, at - lineStart))))
            continue;
        // An initial ("John F. Kennedy").
        if (at > 0 && text.at(at - 1).unicode() >= u'A' && text.at(at - 1).unicode() <= u'Z' && word.size() == 1)
            continue;
        // The kept offset is the match end, after any closing quotes or brackets, e.g. after the
        // quote in "Done." followed by more text.
        ends.push_back(m.end());
    }
    return ends;
}

bool TextLayout::sameTokens(const QString &a, const QString &b)
{
    // One-way check: every protected token of a must appear in b, not the reverse, and an a
    // without tokens always passes. b's numbers are collected only once a number is met.
    std::optional<QSet<QString>> numbersOfB;
    for (const EcmaMatch &m : protectedTokenPattern().matchAll(a)) {
        const QString token = m.text();
        const QChar first = token.at(0);
        if (first.unicode() >= u'0' && first.unicode() <= u'9') {
            if (!numbersOfB) {
                numbersOfB.emplace();
                for (const EcmaMatch &n : numberPattern().matchAll(b))
                    numbersOfB->insert(n.text());
            }
            if (!numbersOfB->contains(token))
                return false;
        } else if (first == u'`') {
            if (!b.contains(token))
                return false;
        } else if (!containsWholeWord(b, token)) {
            return false;
        }
    }
    return true;
}

QString TextLayout::restore(const QString &input, const QString &output)
{
    // Only inputs with a line feed, within maxLength on both sides and with no structure on either
    // side are rebuilt.
    if (!input.contains(u'\n') || input.size() > maxLength || output.size() > maxLength || structured(input)
        || structured(output))
        return output;
    const std::vector<Line> in = lines(input);
    if (in.size() < 2)
        return output;
    const std::vector<Line> out = lines(output);
    // Keyed by the output offset where a whitespace gap starts; the value holds where the gap ends
    // and what replaces it. The map keeps the gaps sorted by offset.
    std::map<qsizetype, Gap> gaps;

    // Any CRLF in the input makes every restored break CRLF.
    const QString lineBreak = input.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // The break between input lines k-1 and k: as many breaks as the input has line feeds there.
    const auto breakBefore = [&](size_t k) {
        // Counting line feeds keeps blank lines: "a\n\nb" gives two breaks, and a lone CR still
        // gives one.
        const qsizetype n = QStringView(input).mid(in[k - 1].end, in[k].start - in[k - 1].end).count(u'\n');
        return lineBreak.repeated(std::max<qsizetype>(n, 1));
    };

    if (in.size() == out.size()) {
        for (size_t i = 0; i < in.size(); ++i) {
            const QString a = sliceOf(input, in[i]);
            const QString b = sliceOf(output, out[i]);
            // Each line pair must keep its tokens and its number of sentence ends. Then the gap
            // between output lines k-1 and k takes the input's break.
            if (!sameTokens(a, b) || sentenceEnds(a).size() != sentenceEnds(b).size())
                return output;
        }
        for (size_t k = 1; k < in.size(); ++k)
            gaps[out[k - 1].end] = {out[k].start, breakBefore(k)};
    } else {
        const std::vector<qsizetype> inEnds = sentenceEnds(input);
        const std::vector<qsizetype> outEnds = sentenceEnds(output);
        const auto indexInEnds = [&](qsizetype offset) -> std::optional<size_t> {
            const auto it = std::find(inEnds.begin(), inEnds.end(), offset);
            if (it == inEnds.end())
                return std::nullopt;
            return size_t(it - inEnds.begin());
        };
        // Sentence alignment needs equal end counts, and every input line but the last must end
        // exactly at a sentence end, which indexInEnds checks by offset.
        bool linesEndSentences = inEnds.size() == outEnds.size();
        for (size_t k = 0; linesEndSentences && k + 1 < in.size(); ++k)
            linesEndSentences = indexInEnds(in[k].end).has_value();

        if (linesEndSentences) {
            for (size_t p = 0; p <= inEnds.size(); ++p) {
                const qsizetype inStart = p == 0 ? 0 : inEnds[p - 1];
                const qsizetype inEnd = p == inEnds.size() ? input.size() : inEnds[p];
                const qsizetype outStart = p == 0 ? 0 : outEnds[p - 1];
                const qsizetype outEnd = p == outEnds.size() ? output.size() : outEnds[p];
                // Sentence p of the input is compared with sentence p of the output, including the
                // text before the first end and after the last.
                if (!sameTokens(slice(input, inStart, inEnd), slice(output, outStart, outEnd)))
                    return output;
            }
            // A break the model put inside a sentence the input writes on one line.
            for (size_t o = 0; o < inEnds.size(); ++o) {
                const qsizetype w = whitespaceRunEnd(input, inEnds[o]);
                const qsizetype v = whitespaceRunEnd(output, outEnds[o]);
                // The output's whole whitespace run after that end becomes one space.
                if (!slice(input, inEnds[o], w).contains(u'\n') && slice(output, outEnds[o], v).contains(u'\n'))
                    gaps[outEnds[o]] = {v, QStringLiteral(" ")};
            }
            for (size_t k = 1; k < in.size(); ++k) {
                // The dereference holds because linesEndSentences found every line but the last in
                // inEnds.
                const size_t l = *indexInEnds(in[k - 1].end);
                gaps[outEnds[l]] = {whitespaceRunEnd(output, outEnds[l]), breakBefore(k)};
            }
        } else {
            // Anchor alignment: each input line's first two words start a new clause in the output.
            std::optional<qsizetype> previous;
            for (size_t k = 1; k < in.size(); ++k) {
                const QString line = sliceOf(input, in[k]);
                const std::vector<EcmaMatch> words = anchorWordPattern().matchAll(line);
                // Every later input line must start with a word and have at least two; otherwise
                // no anchor can be built and the output is kept.
                if (words.size() < 2 || words[0].start() != 0)
                    return output;
                const EcmaRegex anchor(QStringLiteral("\\b") + EcmaRegex::escape(words[0].text()) + QStringLiteral("\\s+")
                                           + EcmaRegex::escape(words[1].text()) + QStringLiteral("\\b"),
                                       QStringLiteral("i"));
                const std::vector<EcmaMatch> found = anchor.matchAll(output);
                // The pair, matched case-insensitively with any whitespace between the words, must
                // occur exactly once in the output.
                if (found.size() != 1)
                    return output;
                const qsizetype u = found[0].start();
                qsizetype c = u;
                while (c > 0 && isWhitespace(output.at(c - 1)))
                    --c;
                // c backs up over the whitespace before the anchor. An anchor is rejected if it
                // has no whitespace before it, stands at the start of the output, or does not come
                // after the previous one.
                if ((previous && c <= *previous) || c == u || c <= 0)
                    return output;
                // The character just before that whitespace must end a clause, e.g. the ";" in
                // "done; then".
                if (!clauseEndPattern().test(output.mid(c - 1, 1)))
                    return output;
                // The previous input line must have ended before this point in the output.
                QSet<QString> longWords;
                for (const EcmaMatch &m : longWordPattern().matchAll(sliceOf(input, in[k - 1])))
                    longWords.insert(m.text().toLower());
                if (longWords.isEmpty())
                    return output;
                const QString before = slice(output, previous.value_or(0), c).toLower();
                const bool seen = std::any_of(longWords.begin(), longWords.end(),
                                              [&](const QString &w) { return containsWholeWord(before, w); });
                if (!seen)
                    return output;
                // For example, input "Build done\nThen run tests" with output "The build is done;
                // then run tests." has no sentence ends on either side. It anchors "then run",
                // finds "build" before it, and the space after ";" becomes a line feed.
                gaps[c] = {u, breakBefore(k)};
                previous = c;
            }
        }
    }

    // Right to left, so earlier offsets stay valid.
    QString result = output;
    for (auto it = gaps.rbegin(); it != gaps.rend(); ++it) {
        const qsizetype start = it->first;
        const Gap &gap = it->second;
        // Each gap must hold only whitespace in the output, else nothing is rebuilt.
        for (qsizetype i = start; i < gap.offset; ++i) {
            if (!isWhitespace(output.at(i)))
                return output;
        }
        result.replace(start, gap.offset - start, gap.newlines);
    }
    // A last guard: the rebuilt text must differ from the output only in whitespace.
    return collapseWhitespace(result) == collapseWhitespace(output) ? result : output;
}

} // namespace inkfold
