/*
 * Draws an outlined, rounded box around an editor, with a label that rests inside the box while
 * the editor is empty and unfocused and otherwise floats into a gap cut in the top border. A row
 * below holds the helper or error text and a grapheme counter. The editor's value signal and its
 * focus events, caught by an event filter, call `refresh`, which swaps the placeholder, updates
 * the count and repaints. `refreshAccessibility` copies a name and description onto the editor.
 * The outer layout's first item is the box row (editor, then any trailing widget); `boxRect`,
 * `setContentPadding` and `setTrailing` depend on that order.
 */
#include "app/ui/widgets/FieldFrame.h"

#include "app/support/Text.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/PlainText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace inkfold {

namespace {
constexpr double kRadius = 8;
// The space on each side of the floating label where the border is left out.
constexpr int kLabelGap = 4;
constexpr double kLabelPoints = 14;
constexpr double kFloatingLabelPoints = 12;
} // namespace

FieldFrame::FieldFrame(QWidget *editor, QWidget *parent) : QWidget(parent), _editor(editor)
{
    _text = qobject_cast<ComposingTextEdit *>(editor);
    _line = qobject_cast<QLineEdit *>(editor);

    auto *outer = new QVBoxLayout(this);
    // Room above the border for the upper half of the floating label.
    outer->setContentsMargins(0, (QFontMetrics(metrics::font(kFloatingLabelPoints)).height() + 1) / 2, 0, 0);
    outer->setSpacing(4);
    auto *box = new QHBoxLayout;
    box->setContentsMargins(_padding);
    box->setSpacing(4);
    box->addWidget(editor, 1);
    outer->addLayout(box, 1);
    auto *below = new QHBoxLayout;
    below->setContentsMargins(12, 0, 12, 0);
    below->setSpacing(16);
    // Shows the helper text too, in the muted tone; `refreshBelow` picks which one.
    _errorLabel = new PlainLabel(QString(), this);
    _errorLabel->setObjectName(QStringLiteral("field-error"));
    _errorLabel->setTextStyle(12);
    _errorLabel->setTone(TextTone::Error);
    _errorLabel->setWordWrap(true);
    _errorLabel->hide();
    below->addWidget(_errorLabel, 1, Qt::AlignTop);
    _counterLabel = new PlainLabel(QString(), this);
    _counterLabel->setObjectName(QStringLiteral("field-counter"));
    _counterLabel->setTextStyle(12);
    _counterLabel->setTone(TextTone::Muted);
    _counterLabel->hide();
    // The count belongs to the field: a screen reader finds it as the field's label.
    _counterLabel->setBuddy(editor);
    below->addWidget(_counterLabel, 0, Qt::AlignRight | Qt::AlignTop);
    outer->addLayout(below);

    // Only a `ComposingTextEdit` or a `QLineEdit` is watched for content changes; any other editor
    // refreshes only when its focus changes.
    if (_text) {
        // The frame paints the fill itself, so the editor must not cover it.
        _text->setAutoFillBackground(false);
        _text->viewport()->setAutoFillBackground(false);
        connect(_text, &ComposingTextEdit::valueChanged, this, &FieldFrame::refresh);
    } else if (_line) {
        // The style draws no box around a line edit that is not framed.
        _line->setProperty("framed", false);
        _line->updateGeometry();
        connect(_line, &QLineEdit::textChanged, this, &FieldFrame::refresh);
    }
    // No focus proxy: the frame would then count as focused itself, and accessibility
    // would report a focused container around the focused field.
    editor->installEventFilter(this);
    refresh();
    refreshAccessibility();
}

void FieldFrame::setLabel(const QString &label)
{
    _label = label;
    refresh();
    refreshAccessibility();
}

void FieldFrame::setHint(const QString &hint)
{
    _hint = hint;
    refresh();
    refreshAccessibility();
}

void FieldFrame::setAccessibleTexts(const QString &name, const QString &description)
{
    _accessibleName = name;
    _accessibleDescription = description;
    refreshAccessibility();
}

void FieldFrame::refreshAccessibility()
{
    // The name is the accessible name if set, else the label, else the hint. The description is
    // the hint (or the given description) unless it equals the name, then the error or helper on
    // its own line. With the label "Title" and the hint "Notes", the name is "Title" and the
    // description is "Notes".
    const QString name = !_accessibleName.isEmpty() ? _accessibleName : !_label.isEmpty() ? _label : _hint;
    QStringList parts;
    const QString hint = !_accessibleDescription.isEmpty() ? _accessibleDescription : _hint;
    if (!hint.isEmpty() && hint != name)
        parts << hint;
    const QString below = hasError() ? _error : _helper;
    if (!below.isEmpty())
        parts << below;
    const QString description = parts.join(QLatin1Char('\n'));
    // Set only when different, so repeated refreshes leave an unchanged name alone.
    if (_editor->accessibleName() != name)
        _editor->setAccessibleName(name);
    if (_editor->accessibleDescription() != description)
        _editor->setAccessibleDescription(description);
}

void FieldFrame::setError(const QString &error)
{
    _error = error;
    refreshBelow();
    // The border and label colour follow `hasError`, so unlike the helper an error also repaints
    // the frame.
    update();
}

void FieldFrame::setHelper(const QString &helper)
{
    _helper = helper;
    refreshBelow();
}

void FieldFrame::setCounter(int limit)
{
    // A negative limit becomes 0, which hides the counter.
    _counterLimit = std::max(0, limit);
    refreshBelow();
}

QString FieldFrame::counterText() const
{
    if (_counterLimit <= 0)
        return {};
    QString text;
    if (_text)
        text = _text->text();
    else if (_line)
        text = _line->text();
    // For "héllo" with a limit of 10 this gives "5/10": graphemes, not code units, are counted.
    return QString::number(graphemeCount(text)) + QLatin1Char('/') + QString::number(_counterLimit);
}

