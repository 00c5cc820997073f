#pragma once
// The writer's guidance for one text: protected terms, author notes tied to
// passages of the input, and a free-text editing request. Immutable; every change
// makes a copy. Guidance is shared as GuidancePtr, and rebase hands back the very
// same pointer when nothing moved, which callers use to skip work.

#include "app/support/EcmaRegex.h"
#include "app/support/Json.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace inkfold {

class MeaningNote
{
public:
    // An empty span means the note is about the whole text; start -1 means no offset.
    explicit MeaningNote(QString meaning, QString span = QString(), QString id = QString(), bool detached = false,
                         qsizetype start = -1);

    const QString &meaning() const { return _meaning; }
    const QString &span() const { return _span; }
    const QString &id() const { return _id; }
    bool detached() const { return _detached; }
    // Offset of the passage in the input, in UTF-16 code units.
    qsizetype start() const { return _start; }

    // {"span_text", "meaning"}
    Json toJson() const;
    MeaningNote copyWith(std::optional<bool> detached = std::nullopt, std::optional<QString> meaning = std::nullopt,
                         std::optional<QString> span = std::nullopt, std::optional<qsizetype> start = std::nullopt) const;
    // Keeps the note on its passage across one edit of the input; detaches it when the
    // edit touches the passage or glues a word character to either edge.
    MeaningNote rebase(const QString &oldInput, const QString &newInput) const;

    bool operator==(const MeaningNote &) const = default;

private:
    QString _meaning;
    QString _span;
    QString _id;
    bool _detached = false;
    qsizetype _start = -1;
};

class WritingGuidance;
using GuidancePtr = std::shared_ptr<const WritingGuidance>;

class WritingGuidance : public std::enable_shared_from_this<WritingGuidance>
{
    struct Token
    {
    };

public:
    static GuidancePtr create(QStringList terms = {}, std::vector<MeaningNote> notes = {}, QString request = QString());
    // One shared empty guidance.
    static GuidancePtr empty();

    WritingGuidance(Token, QStringList terms, std::vector<MeaningNote> notes, QString request);

    const QStringList &terms() const { return _terms; }
    const std::vector<MeaningNote> &notes() const { return _notes; }
    // The editing request as typed.
    const QString &request() const { return _request; }

    // No terms, no notes and a blank request.
    bool isEmpty() const;
    // {"protected_terms", "author_notes" (detached ones left out), "editing_request" (trimmed)}
    Json toJson() const;
    QString toJsonText() const;
    // The snapshot kept with a request: offsets relative to the trimmed input. The digest
    // is the one the guidance was set for; none is recorded as null.
    Json provenance(const QString &input, const std::optional<QString> &inputSha256) const;

    GuidancePtr copyWith(std::optional<QStringList> terms = std::nullopt,
                         std::optional<std::vector<MeaningNote>> notes = std::nullopt,
                         std::optional<QString> request = std::nullopt) const;
    // The guidance of one run: terms that occur in the input, live notes with a meaning.
    GuidancePtr forInput(const QString &input) const;
    // This same object when no note moved, otherwise a copy with the moved notes.
    GuidancePtr rebase(const QString &oldInput, const QString &newInput) const;
    // Terms equal in order; notes equal in id, span, start and detached flag.
    bool sameContent(const WritingGuidance &other) const;

    // Where the term occurs in the text as a whole word: not glued to [A-Za-z0-9_]
    // on either side; case-sensitive; offsets in UTF-16 code units.
    static std::vector<EcmaMatch> termMatches(const QString &term, const QString &text);
    QStringList missingTerms(const QString &text) const;

private:
    static EcmaRegex termPattern(const QString &term);

    QStringList _terms;
    std::vector<MeaningNote> _notes;
    QString _request;
};

} // namespace inkfold
