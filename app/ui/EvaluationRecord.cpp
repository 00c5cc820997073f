/*
 * Builds the box under the writing workspace. A rounded Box, painted in the theme's surface
 * colours, holds the note's FieldFrame and an actions widget. The actions widget's FlowLayout
 * carries the "Don't log" chip. The custom Arrangement layout places the two children: side by
 * side or stacked depending on the inner width. It also reports height for width, so the box grows
 * as the note wraps. Clicking the chip flips the session's private mode and notifies the session.
 * refresh() reads labels, key hints and the chip's checked state from the session.
 */
#include "app/ui/EvaluationRecord.h"

#include "app/session/Session.h"
#include "app/ui/KeyMap.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/PlainText.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace inkfold {

namespace {

// Missing or hidden items take no room. Items with height-for-width get their height at this
// width; all others get their preferred height.
int heightAt(QLayoutItem *item, int width)
{
    if (!item || item->isEmpty())
        return 0;
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

class EvaluationRecord::Box : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &c = Theme::active().colors;
        QPainterPath shape;
        // The half-pixel inset centres the one-pixel outline on whole pixels inside the widget, so
        // it is not half clipped at the edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, c.surfaceContainerLow);
        painter.setPen(QPen(c.outlineVariant, 1));
        painter.drawPath(shape);
    }
};

// The note and the actions, side by side from 640·t of width, else one under the other.
class EvaluationRecord::Arrangement : public QLayout
{
public:
    Arrangement(QWidget *parent, QWidget *note, QWidget *actions) : QLayout(parent)
    {
        // Holding the padding as margins makes contentsRect() and heightForWidth work on the width
        // inside it.
        setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        addChildWidget(note);
        addChildWidget(actions);
        // The layout owns these two items and deletes them in its destructor; the widgets
        // themselves stay children of the box.
        _note = new QWidgetItem(note);
        _actions = new QWidgetItem(actions);
    }
    ~Arrangement() override
    {
        delete _note;
        delete _actions;
    }

    // The width inside the padding.
    static bool sideBySideAt(int width) { return width >= kSideBySideWidth * metrics::textScale(); }

    // The layout keeps exactly its two items: added items are deleted at once, and takeAt never
    // gives one up.
    void addItem(QLayoutItem *item) override { delete item; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? _note : index == 1 ? _actions : nullptr; }
    QLayoutItem *takeAt(int) override { return nullptr; }
    int count() const override { return 2; }
    bool hasHeightForWidth() const override { return true; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    QSize sizeHint() const override
    {
        // The hint width is the unscaled threshold. heightForWidth then sees an inner width of 640
        // − 24 = 616, which at text scale 1 is below 640, so the hinted height is the stacked one.
        const int width = int(kSideBySideWidth);
        return {width, heightForWidth(width)};
    }
    // Below 200 pixels the box stops narrowing, whatever the arrangement.
    QSize minimumSize() const override { return {200, 0}; }

    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        const int inner = width - m.left() - m.right();
        const auto [noteWidth, actionsWidth] = widths(inner);
        const int note = heightAt(_note, noteWidth);
        const int actions = heightAt(_actions, actionsWidth);
        // Side by side, the taller item sets the height. Stacked, the two heights add up with the
        // gap between them.
        const int content = sideBySideAt(inner) ? std::max(note, actions) : note + kGap + actions;
        return content + m.top() + m.bottom();
    }

    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        const QRect inner = contentsRect();
        const auto [noteWidth, actionsWidth] = widths(inner.width());
        const int note = heightAt(_note, noteWidth);
        if (sideBySideAt(inner.width())) {
            // The note starts at the left edge. The actions end at the inner right edge:
            // inner.right() + 1 is one past the last pixel, so subtracting actionsWidth aligns
            // them flush right.
            _note->setGeometry(QRect(inner.x(), inner.y(), noteWidth, note));
            _actions->setGeometry(
                QRect(inner.right() + 1 - actionsWidth, inner.y(), actionsWidth, heightAt(_actions, actionsWidth)));
        } else {
            _note->setGeometry(QRect(inner.x(), inner.y(), inner.width(), note));
            _actions->setGeometry(
                QRect(inner.x(), inner.y() + note + kGap, inner.width(), heightAt(_actions, inner.width())));
        }
    }

private:
    static std::pair<int, int> widths(int inner)
    {
        if (!sideBySideAt(inner))
            return {inner, inner};
        // At inner width 700 and scale 1, the actions get round(700 × 0.46) = 322 and the note
        // gets 700 − 322 − 12 = 366.
        const int actions = int(std::lround(inner * kActionsShare));
        return {inner - actions - kGap, actions};
    }

    QLayoutItem *_note;
    QLayoutItem *_actions;
};

EvaluationRecord::EvaluationRecord(Session &session, ComposingTextEdit *note, QWidget *parent)
    : QWidget(parent), _session(session)
{
    setObjectName(QStringLiteral("writing-footer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _box = new Box(this);
    _box->setObjectName(QStringLiteral("evaluation-record"));
    column->addWidget(_box);

    note->setObjectName(QStringLiteral("evaluation-note"));
    note->setTextStyle(12, 1.4);
    note->setLineLimits(2, 4);
    _noteFrame = new FieldFrame(note, _box);
    _noteFrame->setContentPadding(10);

    _actions = new QWidget(_box);
    _actions->setObjectName(QStringLiteral("evaluation-actions"));
    auto *actions = new FlowLayout(_actions, 8, 8);
    // The chip starts with an empty label; refresh() fills in the label and its shortcut text.
    _dontLog = new FilterChip(QString(), _actions);
    _dontLog->setObjectName(QStringLiteral("dont-log"));
    _dontLog->setTextStyle(11, 11);
    _dontLog->setSecondaryEnabled(false);
    connect(_dontLog, &FilterChip::clicked, this, [this] {
        _session.privateMode = !_session.privateMode;
        _session.notify();
    });
    actions->addWidget(_dontLog);

    // Parented to the box, the arrangement becomes its layout. It is built after both children
    // exist because its constructor adopts them.
    _arrangement = new Arrangement(_box, _noteFrame, _actions);
    refresh();
}

QWidget *EvaluationRecord::box() const { return _box; }

bool EvaluationRecord::sideBySide() const
{
    // Subtracting the padding on both sides gives the same inner width that the arrangement tests
    // in its contentsRect().
    return Arrangement::sideBySideAt(_box->width() - 2 * kPadding);
}

void EvaluationRecord::refresh()
{
    const auto strings = _session.strings();
    const QString noteKeys = keyText(hintKeys(KeyAction::FocusNote));
    // The visible label shows the note's name followed by the keys that focus it.
    _noteFrame->setLabel(strings->evaluationNote() + QLatin1Char(' ') + noteKeys);
    // The field is named by its label; the keys that reach it are its description.
    _noteFrame->setAccessibleTexts(strings->evaluationNote(), noteKeys);
    _dontLog->setLabel(strings->dontLog());
    _dontLog->setShortcutText(keyText(hintKeys(KeyAction::TogglePrivate)));
    // Each refresh sets the chip's checked state from the session's private mode.
    _dontLog->setChecked(_session.privateMode);
    setPlainToolTip(_dontLog, strings->dontLogTooltip());
}

} // namespace inkfold
