#include "app/ui/widgets/ComposingTextEdit.h"

#include "app/support/Text.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Motion.h"
#include "app/ui/widgets/ViewportAccessible.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace inkfold {

namespace {

constexpr int kCaretWidth = 2;

} // namespace

struct ComposingTextEdit::Batch
{
    explicit Batch(ComposingTextEdit *owner) : owner(owner) { ++owner->_batch; }
    ~Batch()
    {
        if (--owner->_batch == 0)
            owner->emitIfChanged();
    }
    ComposingTextEdit *owner;
};

ComposingTextEdit::ComposingTextEdit(QWidget *parent) : QTextEdit(parent)
{
    installViewportAccessibility();
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setCursorWidth(0); // ours is painted in the primary colour
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setTextStyle(14, 1.45);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    connect(document(), &QTextDocument::contentsChange, this, &ComposingTextEdit::contentsChanged);
    connect(this, &QTextEdit::textChanged, this, &ComposingTextEdit::noteChange);
    connect(this, &QTextEdit::cursorPositionChanged, this, &ComposingTextEdit::noteChange);
    connect(this, &QTextEdit::selectionChanged, this, &ComposingTextEdit::noteChange);
    connect(this, &QTextEdit::cursorPositionChanged, this, &ComposingTextEdit::restartBlink);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        if (_maxLines > 0)
            updateGeometry();
    });
    // The desktop's blink may change while the field has the focus.
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, &ComposingTextEdit::restartBlink);
    _blink.setTimerType(Qt::CoarseTimer);
    connect(&_blink, &QTimer::timeout, this, [this] {
        _caretOn = !_caretOn;
        viewport()->update(caretRect().adjusted(-2, -2, 2, 2));
    });
    _last = current();
}

QString ComposingTextEdit::text() const
{
    // The copy kept follows the document's changes; one that lost step with it (a change read
    // in the middle of an edit) is read again whole.
    if (_text.size() != document()->characterCount() - 1)
        _text = rawText(0, document()->characterCount() - 1);
    return _text;
}

QString ComposingTextEdit::rawText(int from, int to) const
{
    if (to <= from)
        return {};
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    QString raw = cursor.selectedText();
    for (QChar &ch : raw) {
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator)
            ch = QLatin1Char('\n');
    }
    return raw;
}

void ComposingTextEdit::contentsChanged(int from, int removed, int added)
{
    // Qt counts the document's closing separator in some changes (the first text put into
    // an empty document); the copy holds only what lies before it.
    const int length = document()->characterCount() - 1;
    from = std::clamp(from, 0, int(_text.size()));
    removed = std::clamp(removed, 0, int(_text.size()) - from);
    added = std::clamp(added, 0, length - from);
    if (int(_text.size()) - removed + added != length) {
        _text = rawText(0, length);
        return;
    }
    const QString inserted = rawText(from, from + added);
    if (removed == 0 && from == _text.size())
        _text.append(inserted); // a streamed piece: no work for what was there
    else
        _text.replace(from, removed, inserted);
}

void ComposingTextEdit::setText(const QString &text)
{
    Batch batch(this);
    // Read without a copy: a copy held across the insert would make the kept text's append
    // below copy it whole.
    this->text();
    const qsizetype nowSize = _text.size();
    const bool grows = nowSize > 0 && text.size() > nowSize && QStringView(text).startsWith(_text);
    if (grows) {
        // A text that grows at its end (a streamed result) gets only what is new, laid out
        // alone: the caret, a selection and the scroll place stay where they were, as in a
        // terminal. A caret at the end moves along with the text.
        // Plain offsets: a copy of the edit cursor moves with the document as the cursor does.
        const int anchor = textCursor().anchor();
        const int position = textCursor().position();
        const bool atEnd = anchor == position && position == nowSize;
        const int scrolled = verticalScrollBar()->value();
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(nowSize));
        const QTextCursor after = textCursor();
        if (!atEnd && (after.anchor() != anchor || after.position() != position)) {
            QTextCursor kept(document());
            kept.setPosition(anchor);
            kept.setPosition(position, QTextCursor::KeepAnchor);
            setTextCursor(kept);
            verticalScrollBar()->setValue(scrolled);
        } else if (atEnd && hasFocus()) {
            ensureCursorVisible(); // only the field being typed in follows its caret
        }
        return;
    }
    QTextCursor cursor(document());
    if (_text != text) {
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
    }
    cursor.movePosition(QTextCursor::End);
    // Only the field being typed in follows its caret; another starts at the top with a new
    // text.
    setTextCursor(cursor);
    if (!hasFocus())
        verticalScrollBar()->setValue(0);
}

