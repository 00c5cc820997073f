/*
 * Turns the writer's guidance into annotations over the input text, flattens them into runs of
 * equal flags, and paints those runs as lines under the text. inputAnnotations collects term
 * matches and in-range notes, and annotationRuns ORs each annotation's flag into a per-code-unit
 * array and merges equal neighbours. AnnotatedInput keeps both results in _found and _runs: any
 * edit or a guidance change drops both, and a highlight change drops only _runs. paintDecorations
 * reads the kept runs on every paint, finds the visible ones by binary search, and draws them line
 * by line from the text layout.
 */
#include "app/ui/AnnotatedInput.h"

#include "app/ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace inkfold {

namespace {

// Height in pixels of every line, and the side of each dot in a dotted line.
constexpr int kThickness = 2;
// Rows below the baseline where the lines start: one line, or the two of a double line.
constexpr int kSolidOffset = 2;
// With a thickness of 2, a double line covers rows 1–2 and 5–6 below the baseline, leaving two
// empty rows between its lines.
constexpr int kDoubleFirstOffset = 1;
constexpr int kDoubleSecondOffset = 5;
// A dotted line: squares of the thickness, this far apart from start to start.
constexpr int kDotPitch = 4;

// x2 is exclusive. A solid line is one rectangle. A dotted one is squares every kDotPitch pixels,
// with the last one cut at x2: for x1 10 and x2 19, squares start at 10, 14 and 18, and the last
// is 1 pixel wide.
void paintLine(QPainter &painter, int x1, int x2, int y, bool dotted, const QColor &color)
{
    if (!dotted) {
        painter.fillRect(QRect(x1, y, x2 - x1, kThickness), color);
        return;
    }
    for (int x = x1; x < x2; x += kDotPitch)
        painter.fillRect(QRect(x, y, std::min(kThickness, x2 - x), kThickness), color);
}

} // namespace

// Equal terms give equal ids, so their matches share one highlight.
QString termAnnotationId(const QString &term) { return QStringLiteral("term:") + term; }

QString noteKey(const MeaningNote &note, qsizetype index)
{
    // A note at index 3 with an empty id gets "note:3"; a note with id "x" gets "note:x" wherever
    // it sits in the list.
    return QStringLiteral("note:") + (note.id().isEmpty() ? QString::number(index) : note.id());
}

qsizetype noteIndexOf(const WritingGuidance &guidance, const QString &key)
{
    const auto &notes = guidance.notes();
    // Each note's key is rebuilt in turn, and the first equal key wins, so with duplicate keys the
    // lower index is returned.
    for (qsizetype i = 0; i < qsizetype(notes.size()); ++i)
        if (noteKey(notes[std::size_t(i)], i) == key)
            return i;
    return -1;
}

std::vector<InputAnnotation> inputAnnotations(const QString &text, const WritingGuidance &guidance)
{
    std::vector<InputAnnotation> out;
    for (const QString &term : guidance.terms()) {
        // An empty term would match between every two characters and mark nothing.
        if (term.isEmpty())
            continue;
        const QString id = termAnnotationId(term);
        for (const EcmaMatch &match : WritingGuidance::termMatches(term, text))
            out.push_back({id, match.start(), match.end(), true});
    }
    const auto &notes = guidance.notes();
    for (qsizetype i = 0; i < qsizetype(notes.size()); ++i) {
        const MeaningNote &note = notes[std::size_t(i)];
        // A note that reaches past the text is dropped, not clipped: start 8 with a 5-unit span in
        // a 10-unit text gives 13 > 10 and no annotation.
        if (note.detached() || note.span().isEmpty() || note.start() < 0
            || note.start() + note.span().size() > text.size())
            continue;
        out.push_back({noteKey(note, i), note.start(), note.start() + note.span().size(), false});
    }
    return out;
}

std::vector<AnnotationRun> annotationRuns(qsizetype length, const std::vector<InputAnnotation> &annotations,
                                          const std::optional<QString> &highlighted)
{
    // One flag word per code unit; a negative length gives an empty array and no runs.
    std::vector<int> flags(std::size_t(std::max<qsizetype>(0, length)), 0);
    for (const InputAnnotation &a : annotations) {
        const int flag = (a.solid ? kTermFlag : kNoteFlag) | (highlighted && a.id == *highlighted ? kHighlightFlag : 0);
        // Out-of-range annotations are clamped: start −3, end 4 at length 10 covers 0..4. A start
        // of 12 gives from = to = 10, which covers nothing, and an end before the start is raised
        // to it.
        const qsizetype from = std::clamp<qsizetype>(a.start, 0, length);
        const qsizetype to = std::clamp<qsizetype>(a.end, from, length);
        for (qsizetype i = from; i < to; ++i)
            flags[std::size_t(i)] |= flag;
    }
    std::vector<AnnotationRun> runs;
    // Flags [0,1,1,3,0] give runs {0,1,0}, {1,3,1}, {3,4,3} and {4,5,0}. The runs are contiguous
    // and ascending from 0 to length, which the binary search in paintDecorations relies on.
    for (qsizetype i = 0; i < length;) {
        qsizetype j = i + 1;
        while (j < length && flags[std::size_t(j)] == flags[std::size_t(i)])
            ++j;
        runs.push_back({i, j, flags[std::size_t(i)]});
        i = j;
    }
    return runs;
}

AnnotatedInput::AnnotatedInput(QWidget *parent) : ComposingTextEdit(parent)
{
    // Fires for every edit, so no cached annotation outlives the text it was found in.
    connect(document(), &QTextDocument::contentsChange, this, [this] { forget(); });
}

