/*
 * Implements trimming, blank tests and whitespace collapsing on top of the one isWhitespace table,
 * along with counts of grapheme clusters and code points, NFC comparison, UTF-8 validation and a
 * way to keep a copy of a growing text. The trim family steps through UTF-16 code units, which is
 * enough because every listed whitespace character lies in the Basic Multilingual Plane.
 */
#include "app/support/Text.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace inkfold {

bool isWhitespace(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        // The eleven typographic spaces from U+2000 to U+200A are matched by this range, so they
        // need no case labels.
        return c >= 0x2000 && c <= 0x200A;
    }
}

qsizetype leadingWhitespace(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isWhitespace(s.at(i)))
        ++i;
    return i;
}

static qsizetype trailingStart(QStringView s, qsizetype from)
{
    qsizetype end = s.size();
    // Stopping at `from` keeps the backward scan from passing the end of the leading run. For "
    // ", start is 2 and end stays 2, so mid(2, 0) is empty and never a negative length.
    while (end > from && isWhitespace(s.at(end - 1)))
        --end;
    return end;
}

QString trim(QStringView s) { return trimmedView(s).toString(); }

QStringView trimmedView(QStringView s)
{
    const qsizetype start = leadingWhitespace(s);
    return s.mid(start, trailingStart(s, start) - start);
}

QString trimStart(QStringView s) { return s.mid(leadingWhitespace(s)).toString(); }

QString trimEnd(QStringView s) { return s.left(trailingStart(s, 0)).toString(); }

bool isBlank(QStringView s) { return leadingWhitespace(s) == s.size(); }

QString collapseWhitespace(QStringView s)
{
    QString out;
    out.reserve(s.size());
    // A run of any length gives one space. For "a \t b", the space, tab and space become a single
    // ' ', giving "a b".
    bool inRun = false;
    for (QChar c : s) {
        if (isWhitespace(c)) {
            if (!inRun)
                out += QLatin1Char(' ');
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

qsizetype graphemeCount(const QString &s)
{
    // An empty text has no boundary after position 0, so it returns early with no finder.
    if (s.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    // Each boundary after the start closes one cluster. At the end, toNextBoundary gives -1, which
    // ends the loop.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qsizetype graphemePrefixLength(const QString &s, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    for (qsizetype seen = 0; seen < count; ++seen) {
        if (finder.toNextBoundary() < 0)
            return s.size();
    }
    return finder.position();
}

qsizetype codePointCount(QStringView s)
{
    qsizetype count = 0;
    // A high surrogate followed by a low one skips the low one, so the pair adds one. A lone
    // surrogate of either kind is its own step and also adds one.
    for (qsizetype i = 0; i < s.size(); ++i, ++count)
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
    return count;
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    // The plain comparison spares both normalizations when the texts are already identical.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the bytes are decoded (and errors found) only when its result
    // becomes a QString.
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

void follow(QString &kept, const QString &text)
{
    // For kept "Hel" and text "Hello", only "lo" is appended. For kept "Hello" and text "Help",
    // kept is replaced. Equal texts leave kept untouched.
    if (text.size() > kept.size() && QStringView(text).startsWith(kept))
        kept.append(QStringView(text).mid(kept.size()));
    else if (kept != text)
        kept = text;
}

} // namespace inkfold
