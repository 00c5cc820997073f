#pragma once
// Puts the input's line breaks back into a model's rewrite that came back as one
// paragraph (or with other blank lines), but only where the output provably says the
// same things in the same order and only whitespace changes. Otherwise the output
// stays as it is. Offsets are UTF-16 code units.

#include <QString>
#include <vector>

namespace inkfold {

class TextLayout
{
public:
    // Inputs or outputs longer than this are never touched; bounds the quadratic checks.
    static constexpr qsizetype maxLength = 16000;

    // One non-empty line's trimmed content within its text.
    struct Line
    {
        qsizetype start = 0;
        qsizetype end = 0;
        bool operator==(const Line &) const = default;
    };

    // The output with the input's line structure, or the output unchanged.
    static QString restore(const QString &input, const QString &output);

    // Runs of characters other than CR and LF, trimmed; blank runs left out.
    static std::vector<Line> lines(const QString &text);
    // Whitespace runs become one space, then trimmed.
    static QString collapseWhitespace(const QString &text);
    // Offsets just after each sentence's end marks (and closing quotes or brackets),
    // leaving out abbreviations, initials, list numbers, code spans and URLs.
    static std::vector<qsizetype> sentenceEnds(const QString &text);
    // Every code span, number, CamelCase and snake_case word of a is in b.
    static bool sameTokens(const QString &a, const QString &b);
    // Code fences, tabs, indented lines, lone braces or table rows: layout matters as is.
    static bool structured(const QString &text);

private:
    // A planned replacement of a whitespace run ending at offset.
    struct Gap
    {
        qsizetype offset = 0;
        QString newlines;
    };
};

} // namespace inkfold