void AnnotatedInput::forget()
{
    _found.reset();
    _runs.reset();
}

void AnnotatedInput::setGuidance(GuidancePtr guidance)
{
    // A null guidance becomes the empty one, so _guidance is never null and can be dereferenced in
    // sameContent and runs().
    if (!guidance)
        guidance = WritingGuidance::empty();
    if (guidance == _guidance)
        return;
    // Compared before the move, since guidance is moved from next. The new pointer is stored even
    // when its content is the same, so guidance() returns it, while the caches are kept.
    const bool same = guidance->sameContent(*_guidance);
    _guidance = std::move(guidance);
    if (same)
        return;
    forget();
    viewport()->update();
    emit annotationsChanged();
}

void AnnotatedInput::setHighlighted(std::optional<QString> id)
{
    if (id == _highlighted)
        return;
    _highlighted = std::move(id);
    // A highlight changes only the flags, not where annotations lie, so _found is kept and only
    // the runs are rebuilt.
    _runs.reset();
    viewport()->update();
    emit annotationsChanged();
}

std::vector<InputAnnotation> AnnotatedInput::annotations() const
{
    if (!_found)
        _found = inputAnnotations(text(), *_guidance);
    return *_found;
}

const std::vector<AnnotationRun> &AnnotatedInput::runs() const
{
    if (!_runs) {
        if (!_found)
            _found = inputAnnotations(text(), *_guidance);
        // With no annotations, no flag array as long as the text is built; paintDecorations then
        // returns early.
        _runs = _found->empty() ? std::vector<AnnotationRun>()
                                : annotationRuns(text().size(), *_found, _highlighted);
    }
    return *_runs;
}

void AnnotatedInput::paintDecorations(QPainter &painter)
{
    // Counted before the early returns, so paints during composition or with nothing to draw count
    // too.
    ++_paints;
    if (isComposing())
        return;
    const std::vector<AnnotationRun> &runs = this->runs();
    if (runs.empty())
        return;
    // Only the runs in sight are drawn.
    const int firstShown = cursorForPosition(QPoint(0, 0)).block().position();
    const QTextBlock lastBlock = cursorForPosition(QPoint(viewport()->width(), viewport()->height())).block();
    const int lastShown = lastBlock.position() + lastBlock.length();

    const QColor primary = Theme::active().colors.primary;
    const QColor tint = withOpacity(primary, 0.16);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QAbstractTextDocumentLayout *documentLayout = document()->documentLayout();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Finds the first run ending after firstShown. For runs {0,5}, {5,9}, {9,20} and firstShown 7,
    // the condition is true only for {0,5}, so drawing starts at {5,9}.
    const auto first = std::lower_bound(runs.begin(), runs.end(), firstShown,
                                        [](const AnnotationRun &run, int position) { return run.end <= position; });
    for (auto it = first; it != runs.end() && it->start < lastShown; ++it) {
        const AnnotationRun &run = *it;
        if (run.flags == 0)
            continue;
        // A run can cross paragraphs, so each block from the one holding run.start onward is
        // visited while it starts before run.end.
        for (QTextBlock block = document()->findBlock(int(run.start)); block.isValid() && block.position() < run.end;
             block = block.next()) {
            const QTextLayout *layout = block.layout();
            if (!layout)
                continue;
            // Block rectangles are in document coordinates; subtracting the scroll offsets gives
            // viewport coordinates.
            const QPointF origin = documentLayout->blockBoundingRect(block).topLeft() - scroll;
            // These offsets are relative to the block and can fall before it or beyond it; each
            // line clamps them to its own text range.
            const qsizetype from = run.start - block.position();
            const qsizetype to = run.end - block.position();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const int start = int(std::max<qsizetype>(from, line.textStart()));
                const int end = int(std::min<qsizetype>(to, line.textStart() + line.textLength()));
                if (start >= end)
                    continue;
                double left = line.cursorToX(start);
                double right = line.cursorToX(end);
                // In right-to-left text the end's x lies left of the start's, so the pair is
                // ordered before rounding.
                if (left > right)
                    std::swap(left, right);
                const int x1 = int(std::lround(origin.x() + left));
                const int x2 = int(std::lround(origin.x() + right));
                // A piece narrower than half a pixel can round to zero width and is skipped.
                if (x2 <= x1)
                    continue;
                const double top = origin.y() + line.y();
                // The tint spans the full line height and is filled before the lines, so the lines
                // stay visible on top of it.
                if (run.flags & kHighlightFlag)
                    painter.fillRect(QRectF(x1, top, x2 - x1, line.height()), tint);
                // With an ascent of 14, no leading and a line top at 20, the baseline is 34, and a
                // single line fills rows 36–37.
                const double base = line.ascent() + (line.leadingIncluded() ? std::max(0.0, line.leading()) : 0.0);
                const int baseline = int(std::lround(top + base));
                const bool term = run.flags & kTermFlag;
                const bool note = run.flags & kNoteFlag;
                if (term && note) {
                    paintLine(painter, x1, x2, baseline + kDoubleFirstOffset, false, primary);
                    paintLine(painter, x1, x2, baseline + kDoubleSecondOffset, false, primary);
                } else if (term || note) {
                    // A single kind gets one line at kSolidOffset, dotted only when it is a note.
                    paintLine(painter, x1, x2, baseline + kSolidOffset, note, primary);
                }
            }
        }
    }
    painter.restore();
}

} // namespace inkfold
