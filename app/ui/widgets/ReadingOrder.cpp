#include "app/ui/widgets/ReadingOrder.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace inkfold {

namespace {

void appendTree(QWidget *widget, QList<QWidget *> &out);

void appendLayout(const QLayout *layout, const QWidget *owner, QSet<QWidget *> &placed, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (!item)
            continue;
        if (QWidget *child = item->widget()) {
            if (child->parentWidget() == owner && !child->isWindow() && !placed.contains(child)) {
                placed.insert(child);
                appendTree(child, out);
            }
        } else if (const QLayout *inner = item->layout()) {
            appendLayout(inner, owner, placed, out);
        }
    }
}

// Children outside any layout, top to bottom, then left to right.
void appendFree(const QWidget *parent, const QSet<QWidget *> &placed, QList<QWidget *> &out)
{
    QList<QWidget *> free;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && !placed.contains(child))
            free << child;
    }
    std::stable_sort(free.begin(), free.end(), [](const QWidget *a, const QWidget *b) {
        const QPoint pa = a->geometry().topLeft();
        const QPoint pb = b->geometry().topLeft();
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    for (QWidget *child : free)
        appendTree(child, out);
}

void appendTree(QWidget *widget, QList<QWidget *> &out)
{
    if (auto *area = qobject_cast<QScrollArea *>(widget)) {
        out << widget;
        if (QWidget *content = area->widget())
            appendTree(content, out);
        return;
    }
    // A text view: its viewport and bars are parts of it. A widget set into its page (a
    // notice above a licence) stands above the text and comes first.
    if (auto *view = qobject_cast<QAbstractScrollArea *>(widget)) {
        appendFree(view->viewport(), {}, out);
        out << widget;
        return;
    }
    out << widget;
    QSet<QWidget *> placed;
    if (const QLayout *layout = widget->layout())
        appendLayout(layout, widget, placed, out);
    appendFree(widget, placed, out);
}

} // namespace

QList<QWidget *> readingOrder(QWidget *scope)
{
    QList<QWidget *> out;
    if (scope)
        appendTree(scope, out);
    return out;
}

bool isTabStop(const QWidget *widget, const QWidget *scope)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isEnabled()
           && (widget == scope || widget->isVisibleTo(scope)) && !widget->isHidden();
}

QList<QWidget *> tabStops(QWidget *scope)
{
    QList<QWidget *> stops;
    for (QWidget *widget : readingOrder(scope)) {
        if (isTabStop(widget, scope))
            stops << widget;
    }
    return stops;
}

bool moveFocusInReadingOrder(QWidget *scope, bool next)
{
    const QList<QWidget *> order = readingOrder(scope);
    QList<int> stops;
    for (int i = 0; i < order.size(); ++i) {
        if (isTabStop(order[i], scope))
            stops << i;
    }
    if (stops.isEmpty())
        return false;
    // Where the focus stands in the order: the focus widget, or the nearest ancestor of it
    // that the order holds (a part of a text view).
    int at = -1;
    for (QWidget *w = QApplication::focusWidget(); w && at < 0; w = w->parentWidget()) {
        at = int(order.indexOf(w));
        if (w == scope)
            break;
    }
    int target = -1;
    if (at < 0) {
        target = next ? stops.first() : stops.last();
    } else if (next) {
        const auto after = std::upper_bound(stops.begin(), stops.end(), at);
        target = after != stops.end() ? *after : stops.first();
    } else {
        const auto before = std::lower_bound(stops.begin(), stops.end(), at);
        target = before != stops.begin() ? *std::prev(before) : stops.last();
    }
    QWidget *focus = order[target];
    focus->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Inner scroll areas first, so that each outer one sees the inner one's final place.
    for (QWidget *w = focus->parentWidget(); w && w != scope->parentWidget(); w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(focus))
            area->ensureWidgetVisible(focus, 8, 8);
    }
    return true;
}

} // namespace inkfold
