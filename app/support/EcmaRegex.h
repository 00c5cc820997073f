#pragma once
// Regular expressions with ECMAScript syntax and meaning, run on PCRE2 through
// QRegularExpression. The pattern is rewritten where the two engines disagree
// (\s, ".", "$", multi-line anchors, \u escapes, unset back-references); see
// EcmaRegex.cpp for each original beside its translation.
//
// Offsets are UTF-16 code units (QString indices). A subject holding a lone
// surrogate is matched on a same-length copy with U+FFFD in its place, because
// PCRE2 refuses invalid UTF-16; matched texts still come from the original.
//
// Known differences from a JavaScript engine, all outside what the product needs:
// - a character outside the BMP is always one character, also without the "u"
//   flag (JavaScript then sees two code units and "." can split the pair);
// - look-behind must have a fixed length per alternative (PCRE2 10.42);
// - with "i" but without "u", the Kelvin sign and the long s still match k and s;
// - captures inside a repeated group are not reset on each repetition;
// - a lone surrogate in the pattern (literal or "\uD800") stands for U+FFFD, so it
//   matches any lone surrogate of the subject and U+FFFD itself.

#include "app/support/Failure.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace inkfold {

// A pattern or flag string that cannot be compiled; what() names the pattern and the reason.
class EcmaRegexError : public Failure
{
public:
    using Failure::Failure;
};

namespace detail {
struct CompiledEcmaRegex;
}

// One match. Groups that took no part have start -1 and a null text.
class EcmaMatch
{
public:
    qsizetype start(int group = 0) const { return _spans.at(size_t(group)).first; }
    qsizetype end(int group = 0) const { return _spans.at(size_t(group)).second; }
    qsizetype length(int group = 0) const { return end(group) - start(group); }
    bool matched(int group) const { return group >= 0 && size_t(group) < _spans.size() && start(group) >= 0; }
    // The matched text of a group; a null QString when the group took no part.
    QString text(int group = 0) const;
    // The text of a named group; a null QString when the name is unknown or the group took no part.
    QString named(const QString &name) const;
    // Number of capture groups of the pattern (group 0 not counted).
    int groupCount() const { return int(_spans.size()) - 1; }

private:
    friend class EcmaRegex;
    QString _subject;
    std::vector<std::pair<qsizetype, qsizetype>> _spans;
    std::shared_ptr<const detail::CompiledEcmaRegex> _regex;
};

class EcmaRegex
{
public:
    // Flags: "i" case-insensitive, "m" multi-line, "u" Unicode, "s" dot matches line
    // terminators, "g" accepted (iteration is chosen by the call), "d" accepted.
    // Throws EcmaRegexError for a pattern JavaScript would reject or PCRE2 cannot run.
    explicit EcmaRegex(const QString &pattern, const QString &flags = QString());

    // A compiled pattern from a shared cache (emptied when it grows past a bound).
    static EcmaRegex cached(const QString &pattern, const QString &flags = QString());

    // Literal text as a pattern: a backslash before each of ^ $ \ . * + ? ( ) [ ] { } | /
    static QString escape(const QString &literal);

    // The pattern as given, its flags, and the PCRE2 pattern it became.
    const QString &pattern() const;
    const QString &flags() const;
    const QString &translated() const;
    int groupCount() const;

    bool test(const QString &subject) const;
    // The first match that starts at or after `from` (like exec with lastIndex).
    std::optional<EcmaMatch> match(const QString &subject, qsizetype from = 0) const;
    // Every match from left to right; after an empty match the search moves on by one
    // character, as String.prototype.matchAll does.
    std::vector<EcmaMatch> matchAll(const QString &subject) const;

    // Replacement text is built by the callback from each match; never a template.
    using Replacer = std::function<QString(const EcmaMatch &)>;
    QString replaceAll(const QString &subject, const Replacer &replacer) const;
    QString replaceFirst(const QString &subject, const Replacer &replacer) const;

private:
    explicit EcmaRegex(std::shared_ptr<const detail::CompiledEcmaRegex> compiled);
    std::optional<EcmaMatch> matchPrepared(const QString &original, const QString &prepared, qsizetype from) const;
    QString replace(const QString &subject, const Replacer &replacer, bool all) const;

    std::shared_ptr<const detail::CompiledEcmaRegex> _c;
};

namespace detail {
struct CompiledEcmaRegex
{
    QString pattern;
    QString flags;
    QString translated;
    QRegularExpression regex;
    int groups = 0;
    QHash<QString, int> names;
};
} // namespace detail

} // namespace inkfold
