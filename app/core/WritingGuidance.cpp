/*
 * Implements the guidance notes and the guidance object. MeaningNote::rebase keeps a note on its
 * passage across one edit of the input. WritingGuidance builds the per-run filtered copy, the JSON
 * sent with a request and the provenance snapshot. Every instance comes from create, so it is
 * always owned by a GuidancePtr, which lets rebase return shared_from_this when no note moved. All
 * term lookups share one mutex-guarded cache of whole-word regexes.
 */
#include "app/core/WritingGuidance.h"

#include "app/support/Text.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace inkfold {

namespace {

// Matches isWordCharacter: only ASCII letters, digits and underscore count, so a term next to an
// accented letter still matches as a whole word.
const QString kWordCharacter = QStringLiteral("[A-Za-z0-9_]");
// Once the term cache holds more than this many patterns it is emptied whole rather than trimmed
// entry by entry.
constexpr int kTermPatternLimit = 256;

bool isWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

// A position outside the text counts as no word character.
bool wordCharacterAt(const QString &s, qsizetype i)
{
    return i >= 0 && i < s.size() && isWordCharacter(s.at(i));
}

Json jsonString(const QString &s) { return Json(toStd(s)); }

} // namespace

MeaningNote::MeaningNote(QString meaning, QString span, QString id, bool detached, qsizetype start)
    : _meaning(std::move(meaning)), _span(std::move(span)), _id(std::move(id)), _detached(detached), _start(start)
{
}

Json MeaningNote::toJson() const
{
    Json j = Json::object();
    j["span_text"] = jsonString(_span);
    j["meaning"] = jsonString(_meaning);
    return j;
}

MeaningNote MeaningNote::copyWith(std::optional<bool> detached, std::optional<QString> meaning, std::optional<QString> span,
                                  std::optional<qsizetype> start) const
{
    return MeaningNote(meaning.value_or(_meaning), span.value_or(_span), _id, detached.value_or(_detached),
                       start.value_or(_start));
}

MeaningNote MeaningNote::rebase(const QString &oldInput, const QString &newInput) const
{
    // Whole-text notes and notes already detached have no passage to move.
    if (_span.isEmpty() || _detached)
        return *this;
    const qsizetype oldLength = oldInput.size();
    const qsizetype newLength = newInput.size();
    // p is the common prefix length and s the common suffix length, capped so the two never
    // overlap; the edit is old [p, oldLength - s) replaced by new [p, newLength - s).
    qsizetype p = 0;
    while (p < oldLength && p < newLength && oldInput.at(p) == newInput.at(p))
        ++p;
    qsizetype s = 0;
    while (s < oldLength - p && s < newLength - p && oldInput.at(oldLength - 1 - s) == newInput.at(newLength - 1 - s))
        ++s;

    // A detached copy keeps its start, span and meaning; only the flag changes.
    const MeaningNote detachedNote = copyWith(true);
    if (_start < 0)
        return detachedNote;
    const qsizetype end = _start + _span.size();
    qsizetype e = _start;
    // The edit starts before the passage ends, so either it overlaps the passage or the passage
    // lies wholly after it and shifts by the length change. Example: old "see the cat", new "see a
    // cat" gives p 4, s 4, edit [4, 7); "cat" at 8 is past 7, so it moves to 8 + (9 - 11) = 6. An
    // edit starting at or after end leaves e unchanged.
    if (p < end) {
        if (_start < oldLength - s)
            return detachedNote; // the edit overlaps the passage
        e = _start + (newLength - oldLength);
    }
    // Detach when the edit put a word character against an edge that had none, such as inserting
    // "s" right before the passage.
    if (!wordCharacterAt(oldInput, _start - 1) && wordCharacterAt(newInput, e - 1))
        return detachedNote;
    if (!wordCharacterAt(oldInput, end) && wordCharacterAt(newInput, e + _span.size()))
        return detachedNote;
    // Returning *this unchanged lets WritingGuidance::rebase see that this note did not move.
    return e == _start ? *this : copyWith(std::nullopt, std::nullopt, std::nullopt, e);
}

GuidancePtr WritingGuidance::create(QStringList terms, std::vector<MeaningNote> notes, QString request)
{
    // Token is private, so this is the only way to build one; shared ownership is what
    // shared_from_this in rebase needs.
    return std::make_shared<const WritingGuidance>(Token{}, std::move(terms), std::move(notes), std::move(request));
}

GuidancePtr WritingGuidance::empty()
{
    // Built on the first call; every later caller gets the same pointer.
    static const GuidancePtr instance = create();
    return instance;
}

WritingGuidance::WritingGuidance(Token, QStringList terms, std::vector<MeaningNote> notes, QString request)
    : _terms(std::move(terms)), _notes(std::move(notes)), _request(std::move(request))
{
}

bool WritingGuidance::isEmpty() const { return _terms.isEmpty() && _notes.empty() && isBlank(_request); }

Json WritingGuidance::toJson() const
{
    Json terms = Json::array();
    for (const QString &t : _terms)
        terms.push_back(jsonString(t));
    Json notes = Json::array();
    for (const MeaningNote &n : _notes)
        if (!n.detached())
            notes.push_back(n.toJson());
    Json j = Json::object();
    j["protected_terms"] = std::move(terms);
    j["author_notes"] = std::move(notes);
    j["editing_request"] = jsonString(trim(_request));
    return j;
}

QString WritingGuidance::toJsonText() const { return QString::fromUtf8(dumpCompact(toJson())); }

