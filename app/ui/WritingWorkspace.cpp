/*
 * Stacks five child widgets at full width inside a vertical scroll view. The controls, tools and
 * footer take their natural height for the width. `workspaceHeights` splits what is left of the
 * viewport height between the input and the results. `heightsFor` computes all five heights once,
 * and both `heightForWidth` and `setGeometry` build on it, so the reported height and the placed
 * children always agree. `WorkspaceView` feeds the viewport height and text scale through
 * `setMetrics` on every resize or scale change, which invalidates the layout. Children live in a
 * fixed array of five places, and the `QLayout` index counts only the occupied ones.
 */
#include "app/ui/WritingWorkspace.h"

#include <QResizeEvent>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>

namespace inkfold {

// Example with H 800, fixed 200, scale 1 and no chrome: free is 600, the input minimum is 64.6,
// min(300, 440) gives input 300 and results 300. With H 400, free is 200: input max(64.6, 40) =
// 64.6 and results max(160, 135.4) = 160, so the two need 224.6 and the total passes H.
WorkspaceHeights workspaceHeights(double maxHeight, double fixedHeights, double textScale, double inputChrome)
{
    const double free = maxHeight - fixedHeights;
    // A negative chrome is clamped to zero, so it can never lower the input below two lines plus
    // padding.
    const double minInput =
        WritingWorkspace::kTwoLineInput * textScale + WritingWorkspace::kInputPadding + std::max(0.0, inputChrome);
    const double minResults = WritingWorkspace::kMinResultsHeight * textScale;
    WorkspaceHeights h;
    h.input = std::max(minInput, std::min(free / 2, free - minResults));
    h.results = std::max(minResults, free - h.input);
    return h;
}

WritingWorkspace::WritingWorkspace(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

WritingWorkspace::~WritingWorkspace()
{
    // Deleting a QWidgetItem leaves its widget alone; the widgets stay children of the content
    // widget.
    for (QLayoutItem *&item : _items) {
        delete item;
        item = nullptr;
    }
}

void WritingWorkspace::setWidget(Slot slot, QWidget *widget)
{
    // The replaced widget stays a child of the parent widget, so it is hidden rather than left
    // showing at its last geometry; the caller still owns it.
    if (QLayoutItem *old = std::exchange(_items[slot], nullptr)) {
        if (QWidget *w = old->widget())
            w->hide();
        delete old;
    }
    if (widget) {
        // Reparents the widget to the layout's parent widget, so it is shown and deleted with the
        // content.
        addChildWidget(widget);
        _items[slot] = new QWidgetItem(widget);
    }
    invalidate();
}

QWidget *WritingWorkspace::slotWidget(Slot slot) const { return _items[slot] ? _items[slot]->widget() : nullptr; }

bool WritingWorkspace::setMetrics(double maxHeight, double textScale)
{
    // An exact match means nothing changed; the false return tells the caller no relayout was
    // asked for.
    if (maxHeight == _maxHeight && textScale == _textScale)
        return false;
    _maxHeight = maxHeight;
    _textScale = textScale;
    _minResultsHeight = kMinResultsHeight;
    invalidate();
    // The scroll area sizes its content from the content's height-for-width, so it must be told
    // the hint is stale.
    if (QWidget *parent = parentWidget())
        parent->updateGeometry();
    return true;
}

void WritingWorkspace::setInputChrome(double chrome)
{
    if (chrome == _inputChrome)
        return;
    _inputChrome = chrome;
    invalidate();
    if (QWidget *parent = parentWidget())
        parent->updateGeometry();
}

// Empty items, such as hidden widgets, count as zero; a negative hint is clamped to zero.
double WritingWorkspace::naturalHeight(QLayoutItem *item, int width)
{
    if (!item || item->isEmpty())
        return 0;
    if (item->hasHeightForWidth())
        return std::max(0, item->heightForWidth(width));
    return std::max(0, item->sizeHint().height());
}

std::array<double, 5> WritingWorkspace::heightsFor(int width) const
{
    std::array<double, 5> h{};
    h[Controls] = naturalHeight(_items[Controls], width);
    h[Tools] = naturalHeight(_items[Tools], width);
    h[Footer] = naturalHeight(_items[Footer], width);
    const WorkspaceHeights shared =
        workspaceHeights(_maxHeight, h[Controls] + h[Tools] + h[Footer], _textScale, _inputChrome);
    // The input's share is given even when its place is empty, so that space still stays reserved
    // in the stack.
    h[Input] = shared.input;
    // Never lower than the results can show their first card whole: the screen scrolls instead.
    h[Results] = std::max(shared.results, _items[Results] ? double(_items[Results]->minimumSize().height()) : 0.0);
    return h;
}

// When all five places are taken, the item is deleted and the layout keeps no reference to it.
void WritingWorkspace::addItem(QLayoutItem *item)
{
    // Items come through setWidget; a bare addWidget fills the first free place.
    for (QLayoutItem *&slot : _items) {
        if (!slot) {
            slot = item;
            invalidate();
            return;
        }
    }
    delete item;
}

// Indices skip empty places: with only Controls and Results set, index 1 is the Results item.
QLayoutItem *WritingWorkspace::itemAt(int index) const
{
    int seen = 0;
    for (QLayoutItem *item : _items) {
        if (item && seen++ == index)
            return item;
    }
    return nullptr;
}

QLayoutItem *WritingWorkspace::takeAt(int index)
{
    int seen = 0;
    for (QLayoutItem *&item : _items) {
        if (item && seen++ == index) {
            invalidate();
            // The place becomes empty and the caller owns the returned item.
            return std::exchange(item, nullptr);
        }
    }
    return nullptr;
}

// Counts occupied places only, matching the numbering of itemAt and takeAt.
int WritingWorkspace::count() const { return int(std::count_if(_items.begin(), _items.end(), [](auto *i) { return i; })); }

int WritingWorkspace::heightForWidth(int width) const
{
    const auto h = heightsFor(width);
    double total = 0;
    for (double v : h)
        total += v;
    // Summed before rounding, so this matches the bottom edge that setGeometry rounds from the
    // same running sum.
    return int(std::lround(total));
}

// The height is left at zero because the real height comes from heightForWidth.
QSize WritingWorkspace::minimumSize() const
{
    int width = 0;
    for (QLayoutItem *item : _items) {
        if (item && !item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    }
    return {width, 0};
}

QSize WritingWorkspace::sizeHint() const
{
    int width = 0;
    for (QLayoutItem *item : _items) {
        if (item && !item->isEmpty())
            width = std::max(width, item->sizeHint().width());
    }
    // Reports the widest child's hint with the height that width would take.
    return {width, heightForWidth(width)};
}

void WritingWorkspace::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const auto h = heightsFor(rect.width());
    // Edges are rounded from the running sum, so no pixel is lost or doubled.
    double top = 0;
    // Example with three heights of 10.4: the edges 0, 10.4, 20.8 and 31.2 round to 0, 10, 21 and
    // 31, giving heights 10, 11 and 10.
    for (int slot = 0; slot < 5; ++slot) {
        const double bottom = top + h[slot];
        if (QLayoutItem *item = _items[slot]) {
            const int y0 = int(std::lround(top));
            const int y1 = int(std::lround(bottom));
            item->setGeometry(QRect(rect.x(), rect.y() + y0, rect.width(), y1 - y0));
        }
        top = bottom;
    }
}

WorkspaceView::WorkspaceView(QWidget *parent) : QScrollArea(parent)
{
    // Tab passes from control to control and brings each into view; the view is no stop.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // With resizing on and no horizontal scroll bar, the content always gets the viewport's width
    // and a height from its layout's heightForWidth.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("writing-workspace"));
    _workspace = new WritingWorkspace(content);
    setWidget(content);
}

void WorkspaceView::setTextScale(double textScale)
{
    _textScale = textScale;
    pushMetrics();
}

// Each viewport resize can change H, so the new height is handed to the workspace before the base
// class lays out the content.
void WorkspaceView::resizeEvent(QResizeEvent *event)
{
    // The viewport already has its new size here.
    pushMetrics();
    QScrollArea::resizeEvent(event);
}

// setMetrics returns early when neither value changed, so repeated resizes of the same height cost
// no relayout.
void WorkspaceView::pushMetrics() { _workspace->setMetrics(viewport()->height(), _textScale); }

} // namespace inkfold
