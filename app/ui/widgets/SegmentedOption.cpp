/*
 * Shows a row of checkable buttons, one per option value, and reports which one the user pressed
 * without changing the selection itself. OptionButton never toggles on a click; its clicked signal
 * becomes chosen(value), and the owner answers with setSelected, which checks only the button
 * whose value matches. SegmentedOption keeps its buttons as value and button pairs in option
 * order. setOptions reuses a button when its value is offered again, creates buttons for new
 * values, deletes the rest and adds every kept button to the flow layout in the new order.
 */
#include "app/ui/widgets/SegmentedOption.h"

#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/ButtonAccessible.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/ShortcutLabel.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/PressKeys.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace inkfold {

namespace {

class OptionButton : public QAbstractButton
{
public:
    explicit OptionButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        // One of the row is chosen: accessibility reads the buttons as radio buttons.
        markExclusiveChoice(this);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFont(metrics::font(14, 500));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The shortcut part is left empty, so only the label is measured, and the cache measures
        // again only when the text or font changes.
        const QSize size = _size.of(ShortcutText{text(), {}, font(), font()});
        // Pads 24 across and 8 down, with a floor of 76 by 32: a label 40 by 17 gives 76 by 32,
        // and one 80 wide gives 104.
        return {std::max(76, size.width() + 24), std::max(32, size.height() + 8)};
    }

protected:
    // A click still emits clicked, which the owner turns into chosen. The checked state changes
    // only through setChecked.
    void nextCheckState() override {} // the owner decides

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme &theme = Theme::active();
        const ColorScheme &c = theme.colors;
        const bool light = theme.brightness == Brightness::Light;
        const bool selected = isChecked();
        // The half-pixel inset puts the 1-pixel border on pixel centres inside the widget, so no
        // edge is cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        if (selected)
            painter.fillPath(shape, light ? c.primary : c.secondaryContainer);
        QColor foreground = selected && light ? c.onPrimary : c.onSurface;
        if (!isEnabled())
            foreground = withOpacity(c.onSurface, 0.38);
        // The 8 % hover or press tint goes over any selected fill and under the border and text.
        if (isEnabled() && (underMouse() || isDown()))
            painter.fillPath(shape, withOpacity(selected ? c.primary : c.onSurface, 0.08));
        painter.setPen(QPen(selected ? c.primary : c.outlineVariant, 1));
        painter.drawPath(shape);
        if (hasFocus()) {
            const FocusFace face = !selected ? FocusFace::Plain : light ? FocusFace::PrimaryFill : FocusFace::PrimaryBorder;
            paintFocusRing(painter, QRectF(rect()), 8, face);
        }
        painter.setPen(foreground);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!pressOnEnter(this, event))
            QAbstractButton::keyPressEvent(event);
    }

    // Repaints on Enter and Leave so that the underMouse() tint in paintEvent follows the pointer.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave)
            update();
        return QAbstractButton::event(e);
    }

private:
    ShortcutTextSize _size;
};

} // namespace

SegmentedOption::SegmentedOption(QWidget *parent) : QWidget(parent)
{
    _layout = new FlowLayout(this, 6, 6, Qt::AlignLeft | Qt::AlignVCenter);
}

void SegmentedOption::setOptions(const Options &options)
{
    // Built in the order of `options`. It replaces _buttons once every option has been placed.
    std::vector<std::pair<QString, QAbstractButton *>> kept;
    for (const auto &option : options) {
        const QString value = option.first;
        const QString label = option.second;
        QAbstractButton *button = nullptr;
        // Each reused pair is erased from _buttons. A value repeated in `options` therefore finds
        // nothing the second time and gets a new button.
        auto found = std::find_if(_buttons.begin(), _buttons.end(), [&](const auto &b) { return b.first == value; });
        if (found != _buttons.end()) {
            button = found->second;
            _buttons.erase(found);
            // Taken out of the layout so that adding it again below puts it in the new position
            // only.
            _layout->removeWidget(button);
        } else {
            button = new OptionButton(this);
            button->setObjectName(QStringLiteral("option-") + value);
            // The value is captured by copy at creation. A reused button keeps its value, so its
            // connection stays correct.
            connect(button, &QAbstractButton::clicked, this, [this, value] { emit chosen(value); });
        }
        button->setText(label);
        // When _selected is not among the new values, no button is checked.
        button->setChecked(value == _selected);
        // A new label changes sizeHint, so the layout must be told to ask again.
        button->updateGeometry();
        kept.emplace_back(value, button);
    }
    // What is left are the buttons of values that are no longer offered.
    for (auto &[value, button] : _buttons)
        delete button;
    _buttons = std::move(kept);
    for (auto &[value, button] : _buttons) {
        _layout->addWidget(button);
        // Children added to a widget that is already visible stay hidden until they are shown.
        button->show();
    }
}

// The value is kept even when no button has it, and a later setOptions checks its button.
void SegmentedOption::setSelected(const QString &value)
{
    _selected = value;
    for (auto &[v, button] : _buttons)
        button->setChecked(v == value);
}

QAbstractButton *SegmentedOption::button(const QString &value) const
{
    for (const auto &[v, button] : _buttons) {
        if (v == value)
            return button;
    }
    return nullptr;
}

} // namespace inkfold
