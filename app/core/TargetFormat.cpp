#include "app/core/TargetFormat.h"

#include "app/support/EcmaRegex.h"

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

const EcmaRegex &slackListItem()
{
    static const EcmaRegex re(QStringLiteral(R"(^(\s*)[-*+]\s+)"), QStringLiteral("m"));
    return re;
}

// A "-" item is already plain.
const EcmaRegex &plainListItem()
{
    static const EcmaRegex re(QStringLiteral(R"(^(\s*)[*+]\s+)"), QStringLiteral("m"));
    return re;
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
        return slackListItem().replaceAll(result, [](const EcmaMatch &m) { return m.text(1) + QStringLiteral("• "); });
    return plainListItem().replaceAll(result, [](const EcmaMatch &m) { return m.text(1) + QStringLiteral("- "); });
}

} // namespace inkfold