void FieldFrame::refreshBelow()
{
    // The error takes the helper's place, in the error colour.
    const QString below = hasError() ? _error : _helper;
    _errorLabel->setText(below);
    _errorLabel->setTone(hasError() ? TextTone::Error : TextTone::Muted);
    _errorLabel->setVisible(!below.isEmpty());
    _counterLabel->setText(counterText());
    _counterLabel->setVisible(_counterLimit > 0);
    refreshAccessibility();
}

void FieldFrame::setContentPadding(int left, int top, int right, int bottom)
{
    _padding = QMargins(left, top, right, bottom);
    // Item 0 is the box row; the cast finds nothing if the layout is no longer a `QVBoxLayout`.
    if (auto *outer = qobject_cast<QVBoxLayout *>(layout()))
        outer->itemAt(0)->layout()->setContentsMargins(_padding);
}

void FieldFrame::setTrailing(QWidget *widget)
{
    auto *box = qobject_cast<QBoxLayout *>(layout()->itemAt(0)->layout());
    // Setting another widget, or null, deletes the one set before.
    delete _trailing;
    _trailing = widget;
    if (widget)
        box->addWidget(widget, 0, Qt::AlignTop);
}

bool FieldFrame::editorHasContent() const
{
    // A pre-edit is not in `text()`, so an open composition counts as content and keeps the label
    // floating.
    if (_text)
        return !_text->text().isEmpty() || _text->isComposing();
    if (_line)
        return !_line->text().isEmpty();
    return false;
}

// The outer layout's top margin: half the floating label's height, where its upper half is drawn.
int FieldFrame::labelRoom() const { return layout()->contentsMargins().top(); }

bool FieldFrame::labelFloats() const { return editorHasContent() || _editor->hasFocus(); }

void FieldFrame::refresh()
{
    // The hint shows as placeholder only when there is no label or the label has floated out, so a
    // resting label and the hint never overlap.
    const QString placeholder = _label.isEmpty() || labelFloats() ? _hint : QString();
    if (_text && _text->placeholderText() != placeholder)
        _text->setPlaceholderText(placeholder);
    else if (_line && _line->placeholderText() != placeholder)
        _line->setPlaceholderText(placeholder);
    if (_counterLimit > 0)
        _counterLabel->setText(counterText());
    update();
}

bool FieldFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Focus decides whether the label floats and how the border is drawn, so both need a refresh.
    if (watched == _editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void FieldFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        update();
}

QRect FieldFrame::boxRect() const { return layout()->itemAt(0)->layout()->geometry(); }

void FieldFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme &theme = Theme::active();
    const ColorScheme &c = theme.colors;
    const bool focused = _editor->hasFocus();
    // The pen is centred on the edge: half its width in keeps a 1- or 2-point border on whole pixels.
    const double inset = focused ? 1.0 : 0.5;
    const QRectF box = QRectF(boxRect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    // A disabled field gets a faint fill of the surface text colour instead of the input fill.
    painter.fillPath(shape, isEnabled() ? inputFill(theme.brightness) : withOpacity(c.onSurface, 0.04));

    const QColor labelColor = hasError() ? c.error : c.onSurfaceVariant;
    QColor border = c.outlineVariant;
    double borderWidth = 1;
    if (hasError())
        border = c.error;
    else if (focused)
        border = c.primary;
    if (focused)
        borderWidth = 2;

    const bool floats = labelFloats();
    QRectF notch;
    const QFont floatingFont = metrics::font(kFloatingLabelPoints);
    // The gap is 6 pixels tall, centred on the box's top edge, and spans the label's width plus
    // `kLabelGap` on each side. With the box left at 0.5, a left padding of 12 and a 40-pixel
    // label, it runs from 8.5 to 56.5.
    if (!_label.isEmpty() && floats) {
        const QFontMetrics fm(floatingFont);
        const double x = box.left() + _padding.left();
        notch = QRectF(x - kLabelGap, box.top() - 3, fm.horizontalAdvance(_label) + 2 * kLabelGap, 6);
    }
    painter.save();
    if (!notch.isNull()) {
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        QPainterPath hole;
        hole.addRect(notch);
        // The clip is the whole widget minus the gap, so only the border under the floating label
        // is left out.
        painter.setClipPath(clip.subtracted(hole));
    }
    painter.setPen(QPen(border, borderWidth));
    painter.drawPath(shape);
    // Restored so the label itself is drawn without the clip.
    painter.restore();

    if (_label.isEmpty())
        return;
    painter.setPen(labelColor);
    if (floats) {
        painter.setFont(floatingFont);
        const QFontMetrics fm(floatingFont);
        // Centred on the box's top edge: half of it lies above the border, in the room the layout
        // leaves.
        const QRectF labelRect(notch.left() + kLabelGap, box.top() - fm.height() / 2.0, notch.width(), fm.height());
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _label);
    } else {
        const QFont font = metrics::font(kLabelPoints);
        painter.setFont(font);
        const QRect editorRect = _editor->geometry();
        int lineHeight = QFontMetrics(font).height();
        QMargins inner;
        // A resting label sits on the text edit's first line inside its padding; for a line edit
        // it is centred over the editor's whole height.
        if (_text) {
            lineHeight = int(_text->lineHeightPixels());
            inner = _text->contentPadding();
        } else if (_line) {
            lineHeight = editorRect.height();
        }
        const QRect labelRect(editorRect.left() + inner.left(), editorRect.top() + inner.top(),
                              editorRect.width() - inner.left() - inner.right(), lineHeight);
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _label);
    }
}

} // namespace inkfold
