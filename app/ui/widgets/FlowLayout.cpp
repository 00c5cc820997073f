/*
 * Places items left to right in runs that wrap when the next item would pass the width. doLayout
 * does the work: heightForWidth calls it only to measure, and setGeometry calls it to place the
 * items. sizeHint assumes a single run, and minimumSize assumes the widest item. With folding set,
 * setGeometry first tells the owner whether to fold, then lays the items out.
 */
#include "app/ui/widgets/FlowLayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace inkfold {

FlowLayout::FlowLayout(QWidget *parent, int spacing, int runSpacing, Qt::Alignment alignment)
    : QLayout(parent), _spacing(spacing), _runSpacing(runSpacing), _alignment(alignment)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deleting a layout item does not delete its widget; the widgets stay with their parent
    // widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setSpacing(int spacing)
{
    _spacing = spacing;
    invalidate();
}

void FlowLayout::setRunSpacing(int runSpacing)
{
    _runSpacing = runSpacing;
    invalidate();
}

void FlowLayout::setFlowAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    invalidate();
}

void FlowLayout::setFolding(std::function<int()> oneRunWidth, std::function<void(bool)> fold)
{
    _oneRunWidth = std::move(oneRunWidth);
    _fold = std::move(fold);
    invalidate();
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    auto *item = new QWidgetItem(widget);
    // An index of -1 or one past the end appends the widget.
    if (index < 0 || index > _items.size())
        _items.append(item);
    else
        _items.insert(index, item);
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const { return index >= 0 && index < _items.size() ? _items[index] : nullptr; }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    invalidate();
    return _items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : _items) {
        // Hidden items take no room. The minimum is the largest single minimum, since any item may
        // end up alone on a run.
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One run holding everything.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only between shown items: three hints of 40 with spacing 8 give 136.
        width += hint.width() + (shown++ ? _spacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (_fold) {
        // Decided on the unfolded widths, so folding cannot undo its own reason.
        const bool fold = _oneRunWidth() > rect.marginsRemoved(contentsMargins()).width();
        // The owner's callback runs only when the decision changes, so a steady width does not
        // refold on every layout pass.
        if (fold != _folded) {
            _folded = fold;
            _fold(fold);
        }
    }
    doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // A negative width counts as zero. With no width, each item keeps its full hint width and
    // stands on a run of its own.
    const int available = std::max(0, area.width());

    struct Run
    {
        QList<QLayoutItem *> items;
        int width = 0;
        int height = 0;
    };
    QList<Run> runs;
    Run run;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        // The hint is clamped between the item's minimum and maximum, then cut to the available
        // width, so no item is wider than the row.
        const QSize hint = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        const int w = std::min(hint.width(), available > 0 ? available : hint.width());
        const int widthWith = run.items.isEmpty() ? w : run.width + _spacing + w;
        // Example: width 100, spacing 8 and three items of 40. The second item fits at 88; the
        // third would reach 136, so it opens a second run.
        if (!run.items.isEmpty() && widthWith > available) {
            runs.append(run);
            run = Run{};
        }
        run.width = run.items.isEmpty() ? w : run.width + _spacing + w;
        run.items.append(item);
        // Items with height-for-width are measured at the width they will get, so an item that was
        // cut grows taller.
        const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height();
        run.height = std::max(run.height, h);
    }
    if (!run.items.isEmpty())
        runs.append(run);

    int y = area.y();
    for (int r = 0; r < runs.size(); ++r) {
        const Run &current = runs[r];
        if (apply) {
            int x = area.x();
            // Centred, an 88-wide run in 100 starts 6 in; right-aligned, it starts 12 in.
            if (_alignment & Qt::AlignHCenter)
                x += (available - current.width) / 2;
            else if (_alignment & Qt::AlignRight)
                x += available - current.width;
            for (QLayoutItem *item : current.items) {
                // Recomputed exactly as in the first pass, so each item gets the width its run was
                // measured with.
                const QSize hint = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
                const int w = std::min(hint.width(), available > 0 ? available : hint.width());
                const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height();
                int top = y;
                // An item shorter than its run is centred or pushed down by the alignment;
                // otherwise it stands at the top.
                if (_alignment & Qt::AlignVCenter)
                    top += (current.height - h) / 2;
                else if (_alignment & Qt::AlignBottom)
                    top += current.height - h;
                item->setGeometry(QRect(x, top, w, h));
                x += w + _spacing;
            }
        }
        y += current.height + (r + 1 < runs.size() ? _runSpacing : 0);
    }
    // The height used plus the top and bottom margins; with no shown items, only the margins.
    return y - area.y() + m.top() + m.bottom();
}

} // namespace inkfold
