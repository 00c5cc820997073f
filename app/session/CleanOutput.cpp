/*
 * Cleans a model answer in a fixed order of steps. Each step is a helper that takes a string and
 * returns one, so every step sees the output of the step before it.
 */
#include "app/session/CleanOutput.h"

#include "app/support/Text.h"

namespace inkfold {

namespace {

const QString kOpenThink = QStringLiteral("<think>");
const QString kCloseThink = QStringLiteral("</think>");
const QString kFence = QStringLiteral("```");

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

QString removeThinkBlocks(QString text)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(kOpenThink, from);
        if (open < 0)
            break;
        // The close tag is searched for after the opening tag; an opening tag without a close ends
        // the loop and stays in the text.
        const qsizetype close = text.indexOf(kCloseThink, open + kOpenThink.size());
        if (close < 0)
            break;
        text.remove(open, close + kCloseThink.size() - open);
        // Restarting at the removed block's position catches a new block that begins exactly where
        // the old one was.
        from = open;
    }
    return text;
}

QString removeFence(QString text)
{
    if (!text.startsWith(kFence))
        return text;
    qsizetype end = kFence.size();
    // This skips a language tag such as "python". A non-letter stops it: "```c++" followed by a
    // line feed removes only "```c" and leaves "++" at the start.
    while (end < text.size() && isAsciiLetter(text.at(end)))
        ++end;
    if (end < text.size() && text.at(end) == QLatin1Char('\n'))
        ++end;
    text.remove(0, end);
    if (text.endsWith(kFence)) {
        text.chop(kFence.size());
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
    }
    return trim(text);
}

QString removeQuotePair(const QString &text, QChar open, QChar close)
{
    // Text of fewer than two graphemes is left alone, so a single quotation mark is not taken as a
    // pair.
    if (graphemeCount(text) < 2 || !text.startsWith(open) || !text.endsWith(close))
        return text;
    // mid(1, size - 2) assumes each mark is one UTF-16 unit, which holds for all three marks
    // passed in.
    const QString inner = text.mid(1, text.size() - 2);
    // Example: "a" and "b", surrounded by outer double quotes, keeps those outer quotes because
    // the inner text still contains a double quote.
    return inner.contains(open) ? text : inner;
}

} // namespace

QString cleanOutput(const QString &text)
{
    QString out = text;
    // Everything before the first closing tag goes, so reasoning that arrives without an opening
    // "<think>" is dropped too.
    const qsizetype firstClose = out.indexOf(kCloseThink);
    if (firstClose >= 0)
        out.remove(0, firstClose + kCloseThink.size());
    out = trim(removeThinkBlocks(out));
    out = removeFence(out);
    out = removeQuotePair(out, QChar(u'"'), QChar(u'"'));
    out = removeQuotePair(out, QChar(u'\u201C'), QChar(u'\u201D'));
    out = removeQuotePair(out, QChar(u'\''), QChar(u'\''));
    return out;
}

} // namespace inkfold
