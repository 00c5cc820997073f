/*
 * Translates ECMAScript regular expressions into PCRE2 patterns for QRegularExpression and matches
 * with them. compile checks the flags and runs one Translator over the pattern: a prescan counts
 * the capture groups, then a single left-to-right pass emits the translation. It then builds the
 * QRegularExpression and rejects it unless PCRE2 counts the same groups. EcmaRegex::cached keeps
 * compiled forms in a mutex-guarded map shared by all threads. Matching replaces lone surrogates
 * in the subject with U+FFFD in a copy of the same length, so the spans it reports also index the
 * original text; matchAll and replace both build on matchPrepared.
 */
#include "app/support/EcmaRegex.h"

#include <QMutex>
#include <QMutexLocker>

namespace inkfold {

namespace {

// ECMAScript \s: WhiteSpace and LineTerminator. PCRE2 without Unicode properties
// knows only the ASCII part, and with them its set differs (no U+FEFF).
const QString kSpaceBody = QStringLiteral(
    R"(\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})");
// The four ECMAScript line terminators.
const QString kLineTerminators = QStringLiteral(R"(\n\r\x{2028}\x{2029})");
// ECMAScript word characters with "i" and "u": the ASCII ones plus the two characters whose
// case folding is one of them, U+017F (long s, folds to s) and U+212A (Kelvin, folds to k).
const QString kFoldedWordBody = QStringLiteral(R"(\w\x{17F}\x{212A})");

// Translations (ECMAScript -> PCRE2):
//   \s          -> [<kSpaceBody>]                  \S -> [^<kSpaceBody>]
//   with "iu":  \w -> [\w\x{17F}\x{212A}]  \W -> its complement  \b, \B -> look-arounds over it
//   .           -> [^\n\r\x{2028}\x{2029}]         with "s": (?s:.)
//   $           -> \z                              with "m": (?![^<terminators>])
//   ^           -> ^                               with "m": (?<![^<terminators>])
//   \uXXXX      -> \x{XXXX} (a surrogate pair of escapes becomes one code point)
//   \u{X...}    -> \x{X...} ("u" only)
//   \v          -> \x{0B} (PCRE2's \v is a class)
//   \N, \k<n>   -> (?(N)\g{N}), (?(<n>)\k<n>) (an unset group matches empty in ECMAScript)
//   \p{Letter}  -> \p{L} (long general-category names), \p{Script=X} -> \p{sc:X}
//   [^]         -> (?s:.)                          [] -> (?!)
//   [..\S..]    -> (?:[..]|[^<kSpaceBody>]) and its negated counterpart (so [..\W..] with "iu")
//   a{  ]  }    -> \{ \] \} (literal without "u")

const QHash<QString, QString> &generalCategories()
{
    // Maps long General_Category names and a few aliases to PCRE2's short forms. A name missing
    // from the map passes through unchanged to propertyEscape's character check, so "L" or "Lu"
    // work as written.
    static const QHash<QString, QString> map = {
        {QStringLiteral("Cased_Letter"), QStringLiteral("L&")},
        {QStringLiteral("LC"), QStringLiteral("L&")},
        {QStringLiteral("Close_Punctuation"), QStringLiteral("Pe")},
        {QStringLiteral("Connector_Punctuation"), QStringLiteral("Pc")},
        {QStringLiteral("Control"), QStringLiteral("Cc")},
        {QStringLiteral("cntrl"), QStringLiteral("Cc")},
        {QStringLiteral("Currency_Symbol"), QStringLiteral("Sc")},
        {QStringLiteral("Dash_Punctuation"), QStringLiteral("Pd")},
        {QStringLiteral("Decimal_Number"), QStringLiteral("Nd")},
        {QStringLiteral("digit"), QStringLiteral("Nd")},
        {QStringLiteral("Enclosing_Mark"), QStringLiteral("Me")},
        {QStringLiteral("Final_Punctuation"), QStringLiteral("Pf")},
        {QStringLiteral("Format"), QStringLiteral("Cf")},
        {QStringLiteral("Initial_Punctuation"), QStringLiteral("Pi")},
        {QStringLiteral("Letter"), QStringLiteral("L")},
        {QStringLiteral("Letter_Number"), QStringLiteral("Nl")},
        {QStringLiteral("Line_Separator"), QStringLiteral("Zl")},
        {QStringLiteral("Lowercase_Letter"), QStringLiteral("Ll")},
        {QStringLiteral("Mark"), QStringLiteral("M")},
        {QStringLiteral("Combining_Mark"), QStringLiteral("M")},
        {QStringLiteral("Math_Symbol"), QStringLiteral("Sm")},
        {QStringLiteral("Modifier_Letter"), QStringLiteral("Lm")},
        {QStringLiteral("Modifier_Symbol"), QStringLiteral("Sk")},
        {QStringLiteral("Nonspacing_Mark"), QStringLiteral("Mn")},
        {QStringLiteral("Number"), QStringLiteral("N")},
        {QStringLiteral("Open_Punctuation"), QStringLiteral("Ps")},
        {QStringLiteral("Other"), QStringLiteral("C")},
        {QStringLiteral("Other_Letter"), QStringLiteral("Lo")},
        {QStringLiteral("Other_Number"), QStringLiteral("No")},
        {QStringLiteral("Other_Punctuation"), QStringLiteral("Po")},
        {QStringLiteral("Other_Symbol"), QStringLiteral("So")},
        {QStringLiteral("Paragraph_Separator"), QStringLiteral("Zp")},
        {QStringLiteral("Private_Use"), QStringLiteral("Co")},
        {QStringLiteral("Punctuation"), QStringLiteral("P")},
        {QStringLiteral("punct"), QStringLiteral("P")},
        {QStringLiteral("Separator"), QStringLiteral("Z")},
        {QStringLiteral("Space_Separator"), QStringLiteral("Zs")},
        {QStringLiteral("Spacing_Mark"), QStringLiteral("Mc")},
        {QStringLiteral("Surrogate"), QStringLiteral("Cs")},
        {QStringLiteral("Symbol"), QStringLiteral("S")},
        {QStringLiteral("Titlecase_Letter"), QStringLiteral("Lt")},
        {QStringLiteral("Unassigned"), QStringLiteral("Cn")},
        {QStringLiteral("Uppercase_Letter"), QStringLiteral("Lu")},
    };
    return map;
}

// Gives the upper-case hexadecimal \x{...} form, e.g. U+212A becomes "\x{212A}" and a tab becomes
// "\x{9}".
QString hexEscape(char32_t cp)
{
    return QStringLiteral("\\x{") + QString::number(uint(cp), 16).toUpper() + QLatin1Char('}');
}

bool isAsciiAlnum(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// A literal code point in a form PCRE2 reads literally inside and outside classes.
QString literal(char32_t cp)
{
    // ASCII letters and digits stay as text: a letter only becomes syntax after a backslash, and
    // every emitted piece ends in a closed form.
    if (isAsciiAlnum(cp))
        return QString(QChar(char16_t(cp)));
    // Non-ASCII BMP characters are never PCRE2 syntax, so they go in as they are. ASCII
    // punctuation, controls and spaces, and code points above U+FFFF (two UTF-16 units), take the
    // \x{} form instead: '.' becomes "\x{2E}" and U+1F600 becomes "\x{1F600}".
    if (cp >= 0x80 && cp < 0x10000 && !QChar::isSurrogate(cp))
        return QString(QChar(char16_t(cp)));
    return hexEscape(cp);
}

// Returns -1 for anything that is not an ASCII hex digit; callers use that to stop scanning or to
// reject an escape.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// One item of a class, or one escape: a single code point, a set body that can sit inside [...],
// or a body whose complement is meant.
struct ClassAtom
{
    // Negated: the complement of the class body, which PCRE2 cannot subtract inside a class.
    enum Kind { Char, Set, Negated } kind = Char;
    char32_t cp = 0;  // Char
    QString body;     // Set, Negated: text usable inside a PCRE2 class
};

// Reads _s from the position _i and appends to _out. Neither is reset, so each instance translates
// one pattern once.
class Translator
{
public:
    Translator(const QString &source, bool unicode, bool multiline, bool dotAll, bool ignoreCase)
        : _s(source), _unicode(unicode), _multiline(multiline), _dotAll(dotAll), _foldedWords(unicode && ignoreCase)
    {
    }

    QString run()
    {
        // prescan has to run first. A backreference such as \2 is judged against the total group
        // count, including groups that open later in the pattern. \k only counts as a named
        // reference once a named group exists anywhere in the pattern.
        prescan();
        // Whether the last emitted item is an atom a quantifier may follow. Assertions, group
        // openings, '|' and quantifiers clear it, so "a**" and "^*" fail with "nothing to repeat".
        bool canQuantify = false;
        // Open groups are counted here so that a stray ')' or an unclosed '(' is reported in
        // ECMAScript terms, not as a PCRE2 error.
        int depth = 0;
        while (_i < _s.size()) {
            const QChar c = _s.at(_i);
            switch (c.unicode()) {
            case '\\':
                canQuantify = escapeOutside();
                break;
            case '[':
                ++_i;
                _out += charClass();
                canQuantify = true;
                break;
            case '.':
                ++_i;
                // PCRE2's default dot excludes only \n, so the four ECMAScript line terminators
                // are spelled out as a class. With "s", the scoped (?s:.) matches any character
                // without changing how the rest of the pattern behaves.
                _out += _dotAll ? QStringLiteral("(?s:.)") : QStringLiteral("[^") + kLineTerminators + QLatin1Char(']');
                canQuantify = true;
                break;
            case '^':
                ++_i;
                _out += _multiline ? QStringLiteral("(?<![^") + kLineTerminators + QStringLiteral("])") : QStringLiteral("^");
                canQuantify = false;
                break;
            case '$':
                ++_i;
                // PCRE2's $ also matches before a final newline, but ECMAScript's $ without "m"
                // matches only at the very end, hence \z.
                _out += _multiline ? QStringLiteral("(?![^") + kLineTerminators + QStringLiteral("])") : QStringLiteral("\\z");
                canQuantify = false;
                break;
            case '(':
                group();
                ++depth;
                canQuantify = false;
                break;
            case ')':
                if (depth == 0)
                    fail(QStringLiteral("unmatched ')'"));
                --depth;
                ++_i;
                _out += QLatin1Char(')');
                canQuantify = true;
                break;
            case '|':
                ++_i;
                _out += QLatin1Char('|');
                canQuantify = false;
                break;
            case '*':
            case '+':
            case '?':
                if (!canQuantify)
                    fail(QStringLiteral("nothing to repeat"));
                ++_i;
                _out += c;
                // Copies a trailing '?' so "a+?" stays lazy. The quantifier then clears
                // canQuantify, so "a+?*" fails.
                lazySuffix();
                canQuantify = false;
                break;
            case '{':
                // When the text parses as {n}, {n,} or {n,m}, braceQuantifier has already emitted
                // it. Otherwise _i still points at the '{'.
                if (braceQuantifier()) {
                    if (!canQuantify)
                        fail(QStringLiteral("nothing to repeat"));
                    lazySuffix();
                    canQuantify = false;
                } else {
                    // Without "u", a brace that does not start a valid quantifier is a literal:
                    // "a{x" becomes "a\{x". With "u" it is a syntax error.
                    if (_unicode)
                        fail(QStringLiteral("lone quantifier brackets"));
                    ++_i;
                    _out += QStringLiteral("\\{");
                    canQuantify = true;
                }
                break;
            case '}':
            case ']':
                if (_unicode)
                    fail(QStringLiteral("lone quantifier or class bracket"));
                // A lone '}' or ']' without "u" is escaped so PCRE2 reads it as the character
                // itself.
                ++_i;
                _out += QLatin1Char('\\') + c;
                canQuantify = true;
                break;
            default:
                // Every other character is a literal code point. Passing it through literal keeps
                // PCRE2 from reading characters such as '#' or a space as syntax.
                _out += literal(sourceCodePoint());
                canQuantify = true;
                break;
            }
        }
        if (depth != 0)
            fail(QStringLiteral("unterminated group"));
        return _out;
    }

    int groups() const { return _groups; }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        // The message quotes the original pattern, not the translation, so it matches what the
        // caller wrote.
        throw EcmaRegexError(QStringLiteral("invalid regular expression /%1/: %2").arg(_s, why).toStdString());
    }

    // Bounds-checked peek that is false past the end, so look-aheads such as at(i + 3, '=') need
    // no length checks of their own.
    bool at(qsizetype i, char16_t c) const { return i < _s.size() && _s.at(i).unicode() == c; }

    // Counts capture groups and notes named ones, skipping escapes and classes.
    void prescan()
    {
        bool inClass = false;
        for (qsizetype i = 0; i < _s.size(); ++i) {
            const char16_t c = _s.at(i).unicode();
            // A backslash skips the next unit, so "\(" and "\[" neither count a group nor open a
            // class. Inside a class, '(' is literal.
            if (c == '\\') {
                ++i;
            } else if (inClass) {
                if (c == ']')
                    inClass = false;
            } else if (c == '[') {
                inClass = true;
            } else if (c == '(') {
                // Plain "(" and "(?<name>" capture, while "(?<=", "(?<!", "(?:", "(?=" and "(?!"
                // do not. "(a)(?:b)(?<x>c)" therefore gives 2 groups, one of them named.
                if (!at(i + 1, '?')) {
                    ++_groups;
                } else if (at(i + 2, '<') && !at(i + 3, '=') && !at(i + 3, '!')) {
                    ++_groups;
                    _hasNamed = true;
                }
            }
        }
    }

    // One code point of the pattern text itself; surrogate pairs join.
    char32_t sourceCodePoint()
    {
        const QChar c = _s.at(_i++);
        if (c.isHighSurrogate() && _i < _s.size() && _s.at(_i).isLowSurrogate())
            return QChar::surrogateToUcs4(c, _s.at(_i++));
        if (c.isSurrogate())
            return loneSurrogate();
        return c.unicode();
    }

    // Subjects are matched with lone surrogates as U+FFFD, so the pattern follows suit.
    char32_t loneSurrogate()
    {
        // Flags that this code point came from a lone surrogate, so charClass can check the
        // endpoints of a range.
        _loneSurrogate = true;
        return QChar::ReplacementCharacter;
    }

    void lazySuffix()
    {
        if (at(_i, '?')) {
            ++_i;
            _out += QLatin1Char('?');
        }
    }

    // {n}, {n,} or {n,m}; emitted when it is one, otherwise nothing is consumed.
    bool braceQuantifier()
    {
        // Scans with j and leaves _i alone, so a failed parse consumes nothing and the caller
        // treats the '{' as a literal.
        qsizetype j = _i + 1;
        auto digits = [&](qsizetype &k, qint64 &value) {
            const qsizetype begin = k;
            value = 0;
            while (k < _s.size() && _s.at(k).isDigit() && _s.at(k).unicode() < 128) {
                // Values are capped so a long run of digits cannot overflow. The capped numbers
                // only serve the order check, because the original text is copied out.
                value = std::min<qint64>(value * 10 + (_s.at(k).unicode() - '0'), 1'000'000'000);
                ++k;
            }
            return k > begin;
        };
        qint64 low = 0, high = -1;
        if (!digits(j, low))
            return false;
        if (at(j, ',')) {
            ++j;
            if (!at(j, '}') && !digits(j, high))
                return false;
        } else {
            high = low;
        }
        if (!at(j, '}'))
            return false;
        // "{3,2}" fails here. "{2,}" leaves high at -1 and skips the check.
        if (high >= 0 && high < low)
            fail(QStringLiteral("numbers out of order in {} quantifier"));
        // PCRE2 reads the same brace syntax, so "{2,5}" is copied as it stands.
        _out += _s.mid(_i, j + 1 - _i);
        _i = j + 1;
        return true;
    }

    void group()
    {
        ++_i;
        if (!at(_i, '?')) {
            _out += QLatin1Char('(');
            return;
        }
        // These prefixes pass through unchanged. "?<=" and "?<!" match here before the named-group
        // branch below can mistake them for names.
        static const char *const forms[] = {"?:", "?=", "?!", "?<=", "?<!"};
        for (const char *form : forms) {
            const QString f = QString::fromLatin1(form);
            if (_s.mid(_i, f.size()) == f) {
                _out += QLatin1Char('(') + f;
                _i += f.size();
                return;
            }
        }
        if (at(_i + 1, '<')) {
            const qsizetype close = _s.indexOf(QLatin1Char('>'), _i + 2);
            // Without a closing '>', name stays empty and validGroupName rejects it, so _i is
            // never set from a missing close.
            const QString name = close < 0 ? QString() : _s.mid(_i + 2, close - _i - 2);
            if (!validGroupName(name))
                fail(QStringLiteral("invalid capture group name"));
            _out += QStringLiteral("(?<") + name + QLatin1Char('>');
            _i = close + 1;
            return;
        }
        fail(QStringLiteral("invalid group"));
    }

    static bool validGroupName(const QString &name)
    {
        // Accepts ASCII letters, digits and underscore, not starting with a digit. "x1" passes;
        // "1x", "" and non-ASCII names fail.
        if (name.isEmpty() || name.at(0).isDigit())
            return false;
        for (QChar c : name)
            if (!(isAsciiAlnum(c.unicode()) || c == QLatin1Char('_')))
                return false;
        return true;
    }

    // Parses 4 hex digits at _i; -1 when they are not there.
    int fourHex(qsizetype i) const
    {
        // Reads the four units from index i, not from _i. The result lies between 0 and 0xFFFF.
        if (i + 4 > _s.size())
            return -1;
        int v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hexValue(_s.at(i + k));
            if (h < 0)
                return -1;
            v = v * 16 + h;
        }
        return v;
    }

    // After "\u": a code point, or -1 when this is not a \u escape (then nothing is consumed).
    qint64 unicodeEscape()
    {
        if (_unicode && at(_i, '{')) {
            qsizetype j = _i + 1;
            qint64 v = 0;
            while (j < _s.size() && hexValue(_s.at(j)) >= 0) {
                v = v * 16 + hexValue(_s.at(j));
                if (v > 0x10FFFF)
                    fail(QStringLiteral("invalid Unicode escape"));
                ++j;
            }
            if (j == _i + 1 || !at(j, '}'))
                fail(QStringLiteral("invalid Unicode escape"));
            _i = j + 1;
            return QChar::isSurrogate(char32_t(v)) ? loneSurrogate() : v;
        }
        const int v = fourHex(_i);
        if (v < 0) {
            if (_unicode)
                fail(QStringLiteral("invalid Unicode escape"));
            return -1;
        }
        _i += 4;
        if (QChar::isHighSurrogate(char32_t(v)) && at(_i, '\\') && at(_i + 1, 'u')) {
            const int low = fourHex(_i + 2);
            if (low >= 0 && QChar::isLowSurrogate(char32_t(low))) {
                _i += 6;
                return QChar::surrogateToUcs4(char16_t(v), char16_t(low));
            }
        }
        return QChar::isSurrogate(char32_t(v)) ? loneSurrogate() : v;
    }

    // Legacy octal escape (without "u"): up to three octal digits, at most 0377.
    char32_t legacyOctal()
    {
        // Takes octal digits while the value stays at most 0377. "\12" is 10, and "\400" reads as
        // \40 (32) followed by a literal "0". _i starts on the first digit.
        int v = 0;
        int n = 0;
        while (n < 3 && _i < _s.size() && _s.at(_i).unicode() >= '0' && _s.at(_i).unicode() <= '7') {
            const int next = v * 8 + (_s.at(_i).unicode() - '0');
            if (next > 0377)
                break;
            v = next;
            ++_i;
            ++n;
        }
        return char32_t(v);
    }

    QString propertyEscape(bool negated)
    {
        if (!at(_i, '{'))
            fail(QStringLiteral("invalid property name"));
        // Searches from _i, which is on the '{', so the body is everything up to the first '}'.
        const qsizetype close = _s.indexOf(QLatin1Char('}'), _i);
        if (close < 0)
            fail(QStringLiteral("invalid property name"));
        const QString body = _s.mid(_i + 1, close - _i - 1);
        _i = close + 1;
        QString name = body;
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        // "key=value" forms accept only General_Category, Script and Script_Extensions (and their
        // short keys). "\p{Script=Greek}" becomes "\p{sc:Greek}", and "\p{gc=Letter}" becomes
        // "\p{L}".
        if (eq >= 0) {
            const QString key = body.left(eq);
            const QString value = body.mid(eq + 1);
            if (key == QLatin1String("General_Category") || key == QLatin1String("gc"))
                name = generalCategories().value(value, value);
            else if (key == QLatin1String("Script") || key == QLatin1String("sc"))
                name = QStringLiteral("sc:") + value;
            else if (key == QLatin1String("Script_Extensions") || key == QLatin1String("scx"))
                name = QStringLiteral("scx:") + value;
            else
                fail(QStringLiteral("invalid property name"));
        } else {
            name = generalCategories().value(body, body);
        }
        // Only these characters may reach the output, so a property name can neither close \p{...}
        // early nor carry other syntax. Unknown but well-formed names are left for PCRE2 to
        // reject.
        for (QChar c : name)
            if (!(isAsciiAlnum(c.unicode()) || c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('&')))
                fail(QStringLiteral("invalid property name"));
        return (negated ? QStringLiteral("\\P{") : QStringLiteral("\\p{")) + name + QLatin1Char('}');
    }

    // Escapes outside a class. Returns whether a quantifier may follow.
    bool escapeOutside()
    {
        ++_i; // the backslash
        if (_i >= _s.size())
            fail(QStringLiteral("\\ at end of pattern"));
        const char16_t c = _s.at(_i).unicode();
        switch (c) {
        case 'b':
        case 'B':
            ++_i;
            // PCRE2's \b knows only its own \w, so with "iu" the boundary is built from
            // lookarounds over the folded word set. \b requires a word character on exactly one
            // side; \B requires one on both sides or on neither. Assertions take no quantifier,
            // hence false.
            if (_foldedWords) {
                const QString word = QLatin1Char('[') + kFoldedWordBody + QLatin1Char(']');
                _out += c == 'b' ? QStringLiteral("(?:(?<=%1)(?!%1)|(?<!%1)(?=%1))").arg(word)
                                 : QStringLiteral("(?:(?<=%1)(?=%1)|(?<!%1)(?!%1))").arg(word);
            } else {
                _out += QLatin1Char('\\') + QChar(c);
            }
            return false;
        case 'k':
            // Without "u" and with no named group anywhere, \k falls through to escapeAtom, which
            // reads it as the letter k.
            if (_unicode || _hasNamed) {
                ++_i;
                const qsizetype close = _s.indexOf(QLatin1Char('>'), _i);
                if (!at(_i, '<') || close < 0)
                    fail(QStringLiteral("invalid named reference"));
                const QString name = _s.mid(_i + 1, close - _i - 1);
                if (!validGroupName(name))
                    fail(QStringLiteral("invalid named reference"));
                _i = close + 1;
                // Written as a conditional so a reference to a group that has not captured matches
                // empty, as in ECMAScript, instead of failing.
                _out += QStringLiteral("(?(<%1>)\\k<%1>)").arg(name);
                return true;
            }
            break;
        default:
            break;
        }
        // Every following digit belongs to the number, capped so it cannot overflow. With 2
        // groups, "\2" is a backreference even when the group opens later. "\3" and "\12" without
        // "u" go on to escapeAtom as the legacy octal values 3 and 10.
        if (c >= '1' && c <= '9') {
            qsizetype j = _i;
            qint64 n = 0;
            while (j < _s.size() && _s.at(j).unicode() >= '0' && _s.at(j).unicode() <= '9') {
                n = std::min<qint64>(n * 10 + (_s.at(j).unicode() - '0'), 1'000'000);
                ++j;
            }
            if (n <= _groups) {
                _i = j;
                _out += QStringLiteral("(?(%1)\\g{%1})").arg(n);
                return true;
            }
            if (_unicode)
                fail(QStringLiteral("invalid escape"));
        }
        const ClassAtom atom = escapeAtom(false);
        switch (atom.kind) {
        case ClassAtom::Char:
            _out += literal(atom.cp);
            break;
        case ClassAtom::Set:
            // The space list and the folded word list are bare class contents that need brackets.
            // \d, \w, \W and \p{...} stand alone as they are.
            _out += atom.body == kSpaceBody || atom.body == kFoldedWordBody ? QLatin1Char('[') + atom.body + QLatin1Char(']')
                                                                            : atom.body;
            break;
        case ClassAtom::Negated:
            _out += QStringLiteral("[^") + atom.body + QLatin1Char(']');
            break;
        }
        return true;
    }

    // The escapes that mean the same inside and outside a class; _i is just after the backslash.
    ClassAtom escapeAtom(bool inClass)
    {
        if (_i >= _s.size())
            fail(QStringLiteral("\\ at end of pattern"));
        const char16_t c = _s.at(_i).unicode();
        ClassAtom a;
        auto set = [&](const QString &body) {
            ++_i;
            a.kind = ClassAtom::Set;
            a.body = body;
            return a;
        };
        auto ch = [&](char32_t cp, qsizetype consumed = 1) {
            _i += consumed;
            a.kind = ClassAtom::Char;
            a.cp = cp;
            return a;
        };
        switch (c) {
        case 'd': return set(QStringLiteral("\\d"));
        case 'D': return set(QStringLiteral("\\D"));
        // With "iu", \w also takes the long s and the Kelvin sign, as the field _foldedWords
        // describes.
        case 'w': return set(_foldedWords ? kFoldedWordBody : QStringLiteral("\\w"));
        case 'W':
            if (_foldedWords) {
                ++_i;
                a.kind = ClassAtom::Negated;
                a.body = kFoldedWordBody;
                return a;
            }
            return set(QStringLiteral("\\W"));
        case 's': return set(kSpaceBody);
        // \S, and \W with "iu", come back as Negated. Inside a class, charClass can then build the
        // union with the other items; outside one, escapeOutside wraps the body as [^...].
        case 'S':
            ++_i;
            a.kind = ClassAtom::Negated;
            a.body = kSpaceBody;
            return a;
        case 'f': return ch(U'\f');
        case 'n': return ch(U'\n');
        case 'r': return ch(U'\r');
        case 't': return ch(U'\t');
        case 'v': return ch(U'\v');
        // Inside a class, \b is backspace. escapeOutside handles \b before it ever calls here, so
        // the outside case does not arise.
        case 'b':
            if (inClass)
                return ch(U'\b');
            break;
        // \- is a dash inside a class, and outside one without "u". With "u" outside a class it
        // reaches the syntax check below, finds no match and fails.
        case '-':
            if (inClass || !_unicode)
                return ch(U'-');
            break;
        case 'c':
            // \c followed by an ASCII letter is a control character, the letter's code mod 32:
            // "\cJ" and "\cj" both give 10.
            if (_i + 1 < _s.size() && _s.at(_i + 1).unicode() < 128 && _s.at(_i + 1).isLetter())
                return ch(char32_t(_s.at(_i + 1).unicode() % 32), 2);
            if (_unicode)
                fail(QStringLiteral("invalid escape"));
            // A lone "\c" stands for a backslash; the "c" is read next as itself.
            a.kind = ClassAtom::Char;
            a.cp = U'\\';
            return a;
        case 'x':
            // \x needs exactly two hex digits, so "\x41" gives 'A'. Without "u", "\xZ" is the
            // letter x, and the Z is read next.
            if (_i + 2 < _s.size() && hexValue(_s.at(_i + 1)) >= 0 && hexValue(_s.at(_i + 2)) >= 0)
                return ch(char32_t(hexValue(_s.at(_i + 1)) * 16 + hexValue(_s.at(_i + 2))), 3);
            if (_unicode)
                fail(QStringLiteral("invalid escape"));
            return ch(U'x');
        case 'u': {
            ++_i;
            const qint64 v = unicodeEscape();
            a.kind = ClassAtom::Char;
            a.cp = v < 0 ? U'u' : char32_t(v);
            return a;
        }
        case 'p':
        case 'P':
            if (_unicode) {
                ++_i;
                a.kind = ClassAtom::Set;
                a.body = propertyEscape(c == 'P');
                return a;
            }
            // Without "u", \p and \P are just the letters p and P.
            return ch(c);
        case '0':
            // \0 not followed by a digit is NUL. "\01" is legacy octal 1 without "u" and an error
            // with it.
            if (!(_i + 1 < _s.size() && _s.at(_i + 1).unicode() >= '0' && _s.at(_i + 1).unicode() <= '9'))
                return ch(0);
            if (_unicode)
                fail(QStringLiteral("invalid decimal escape"));
            // Consumed is 0 because legacyOctal has already moved _i past the digits.
            return ch(legacyOctal(), 0);
        default:
            break;
        }
        if (c >= '1' && c <= '9') {
            if (_unicode)
                fail(QStringLiteral("invalid escape"));
            // Without "u", \8 and \9 are the digits themselves. \1 to \7 arrive here inside
            // classes, or outside once the number exceeded the group count.
            if (c >= '8')
                return ch(c);
            return ch(legacyOctal(), 0);
        }
        // The ECMAScript syntax characters and '/' may be escaped in any mode and stand for
        // themselves.
        static const QString syntax = QStringLiteral("^$\\.*+?()[]{}|/");
        if (syntax.contains(QChar(c)))
            return ch(c);
        if (_unicode)
            fail(QStringLiteral("invalid escape"));
        // Identity escape: the character itself.
        a.kind = ClassAtom::Char;
        // Any other escaped character stands for itself, e.g. "\a" is 'a'. sourceCodePoint
        // consumes the whole surrogate pair for a character outside the BMP.
        a.cp = sourceCodePoint();
        return a;
    }

    ClassAtom classAtom()
    {
        if (at(_i, '\\')) {
            ++_i;
            return escapeAtom(true);
        }
        ClassAtom a;
        a.cp = sourceCodePoint();
        return a;
    }

    // After "[": the whole class as one PCRE2 atom.
    QString charClass()
    {
        // A leading '^' negates the whole class; a '^' anywhere later is an ordinary character.
        const bool negated = at(_i, '^');
        if (negated)
            ++_i;
        QString body;
        // Bodies of class escapes that stand for a complement (\S; \W with "iu").
        QStringList complements;
        for (;;) {
            if (_i >= _s.size())
                fail(QStringLiteral("unterminated character class"));
            if (at(_i, ']')) {
                ++_i;
                break;
            }
            // Cleared before each endpoint, so a range check knows which ends came from lone
            // surrogates. A range from a U+FFFD that stands for a surrogate to a real character
            // fails.
            _loneSurrogate = false;
            const ClassAtom first = classAtom();
            const bool firstLone = _loneSurrogate;
            // A '-' forms a range only between two atoms and not just before ']', so "[a-]" and
            // "[-a]" keep a literal dash.
            if (at(_i, '-') && _i + 1 < _s.size() && !at(_i + 1, ']')) {
                ++_i;
                _loneSurrogate = false;
                const ClassAtom second = classAtom();
                if (first.kind == ClassAtom::Char && second.kind == ClassAtom::Char) {
                    if (firstLone != _loneSurrogate)
                        fail(QStringLiteral("range between a surrogate and another character"));
                    if (second.cp < first.cp)
                        fail(QStringLiteral("range out of order in character class"));
                    // Both ends go through literal, so "[a-z]" stays as it is and "[!-/]" becomes
                    // "[\x{21}-\x{2F}]".
                    body += literal(first.cp) + QLatin1Char('-') + literal(second.cp);
                    continue;
                }
                if (_unicode)
                    fail(QStringLiteral("invalid character class"));
                // Without "u" a class escape next to "-" leaves the dash literal.
                addAtom(body, complements, first);
                body += QStringLiteral("\\-");
                addAtom(body, complements, second);
                continue;
            }
            addAtom(body, complements, first);
        }
        if (complements.isEmpty()) {
            // "[]" never matches and becomes "(?!)"; "[^]" matches any character and becomes
            // "(?s:.)".
            if (body.isEmpty())
                return negated ? QStringLiteral("(?s:.)") : QStringLiteral("(?!)");
            return (negated ? QStringLiteral("[^") : QStringLiteral("[")) + body + QLatin1Char(']');
        }
        // PCRE2 cannot subtract our explicit classes inside a class, so spell the union out:
        // [x\S] is x or not-space; [^x\S] is not x and space.
        QStringList alternatives;
        // A character is in the class when it is in the plain body or outside any complement's
        // set, so each becomes an alternative. "[x\S]" gives "(?:[x]|[^<space list>])".
        if (!negated) {
            if (!body.isEmpty())
                alternatives << QLatin1Char('[') + body + QLatin1Char(']');
            for (const QString &complement : std::as_const(complements))
                alternatives << QStringLiteral("[^") + complement + QLatin1Char(']');
            return alternatives.size() == 1 ? alternatives.front()
                                            : QStringLiteral("(?:") + alternatives.join(QLatin1Char('|')) + QLatin1Char(')');
        }
        // A negated class needs a character that is in no part of the union. It must not be in the
        // body, and it must be in every complement's original set. All complements but the last
        // become (?=[...]) lookaheads, and the last consumes the character: "[^x\S]" gives
        // "(?:(?![x])[<space list>])".
        QString all = body.isEmpty() ? QString() : QStringLiteral("(?![") + body + QStringLiteral("])");
        for (qsizetype k = 0; k + 1 < complements.size(); ++k)
            all += QStringLiteral("(?=[") + complements[k] + QStringLiteral("])");
        all += QLatin1Char('[') + complements.back() + QLatin1Char(']');
        // The (?:...) wrapper is used whenever there is more than one piece, so a following
        // quantifier applies to the whole class.
        return body.isEmpty() && complements.size() == 1 ? all : QStringLiteral("(?:") + all + QLatin1Char(')');
    }

    static void addAtom(QString &body, QStringList &complements, const ClassAtom &a)
    {
        // Set bodies (\d, \w, \W, \p{...} or the space list) are all valid inside [...], so they
        // join the body directly.
        switch (a.kind) {
        case ClassAtom::Char:
            body += literal(a.cp);
            break;
        case ClassAtom::Set:
            body += a.body;
            break;
        case ClassAtom::Negated:
            complements << a.body;
            break;
        }
    }

    // A reference to the caller's pattern, which must outlive the Translator; compile keeps both
    // in one scope.
    const QString &_s;
    bool _unicode;
    bool _multiline;
    bool _dotAll;
    // "i" with "u": \w, \W, \b and \B take the two folded word characters in.
    bool _foldedWords;
    qsizetype _i = 0;
    // Set by prescan and read by escapeOutside to tell backreferences from legacy octal escapes.
    int _groups = 0;
    bool _hasNamed = false;
    // Set by loneSurrogate and cleared by charClass before each class atom.
    bool _loneSurrogate = false;
    QString _out;
};

std::shared_ptr<const detail::CompiledEcmaRegex> compile(const QString &pattern, const QString &flags)
{
    bool ignoreCase = false, multiline = false, unicode = false, dotAll = false;
    QString seen;
    // Each flag may appear once. "g" and "d" are accepted but do not change the translation, and
    // any other character fails.
    for (QChar f : flags) {
        if (seen.contains(f))
            throw EcmaRegexError(QStringLiteral("duplicate regular expression flag '%1'").arg(f).toStdString());
        seen += f;
        switch (f.unicode()) {
        case 'i': ignoreCase = true; break;
        case 'm': multiline = true; break;
        case 'u': unicode = true; break;
        case 's': dotAll = true; break;
        case 'g':
        case 'd': break;
        default:
            throw EcmaRegexError(QStringLiteral("unsupported regular expression flag '%1'").arg(f).toStdString());
        }
    }
    Translator translator(pattern, unicode, multiline, dotAll, ignoreCase);
    auto c = std::make_shared<detail::CompiledEcmaRegex>();
    c->pattern = pattern;
    c->flags = flags;
    // run comes before groups(), because the count is set by the prescan inside run.
    c->translated = translator.run();
    c->groups = translator.groups();
    // Never UseUnicodePropertiesOption: it makes \w, \d and \b Unicode-aware.
    c->regex = QRegularExpression(c->translated, ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                                            : QRegularExpression::NoPatternOption);
    if (!c->regex.isValid())
        throw EcmaRegexError(QStringLiteral("invalid regular expression /%1/: %2")
                                 .arg(pattern, c->regex.errorString())
                                 .toStdString());
    // The match spans are indexed by group number up to groups, so prescan and PCRE2 must count
    // the same capture groups.
    if (c->regex.captureCount() != c->groups)
        throw EcmaRegexError(QStringLiteral("invalid regular expression /%1/: unexpected group count").arg(pattern).toStdString());
    const QStringList names = c->regex.namedCaptureGroups();
    // namedCaptureGroups has one entry per group, with index 0 for the whole match, so names start
    // at 1. Empty entries belong to unnamed groups.
    for (int i = 1; i < names.size(); ++i)
        if (!names.at(i).isEmpty())
            c->names.insert(names.at(i), i);
    c->regex.optimize();
    return c;
}

// PCRE2 rejects invalid UTF-16: lone surrogates become U+FFFD in a same-length copy.
QString withoutLoneSurrogates(const QString &s)
{
    const qsizetype n = s.size();
    const QChar *d = s.constData();
    qsizetype i = 0;
    // Looks for the first lone surrogate. When there is none, the input is returned as it is; when
    // there is one, the second loop starts from that index.
    for (; i < n; ++i) {
        if (d[i].isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (d[i].isSurrogate())
            break;
    }
    if (i >= n)
        return s;
    QString copy = s;
    QChar *w = copy.data();
    for (; i < n; ++i) {
        if (w[i].isHighSurrogate() && i + 1 < n && w[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (w[i].isSurrogate())
            w[i] = QChar(QChar::ReplacementCharacter);
    }
    return copy;
}

// Steps over one whole character, so an empty match never leaves the next search between the two
// halves of a surrogate pair.
qsizetype nextCharacter(const QString &s, qsizetype i)
{
    if (i + 1 < s.size() && s.at(i).isHighSurrogate() && s.at(i + 1).isLowSurrogate())
        return i + 2;
    return i + 1;
}

} // namespace

QString EcmaMatch::text(int group) const
{
    // An unmatched or unset group gives an empty QString.
    if (!matched(group))
        return QString();
    return _subject.mid(start(group), length(group));
}

QString EcmaMatch::named(const QString &name) const
{
    // An unknown name gives an empty string, the same as an unmatched group.
    const auto it = _regex->names.constFind(name);
    return it == _regex->names.constEnd() ? QString() : text(it.value());
}

EcmaRegex::EcmaRegex(const QString &pattern, const QString &flags) : _c(compile(pattern, flags)) {}

EcmaRegex::EcmaRegex(std::shared_ptr<const detail::CompiledEcmaRegex> compiled) : _c(std::move(compiled)) {}

EcmaRegex EcmaRegex::cached(const QString &pattern, const QString &flags)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const detail::CompiledEcmaRegex>> cache;
    // Flags come first and a '/' separates them from the pattern. Flags containing '/' fail to
    // compile and are never stored, so each key names one flag set and pattern.
    const QString key = flags + QLatin1Char('/') + pattern;
    {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return EcmaRegex(it.value());
    }
    // Compiles outside the lock so a slow compile does not hold up other threads. Two threads may
    // compile the same key, and the later insert replaces the earlier one. A pattern that throws
    // is never stored.
    auto compiled = compile(pattern, flags);
    QMutexLocker lock(&mutex);
    // At 1024 entries the whole map is emptied at once. EcmaRegex values already handed out keep
    // their compiled form through the shared pointer.
    if (cache.size() >= 1024)
        cache.clear();
    cache.insert(key, compiled);
    return EcmaRegex(std::move(compiled));
}

QString EcmaRegex::escape(const QString &literal)
{
    // Puts a backslash before each ECMAScript syntax character and '/'; escapeAtom accepts all of
    // these with or without "u". "a.b" becomes "a\.b".
    static const QString special = QStringLiteral("^$\\.*+?()[]{}|/");
    QString out;
    out.reserve(literal.size() + 8);
    for (QChar c : literal) {
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

const QString &EcmaRegex::pattern() const { return _c->pattern; }
const QString &EcmaRegex::flags() const { return _c->flags; }
const QString &EcmaRegex::translated() const { return _c->translated; }
int EcmaRegex::groupCount() const { return _c->groups; }

bool EcmaRegex::test(const QString &subject) const { return match(subject).has_value(); }

std::optional<EcmaMatch> EcmaRegex::match(const QString &subject, qsizetype from) const
{
    // A start outside the subject gives no match rather than an error. A start equal to the length
    // is allowed, so an empty pattern can match at the end.
    if (from < 0 || from > subject.size())
        return std::nullopt;
    // Never start inside a surrogate pair.
    if (from > 0 && from < subject.size() && subject.at(from).isLowSurrogate() && subject.at(from - 1).isHighSurrogate())
        ++from;
    // Each call prepares its own copy of the subject; matchAll prepares once for all of its
    // searches.
    return matchPrepared(subject, withoutLoneSurrogates(subject), from);
}

std::optional<EcmaMatch> EcmaRegex::matchPrepared(const QString &original, const QString &prepared, qsizetype from) const
{
    // The prepared subject is valid UTF-16 and `from` is on a character boundary,
    // so PCRE2's own check (linear in the subject on every call) is skipped.
    const QRegularExpressionMatch m =
        _c->regex.match(prepared, from, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
    if (!m.hasMatch())
        return std::nullopt;
    EcmaMatch result;
    result._subject = original;
    result._regex = _c;
    result._spans.reserve(size_t(_c->groups) + 1);
    for (int g = 0; g <= _c->groups; ++g) {
        const qsizetype s = m.capturedStart(g);
        // capturedStart is -1 for a group that took no part, and such a group is stored as the
        // span (-1, -1).
        result._spans.emplace_back(s, s < 0 ? -1 : m.capturedEnd(g));
    }
    return result;
}

std::vector<EcmaMatch> EcmaRegex::matchAll(const QString &subject) const
{
    std::vector<EcmaMatch> out;
    const QString prepared = withoutLoneSurrogates(subject);
    qsizetype from = 0;
    while (from <= subject.size()) {
        auto m = matchPrepared(subject, prepared, from);
        if (!m)
            break;
        from = m->length() == 0 ? nextCharacter(subject, m->end()) : m->end();
        out.push_back(std::move(*m));
    }
    return out;
}

QString EcmaRegex::replace(const QString &subject, const Replacer &replacer, bool all) const
{
    // Replacing only the first match uses match; replacing all uses matchAll.
    const std::vector<EcmaMatch> matches = all ? matchAll(subject) : [&] {
        std::vector<EcmaMatch> one;
        if (auto m = match(subject))
            one.push_back(std::move(*m));
        return one;
    }();
    // With no match at all, the subject comes back as it is.
    if (matches.empty())
        return subject;
    QString out;
    out.reserve(subject.size());
    qsizetype last = 0;
    for (const EcmaMatch &m : matches) {
        // The matches come in order and do not overlap, so the text between them is copied
        // unchanged and each match is swapped for the replacer's result.
        out += QStringView(subject).mid(last, m.start() - last);
        out += replacer(m);
        last = m.end();
    }
    out += QStringView(subject).mid(last);
    return out;
}

QString EcmaRegex::replaceAll(const QString &subject, const Replacer &replacer) const { return replace(subject, replacer, true); }

QString EcmaRegex::replaceFirst(const QString &subject, const Replacer &replacer) const { return replace(subject, replacer, false); }

} // namespace inkfold