Json WritingGuidance::provenance(const QString &input, const std::optional<QString> &inputSha256) const
{
    // Offsets move from the raw input to the trimmed input by subtracting the leading whitespace
    // count: a note at 3 in "  hello" is reported at 1.
    const QString trimmed = trim(input);
    const qsizetype shift = leadingWhitespace(input);

    Json terms = Json::array();
    for (const QString &t : _terms) {
        Json term = Json::object();
        term["text"] = jsonString(t);
        // Terms are checked against the trimmed input, the same text the reported offsets refer
        // to.
        term["applied"] = !termMatches(t, trimmed).empty();
        terms.push_back(std::move(term));
    }
    Json notes = Json::array();
    for (const MeaningNote &n : _notes) {
        const bool hasSpan = !n.span().isEmpty();
        const qsizetype start = n.start() - shift;
        const qsizetype end = start + n.span().size();
        Json note = Json::object();
        note["id"] = n.id().isEmpty() ? Json(nullptr) : jsonString(n.id());
        note["span_text"] = jsonString(n.span());
        note["meaning"] = jsonString(n.meaning());
        note["scope"] = hasSpan ? "span" : "whole_text";
        note["start"] = hasSpan ? Json(qint64(start)) : Json(nullptr);
        note["end"] = hasSpan ? Json(qint64(end)) : Json(nullptr);
        note["detached"] = n.detached();
        note["applied"] = !n.detached() && !isBlank(n.meaning());
        // True only when the range fits inside the trimmed input and the text there equals the
        // span; null for whole-text notes.
        note["span_matches"] = hasSpan ? Json(start >= 0 && end <= trimmed.size() &&
                                              QStringView(trimmed).mid(start, n.span().size()) == n.span())
                                       : Json(nullptr);
        notes.push_back(std::move(note));
    }
    Json j = Json::object();
    j["origin_input_sha256"] = inputSha256 ? jsonString(*inputSha256) : Json(nullptr);
    j["offset_unit"] = "utf16_code_units";
    j["offset_source"] = "input";
    j["protected_terms"] = std::move(terms);
    j["author_notes"] = std::move(notes);
    j["editing_request"] = jsonString(trim(_request));
    return j;
}

GuidancePtr WritingGuidance::copyWith(std::optional<QStringList> terms, std::optional<std::vector<MeaningNote>> notes,
                                      std::optional<QString> request) const
{
    return create(terms ? std::move(*terms) : _terms, notes ? std::move(*notes) : _notes,
                  request ? std::move(*request) : _request);
}

GuidancePtr WritingGuidance::forInput(const QString &input) const
{
    QStringList terms;
    // Terms absent from the input are dropped; whole-text notes are kept like any other attached
    // note with a meaning; the request passes untrimmed.
    for (const QString &t : _terms)
        if (!termMatches(t, input).empty())
            terms.append(t);
    std::vector<MeaningNote> notes;
    for (const MeaningNote &n : _notes)
        if (!n.detached() && !isBlank(n.meaning()))
            notes.push_back(n);
    return create(std::move(terms), std::move(notes), _request);
}

GuidancePtr WritingGuidance::rebase(const QString &oldInput, const QString &newInput) const
{
    std::vector<MeaningNote> moved;
    moved.reserve(_notes.size());
    bool changed = false;
    for (const MeaningNote &n : _notes) {
        moved.push_back(n.rebase(oldInput, newInput));
        // Uses the defaulted operator==, so a change to start or to the detached flag counts.
        changed = changed || !(moved.back() == n);
    }
    if (!changed)
        return shared_from_this();
    return copyWith(std::nullopt, std::move(moved));
}

bool WritingGuidance::sameContent(const WritingGuidance &other) const
{
    // Meanings and the request are not compared, so guidance differing only in those has the same
    // content.
    if (_terms != other._terms || _notes.size() != other._notes.size())
        return false;
    for (size_t i = 0; i < _notes.size(); ++i) {
        const MeaningNote &a = _notes[i];
        const MeaningNote &b = other._notes[i];
        if (a.id() != b.id() || a.span() != b.span() || a.start() != b.start() || a.detached() != b.detached())
            return false;
    }
    return true;
}

EcmaRegex WritingGuidance::termPattern(const QString &term)
{
    static QMutex mutex;
    static QHash<QString, EcmaRegex> termPatterns;
    QMutexLocker lock(&mutex);
    // Checked before lookup, so the cache can reach kTermPatternLimit + 1 entries before the next
    // call clears it.
    if (termPatterns.size() > kTermPatternLimit)
        termPatterns.clear();
    const auto it = termPatterns.constFind(term);
    if (it != termPatterns.constEnd())
        return it.value();
    // The escaped term is wrapped in a negative lookbehind and lookahead for a word character:
    // "API" matches in "the API." but not in "APIs".
    const EcmaRegex pattern(QStringLiteral("(?<!") + kWordCharacter + QLatin1Char(')') + EcmaRegex::escape(term) +
                            QStringLiteral("(?!") + kWordCharacter + QLatin1Char(')'));
    termPatterns.insert(term, pattern);
    return pattern;
}

std::vector<EcmaMatch> WritingGuidance::termMatches(const QString &term, const QString &text)
{
    return termPattern(term).matchAll(text);
}

QStringList WritingGuidance::missingTerms(const QString &text) const
{
    QStringList missing;
    for (const QString &t : _terms)
        if (termMatches(t, text).empty())
            missing.append(t);
    return missing;
}

} // namespace inkfold
