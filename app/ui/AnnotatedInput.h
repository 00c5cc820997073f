#pragma once
// The writing screen's input field, showing where the writer's guidance applies: every
// occurrence of a protected term is underlined solid, every anchored note dotted, text
// covered by both double, and the annotation focused in the writing-tools panel is tinted.
// Nothing is drawn while an input method composes. The decorations are painted in the
// viewport from the text layout, never as character formats, so the document stays the
// writer's plain text.
//
// Annotation ids are shared with the panel, where they are also the card ids:
// "term:" + the term, and "note:" + the note's id (its list index when the id is empty).

#include "app/core/WritingGuidance.h"
#include "app/ui/widgets/ComposingTextEdit.h"

#include <QString>

#include <optional>
#include <vector>

namespace inkfold {

struct InputAnnotation
{
    QString id;
    // UTF-16 offsets; end is one past the last annotated code unit.
    qsizetype start = 0;
    qsizetype end = 0;
    // A protected-term match (solid) rather than an anchored note.
    bool solid = false;

    bool operator==(const InputAnnotation &) const = default;
};

QString termAnnotationId(const QString &term);
// The note's key: "note:" + its id, or its index in the notes list when the id is empty.
QString noteKey(const MeaningNote &note, qsizetype index);
// The index of the note with this key in the guidance's notes, or -1.
qsizetype noteIndexOf(const WritingGuidance &guidance, const QString &key);

// Each term's matches in text order, terms in the guidance's order; then one annotation
// per drawable note (not detached, with a span, a start of 0 or more and its end inside
// the text), in the notes' order.
std::vector<InputAnnotation> inputAnnotations(const QString &text, const WritingGuidance &guidance);

enum AnnotationFlag : int { kTermFlag = 1, kNoteFlag = 2, kHighlightFlag = 4 };

// A stretch of text whose code units all carry the same flags.
struct AnnotationRun
{
    qsizetype start = 0;
    qsizetype end = 0;
    int flags = 0;

    bool operator==(const AnnotationRun &) const = default;
};

// The text of `length` code units split into maximal runs of equal flags, from the start
// (runs with flags 0 included): term 1 and note 2 for every covered code unit, and
// highlight 4 where the annotation's id is `highlighted`.
std::vector<AnnotationRun> annotationRuns(qsizetype length, const std::vector<InputAnnotation> &annotations,
                                          const std::optional<QString> &highlighted);

class AnnotatedInput : public ComposingTextEdit
{
    Q_OBJECT
public:
    explicit AnnotatedInput(QWidget *parent = nullptr);

    const GuidancePtr &guidance() const { return _guidance; }
    // The very same object changes nothing; another is stored, and announced (and drawn)
    // only when its annotations can differ (WritingGuidance::sameContent).
    void setGuidance(GuidancePtr guidance);
    const std::optional<QString> &highlighted() const { return _highlighted; }
    // Announced when the id differs from the stored one.
    void setHighlighted(std::optional<QString> id);

    // The annotations of the current text for the current guidance.
    std::vector<InputAnnotation> annotations() const;

    // How many times the decorations have been painted (for tests).
    int decorationPaints() const { return _paints; }

signals:
    // The guidance's annotations or the highlighted id changed.
    void annotationsChanged();

protected:
    void paintDecorations(QPainter &painter) override;

private:
    // The runs to draw, found again only after the text, the guidance or the highlight
    // changed: a caret's blink or a scroll finds nothing anew in a long text.
    const std::vector<AnnotationRun> &runs() const;
    void forget();

    GuidancePtr _guidance = WritingGuidance::empty();
    std::optional<QString> _highlighted;
    mutable std::optional<std::vector<InputAnnotation>> _found;
    mutable std::optional<std::vector<AnnotationRun>> _runs;
    int _paints = 0;
};

} // namespace inkfold
