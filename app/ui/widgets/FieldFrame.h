#pragma once
// The filled frame of a text input: the input fill (white, or RGB 34,30,26 in the dark
// theme), a 1-point outline-variant border with corner radius 8, and a label that rests
// on the first line while the field is empty and unfocused and floats into the top border
// (a 4-point gap on each side) when the field has content or focus. The label is in the
// muted colour, and in the error colour only while an error shows; the error text stands
// under the frame, in place of the helper text when there is one. An optional counter
// ("12/4000": user-perceived characters of the text and the limit) stands at the right
// under the frame. The hint shows when there is no label or the label floats. Focus draws
// the border in primary.
//
// The editor is a ComposingTextEdit or a QLineEdit; the frame owns it and lays it out
// inside its content padding, with an optional trailing widget (a clear button).
//
// Accessibility hears what the eye reads: the editor is named by the label, or by the hint
// when there is no label, and described by the hint (when the label names it) and by the
// error or the helper text.

#include <QWidget>

class QLineEdit;

namespace inkfold {

class ComposingTextEdit;
class PlainLabel;

class FieldFrame : public QWidget
{
    Q_OBJECT
public:
    explicit FieldFrame(QWidget *editor, QWidget *parent = nullptr);

    QWidget *editor() const { return _editor; }
    void setLabel(const QString &label);
    const QString &label() const { return _label; }
    void setHint(const QString &hint);
    const QString &hint() const { return _hint; }
    // Empty: no error.
    void setError(const QString &error);
    const QString &error() const { return _error; }
    bool hasError() const { return !_error.isEmpty(); }
    // A muted explanation under the frame (wrapped); empty: none.
    void setHelper(const QString &helper);
    // Shows "n/limit" under the frame; 0 hides it.
    void setCounter(int limit);
    QString counterText() const;
    // Space between the border and the text, in points.
    void setContentPadding(int left, int top, int right, int bottom);
    void setContentPadding(int all) { setContentPadding(all, all, all, all); }
    // A widget at the end of the first line (owned by the frame); null removes it.
    void setTrailing(QWidget *widget);
    // For a field whose title stands outside the frame, or whose hint is cut to fit: the
    // name and the description accessibility gives the editor in place of the label and
    // the hint. Empty texts give the frame's own back.
    void setAccessibleTexts(const QString &name, const QString &description);

    bool labelFloats() const;
    bool editorHasContent() const;
    // The strip above the border that holds the upper half of a floating label: the frame
    // is this much taller than its box.
    int labelRoom() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshBelow();
    void refreshAccessibility();
    QRect boxRect() const;

    QWidget *_editor;
    ComposingTextEdit *_text = nullptr;
    QLineEdit *_line = nullptr;
    QWidget *_trailing = nullptr;
    PlainLabel *_errorLabel;
    PlainLabel *_counterLabel;
    QString _helper;
    int _counterLimit = 0;
    QString _label;
    QString _hint;
    QString _error;
    QString _accessibleName;
    QString _accessibleDescription;
    QMargins _padding{12, 12, 12, 12};
};

} // namespace inkfold