int ComposingTextEdit::selectionStart() const { return textCursor().selectionStart(); }

int ComposingTextEdit::selectionEnd() const { return textCursor().selectionEnd(); }

void ComposingTextEdit::setSelection(int start, int end)
{
    Batch batch(this);
    const int last = int(text().size());
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(start, 0, last));
    cursor.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void ComposingTextEdit::setTextStyle(double points, double lineHeight, int weight)
{
    _fontPoints = points;
    _lineHeight = lineHeight;
    _weight = weight;
    const QFont font = metrics::font(points, weight);
    setFont(font);
    document()->setDefaultFont(font);
    _linePixels = metrics::scaled(points) * lineHeight;
    applyBlockFormat();
    applyMargins();
    updateGeometry();
}

void ComposingTextEdit::applyBlockFormat()
{
    // New blocks inherit the format of the block they split from, so every block keeps it.
    QTextBlockFormat format;
    format.setLineHeight(_linePixels, QTextBlockFormat::FixedHeight);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    document()->clearUndoRedoStacks();
}

void ComposingTextEdit::setContentPadding(int left, int top, int right, int bottom)
{
    _padding = QMargins(left, top, right, bottom);
    applyMargins();
    updateGeometry();
}

void ComposingTextEdit::setWholeLines(bool wholeLines)
{
    _wholeLines = wholeLines;
    applyMargins();
}

void ComposingTextEdit::applyMargins()
{
    _slack = 0;
    if (_wholeLines && _linePixels > 0) {
        QScrollBar *bar = horizontalScrollBar();
        const int barHeight = bar && bar->isVisibleTo(this) ? bar->sizeHint().height() : 0;
        const int room = height() - 2 * frameWidth() - _padding.top() - _padding.bottom() - barHeight;
        if (room > 0) {
            // The lines stand _linePixels apart from the top; a tiny excess from the
            // floating-point product must not drop a line that fits.
            const int lines = std::max(1, int(std::floor(room / _linePixels + 1e-6)));
            _slack = std::max(0, int(std::floor(room - lines * _linePixels + 1e-6)));
        }
    }
    const QMargins margins = _padding + QMargins(0, 0, 0, _slack);
    if (viewportMargins() != margins)
        setViewportMargins(margins);
}

void ComposingTextEdit::setLineLimits(int minLines, int maxLines)
{
    _minLines = std::max(0, minLines);
    _maxLines = std::max(_minLines, maxLines);
    setSizePolicy(QSizePolicy::Expanding, _maxLines > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    updateGeometry();
}

void ComposingTextEdit::setMaxLength(int graphemes) { _maxLength = std::max(0, graphemes); }

int ComposingTextEdit::contentHeightFor(int lines) const
{
    return int(std::ceil(lines * _linePixels)) + _padding.top() + _padding.bottom() + 2 * frameWidth();
}

QSize ComposingTextEdit::sizeHint() const
{
    const QSize base = QTextEdit::sizeHint();
    if (_maxLines <= 0)
        return base;
    const double docHeight = document()->documentLayout()->documentSize().height();
    const int lines = std::max(1, int(std::ceil(docHeight / _linePixels - 0.01)));
    return {base.width(), contentHeightFor(std::clamp(lines, std::max(1, _minLines), _maxLines))};
}

QSize ComposingTextEdit::minimumSizeHint() const
{
    const QSize base = QTextEdit::minimumSizeHint();
    if (_maxLines <= 0)
        return base;
    return {base.width(), contentHeightFor(std::max(1, _minLines))};
}

ComposingTextEdit::Value ComposingTextEdit::current() const
{
    const QTextCursor cursor = textCursor();
    return Value{text(), cursor.anchor(), cursor.position(), isComposing()};
}

void ComposingTextEdit::noteChange()
{
    if (_batch == 0)
        emitIfChanged();
}

void ComposingTextEdit::emitIfChanged()
{
    text(); // the kept copy brought up to date
    const QTextCursor cursor = textCursor();
    const Value now{{}, cursor.anchor(), cursor.position(), isComposing()};
    if (_last.text == _text && _last.anchor == now.anchor && _last.position == now.position
        && _last.composing == now.composing)
        return;
    follow(_last.text, _text);
    _last.anchor = now.anchor;
    _last.position = now.position;
    _last.composing = now.composing;
    emit valueChanged();
}

void ComposingTextEdit::enforceMaxLength()
{
    if (_maxLength <= 0 || isComposing())
        return;
    const QString now = text();
    if (graphemeCount(now) <= _maxLength)
        return;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    const bool wasFull = !_last.composing && _last.anchor == _last.position && graphemeCount(_last.text) == _maxLength;
    if (wasFull) {
        // Typing into a full field changes nothing.
        cursor.select(QTextCursor::Document);
        cursor.insertText(_last.text);
        cursor.endEditBlock();
        cursor.setPosition(std::min(_last.position, int(_last.text.size())));
    } else {
        const int keep = int(graphemePrefixLength(now, _maxLength));
        cursor.setPosition(keep);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
        cursor.setPosition(std::min(textCursor().position(), keep));
    }
    setTextCursor(cursor);
}

// Whether Qt's text control would type the key's text: printable text that no editing
// shortcut claims first.
static bool typesText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty() || !(text.at(0).isPrint() || text.at(0) == QLatin1Char('\t')))
        return false;
    for (int key = QKeySequence::HelpContents; key <= QKeySequence::Cancel; ++key)
        if (event->matches(QKeySequence::StandardKey(key)))
            return false;
    return true;
}

