/*
 * Stops screen readers from reporting a scroll area's viewport as focused or focusable. An
 * accessibility factory, installed once per process, answers only for a plain QWidget that is the
 * viewport of its parent QAbstractScrollArea. It wraps that widget in an interface that clears
 * both flags. Every other object gets nullptr and Qt's usual reading.
 */
#include "app/ui/widgets/ViewportAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>

namespace inkfold {

namespace {

class ViewportAccessible : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        s.focusable = false;
        return s;
    }
};

QAccessibleInterface *viewportAccessible(const QString &className, QObject *object)
{
    // Matches the exact class name, so a viewport of a QWidget subclass keeps Qt's own reading.
    if (className != QLatin1String("QWidget"))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    auto *area = widget ? qobject_cast<QAbstractScrollArea *>(widget->parentWidget()) : nullptr;
    // The parent must be a scroll area and this widget its viewport, not some other child.
    if (!area || area->viewport() != widget)
        return nullptr;
    return new ViewportAccessible(widget);
}

} // namespace

void installViewportAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(viewportAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace inkfold
