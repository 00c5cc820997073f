/*
 * Makes a screen reader speak a text without moving the focus. Any NotificationWidget is presented
 * to assistive technology through a custom interface with the Notification role and no children.
 * That interface comes from a factory installed once, on the first widget's construction.
 * `Announcement::announce` creates a tiny widget named by the text, shows it and deletes it later
 * on a timer.
 */
#include "app/ui/widgets/Announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace inkfold {

namespace {

// With no children reported, the reader hears only the widget's name.
class NotificationAccessible : public QAccessibleWidget
{
public:
    explicit NotificationAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Notification) {}

    // The name says it all; a label inside would be said a second time.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface *notificationAccessible(const QString &className, QObject *object)
{
    // Qt hands the factory each class name up an object's class chain, so subclasses such as
    // Announcement also match here.
    if (className != QLatin1String(NotificationWidget::staticMetaObject.className()))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    return widget ? new NotificationAccessible(widget) : nullptr;
}

} // namespace

NotificationWidget::NotificationWidget(QWidget *parent) : QWidget(parent)
{
    // The function-local static runs the installation once per process, however many widgets are
    // built.
    static const bool installed = [] {
        QAccessible::installFactory(notificationAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

Announcement::Announcement(QWidget *parent) : NotificationWidget(parent)
{
    setObjectName(QStringLiteral("announcement"));
    // It is ignored by the mouse and the focus, so it never takes input from the parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

Announcement *Announcement::announce(QWidget *parent, const QString &text, std::chrono::milliseconds lifetime)
{
    auto *announcement = new Announcement(parent);
    // Named before it shows: the reader reads the name when the object appears.
    announcement->setAccessibleName(text);
    // A 1×1 box keeps it out of the way, since it exists only to be shown to the reader.
    announcement->setGeometry(0, 0, 1, 1);
    announcement->show();
    // The timer is bound to the announcement, so it is dropped if the parent deletes the
    // announcement first.
    QTimer::singleShot(lifetime, announcement, &QObject::deleteLater);
    return announcement;
}

} // namespace inkfold