void ComposingTextEdit::keyPressEvent(QKeyEvent *event)
{
    // With Cmd or Control held a key is a command, never text (Qt would type "3" for
    // Control+Option+3): it goes on to the window's key map.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier) && typesText(event)) {
        event->ignore();
        return;
    }
    Batch batch(this);
    QTextEdit::keyPressEvent(event);
    enforceMaxLength();
}

bool ComposingTextEdit::compositionJustEnded() const
{
    return !isComposing() && _compositionEnded != std::chrono::steady_clock::time_point()
           && std::chrono::steady_clock::now() - _compositionEnded < _compositionGrace;
}

void ComposingTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    Batch batch(this);
    QTextEdit::inputMethodEvent(event);
    // The event carries the whole pre-edit as it stands now.
    const bool wasComposing = isComposing();
    _preedit = event->preeditString();
    if (wasComposing && !isComposing())
        _compositionEnded = std::chrono::steady_clock::now();
    enforceMaxLength();
    restartBlink();
}

void ComposingTextEdit::insertFromMimeData(const QMimeData *source)
{
    Batch batch(this);
    QTextEdit::insertFromMimeData(source);
    enforceMaxLength();
}

QRect ComposingTextEdit::caretRect() const
{
    // The input method's cursor rectangle counts the pre-edit's own caret.
    const QRect r = inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return QRect(r.x(), r.y(), kCaretWidth, r.height());
}

void ComposingTextEdit::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    paintDecorations(painter);
    if (hasFocus() && !isReadOnly() && _caretOn) {
        _paintedCaret = caretRect();
        _paintedScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        painter.fillRect(_paintedCaret, Theme::active().colors.primary);
    }
}

void ComposingTextEdit::resizeEvent(QResizeEvent *event)
{
    applyMargins();
    QTextEdit::resizeEvent(event);
}

void ComposingTextEdit::restartBlink()
{
    _caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0 && !motion::frozen())
        _blink.start(flash / 2);
    else
        _blink.stop();
    // Only a painted caret needs the old place cleared; a streamed text moves the hidden
    // caret of a read-only field with every piece, which must not repaint the whole field.
    if (!hasFocus() || isReadOnly())
        return;
    // The old place and the new one, not the whole field: a key typed into a long text
    // repaints what it changed. After a scroll the old place is no longer where it was drawn.
    const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (_paintedCaret.isNull() || scrolled != _paintedScroll) {
        viewport()->update();
        return;
    }
    viewport()->update(_paintedCaret.adjusted(-2, -2, 2, 2));
    viewport()->update(caretRect().adjusted(-2, -2, 2, 2));
}

void ComposingTextEdit::showEvent(QShowEvent *event)
{
    // QTextEdit scrolls to its caret when first shown; a field nobody types in keeps its place.
    const int scrolled = verticalScrollBar()->value();
    QTextEdit::showEvent(event);
    if (!hasFocus())
        verticalScrollBar()->setValue(scrolled);
}

void ComposingTextEdit::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    restartBlink();
}

void ComposingTextEdit::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    _blink.stop();
    viewport()->update();
}

void ComposingTextEdit::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        viewport()->update();
}

} // namespace inkfold
