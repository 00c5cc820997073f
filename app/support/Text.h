#pragma once
// Text helpers with ECMAScript's idea of whitespace. QString::trimmed and
// QChar::isSpace disagree with it (they keep U+FEFF and treat U+0085 as space),
// so every trim, blank test and collapse goes through isWhitespace.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace inkfold {

// ECMAScript WhiteSpace and LineTerminator: TAB, LF, VT, FF, CR, SPACE, NBSP,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isWhitespace(char32_t c);
inline bool isWhitespace(QChar c) { return isWhitespace(char32_t(c.unicode())); }

QString trim(QStringView s);
// The same stretch as trim, without a copy.
QStringView trimmedView(QStringView s);
QString trimStart(QStringView s);
QString trimEnd(QStringView s);
// Number of whitespace code units at the start.
qsizetype leadingWhitespace(QStringView s);
// Empty or whitespace only.
bool isBlank(QStringView s);
// Every run of whitespace becomes one space; nothing is trimmed.
QString collapseWhitespace(QStringView s);

// User-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString &s);
// The offset after the first `count` user-perceived characters (the whole length when
// there are fewer).
qsizetype graphemePrefixLength(const QString &s, qsizetype count);
// Code points: a surrogate pair counts once, a lone surrogate once.
qsizetype codePointCount(QStringView s);
// Equal under Unicode canonical equivalence (both compared in NFC).
bool canonicallyEqual(const QString &a, const QString &b);

// Makes `kept` equal `text`. A text that grew at its end is appended to `kept`'s own
// buffer rather than shared: a streamed text whose copy is kept elsewhere would otherwise
// be copied whole by its owner's next append.
void follow(QString &kept, const QString &text);

// Well-formed UTF-8 throughout: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF, no sequence cut off at the end.
bool isValidUtf8(QByteArrayView bytes);

} // namespace inkfold
