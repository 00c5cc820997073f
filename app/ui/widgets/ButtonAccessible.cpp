/*
 * Gives buttons accessibility interfaces that report what they act as. A button can be reported as
 * a radio choice, a link, a checkbox or a menu button. It can also expose a press or show-menu
 * action bound to the keys shown in its tooltip. A factory, installed once, hands the interface to
 * any button carrying one of two marker properties, and to IconButton and MenuButton by class.
 * `markExclusiveChoice` and `markLink` install the factory before setting the marker, so the next
 * interface the reader asks for is built by it.
 */
#include "app/ui/widgets/ButtonAccessible.h"

#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace inkfold {

namespace {

// Dynamic property names the factory and role() read to pick the reported role.
const char *const kExclusiveChoice = "inkfoldExclusiveChoice";
const char *const kLink = "inkfoldLink";

class ButtonAccessible : public QAccessibleWidget
{
public:
    ButtonAccessible(QAbstractButton *button, bool menu)
        : QAccessibleWidget(button, menu ? QAccessible::ButtonMenu : QAccessible::PushButton), _menu(menu)
    {
    }

    // The role is chosen in a fixed order: an exclusive choice before a link before a checkable
    // button. A checkable menu button stays a menu button.
    QAccessible::Role role() const override
    {
        if (button()->property(kExclusiveChoice).toBool())
            return QAccessible::RadioButton;
        if (button()->property(kLink).toBool())
            return QAccessible::Link;
        if (!_menu && button()->isCheckable())
            return QAccessible::CheckBox;
        return QAccessibleWidget::role();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The pressed state follows the live down state on every query.
        state.pressed = button()->isDown();
        if (button()->isCheckable()) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        if (_menu)
            state.hasPopup = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // A text button (a choice of a row) is named by its text.
            return widget()->accessibleName().isEmpty() ? withoutMnemonics(button()->text())
                                                        : widget()->accessibleName();
        case QAccessible::Description:
            return widget()->accessibleDescription();
        case QAccessible::Accelerator:
            return toolTipKeys(widget());
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        // A disabled button offers only the base actions, and doAction ignores every request while
        // it is disabled.
        QStringList names;
        if (widget()->isEnabled())
            names << (_menu ? showMenuAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (!widget()->isEnabled())
            return;
        // The cast holds because the factory only sets _menu for MenuButton objects.
        if (name == showMenuAction() && _menu)
            static_cast<MenuButton *>(widget())->showMenu();
        else if (name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        // The tooltip's keys are bound only to press and show-menu; other actions keep the base
        // bindings.
        const QString keys = toolTipKeys(widget());
        if (!keys.isEmpty() && (name == pressAction() || name == showMenuAction()))
            return {keys};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    bool _menu;
};

QAccessibleInterface *buttonAccessible(const QString &className, QObject *object)
{
    // A marker makes any QAbstractButton eligible whatever its class, and it is checked before the
    // class names.
    if (object && (object->property(kExclusiveChoice).toBool() || object->property(kLink).toBool())) {
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            return new ButtonAccessible(button, false);
    }
    if (className == QLatin1String(IconButton::staticMetaObject.className())) {
        if (auto *button = qobject_cast<IconButton *>(object))
            return new ButtonAccessible(button, false);
    }
    if (className == QLatin1String(MenuButton::staticMetaObject.className())) {
        if (auto *button = qobject_cast<MenuButton *>(object))
            return new ButtonAccessible(button, true);
    }
    return nullptr;
}

} // namespace

void markExclusiveChoice(QAbstractButton *button)
{
    // Installing first means the marked button's next interface comes from this factory.
    installButtonAccessibility();
    button->setProperty(kExclusiveChoice, true);
}

void markLink(QAbstractButton *button)
{
    installButtonAccessibility();
    button->setProperty(kLink, true);
    // A reading made before the mark (the button's text set while it was built) would stay
    // a push button's: the next one is made as a link's.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(button)));
}

void installButtonAccessibility()
{
    // The function-local static runs installFactory only once, however often the marking functions
    // are called.
    static const bool installed = [] {
        QAccessible::installFactory(buttonAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace inkfold
