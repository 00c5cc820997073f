#include "app/core/TargetFormat.h"

#include "app/support/EcmaRegex.h"
#include "app/support/Text.h"

#include <algorithm>

#include <functional>

namespace inkfold {

namespace {

struct Step
{
    EcmaRegex pattern;
    bool inSlack;
    std::function<QString(const EcmaMatch &)> slack;
    std::function<QString(const EcmaMatch &)> plain;
};

QString group1(const EcmaMatch &m) { return m.text(1); }
QString starred(const EcmaMatch &m) { return QStringLiteral("*") + m.text(1) + QStringLiteral("*"); }

EcmaRegex multiline(const char16_t *pattern) { return EcmaRegex(QString::fromUtf16(pattern), QStringLiteral("m")); }

// Applied in this order, each to every match. Single-star and single-underscore emphasis
// and inline code stay in Slack markup because Slack reads them itself.
const std::vector<Step> &steps()
{
    static const std::vector<Step> list{
        {multiline(uR"(\*\*(.+?)\*\*)"), true, starred, group1},
        {multiline(uR"(__(.+?)__)"), true, starred, group1},
        {multiline(uR"((?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*]))"), false, nullptr, group1},
        {multiline(uR"((?<![\w_])_(?!\s)(.+?)(?<!\s)_(?![\w_]))"), false, nullptr, group1},
        {multiline(uR"(`([^`]+)`)"), false, nullptr, group1},
        {multiline(uR"(~~(.+?)~~)"), true,
         [](const EcmaMatch &m) { return QStringLiteral("~") + m.text(1) + QStringLiteral("~"); }, group1},
        {multiline(uR"(^#{1,6}\s+(.+)$)"), true, starred, group1},
        {multiline(uR"(\[([^\]]+)\]\(([^)]+)\))"), true,
         [](const EcmaMatch &m) { return QStringLiteral("<") + m.text(2) + QStringLiteral("|") + m.text(1) + QStringLiteral(">"); },
         [](const EcmaMatch &m) { return m.text(1) + QStringLiteral(" (") + m.text(2) + QStringLiteral(")"); }},
    };
    return list;
}

bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// The end of the run of whitespace that starts at `from`.
qsizetype spaceRunEnd(const QString &text, qsizetype from)
{
    while (from < text.size() && isWhitespace(text[from]))
        ++from;
    return from;
}

// Replaces each list marker /^(\s*)[<bullets>]\s+/m (matched as JavaScript would, left to
// right) by its group 1 followed by `marker`. Written out because that pattern scans a
// whole run of blank lines again from each of its line starts: quadratic on long runs.
// Every line start inside one run of whitespace shares the run's end, so one look at the
// character after the run decides for all of them.
QString replaceListMarkers(const QString &text, QStringView bullets, const QString &marker)
{
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    const qsizetype n = text.size();
    while (from < n) {
        qsizetype start = from;
        while (start < n && start > 0 && !isLineTerminator(text[start - 1]))
            ++start;
        if (start >= n)
            break;
        const qsizetype bullet = spaceRunEnd(text, start);
        if (bullet + 1 < n && bullets.contains(text[bullet]) && isWhitespace(text[bullet + 1])) {
            const qsizetype end = spaceRunEnd(text, bullet + 1);
            out += QStringView(text).mid(copied, bullet - copied);
            out += marker;
            copied = from = end;
        } else {
            from = std::max(start, bullet) + 1;
        }
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace

QString formatForTarget(const QString &text, const QString &format, Target target)
{
    const bool markdown = format == QStringLiteral("md");
    if (markdown && target != Target::slack && target != Target::dm)
        return text;
    const bool slack = markdown;
    QString result = text;
    for (const Step &step : steps()) {
        if (slack && !step.inSlack)
            continue;
        result = step.pattern.replaceAll(result, slack ? step.slack : step.plain);
    }
    if (slack)
        return replaceListMarkers(result, u"-*+", QStringLiteral("• "));
    // A "-" item is already plain.
    return replaceListMarkers(result, u"*+", QStringLiteral("- "));
}

} // namespace inkfold
