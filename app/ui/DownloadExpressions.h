#pragma once
// The English expressions that rotate on the setup screen while files download, each
// with a short explanation in the nine languages the list covers. The list and every
// entry's languages are fixed: 40 entries, nine explanations each, in the same order.
// The language of the explanations follows the platform locale, not the UI language.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace inkfold {

struct DownloadExpression
{
    QString expression;
    // (language code, explanation) in the order of expressionLanguages().
    std::vector<std::pair<QString, QString>> explanations;

    // The explanation in a language of the list; the English one for any other code.
    QString explanation(const QString &language) const;
};

// "ko", "en", "ja", "zh-Hans", "zh-Hant", "es", "fr", "de", "pt".
const QStringList &expressionLanguages();

// The 40 entries in their fixed order.
const std::vector<DownloadExpression> &downloadExpressions();

int downloadExpressionCount();

// The line shown for the entry at index (taken modulo the count, so a rotating index
// may simply grow): “expression” — explanation.
QString downloadExpressionText(int index, const QString &language);

// The explanations' language for a platform locale tag ("zh_TW", "zh-Hant-CN",
// "pt-BR", "de_DE.UTF-8", ""): one of expressionLanguages(), "en" when the language
// has no explanations. Parsed from the tag itself: a script or region that the tag does
// not name is never inferred.
QString expressionLanguage(const QString &platformTag);

} // namespace inkfold
