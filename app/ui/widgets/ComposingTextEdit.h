#pragma once
// A multi-line text field that knows when an input method is composing. Composing means a
// non-empty pre-edit, which Qt keeps in the layout and never in the document, so pre-edit
// changes raise no textChanged; this field tracks them itself. valueChanged() is raised
// once for every change of the text, the selection or the start or end of a composition.
//
// text() reads the document raw (a no-break space stays one), with paragraph and line
// separators as "\n". Optional limits: a line range that the field's height follows (it
// scrolls beyond the maximum) and a length in user-perceived characters, applied to what
// the user types or pastes once no composition is open. The caret is painted in the
// primary colour.

#include <QTextEdit>
#include <QTimer>
#include <chrono>

namespace inkfold {

class ComposingTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit ComposingTextEdit(QWidget *parent = nullptr);

    QString text() const;
    // Puts a text in: only what is new when it extends the text shown (the caret, a selection
    // and the scroll place stay), else the whole text with the caret collapsed at the end.
    void setText(const QString &text);

    // The selection as document offsets; equal when collapsed.
    int selectionStart() const;
    int selectionEnd() const;
    void setSelection(int start, int end);

    bool isComposing() const { return !_preedit.isEmpty(); }
    const QString &preeditText() const { return _preedit; }
    // A composition ended (committed or dropped) less than the grace ago. An input method
    // that ends a composition on Escape commits it and then passes the key on: that
    // Escape still belongs to the composition.
    static constexpr std::chrono::milliseconds kCompositionGrace{300};
    bool compositionJustEnded() const;
    void setCompositionGrace(std::chrono::milliseconds grace) { _compositionGrace = grace; }

    // Font size in points (scaled by the text scale) and line height as a multiple of it.
    void setTextStyle(double points, double lineHeight, int weight = 400);
    double lineHeightPixels() const { return _linePixels; }
    // Space between the frame and the text, in points.
    void setContentPadding(int left, int top, int right, int bottom);
    void setContentPadding(int all) { setContentPadding(all, all, all, all); }
    QMargins contentPadding() const { return _padding; }

    // The height follows the content between minLines and maxLines; 0, 0 takes the height
    // the layout gives.
    void setLineLimits(int minLines, int maxLines);
    // The text area holds whole lines only: what a height given from outside leaves under
    // the last whole line joins the bottom padding, so no line shows cut through its
    // glyphs before the text is scrolled.
    void setWholeLines(bool wholeLines);
    // The space under the text area beyond the bottom padding, in pixels.
    int wholeLinesSlack() const { return _slack; }
    // The most user-perceived characters the user can enter; 0 for no limit.
    void setMaxLength(int graphemes);
    int maxLength() const { return _maxLength; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Drawn over the text, under the caret, in viewport coordinates.
    virtual void paintDecorations(QPainter &painter) {}

private:
    struct Value
    {
        QString text;
        int anchor = 0;
        int position = 0;
        bool composing = false;
        bool operator==(const Value &) const = default;
    };

    Value current() const;
    // The document's text from one position to another, separators as "\n".
    QString rawText(int from, int to) const;
    void contentsChanged(int from, int removed, int added);
    void noteChange();
    void emitIfChanged();
    void enforceMaxLength();
    void applyBlockFormat();
    void applyMargins();
    int contentHeightFor(int lines) const;
    void restartBlink();
    QRect caretRect() const;

    // User input runs inside a batch: one valueChanged at its end.
    struct Batch;
    int _batch = 0;
    // The document's text, kept up to date from its changes: reading it costs nothing.
    mutable QString _text;
    Value _last;
    QString _preedit;
    std::chrono::steady_clock::time_point _compositionEnded;
    std::chrono::milliseconds _compositionGrace = kCompositionGrace;
    int _maxLength = 0;
    int _minLines = 0;
    int _maxLines = 0;
    double _fontPoints = 14;
    double _lineHeight = 1.45;
    int _weight = 400;
    double _linePixels = 0;
    QMargins _padding;
    bool _wholeLines = false;
    int _slack = 0;
    QTimer _blink;
    bool _caretOn = true;
};

} // namespace inkfold
